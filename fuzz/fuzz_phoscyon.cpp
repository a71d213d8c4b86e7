// libFuzzer target: the Phoscyon XML reader.
#include "fuzz/fuzz_formats.h"

#include <cstdlib>

// Reads each input as Phoscyon XML and aborts when a refusal changed the engine or an accepted
// block breaks its limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvk3::fuzz::FedEngine& engine = tvk3::fuzz::freshFuzzEngine();
  if (tvk3::fuzz::feedPhoscyonXml(engine, data, size) == tvk3::fuzz::Outcome::RefusedWithChange) std::abort();
  return 0;
}
