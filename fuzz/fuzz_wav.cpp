// libFuzzer target: the WAV reader of the wave import (WavReader on the bytes
// of a file, then the conversion the import asks for).
#include "fuzz/fuzz_wav.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tvk3::fuzz::feedWavBytes(data, size) == tvk3::fuzz::WavOutcome::Broken) std::abort();
  return 0;
}
