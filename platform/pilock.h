// Locks with priority inheritance on Linux: the engine's lock (a futex taken
// in user space when free) and a recursive lock on it, the calling thread's
// system id, a counter a thread can sleep on until it moves, and the lowest
// real-time priority for a UI-side step.
#pragma once

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace pilock_detail {
// Static TLS: reading it never allocates, also in a module a host loads.
inline thread_local uint32_t threadId __attribute__((tls_model("initial-exec"))) = 0;
// A forked child's only thread has an id of its own, not its parent's.
inline const bool kForgetIdOnFork = pthread_atfork(nullptr, nullptr, [] { threadId = 0; }) == 0;
}  // namespace pilock_detail

// The calling thread's id as the system knows it, asked once per thread.
inline uint32_t systemThreadId() {
  uint32_t& id = pilock_detail::threadId;
  if (id == 0) id = uint32_t(syscall(SYS_gettid));
  return id;
}

// `wait` from now on `clock`, as a futex's absolute time.
inline timespec clockIn(clockid_t clock, std::chrono::nanoseconds wait) {
  timespec t{};
  clock_gettime(clock, &t);
  const int64_t ns = int64_t(t.tv_nsec) + (wait.count() > 0 ? int64_t(wait.count()) : 0);
  t.tv_sec += time_t(ns / 1'000'000'000);
  t.tv_nsec = long(ns % 1'000'000'000);
  return t;
}

// True when `tid` names no thread of this process (an ended thread, or one
// of the parent of a forked child). Outside the audio thread's usual path:
// it is a system call.
inline bool threadGone(uint32_t tid) {
  return syscall(SYS_tgkill, pid_t(getpid()), pid_t(tid), 0) != 0 && errno == ESRCH;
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
  // How a wait (waitUntil) ended.
  enum class Waited : uint8_t {
    kTaken,
    // `until` passed; the owner may be a thread of this process, or one the
    // system still knows elsewhere (in a forked child, a thread of the
    // parent named in the inherited word: see takeOver).
    kTimedOut,
    // The owner named in the word is no thread at all (see takeOver).
    kOwnerGone,
    // The system refused to wait: the caller holds it already, or the wait
    // would close a cycle of threads waiting for each other (EDEADLK, which
    // no wait of this thread can end), or the word is no lock's.
    kRefused,
  };
  // Waits until `until` (CLOCK_REALTIME) at most, and says how it ended.
  Waited waitUntil(uint32_t self, const timespec& until) {
    if (tryLock(self)) return Waited::kTaken;
    for (;;) {
      if (syscall(SYS_futex, &word_, FUTEX_LOCK_PI_PRIVATE, 0, &until, nullptr, 0) == 0) {
        std::atomic_thread_fence(std::memory_order_acquire);
        acquired();
        return Waited::kTaken;
      }
      switch (errno) {
        case EINTR:
        case EAGAIN:  // the owner is leaving, or the word changed: again
          continue;
        case ETIMEDOUT:
          return Waited::kTimedOut;
        case ESRCH:
          return Waited::kOwnerGone;
        default:
          return Waited::kRefused;
      }
    }
  }
  // As waitUntil: true when taken.
  bool lock(uint32_t self, const timespec& until) { return waitUntil(self, until) == Waited::kTaken; }
  // Waits as long as it takes. The wait is cut in slices only to find an
  // owner that is no thread of this process any more. A wait the system
  // refuses (a cycle of waiting threads: one of them must give up first) is
  // tried again after a pause that doubles up to kLongestRefusedPause: a
  // cycle that lasts costs a few system calls a second, one that ends is
  // taken within that pause.
  static constexpr std::chrono::milliseconds kLongestRefusedPause{20};
  void lock(uint32_t self) {
    constexpr long kFirstPauseNs = 1'000'000;
    constexpr long kLongestPauseNs = long(std::chrono::nanoseconds(kLongestRefusedPause).count());
    long pauseNs = kFirstPauseNs;
    for (;;) {
      const Waited w = waitUntil(self, clockIn(CLOCK_REALTIME, std::chrono::milliseconds(100)));
      if (w == Waited::kTaken || takeOver(self)) return;
      if (w != Waited::kRefused) {
        pauseNs = kFirstPauseNs;
        continue;
      }
      timespec pause{0, pauseNs};
      nanosleep(&pause, nullptr);
      pauseNs = pauseNs * 2 < kLongestPauseNs ? pauseNs * 2 : kLongestPauseNs;
    }
  }
  // Whether `self` holds it (as its owner alone, or with waiters queued).
  bool ownedBy(uint32_t self) const { return (word_.load(std::memory_order_relaxed) & FUTEX_TID_MASK) == self; }
  // Takes the lock from an owner that is no thread of this process any more
  // (a forked child inherits the word of a parent's thread that held it).
  bool takeOver(uint32_t self) {
    uint32_t seen = word_.load(std::memory_order_relaxed);
    const uint32_t owner = seen & FUTEX_TID_MASK;
    if (owner == 0 || owner == self || !threadGone(owner)) return false;
    if (!word_.compare_exchange_strong(seen, self, std::memory_order_acquire)) return false;
    acquired();
    return true;
  }
  // In a forked child, whose one thread is `child` and was `parent`: held
  // by the forking thread, the lock stays its own; held by any other thread
  // (not in the child), it is free.
  void adoptAfterFork(uint32_t parent, uint32_t child) {
    const uint32_t owner = word_.load(std::memory_order_relaxed) & FUTEX_TID_MASK;
    word_.store(owner != 0 && owner == parent ? child : 0, std::memory_order_relaxed);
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

// A recursive lock for the UI side's threads, on PiLock: a waiting thread
// lends its priority to the holder, and a holder that is no thread of this
// process any more (a forked child) is taken over.
class RecursivePiLock {
 public:
  bool tryLock() {
    const uint32_t self = systemThreadId();
    if (lock_.ownedBy(self)) {
      ++depth_;
      return true;
    }
    if (!lock_.tryLock(self)) return false;
    depth_ = 1;
    return true;
  }
  void lock() {
    const uint32_t self = systemThreadId();
    if (lock_.ownedBy(self)) {
      ++depth_;
      return;
    }
    lock_.lock(self);
    depth_ = 1;
  }
  // As lock, but false once `until` (CLOCK_REALTIME) passed, and at once
  // when the system refuses the wait (see PiLock::Waited): a wait that
  // closes a cycle of waiting threads ends, it is not tried again.
  bool lockUntil(const timespec& until) {
    const uint32_t self = systemThreadId();
    if (lock_.ownedBy(self)) {
      ++depth_;
      return true;
    }
    for (;;) {
      const PiLock::Waited w = lock_.waitUntil(self, until);
      if (w == PiLock::Waited::kTaken || (w != PiLock::Waited::kRefused && lock_.takeOver(self))) {
        depth_ = 1;
        return true;
      }
      // A gone owner whose word changed meanwhile: again, until `until`.
      if (w != PiLock::Waited::kOwnerGone) return false;
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      if (now.tv_sec > until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec)) return false;
    }
  }
  void unlock() {
    if (--depth_ == 0) lock_.unlock(systemThreadId());
  }
  // See PiLock::adoptAfterFork.
  void adoptAfterFork(uint32_t parent, uint32_t child) {
    lock_.adoptAfterFork(parent, child);
    if (!lock_.ownedBy(child)) depth_ = 0;
  }
  bool ownedBy(uint32_t self) const { return lock_.ownedBy(self); }

 private:
  PiLock lock_;
  int32_t depth_ = 0;  // the holder's
};

// A counter that threads may sleep on until it moves. The mover calls the
// system only while somebody sleeps.
class WakeCounter {
 public:
  // Mover: one more, and wakes the sleepers.
  void advance() {
    value_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0)
      syscall(SYS_futex, &value_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
  // Sleeper: begin() before the last look at what it waits for, then
  // sleepUntil (CLOCK_MONOTONIC) and end(). True when it moved.
  uint32_t begin() {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    return value_.load(std::memory_order_seq_cst);
  }
  bool sleepUntil(uint32_t seen, const timespec& until) {
    while (value_.load(std::memory_order_acquire) == seen) {
      if (syscall(SYS_futex, &value_, FUTEX_WAIT_BITSET_PRIVATE, seen, &until, nullptr, FUTEX_BITSET_MATCH_ANY) != 0 &&
          errno == ETIMEDOUT)
        return value_.load(std::memory_order_acquire) != seen;
    }
    return true;
  }
  void end() { sleepers_.fetch_sub(1, std::memory_order_seq_cst); }
  // In a forked child: the sleepers were the parent's other threads.
  void forgetSleepers() { sleepers_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> value_{0};
  std::atomic<uint32_t> sleepers_{0};
};

// While a UI-side thread holds the engine: the lowest real-time priority,
// unless the thread has a real-time policy already or the system refuses it
// (then never asked again on that thread). What the kernel had (policy,
// priority, nice, flags) is read from the kernel and set back exactly: the C
// library's copy of a thread's policy misses changes made with
// sched_setscheduler.
class StepPriority {
 public:
  // True when the thread now runs at a real-time priority (its own, or the
  // step's).
  bool raise() {
    if (!readPolicy(before_)) return false;
    if (realTime(before_.policy)) return true;
    if (refusedHere) return false;
    Attr step = before_;
    step.policy = SCHED_FIFO;
    step.priority = stepPriority();
    step.flags &= kResetOnFork;
    if (syscall(SYS_sched_setattr, 0, &step, 0) != 0) {
      refusedHere = errno == EPERM;
      return false;
    }
    raised_ = true;
    return true;
  }
  // Sets back what raise changed, and only that: a change made meanwhile
  // from outside (another policy or priority) stands, and so does a nice
  // value or a flag set meanwhile.
  void restore() {
    if (!raised_) return;
    raised_ = false;
    Attr now;
    if (!readPolicy(now) || now.policy != SCHED_FIFO || now.priority != stepPriority()) return;
    // The kernel reports no nice value for a real-time thread; the thread's
    // own priority word holds it, changed meanwhile or not.
    Attr back = now;
    back.policy = before_.policy;
    back.priority = before_.priority;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    back.nice = errno == 0 ? nice : before_.nice;
    syscall(SYS_sched_setattr, 0, &back, 0);
  }

 private:
  // The kernel's sched_attr (its first version, 48 bytes).
  struct Attr {
    uint32_t size = sizeof(Attr);
    uint32_t policy = 0;
    uint64_t flags = 0;
    int32_t nice = 0;
    uint32_t priority = 0;
    uint64_t runtime = 0, deadline = 0, period = 0;
  };
  static constexpr uint64_t kResetOnFork = 1;
  static uint32_t stepPriority() { return uint32_t(sched_get_priority_min(SCHED_FIFO)); }
  static bool readPolicy(Attr& a) { return syscall(SYS_sched_getattr, 0, &a, sizeof a, 0) == 0; }
  // SCHED_FIFO, SCHED_RR and SCHED_DEADLINE (6).
  static bool realTime(uint32_t policy) { return policy == SCHED_FIFO || policy == SCHED_RR || policy == 6; }
  static inline thread_local bool refusedHere __attribute__((tls_model("initial-exec"))) = false;
  bool raised_ = false;
  Attr before_{};
};
