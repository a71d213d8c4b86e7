// A fixed-size buffer that starts all zeros without writing them.
//
// Large buffers are pages mapped straight from the system, which hands them
// out zeroed and only backs them when first touched: making one costs neither
// a fill pass nor page faults, whatever the heap holds at the time (calloc
// would clear a block the heap reuses). Small ones come from calloc.
// `prepare` then backs every page at once; it is meant for the set-up before
// processing, so that the audio thread never takes the first-touch faults.
#pragma once

#include "platform/dsp/pages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace tvk3::dsp {

// Buffers of at least this many bytes are whole pages of their own.
inline constexpr std::size_t kZeroedPagesMinBytes = 8 * 1024;

template <typename T>
class ZeroedBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "the buffer holds plain values");

 public:
  ZeroedBuffer() = default;
  explicit ZeroedBuffer(std::size_t size) { allocate(size); }
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
  ZeroedBuffer(ZeroedBuffer&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)),
        untouched_(std::exchange(o.untouched_, false)) {}
  ZeroedBuffer& operator=(ZeroedBuffer&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      untouched_ = std::exchange(o.untouched_, false);
    }
    return *this;
  }
  ~ZeroedBuffer() { release(); }

  // Replaces the buffer by `size` fresh zeros (allocates).
  void reset(std::size_t size) {
    release();
    allocate(size);
  }

  // Frees the memory (the buffer is then empty).
  void release() {
    if (mapped()) {
      pages::unmap(data_, size_ * sizeof(T));
    } else {
      std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    untouched_ = false;
  }

  // Touches the pages of a buffer not written to since it was made.
  void prepare() {
    if (!untouched_) return;
    if (mapped()) {
      pages::populate(data_, size_ * sizeof(T));
    } else {
      std::memset(static_cast<void*>(data_), 0, size_ * sizeof(T));
    }
    untouched_ = false;
  }

  // Sets every element to zero. A buffer not written to since it was made is
  // all zeros already and stays untouched.
  void clear() {
    if (untouched_ || data_ == nullptr) return;
    std::memset(static_cast<void*>(data_), 0, size_ * sizeof(T));
  }

  // Writers through data() or [] call this before they write, so that a
  // later clear() knows the content is no longer all zeros.
  void markWritten() { untouched_ = false; }
  // True while nothing has been written since the buffer was made.
  bool untouched() const { return untouched_; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  bool mapped() const { return size_ * sizeof(T) >= kZeroedPagesMinBytes; }

  void allocate(std::size_t size) {
    if (size == 0) return;
    if (size > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = size * sizeof(T);
    data_ = static_cast<T*>(bytes >= kZeroedPagesMinBytes ? pages::mapZeroed(bytes)
                                                             : std::calloc(size, sizeof(T)));
    if (data_ == nullptr) throw std::bad_alloc();
    size_ = size;
    untouched_ = true;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  bool untouched_ = false;
};

}  // namespace tvk3::dsp
