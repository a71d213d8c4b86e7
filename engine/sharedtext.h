// A short text that any thread may read while another writes it, without a
// lock and without waiting for the writer: the skin name, which the editor
// sets on the UI side and a chunk written inside a block reads.
//
// Two fixed-size copies of atomic words: a writer fills the copy readers are
// not directed to and then points them at it; each copy carries a sequence
// count (odd while it is written), so a reader that raced a writer sees it
// and reads again from the copy now current, which no writer touches until
// the next write. A reader is never held up by a writer that stopped midway.
// Writers take turns among themselves (a write is a few dozen stores).
#pragma once

#include "platform/utf8cut.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

template <size_t Capacity>
class SharedText {
 public:
  static constexpr size_t kCapacity = Capacity;

  SharedText() = default;
  SharedText(const SharedText&) = delete;
  SharedText& operator=(const SharedText&) = delete;
  SharedText& operator=(std::string_view text) {
    store(text);
    return *this;
  }

  // Any thread: the text, cut to kCapacity bytes at a character boundary.
  void store(std::string_view text) {
    const size_t n = utf8::cutLength(text, kCapacity);
    bool expected = false;
    while (!writing_.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
      expected = false;
      std::this_thread::yield();
    }
    const uint32_t target = current_.load(std::memory_order_relaxed) ^ 1u;
    Copy& c = copies_[target];
    const uint32_t seq = c.seq.load(std::memory_order_relaxed);
    c.seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    uint64_t word = 0;
    for (size_t w = 0; w < kWords; ++w) {
      word = 0;
      const size_t at = w * 8;
      if (at < n) std::memcpy(&word, text.data() + at, std::min<size_t>(8, n - at));
      c.words[w].store(word, std::memory_order_relaxed);
    }
    c.size.store(uint32_t(n), std::memory_order_relaxed);
    c.seq.store(seq + 2, std::memory_order_release);
    current_.store(target, std::memory_order_release);
    writing_.store(false, std::memory_order_release);
  }
  void clear() { store(std::string_view()); }

  // Any thread, allocation-free: the text into `out` (room for kCapacity
  // bytes); its length.
  size_t read(char* out) const {
    for (;;) {
      const Copy& c = copies_[current_.load(std::memory_order_acquire)];
      const uint32_t before = c.seq.load(std::memory_order_acquire);
      if (before & 1u) continue;  // a writer moved on to this copy meanwhile
      const size_t n = std::min<size_t>(c.size.load(std::memory_order_relaxed), kCapacity);
      for (size_t w = 0; w * 8 < n; ++w) {
        const uint64_t word = c.words[w].load(std::memory_order_relaxed);
        std::memcpy(out + w * 8, &word, std::min<size_t>(8, n - w * 8));
      }
      std::atomic_thread_fence(std::memory_order_acquire);
      if (c.seq.load(std::memory_order_relaxed) == before) return n;
    }
  }
  std::string str() const {
    char buffer[kCapacity];
    return std::string(buffer, read(buffer));
  }
  operator std::string() const { return str(); }
  size_t size() const {
    char buffer[kCapacity];
    return read(buffer);
  }
  bool empty() const {
    char buffer[kCapacity];
    return read(buffer) == 0;
  }
  friend bool operator==(const SharedText& a, std::string_view b) {
    char buffer[kCapacity];
    return std::string_view(buffer, a.read(buffer)) == b;
  }
  friend bool operator!=(const SharedText& a, std::string_view b) { return !(a == b); }

 private:
  static constexpr size_t kWords = (kCapacity + 7) / 8;
  struct Copy {
    std::atomic<uint32_t> seq{0};
    std::atomic<uint32_t> size{0};
    std::array<std::atomic<uint64_t>, kWords> words{};
  };
  std::array<Copy, 2> copies_{};
  std::atomic<uint32_t> current_{0};
  std::atomic<bool> writing_{false};
};
