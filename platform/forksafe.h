// Keeps a module's locks usable across fork(). A ForkGuard is on the list
// from the end of its owner's constructor (enrol) to the start of its
// destructor (leave), so a fork never meets it half made. The fork's prepare handler asks every guard, in
// the order they came, to take what it guards, all against one deadline: a
// call in progress ends first, so the child finds the state whole, and a
// wait that could never end (another thread holds one guarded lock and
// waits for one the fork took before) ends at the deadline. After the fork
// the parent lets go; in the child, whose one thread has a new system id,
// the forking thread keeps what it held and what any other thread held is
// free (that thread is not in the child).
// Each module has its own list (hidden symbols); unloading a module drops
// its fork handlers with it. An owner calls through a table of plain
// functions, not virtual ones: a static lock used after its destructor ran
// (another static's destructor taking it at exit) works as a std::mutex
// does.
#pragma once

#include "platform/pilock.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <type_traits>

class ForkGuard {
 public:
  // How long a fork waits for the calls in progress, all guards together.
  static constexpr std::chrono::seconds kForkWait{2};

  ForkGuard() = default;
  ForkGuard(const ForkGuard&) = delete;
  ForkGuard& operator=(const ForkGuard&) = delete;

 protected:
  ~ForkGuard() { leave(); }
  // `Owner` (which derives from ForkGuard and befriends it) has:
  //  bool prepareFork(const timespec& until): takes what it keeps whole,
  //   waiting until `until` (CLOCK_REALTIME) at most; true when taken;
  //  void parentAfterFork(bool taken);
  //  void childAfterFork(bool taken, uint32_t parent, uint32_t child): in
  //   the child, `parent` was the forking thread's id, `child` is its id now.
  template <class Owner>
  void enrol() {
    static constexpr Calls calls{
        [](ForkGuard& g, const timespec& until) { return static_cast<Owner&>(g).prepareFork(until); },
        [](ForkGuard& g, bool taken) { static_cast<Owner&>(g).parentAfterFork(taken); },
        [](ForkGuard& g, bool taken, uint32_t parent, uint32_t child) {
          static_cast<Owner&>(g).childAfterFork(taken, parent, child);
        }};
    registerHandlers();
    pthread_mutex_lock(&listMutex);
    calls_ = &calls;
    if (!listed_) {
      next_ = head;
      if (head) head->prev_ = this;
      head = this;
      listed_ = true;
    }
    pthread_mutex_unlock(&listMutex);
  }
  void leave() {
    pthread_mutex_lock(&listMutex);
    if (listed_) {
      if (prev_) prev_->next_ = next_;
      else head = next_;
      if (next_) next_->prev_ = prev_;
      prev_ = next_ = nullptr;
      listed_ = false;
    }
    pthread_mutex_unlock(&listMutex);
  }

 private:
  struct Calls {
    bool (*prepare)(ForkGuard&, const timespec&);
    void (*parent)(ForkGuard&, bool);
    void (*child)(ForkGuard&, bool, uint32_t, uint32_t);
  };

  // Once per module, whatever the owners.
  static void registerHandlers() {
    static const bool handlers = pthread_atfork(&prepare, &parent, &child) == 0;
    (void)handlers;
  }
  // The list runs newest first; prepare walks it oldest first.
  static ForkGuard* tail() {
    ForkGuard* g = head;
    while (g && g->next_) g = g->next_;
    return g;
  }
  static void prepare() {
    pthread_mutex_lock(&listMutex);
    forkingThread = uint32_t(syscall(SYS_gettid));
    const timespec until = clockIn(CLOCK_REALTIME, kForkWait);
    for (ForkGuard* g = tail(); g; g = g->prev_) g->taken_ = g->calls_->prepare(*g, until);
  }
  static void parent() {
    for (ForkGuard* g = head; g; g = g->next_) g->calls_->parent(*g, g->taken_);
    pthread_mutex_unlock(&listMutex);
  }
  static void child() {
    const uint32_t self = uint32_t(syscall(SYS_gettid));
    pilock_detail::threadId = self;
    for (ForkGuard* g = head; g; g = g->next_) g->calls_->child(*g, g->taken_, forkingThread, self);
    pthread_mutex_unlock(&listMutex);
  }

  static inline pthread_mutex_t listMutex = PTHREAD_MUTEX_INITIALIZER;
  static inline ForkGuard* head = nullptr;
  static inline uint32_t forkingThread = 0;
  const Calls* calls_ = nullptr;
  ForkGuard* prev_ = nullptr;
  ForkGuard* next_ = nullptr;
  bool listed_ = false;
  bool taken_ = false;
};

// A lock for the UI side's data (std::mutex's calls, so std::lock_guard and
// std::unique_lock take it) kept usable across fork; `Recursive` lets the
// holder take it again.
template <bool Recursive>
class ForkSafeLock : private ForkGuard {
 public:
  ForkSafeLock() { enrol<ForkSafeLock>(); }
  ~ForkSafeLock() { leave(); }
  void lock() {
    if constexpr (Recursive) {
      lock_.lock();
    } else {
      lock_.lock(systemThreadId());
    }
  }
  bool try_lock() {
    if constexpr (Recursive) return lock_.tryLock();
    else return lock_.tryLock(systemThreadId());
  }
  void unlock() {
    if constexpr (Recursive) lock_.unlock();
    else lock_.unlock(systemThreadId());
  }

 private:
  friend class ForkGuard;
  bool prepareFork(const timespec& until) {
    if constexpr (Recursive) return lock_.lockUntil(until);
    else return lock_.lock(systemThreadId(), until);
  }
  void parentAfterFork(bool taken) {
    if (taken) unlock();
  }
  void childAfterFork(bool taken, uint32_t parent, uint32_t child) {
    lock_.adoptAfterFork(parent, child);
    if (taken) unlock();
  }

  std::conditional_t<Recursive, RecursivePiLock, PiLock> lock_;
};

using ForkSafeMutex = ForkSafeLock<false>;
using ForkSafeRecursiveMutex = ForkSafeLock<true>;
