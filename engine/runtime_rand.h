// The step generator: the C runtime's rand contract (values 0..32767, state per
// thread), reproduced here so that random patterns do not depend on the C
// library the plug-in happens to be linked with.
//   x := x * 214013 + 2531011 (mod 2^32), result (x >> 16) & 32767;
// a thread that never seeded starts from x = 1.
#pragma once

#include <cstdint>

namespace runtime {

constexpr int32_t kRandMax = 32767;

int32_t rand();
void srand(uint32_t seed);

// r / 32767 of a fresh draw, in single precision.
inline float unitDraw() { return static_cast<float>(rand()) / static_cast<float>(kRandMax); }

}  // namespace runtime
