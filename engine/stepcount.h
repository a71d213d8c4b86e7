// "Nb Step" (parameter 10) and the step count it stands for: the parameter's
// own range, 1..64 over 0..1 in 63 steps. Every reader and writer of a step
// count's value goes through these two, so that the host, the editor, the
// engine and the saved state hold one value per count.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tvk3 {

// The value of `steps` (held to 1..64): (steps - 1) / 63.
constexpr double stepCountValue(int32_t steps) { return (std::clamp(steps, 1, 64) - 1) / 63.0; }

// The step count of `value`: the integer part of 64 × value, at most 63, plus
// one (a discrete range's own rounding; below 0, or not a number, is 1). It
// reads (steps - 1) / 63 and the (steps - 1) / 64 that older states and
// plug-in chunks hold as the same count.
inline int32_t stepCountOf(double value) {
  if (!(value > 0.0)) return 1;
  return static_cast<int32_t>(std::min(64.0 * value, 63.0)) + 1;
}

// A stored step value made the value of its count: older states hold
// (steps - 1) / 64.
inline double storedStepCountValue(double value) { return stepCountValue(stepCountOf(value)); }

}  // namespace tvk3
