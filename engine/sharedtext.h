// A short text that any thread may read while another writes it, without a
// lock and without waiting for a writer: the skin name, which the editor
// sets on the UI side, a state loaded inside a block sets on the audio
// thread, and a chunk written inside a block reads.
//
// kCopies fixed-size copies of atomic words. Each write takes a ticket (the
// order writes began in) and a copy no one reads as current nor writes,
// fills it and then points readers at it, unless a write with a later ticket
// got there first: so the later of two writes stands, whichever ends first.
// Each copy carries a sequence count (odd while it is written), so a reader
// that raced a writer sees it and reads again from the copy now current,
// which no writer touches while it is current. Neither readers nor writers
// ever wait for one another: up to kCopies - 1 writes at once each find a
// copy of their own (the skin name has two writers, the UI side and the
// holder of the engine).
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

template <size_t Capacity>
class SharedText {
 public:
  static constexpr size_t kCapacity = Capacity;
  static constexpr uint32_t kCopies = 4;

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
    const uint64_t ticket = tickets_.fetch_add(1) + 1;
    const uint32_t target = claimCopy();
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
    // Readers go to this copy unless a later write is already current.
    uint64_t current = current_.load();
    while ((current >> 8) < ticket && !current_.compare_exchange_weak(current, (ticket << 8) | target)) {
    }
    c.writing.store(false, std::memory_order_release);
  }
  void clear() { store(std::string_view()); }

  // Any thread, allocation-free: the text into `out` (room for kCapacity
  // bytes); its length.
  size_t read(char* out) const {
    for (;;) {
      const Copy& c = copies_[current_.load() & 0xFF];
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
    std::atomic<bool> writing{false};
    std::array<std::atomic<uint64_t>, kWords> words{};
  };

  // A copy that is neither current nor being written, now this writer's.
  // One is always free while fewer than kCopies writes run at once.
  uint32_t claimCopy() {
    for (uint32_t i = 0;; i = (i + 1) % kCopies) {
      if (i == (current_.load() & 0xFF)) continue;
      bool expected = false;
      if (!copies_[i].writing.compare_exchange_strong(expected, true)) continue;
      // Made current by the writer that had it before this one took it:
      // readers may be on it.
      if (i == (current_.load() & 0xFF)) {
        copies_[i].writing.store(false);
        continue;
      }
      return i;
    }
  }

  std::array<Copy, kCopies> copies_{};
  // The current copy (low 8 bits) and the ticket of the write that made it.
  std::atomic<uint64_t> current_{0};
  std::atomic<uint64_t> tickets_{0};
};
