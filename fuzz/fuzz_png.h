// Entry function of the skin picture reader, shared by the libFuzzer target
// (fuzz/fuzz_png.cpp) and the test run that replays its seed corpus
// (tests/skin): the bytes are a file in the skin folder, sized from its
// header and decoded whole and in bands, as the editor draws them.
#pragma once

#include "platform/gui/pngrows.h"

#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace tvk3::fuzz {

enum class PngOutcome {
  Accepted,  // sized and decoded (wholly or in part)
  Refused,   // not taken
  Broken,    // a rule of the reader was broken
};

// A decoded band must be a picture of the file's width and the band's rows;
// a refusal must give none.
inline bool bandFitsItsResult(const std::string& path, uint32_t w, uint32_t h, uint32_t top, uint32_t bottom,
                             bool& decoded) {
  cairo_surface_t* s = nullptr;
  const VSTGUI::PngRowsResult result = VSTGUI::decodePngRows(path, w, h, top, bottom, s);
  if (result != VSTGUI::PngRowsResult::ok) return s == nullptr;
  const bool fits = s && cairo_image_surface_get_width(s) == int(w) &&
                    cairo_image_surface_get_height(s) == int(bottom - top) &&
                    cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  if (s) cairo_surface_destroy(s);
  decoded = true;
  return fits;
}

inline PngOutcome feedPngBytes(const uint8_t* data, size_t size) {
  const int fd = memfd_create("skin-picture", MFD_CLOEXEC);
  if (fd < 0) return PngOutcome::Refused;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  PngOutcome outcome = PngOutcome::Refused;
  uint32_t w = 0, h = 0;
  bool decoded = false;
  if (written == size && VSTGUI::pngFileSize(path, w, h)) {
    outcome = PngOutcome::Accepted;
    // Pictures up to a million pixels whole, and bands of any.
    uint32_t pick = size >= 2 ? (uint32_t(data[size - 2]) << 8 | data[size - 1]) % h : 0;
    bool kept = uint64_t(w) * h > (1u << 20) || bandFitsItsResult(path, w, h, 0, h, decoded);
    kept = kept && bandFitsItsResult(path, w, h, h / 2, h / 2 + 1, decoded);
    kept = kept && bandFitsItsResult(path, w, h, h - 1, h, decoded);
    kept = kept && bandFitsItsResult(path, w, h, pick, std::min(h, pick + 7), decoded);
    if (!kept) outcome = PngOutcome::Broken;
  } else if (written == size) {
    // Not a picture the skin takes: decoding it as a small one must still be safe.
    bool ignored = false;
    if (!bandFitsItsResult(path, 1, 1, 0, 1, ignored)) outcome = PngOutcome::Broken;
  }
  ::close(fd);
  return outcome;
}

}  // namespace tvk3::fuzz
