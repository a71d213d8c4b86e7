// libFuzzer target: the state chunk reader (TarvexSynth::setChunk).
#include "fuzz/fuzz_targets.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvk3::fuzz::FedEngine& engine = tvk3::fuzz::freshFuzzEngine();
  if (tvk3::fuzz::feedStateChunk(engine, data, size) == tvk3::fuzz::Outcome::RefusedWithChange) std::abort();
  return 0;
}
