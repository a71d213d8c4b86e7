// The per-user settings that give parameters their start values. The editor
// writes them; the engine reads them at construction and the edit controller
// at initialisation, so that both start from the same values.
#pragma once

#include "platform/os/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tvk3 {

inline constexpr const char* kUserSettingsKey = "Software\\Sorvell\\Tvk3\\settings";

// Setting name -> parameter id.
struct ParamSetting {
  const char* name;
  int32_t id;
};
inline constexpr ParamSetting kParamSettings[] = {
    {"velthrshld", 35},  {"slidetime", 12},     {"cutoffraise", 39},   {"transpose", 36},
    {"accentvel", 37},   {"noaccentvel", 38},   {"midiassign", 40},    {"pitchbendrange", 41},
    {"nomiditrigger", 91}, {"triggerosc", 90},  {"slideprob", 95},     {"accentprob", 96},
    {"emptyprob", 97},   {"waveprob", 98},
};

// Reads a stored double. The settings file is outside input: the value is used
// only when it has exactly 8 bytes and is a number; it is clamped to 0..1.
inline bool readUnitSetting(const os::SettingsKey& key, const char* name, double& out) {
  double value = 0.0;
  uint32_t size = sizeof value;
  if (key.queryValue(name, nullptr, &value, &size) != os::SettingsStatus::Ok) return false;
  if (size != sizeof value || std::isnan(value)) return false;
  out = std::clamp(value, 0.0, 1.0);
  return true;
}

}  // namespace tvk3
