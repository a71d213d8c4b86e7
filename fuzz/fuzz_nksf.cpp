// libFuzzer target: the NKS preset import of the VST2 plug-in (the preset's
// plug-in chunk read as a whole state).
#include "fuzz/fuzz_banks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvk3::fuzz::FedEngine& engine = tvk3::fuzz::freshFuzzEngine();
  if (tvk3::fuzz::feedNksfPreset(engine, data, size) == tvk3::fuzz::Outcome::RefusedWithChange) std::abort();
  return 0;
}
