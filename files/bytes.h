// Bounded little-endian byte reader and writer for the program's own binary
// formats (state chunk, pattern files, bank files): numbers without padding,
// counts before the items they count, texts as a one-byte length followed by
// the bytes without terminator.
//
// The reader never reads past the end it was given. A read that does not fit
// fails, leaves its output at zero and makes every later read fail too, so a
// parser can read a whole record and test `ok()` once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The little-endian number in the 2 or 4 bytes at p.
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  bool u8(uint8_t& v);
  bool i8(int8_t& v);
  bool i32(int32_t& v);
  bool u32(uint32_t& v);
  bool f32(float& v);
  bool f64(double& v);
  // Copies n bytes.
  bool bytes(void* out, size_t n);
  bool skip(size_t n);
  // True when the next n bytes equal `expected` (and consumes them); a
  // mismatch fails the reader.
  bool expect(const void* expected, size_t n);
  // n bytes as text, cut at the first zero byte among them.
  bool text(size_t n, std::string& out);

  bool ok() const { return !failed_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  // Marks the input as malformed (a value out of range, say).
  void fail() { failed_ = true; }

 private:
  // The next n bytes, or null (and the reader failed) when they do not fit.
  const uint8_t* take(size_t n);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

  void u8(uint8_t v) { out_.push_back(v); }
  void i8(int8_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void u32(uint32_t v);
  void f32(float v);
  void f64(double v);
  void bytes(const void* data, size_t n);
  // One length byte (the text cut to `maxLength` bytes) and the bytes.
  void shortText(std::string_view text, size_t maxLength = 127);

  size_t size() const { return out_.size(); }

 private:
  std::vector<uint8_t>& out_;
};
