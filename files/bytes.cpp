/*
 * The out-of-line parts of the byte reader and writer. Each read goes through take(), so input
 * that is too short fails the reader and every later read. Each write grows the shared output
 * vector.
 */
#include "files/bytes.h"

#include "platform/utf8cut.h"

#include <algorithm>
#include <cstring>

bool ByteReader::bytes(void* out, size_t n) {
  const uint8_t* p = take(n);
  if (p && n) std::memcpy(out, p, n);
  return p != nullptr;
}

bool ByteReader::skip(size_t n) { return take(n) != nullptr; }

bool ByteReader::expect(const void* expected, size_t n) {
  const uint8_t* p = take(n);
  if (p && std::memcmp(p, expected, n) == 0) return true;
  failed_ = true;
  return false;
}

bool ByteReader::text(size_t n, std::string& out) {
  const uint8_t* p = take(n);
  out.clear();
  if (!p) return false;
  // The field is always n bytes wide. Zero padding after the text is consumed but dropped:
  // "ab\0\0" gives "ab" and advances the position by 4.
  const uint8_t* end = std::find(p, p + n, uint8_t{0});
  out.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
  return true;
}

uint8_t* ByteWriter::append(size_t n) {
  const size_t at = out_.size();
  out_.resize(at + n);
  return out_.data() + at;
}

void ByteWriter::bytes(const void* data, size_t n) {
  if (n) std::memcpy(append(n), data, n);
}

void ByteWriter::shortText(std::string_view text, size_t maxLength) {
  // A single length byte holds at most 255. The cut never splits a multibyte UTF-8 character, so
  // the stored length can be below maxLength.
  const size_t n = utf8::cutLength(text, std::min<size_t>(maxLength, 255));
  u8(static_cast<uint8_t>(n));
  bytes(text.data(), n);
}
