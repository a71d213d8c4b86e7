// libFuzzer target: the skin picture reader (a PNG file sized from its header,
// then decoded whole and in bands of rows, with and without a row-group index).
#include "fuzz/fuzz_png.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tvk3::fuzz::feedPngBytes(data, size) == tvk3::fuzz::PngOutcome::Broken) std::abort();
  return 0;
}
