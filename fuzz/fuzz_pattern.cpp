// libFuzzer target: the own pattern file reader (TarvexSynth::loadPatternFile
// after the file is read).
#include "fuzz/fuzz_targets.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvk3::fuzz::FedEngine& engine = tvk3::fuzz::freshFuzzEngine();
  if (tvk3::fuzz::feedPatternFile(engine, data, size) == tvk3::fuzz::Outcome::RefusedWithChange) std::abort();
  return 0;
}
