// The step generator: the C runtime's rand contract (values 0..32767),
// reproduced here so that random patterns do not depend on the C library the
// plug-in happens to be linked with.
//   x := x * 214013 + 2531011 (mod 2^32), result (x >> 16) & 32767;
// a generator that was never seeded starts from x = 1.
// Each engine owns one (no thread-local state: the audio thread draws from it
// as well, and thread-local storage may allocate on a thread's first touch).
#pragma once

#include <cstdint>

namespace runtime {

constexpr int32_t kRandMax = 32767;

class StepRand {
 public:
  int32_t rand() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int32_t>((state_ >> 16) & 0x7fffu);
  }
  void srand(uint32_t seed) { state_ = seed; }
  // r / 32767 of a fresh draw, in single precision.
  float unitDraw() { return static_cast<float>(rand()) / static_cast<float>(kRandMax); }

 private:
  uint32_t state_ = 1;
};

}  // namespace runtime
