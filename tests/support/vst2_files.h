// The two VST2 files as the parameter of a value-parameterised test:
// Tvk3NKS.so and the VST3 module's VST2 entry.
#pragma once

#include "files/statechunk.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tvk3::test {

struct Vst2File {
  const char* name;
  std::string (*path)();
};

inline const Vst2File kFiles[] = {
    {"Tvk3NKS", [] { return std::string(TVK3_BINARY_DIR) + "/Tvk3NKS.so"; }},
    {"Tvk3Vst3Module", [] { return bundlePath() + "/Contents/x86_64-linux/Tvk3.so"; }},
};

inline std::string fileName(const ::testing::TestParamInfo<Vst2File>& info) { return info.param.name; }

// A VST2 file's saved chunk, as the plug-in's own reader reads it (the VST2
// entry puts "W3S2" and the processor state's size before it when the
// controller keeps a state of its own). False when it does not read.
inline bool readSavedChunk(const std::vector<uint8_t>& bytes, StateChunk& chunk, bool keepPatterns = true) {
  size_t offset = 0, size = bytes.size();
  if (size >= 8 && std::memcmp(bytes.data(), "W3S2", 4) == 0) {
    uint32_t a = 0;
    for (int i = 0; i < 4; ++i) a |= uint32_t(bytes[size_t(4 + i)]) << (8 * i);
    offset = 8;
    size = std::min<size_t>(a, size - 8);
  }
  return chunk.read(bytes.data() + offset, size, keepPatterns);
}

}  // namespace tvk3::test
