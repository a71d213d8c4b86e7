// libFuzzer target: the NKS preset reader and the plug-in chunk it carries.
#include "fuzz/fuzz_banks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvk3::fuzz::FedEngine& engine = tvk3::fuzz::freshFuzzEngine();
  if (tvk3::fuzz::feedNksFile(engine, data, size) == tvk3::fuzz::Outcome::RefusedWithChange) std::abort();
  return 0;
}
