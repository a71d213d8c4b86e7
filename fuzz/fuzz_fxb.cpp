// libFuzzer target: the VST2 bank file import (".fxb", its opaque chunk read
// as a whole state).
#include "fuzz/fuzz_banks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TarvexSynth* engine = new TarvexSynth();
  if (tvk3::fuzz::feedFxbBank(*engine, data, size) == tvk3::fuzz::Outcome::RefusedWithChange) std::abort();
  return 0;
}
