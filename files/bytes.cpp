#include "files/bytes.h"

#include <algorithm>
#include <cstring>

const uint8_t* ByteReader::take(size_t n) {
  if (failed_ || n > size_ - pos_) {
    failed_ = true;
    return nullptr;
  }
  const uint8_t* p = data_ + pos_;
  pos_ += n;
  return p;
}

bool ByteReader::u8(uint8_t& v) {
  const uint8_t* p = take(1);
  v = p ? p[0] : 0;
  return p != nullptr;
}

bool ByteReader::i8(int8_t& v) {
  uint8_t u;
  const bool r = u8(u);
  v = static_cast<int8_t>(u);
  return r;
}

bool ByteReader::u32(uint32_t& v) {
  const uint8_t* p = take(4);
  v = p ? le32(p) : 0;
  return p != nullptr;
}

bool ByteReader::i32(int32_t& v) {
  uint32_t u;
  const bool r = u32(u);
  v = static_cast<int32_t>(u);
  return r;
}

bool ByteReader::f32(float& v) {
  uint32_t u;
  const bool r = u32(u);
  std::memcpy(&v, &u, sizeof v);
  return r;
}

bool ByteReader::f64(double& v) {
  const uint8_t* p = take(8);
  uint64_t u = 0;
  if (p)
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
  std::memcpy(&v, &u, sizeof v);
  return p != nullptr;
}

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
  const uint8_t* end = std::find(p, p + n, uint8_t{0});
  out.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
  return true;
}

void ByteWriter::u32(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  out_.insert(out_.end(), b, b + 4);
}

void ByteWriter::f32(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  u32(u);
}

void ByteWriter::f64(double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
  out_.insert(out_.end(), b, b + 8);
}

void ByteWriter::bytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
}

void ByteWriter::shortText(std::string_view text, size_t maxLength) {
  const size_t n = std::min(text.size(), std::min<size_t>(maxLength, 255));
  u8(static_cast<uint8_t>(n));
  bytes(text.data(), n);
}
