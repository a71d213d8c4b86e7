// libFuzzer target: the ".303" reader (TarvexSynth::import303Bytes).
#include "fuzz/fuzz_formats.h"

#include <cstdlib>

// Feeds each input to the process-wide engine's .303 import and aborts the run when a refused
// input still changed the engine.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvk3::fuzz::FedEngine& engine = tvk3::fuzz::freshFuzzEngine();
  if (tvk3::fuzz::feed303File(engine, data, size) == tvk3::fuzz::Outcome::RefusedWithChange) std::abort();
  return 0;
}
