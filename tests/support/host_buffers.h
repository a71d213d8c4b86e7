// Text buffers as a VST2 host that sized them by the interface hands them to
// a plug-in: exactly the interface's size, then guard bytes that show any
// write past it; and a strict UTF-8 check for what came back.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tvk3::test {

class GuardedBuffer {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr char kFill = char(0xA5);

  explicit GuardedBuffer(size_t size) : size_(size), bytes_(size + kGuard, kFill) {}

  char* data() { return bytes_.data(); }
  size_t size() const { return size_; }
  // No byte after the buffer changed.
  bool guardIntact() const {
    for (size_t i = size_; i < bytes_.size(); ++i)
      if (bytes_[i] != kFill) return false;
    return true;
  }
  // A zero inside the buffer.
  bool terminated() const { return std::memchr(bytes_.data(), 0, size_) != nullptr; }
  std::string text() const { return std::string(bytes_.data(), strnlen(bytes_.data(), size_)); }

 private:
  size_t size_;
  std::vector<char> bytes_;
};

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
inline bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace tvk3::test
