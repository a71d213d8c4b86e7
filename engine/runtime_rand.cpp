/*
 * Keeps a thread-local copy of the step generator's rand and srand formula, starting at 1.
 */
#include "engine/runtime_rand.h"

namespace runtime {

namespace {
thread_local uint32_t state = 1;
}

int32_t rand() {
  state = state * 214013u + 2531011u;
  return static_cast<int32_t>((state >> 16) & 0x7fffu);
}

void srand(uint32_t seed) { state = seed; }

}  // namespace runtime
