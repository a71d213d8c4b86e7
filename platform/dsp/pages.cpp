#include "platform/dsp/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace tvk3::dsp::pages {

namespace {

std::atomic<std::size_t> mapped{0};

std::size_t pageSize() {
  static const std::size_t size = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
  }();
  return size;
}

std::size_t wholePages(std::size_t bytes) {
  const std::size_t page = pageSize();
  return (bytes + page - 1) / page * page;
}

// Asks the system to back the page-aligned range at once; false when it
// cannot (an older kernel refuses the advice).
bool populateRange(void* start, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
  int r;
  do {
    r = madvise(start, length, MADV_POPULATE_WRITE);
  } while (r != 0 && errno == EINTR);
  return r == 0;
#else
  (void)start;
  (void)length;
  return false;
#endif
}

// A zero written into every page of the block backs it.
void touch(void* p, std::size_t bytes) {
  const std::size_t page = pageSize();
  volatile unsigned char* b = static_cast<unsigned char*>(p);
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  const std::size_t first = (page - at % page) % page;  // first page boundary in the block
  if (first != 0) b[0] = 0;
  for (std::size_t i = first; i < bytes; i += page) b[i] = 0;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define TVK3_PAGES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVK3_PAGES_FROM_HEAP 1
#endif
#endif

#ifdef TVK3_PAGES_FROM_HEAP
// Under the address sanitizer the pages come from its allocator, so that
// reads and writes past a buffer are still caught.
void* mapZeroed(std::size_t bytes) {
  void* p = std::calloc(1, wholePages(bytes));
  if (p) mapped.fetch_add(wholePages(bytes), std::memory_order_relaxed);
  return p;
}

void unmap(void* p, std::size_t bytes) {
  if (!p) return;
  std::free(p);
  mapped.fetch_sub(wholePages(bytes), std::memory_order_relaxed);
}
#else
void* mapZeroed(std::size_t bytes) {
  void* p = mmap(nullptr, wholePages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  mapped.fetch_add(wholePages(bytes), std::memory_order_relaxed);
  return p;
}

void unmap(void* p, std::size_t bytes) {
  if (!p) return;
  munmap(p, wholePages(bytes));
  mapped.fetch_sub(wholePages(bytes), std::memory_order_relaxed);
}
#endif

void* mapProtectable(std::size_t bytes) {
  void* p = mmap(nullptr, wholePages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void unmapProtectable(void* p, std::size_t bytes) {
  if (p) munmap(p, wholePages(bytes));
}

void protect(void* p, std::size_t bytes, bool readOnly) {
  if (p) mprotect(p, wholePages(bytes), readOnly ? PROT_READ : PROT_READ | PROT_WRITE);
}

std::size_t mappedBytes() { return mapped.load(std::memory_order_relaxed); }

void populate(void* p, std::size_t bytes) {
  if (!p || bytes == 0) return;
  populateRange(p, wholePages(bytes));
  // A write into every page as well: where the system backs pages lazily
  // underneath (a virtual machine), the first write from the program is what
  // completes the mapping, and it belongs here rather than on the audio
  // thread. Each page is written the value it holds.
  const std::size_t page = pageSize();
  volatile unsigned char* b = static_cast<unsigned char*>(p);
  for (std::size_t at = 0; at < bytes; at += page) b[at] = b[at];
}

void prefault(void* p, std::size_t bytes) {
  if (!p || bytes == 0) return;
  // The pages the block reaches into; those it shares with other blocks keep
  // their content (backing a page changes nothing in it).
  const std::size_t page = pageSize();
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = at / page * page;
  const std::uintptr_t end = (at + bytes + page - 1) / page * page;
  if (!populateRange(reinterpret_cast<void*>(start), end - start)) touch(p, bytes);
}

}  // namespace tvk3::dsp::pages
