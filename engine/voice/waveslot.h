// Oscillator waves of the engine.
//
// WaveSlot: one of the 32 resource waves as the engine keeps it (one cycle of
// 1,024 samples, name, gain, square-voice flag, index).
//
// OscWave: a wave the main oscillator can play: the cycle laid out 32 times in
// a band-limited mip-mapped table, with the gain and the square-voice flag the
// voice applies while it plays. The tables of the 32 resource waves are built
// once per process and shared read-only by every engine; an imported wave is
// an OscWave of its own, owned by the engine that imported it.
#pragma once

#include "engine/voice/wavetable.h"
#include "platform/dsp/mipmap.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

// The cycle of a slot the resource gives no wave: silence.
inline constexpr std::array<float, tvk3::voice::kWaveLength> kSilentCycle{};

struct WaveSlot {
  // The cycle, read-only: the one the shared table of the wave keeps.
  std::span<const float, tvk3::voice::kWaveLength> samples{kSilentCycle};
  std::string name;
  uint8_t squareVoice = 0;
  float gain = 1.0f;
  int32_t index = 0;
};

struct OscWave {
  // Table samples are the cycle times this factor (headroom of the waves
  // relative to the built-in tables).
  static constexpr double kTableScale = 1.35;
  // Guard samples asked for before and after the table.
  static constexpr int kGuard = 12;

  tvk3::dsp::MipMapFlt table;
  std::array<float, tvk3::voice::kWaveLength> samples{};  // the cycle, for display
  float gain = 1.0f;
  uint8_t squareVoice = 0;

  // Builds the table from one cycle of 1,024 samples (non-finite samples count
  // as 0). Allocates: never on the audio thread.
  void build(const float* cycle, float waveGain, uint8_t squareFlag);
};

namespace tvk3::voice {

// The 32 resource waves as playable tables, built on first use (from the
// "WAVETABLE" resource; silent waves when it is missing) and kept for the
// life of the process. Read-only and safe to share across engines.
const std::array<OscWave, kWaveCount>& resourceOscWaves();

// The built-in tables of 32 cycles (32,768 samples), built on first use and
// kept for the life of the process. saw: each cycle starts at -1.0 and grows
// by 2/1023 per sample to +1.0; square: -1.0 for the first half of each cycle,
// +1.0 for the second.
const tvk3::dsp::MipMapFlt& builtinSawTable();
const tvk3::dsp::MipMapFlt& builtinSquareTable();

}  // namespace tvk3::voice
