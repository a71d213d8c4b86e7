// The deferred random of the current pattern runs on the audio thread and
// allocates nothing: every heap allocation of the counting thread is seen at
// the C allocator (the global operator new of this binary ends there too).
// Under AddressSanitizer its allocation hook counts instead.
#include "e2e_processor/processor_rig.h"

#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

// Shared with the other tests of this binary (tests/alloc/audio_thread_test.cpp).
namespace threadcount {
thread_local bool tCounting = false;
std::atomic<long> tAllocations{0};
}  // namespace threadcount

namespace {
using threadcount::tAllocations;
using threadcount::tCounting;
inline void countOne() {
  if (tCounting) tAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its public interface).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void mallocHook(const volatile void*, size_t) { countOne(); }
void freeHook(const volatile void*) {}
[[maybe_unused]] const bool hooked = [] { return __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook) != 0; }();
}  // namespace
#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) noexcept {
  countOne();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) noexcept {
  countOne();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) noexcept {
  countOne();
  return __libc_realloc(p, n);
}
void* aligned_alloc(size_t align, size_t n) noexcept {
  countOne();
  return __libc_memalign(align, n);
}
void* memalign(size_t align, size_t n) noexcept {
  countOne();
  return __libc_memalign(align, n);
}
}
#endif

namespace {

using namespace tvk3::test;

// Allocations made by `fn` on a thread of its own (a fresh thread, as the
// host's audio thread is to the engine's generators).
template <class Fn>
long allocationsOnNewThread(Fn&& fn) {
  tAllocations = 0;
  std::thread t([&] {
    tCounting = true;
    fn();
    tCounting = false;
  });
  t.join();
  return tAllocations.load();
}

void* volatile sink = nullptr;

TEST(RandomAlloc, CounterSeesAllocations) {
  const long n = allocationsOnNewThread([] {
    auto* v = new std::string(100, 'x');
    sink = v;
    delete v;
  });
  EXPECT_GE(n, 1);
}

TEST(RandomAlloc, DeferredRandomAllocatesNothing) {
  tvk3::os::Settings::useMemoryBackend();
  auto e = std::make_unique<TarvexSynth>();
  struct Case {
    const char* name;
    int32_t flags;
    float scale, rests, wavePool;
  };
  const Case cases[] = {
      {"free notes, every flag", 0x7ff, 0.0f, 0.8f, 0.5f},
      {"scale, every flag", 0x7ff, 0.7f, 0.8f, 0.5f},
      {"scale, no rests", 0x3f, 1.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    e->randomFlags = c.flags;
    e->setParameter(92, c.scale, false);
    e->setParameter(97, c.rests, false);
    e->setParameter(98, c.wavePool, false);
    e->setParameter(28, 1.0 / 3.0, false);  // recording on: suspended meanwhile
    Pattern* p = e->currentPattern.load();
    for (int i = 0; i < 16; ++i) p->steps[i].note = 40;
    e->deferredRandom = 1;
    EXPECT_EQ(allocationsOnNewThread([&] { e->serveDeferredRandom(); }), 0) << c.name;
    EXPECT_EQ(e->deferredRandom.load(), 0) << c.name;
    bool changed = false;
    for (int i = 0; i < 16; ++i) changed = changed || p->steps[i].note != 40;
    EXPECT_TRUE(changed) << c.name;
  }
  e.reset();
  tvk3::os::Settings::reset();
}

TEST(RandomAlloc, ProcessServesTheDeferredRandomWithoutAllocating) {
  tvk3::os::Settings::useMemoryBackend();
  {
    ProcessorRig rig(44100.0, 512);
    TarvexSynth& e = rig.engine();
    e.randomFlags = 0x7ff;
    e.setParameter(97, 0.5, false);
    Pattern* p = e.currentPattern.load();
    for (int i = 0; i < 16; ++i) p->steps[i].note = 40;
    e.deferredRandom = 1;
    long n = allocationsOnNewThread([&] { EXPECT_EQ(rig.run(512), kResultOk); });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(e.deferredRandom.load(), 0);
    bool changed = false;
    for (int i = 0; i < 16; ++i) changed = changed || p->steps[i].note != 40;
    EXPECT_TRUE(changed);
  }
  tvk3::os::Settings::reset();
}

}  // namespace
