// Locks with priority inheritance and the UI side's waits, on Linux: the
// engine's lock (a futex taken in user space when free), a recursive mutex,
// the calling thread's system id, the lowest real-time priority for a
// UI-side step, and one back-off for the UI side's waits.
#pragma once

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// The UI side's waits: spins briefly, then yields, then sleeps a little.
class UiBackoff {
 public:
  void pause() {
    if (n_ < 32) {
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    } else if (n_ < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ++n_;
  }

 private:
  uint32_t n_ = 0;
};

// A mutex with priority inheritance (where the system offers it), for the
// UI side's threads.
class PiMutex {
 public:
  explicit PiMutex(bool recursive) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
    if (pthread_mutex_init(&m_, &a) != 0) {
      pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_NONE);
      pthread_mutex_init(&m_, &a);
    }
    pthread_mutexattr_destroy(&a);
  }
  ~PiMutex() { pthread_mutex_destroy(&m_); }
  PiMutex(const PiMutex&) = delete;
  PiMutex& operator=(const PiMutex&) = delete;

  bool tryLock() { return pthread_mutex_trylock(&m_) == 0; }
  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t m_;
};

// The calling thread's id as the system knows it, asked once per thread.
// Static TLS: reading it never allocates, also in a module a host loads.
inline uint32_t systemThreadId() {
  static thread_local uint32_t id __attribute__((tls_model("initial-exec"))) = 0;
  if (id == 0) id = uint32_t(syscall(SYS_gettid));
  return id;
}

// The engine's lock: the system's priority-inheritance futex. Free and taken
// in user space with one compare-exchange of the owner's id; only a thread
// that must wait, and the owner that hands over to it, call the system,
// which runs the owner at the waiter's priority meanwhile.
class PiLock {
 public:
  bool tryLock(uint32_t self) {
    uint32_t free = 0;
    if (!word_.compare_exchange_strong(free, self, std::memory_order_acquire)) return false;
    acquired();
    return true;
  }
  // Waits until `until` (CLOCK_REALTIME), or as long as it takes with null.
  // False when not taken then, or when the caller holds it already.
  bool lock(uint32_t self, const timespec* until) {
    if (tryLock(self)) return true;
    for (;;) {
      if (syscall(SYS_futex, &word_, FUTEX_LOCK_PI_PRIVATE, 0, until, nullptr, 0) == 0) {
        std::atomic_thread_fence(std::memory_order_acquire);
        acquired();
        return true;
      }
      if (errno != EINTR && errno != EAGAIN) return false;
    }
  }
  void unlock(uint32_t self) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&word_);
#endif
    uint32_t mine = self;
    if (word_.compare_exchange_strong(mine, 0, std::memory_order_release)) return;
    // A thread waits: the system hands the lock to it.
    std::atomic_thread_fence(std::memory_order_release);
    syscall(SYS_futex, &word_, FUTEX_UNLOCK_PI_PRIVATE, 0, nullptr, nullptr, 0);
  }

 private:
  void acquired() {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&word_);
#endif
  }
  std::atomic<uint32_t> word_{0};
};

// While a UI-side thread holds the engine: the lowest real-time priority,
// unless the thread has real-time priority already or the system refuses it
// (then never asked again). Raised before the engine is taken, so that no
// ordinary thread runs between the taking and the step; waiting for it
// mostly sleeps, so the raised thread keeps no ordinary thread from its
// core meanwhile.
class StepPriority {
 public:
  void raise() {
    if (refused().load(std::memory_order_relaxed)) return;
    if (pthread_getschedparam(pthread_self(), &policy_, &param_) != 0) return;
    if (policy_ == SCHED_FIFO || policy_ == SCHED_RR) return;
    sched_param step{};
    step.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &step) != 0) {
      refused().store(true, std::memory_order_relaxed);
      return;
    }
    raised_ = true;
  }
  void restore() {
    if (!raised_) return;
    raised_ = false;
    pthread_setschedparam(pthread_self(), policy_, &param_);
  }

 private:
  static std::atomic<bool>& refused() {
    static std::atomic<bool> r{false};
    return r;
  }
  bool raised_ = false;
  int policy_ = SCHED_OTHER;
  sched_param param_{};
};

