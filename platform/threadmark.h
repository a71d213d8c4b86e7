// A mark that names the thread at some piece of work (a timer's callback, an
// instance's service) so that another thread can wait for that work to end
// without a lock: the work takes the mark with one compare-exchange and lets
// it go with one store; only a thread that waits, and the work that wakes
// it, call the system. Every access is sequentially consistent, so a thread
// that lowers a flag and then waits for the mark sees any work that read the
// flag before it was lowered.
#pragma once

#include "platform/pilock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

class ThreadMark {
 public:
  // The system id of the thread that holds the mark (0: none).
  uint32_t holder() const { return word_.load(std::memory_order_seq_cst); }

  // Takes the mark for `self` when it is free; with `overGone`, also from a
  // holder that is gone (in a forked child, a thread of the parent).
  bool tryTake(uint32_t self, bool overGone = false) {
    uint32_t who = 0;
    if (word_.compare_exchange_strong(who, self, std::memory_order_seq_cst)) return true;
    return overGone && who != self && threadGone(who) &&
           word_.compare_exchange_strong(who, self, std::memory_order_seq_cst);
  }
  // Lets the mark go and wakes the threads that wait for it.
  void release() {
    word_.store(0, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) != 0)
      syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
  // Returns once no other thread holds the mark. A holder that is gone holds
  // nothing: it is looked for once per slice of the wait.
  void waitFree(uint32_t self) {
    uint32_t who = holder();
    if (who == 0 || who == self) return;
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    while ((who = holder()) != 0 && who != self && !threadGone(who)) {
      const timespec until = clockIn(CLOCK_MONOTONIC, kWaitSlice);
      syscall(SYS_futex, &word_, FUTEX_WAIT_BITSET_PRIVATE, who, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
    }
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
  }

  // The mark taken for `self` while it lives, when it was free.
  class Taken {
   public:
    Taken(ThreadMark& mark, uint32_t self) : mark_(mark), taken_(mark.tryTake(self)) {}
    ~Taken() {
      if (taken_) mark_.release();
    }
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
    explicit operator bool() const { return taken_; }

   private:
    ThreadMark& mark_;
    const bool taken_;
  };

 private:
  static constexpr std::chrono::milliseconds kWaitSlice{20};
  std::atomic<uint32_t> word_{0};
  // Threads in waitFree (the release wakes them).
  std::atomic<uint32_t> waiters_{0};
};
