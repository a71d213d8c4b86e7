// Cutting UTF-8 text to a number of bytes without splitting a character: the
// one rule for every name the program shortens or hands to a fixed-size
// buffer (pattern, file and skin names, the VST2 and VST3 string fields).
//
// A well-formed sequence (lead byte C2..F4 and its continuation bytes) is
// kept whole or dropped whole. Any other byte (a stray continuation byte, an
// invalid lead byte, the lead of a broken sequence) counts as a character of
// its own, so text that is not UTF-8 is cut byte-wise and never emptied.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace utf8 {

// The length of the longest start of `text` that holds at most `maxBytes`
// bytes and does not end inside a UTF-8 sequence. Bytes at and after
// maxBytes are looked at only to tell a broken sequence from one that runs
// past the limit; where `text` ends early a sequence counts as running on.
inline size_t cutLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  size_t i = 0;
  while (i < maxBytes) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t len = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
    size_t k = 1;
    while (k < len && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) ++k;
    if (k < len && i + k < text.size()) len = 1;  // broken by a byte that does not continue it
    if (i + len > maxBytes) break;
    i += len;
  }
  return i;
}

// `text` cut to at most `maxBytes` bytes.
inline std::string cut(std::string_view text, size_t maxBytes) {
  return std::string(text.substr(0, cutLength(text, maxBytes)));
}

// Into a buffer of `size` bytes: the text up to its first zero, cut to
// size - 1 bytes, and a terminating zero; bytes after that zero are left as
// they were. Nothing for a null buffer or a size of 0. The bytes written,
// the zero not counted. Allocates nothing.
inline size_t copyTo(char* out, size_t size, std::string_view text) {
  if (!out || size == 0) return 0;
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  const size_t n = cutLength(text, size - 1);
  if (n) std::memmove(out, text.data(), n);
  out[n] = 0;
  return n;
}

// The same for a zero-terminated text (null reads as empty). At most
// size + 3 bytes of it are read: enough to see a sequence across the cut.
inline size_t copyTo(char* out, size_t size, const char* text) {
  return copyTo(out, size, text ? std::string_view(text, strnlen(text, size + 3)) : std::string_view());
}

}  // namespace utf8
