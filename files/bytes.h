// Bounded little-endian byte reader and writer for the program's own binary
// formats (state chunk, pattern files, bank files): numbers without padding,
// counts before the items they count, texts as a one-byte length followed by
// the bytes without terminator.
//
// The reader never reads past the end it was given. A read that does not fit
// fails, leaves its output at zero and makes every later read fail too, so a
// parser can read a whole record and test `ok()` once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Numbers are stored little-endian: on such a host their bytes are copied as
// they are.
inline constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// The little-endian number in the 2 or 4 bytes at p.
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  bool u8(uint8_t& v) {
    const uint8_t* p = take(1);
    v = p ? p[0] : 0;
    return p != nullptr;
  }
  bool i8(int8_t& v) {
    uint8_t u;
    const bool r = u8(u);
    v = static_cast<int8_t>(u);
    return r;
  }
  bool i32(int32_t& v) {
    uint32_t u;
    const bool r = u32(u);
    v = static_cast<int32_t>(u);
    return r;
  }
  bool u32(uint32_t& v) {
    const uint8_t* p = take(4);
    v = p ? le32(p) : 0;
    return p != nullptr;
  }
  bool f32(float& v) {
    uint32_t u;
    const bool r = u32(u);
    std::memcpy(&v, &u, sizeof v);
    return r;
  }
  bool f64(double& v) {
    const uint8_t* p = take(8);
    uint64_t u = 0;
    if (p && kLittleEndianHost) {
      std::memcpy(&u, p, sizeof u);
    } else if (p) {
      for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    }
    std::memcpy(&v, &u, sizeof v);
    return p != nullptr;
  }
  // Copies n bytes.
  bool bytes(void* out, size_t n);
  bool skip(size_t n);
  // True when the next n bytes equal `expected` (and consumes them); a
  // mismatch fails the reader.
  bool expect(const void* expected, size_t n);
  // n bytes as text, cut at the first zero byte among them.
  bool text(size_t n, std::string& out);

  // The next n bytes as one record, read with a RecordCursor, or null (and
  // the reader failed) when they do not fit: one check for a run of numbers.
  const uint8_t* record(size_t n) { return take(n); }

  bool ok() const { return !failed_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  // Marks the input as malformed (a value out of range, say).
  void fail() { failed_ = true; }

 private:
  // The next n bytes, or null (and the reader failed) when they do not fit.
  const uint8_t* take(size_t n) {
    if (failed_ || n > size_ - pos_) {
      failed_ = true;
      return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Numbers read one after the other from a record a ByteReader has checked.
class RecordCursor {
 public:
  explicit RecordCursor(const uint8_t* at) : at_(at) {}

  uint8_t u8() { return *at_++; }
  int8_t i8() { return static_cast<int8_t>(u8()); }
  uint32_t u32() { return get<uint32_t>(); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() { return std::bit_cast<float>(u32()); }
  double f64() { return std::bit_cast<double>(get<uint64_t>()); }

 private:
  template <typename U>
  U get() {
    U u = 0;
    if constexpr (kLittleEndianHost) {
      std::memcpy(&u, at_, sizeof u);
    } else {
      for (size_t i = 0; i < sizeof u; ++i) u |= U(at_[i]) << (8 * i);
    }
    at_ += sizeof u;
    return u;
  }

  const uint8_t* at_;
};

// Numbers written one after the other into room a ByteWriter made for them.
class ByteCursor {
 public:
  explicit ByteCursor(uint8_t* at) : at_(at) {}

  void u8(uint8_t v) { *at_++ = v; }
  void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
  void u32(uint32_t v) { put(v); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    u32(u);
  }
  void f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    put(u);
  }

 private:
  template <typename U>
  void put(U u) {
    if constexpr (kLittleEndianHost) {
      std::memcpy(at_, &u, sizeof u);
    } else {
      for (size_t i = 0; i < sizeof u; ++i) at_[i] = static_cast<uint8_t>(u >> (8 * i));
    }
    at_ += sizeof u;
  }

  uint8_t* at_;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

  void u8(uint8_t v) { out_.push_back(v); }
  void i8(int8_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void u32(uint32_t v) { room(4).u32(v); }
  void f32(float v) { room(4).f32(v); }
  void f64(double v) { room(8).f64(v); }
  // Room for the next n bytes, all of which the caller writes through the
  // cursor: a run of numbers appended in one step.
  ByteCursor room(size_t n) { return ByteCursor(append(n)); }
  void bytes(const void* data, size_t n);
  // One length byte (the text cut to `maxLength` bytes, at most 255, at a
  // character boundary) and the bytes.
  void shortText(std::string_view text, size_t maxLength = 127);

  size_t size() const { return out_.size(); }

 private:
  // Room for n more bytes at the end.
  uint8_t* append(size_t n);

  std::vector<uint8_t>& out_;
};
