// What the patterns of a saved state hold, for comparing two states: every
// pattern's length, steps and name (not its parameter snapshot, which follows
// the transport values while blocks run).
#pragma once

#include "files/statechunk.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tvk3::test {

inline std::string patternDigest(const std::vector<uint8_t>& state) {
  StateChunk chunk;
  if (state.empty() || !chunk.read(state.data(), state.size())) return "unreadable";
  std::string out;
  auto put = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  for (const PatternBlock& b : chunk.patterns) {
    put(&b.stepCount, sizeof b.stepCount);
    for (int32_t i = 0; i < b.stepCount; ++i) {
      const StepRecord& s = b.steps[size_t(i)];
      put(&s.note, sizeof s.note);
      put(&s.slide, 1);
      put(&s.accent, 1);
      put(&s.fineTune, sizeof s.fineTune);
      put(&s.fineTime, sizeof s.fineTime);
      put(&s.pan, sizeof s.pan);
    }
    out += b.name;
    out += '\0';
  }
  return out;
}

}  // namespace tvk3::test
