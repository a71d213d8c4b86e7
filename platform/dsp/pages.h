// Whole pages of memory, for buffers that a set-up makes and the audio thread
// later uses: a page is backed by memory when first touched, and on a busy
// system every such fault is costly. Backing a range in one call before it is
// written costs far less than faulting it in page by page.
#pragma once

#include <cstddef>
#include <new>

namespace tvk3::dsp::pages {

// Fresh zeroed pages for `bytes` bytes (rounded up to whole pages), not yet
// backed; null when the system has none.
void* mapZeroed(std::size_t bytes);
void unmap(void* p, std::size_t bytes);
// Bytes mapZeroed has handed out and unmap not yet taken back (whole pages).
std::size_t mappedBytes();
// Backs every page of a range mapZeroed made and writes into each (its
// content stays), so that no later first write to it costs more than a write.
void populate(void* p, std::size_t bytes);
// Backs the pages of a block of fresh memory (from the heap, say) that is
// about to be written: its content is not kept.
void prefault(void* p, std::size_t bytes);

// Zeroed pages straight from the system (under the address sanitizer too),
// which protect can make read-only; null when the system has none.
void* mapProtectable(std::size_t bytes);
void unmapProtectable(void* p, std::size_t bytes);
// Makes a range mapProtectable made read-only (a write to it faults) or
// writable again.
void protect(void* p, std::size_t bytes, bool readOnly);

// N objects made once by `make(T* at, int i)` (a placement new) on pages of
// their own and then write-protected: data many users share and only read,
// where a stray write faults at once instead of reaching every user.
template <class T, int N>
class ReadOnlyObjects {
 public:
  template <class Make>
  explicit ReadOnlyObjects(Make make) {
    void* p = mapProtectable(kBytes);
    if (!p) throw std::bad_alloc();
    objects_ = static_cast<T*>(p);
    for (int i = 0; i < N; ++i) make(objects_ + i, i);
    protect(p, kBytes, true);
  }
  ~ReadOnlyObjects() {
    protect(objects_, kBytes, false);
    for (int i = N; i-- > 0;) objects_[i].~T();
    unmapProtectable(objects_, kBytes);
  }
  ReadOnlyObjects(const ReadOnlyObjects&) = delete;
  ReadOnlyObjects& operator=(const ReadOnlyObjects&) = delete;

  const T* get(int i) const { return objects_ + i; }

 private:
  static constexpr std::size_t kBytes = sizeof(T) * N;
  T* objects_ = nullptr;
};

}  // namespace tvk3::dsp::pages
