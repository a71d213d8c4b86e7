// Keeps a module's locks usable across fork(). A ForkGuard is on the list of
// its rank (platform/lockrank.h) from the end of its owner's constructor
// (enrol) to the start of its destructor (leave), so a fork never meets it
// half made. The fork's prepare handler asks the guards of the ranks a fork
// takes, rank by rank, to take what they guard, all against one deadline
// (kForkWait): a call in progress ends first, so the child finds the state
// whole. As every thread takes the locks in rank order, no holder waits for
// a lock the fork took before; a wait the system finds to close a cycle
// anyway ends at once, and a call longer than the deadline is left behind.
// After the fork the parent lets go; in the child, whose one thread has a
// new system id, every guard (of every rank) is told: the forking thread
// keeps what it held, and what any other thread held is free (that thread
// is not in the child).
// The lists have a lock of their own, which no thread holds while it waits
// for anything else: the prepare handler lets it go while a guard waits, so
// a thread that holds a lock the fork waits for may make or drop guards
// meanwhile. The guard being asked stays listed until its call returns (a
// leave waits for that call alone); from the end of the prepare handler to
// the parent's and the child's, the lists do not change, and the child finds
// them whole.
// Each module has its own lists (hidden symbols); unloading a module drops
// its fork handlers with it. An owner calls through a table of plain
// functions, not virtual ones: a static lock used after its destructor ran
// (another static's destructor taking it at exit) works as a std::mutex
// does.
#pragma once

#include "platform/lockrank.h"
#include "platform/pilock.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <type_traits>

class ForkGuard {
 public:
  // How long a fork waits for the calls in progress, all guards together.
  // A state call, a timer's pass or a settings write ends within a few tens
  // of ms even on a loaded machine; a call that lasts longer (a host's
  // callback that blocks, a huge import) is left behind rather than making
  // every fork beside it, and a child that only calls exec, wait seconds.
  // Sanitized builds run a call many times slower, and their allocator is
  // not kept whole across a fork made in the middle of one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr std::chrono::milliseconds kForkWait{2000};
#else
  static constexpr std::chrono::milliseconds kForkWait{250};
#endif

  ForkGuard() = default;
  ForkGuard(const ForkGuard&) = delete;
  ForkGuard& operator=(const ForkGuard&) = delete;

  // How many guards of this module a fork went on without because its
  // deadline passed first (a wait the system refused is not counted). Each
  // module counts its own: a module exports its count for tests and tools.
  static uint64_t preparesGivenUp() { return givenUp.load(std::memory_order_relaxed); }

 protected:
  ~ForkGuard() { leave(); }
  // `Owner` (which derives from ForkGuard and befriends it) has:
  //  bool prepareFork(const timespec& until): takes what it keeps whole,
  //   waiting until `until` (CLOCK_REALTIME) at most; true when taken
  //   (called only for ranks a fork takes);
  //  void parentAfterFork(bool taken) (likewise);
  //  void childAfterFork(bool taken, uint32_t parent, uint32_t child): in
  //   the child, `parent` was the forking thread's id, `child` is its id now.
  template <class Owner>
  void enrol(LockRank rank) {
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
      rank_ = rank;
      ForkGuard*& head = heads[size_t(rank)];
      next_ = head;
      if (head) head->prev_ = this;
      head = this;
      listed_ = true;
    }
    pthread_mutex_unlock(&listMutex);
  }
  void leave() {
    for (;;) {
      pthread_mutex_lock(&listMutex);
      if (preparing != this) break;
      // A fork's prepare handler is asking this guard to take what it
      // guards, which nobody holds as its owner goes: that ends at once.
      pthread_mutex_unlock(&listMutex);
      timespec pause{0, 50'000};
      nanosleep(&pause, nullptr);
    }
    if (listed_) {
      if (prev_) prev_->next_ = next_;
      else heads[size_t(rank_)] = next_;
      if (next_) next_->prev_ = prev_;
      prev_ = next_ = nullptr;
      listed_ = false;
    }
    pthread_mutex_unlock(&listMutex);
  }
  LockRank rank() const { return rank_; }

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
  // Only the ranks a fork takes are walked here: the parent writes into no
  // other guard while the child shares its pages. The lists' lock is let go
  // while each guard waits (see above) and held from the end of the walk
  // to the parent's or the child's handler. A guard made during the walk,
  // of a rank already walked, is not taken (`taken_` is false from its start).
  static void prepare() {
    pthread_mutex_lock(&listMutex);
    forkingThread = uint32_t(syscall(SYS_gettid));
    const timespec until = clockIn(CLOCK_REALTIME, kForkWait);
    for (size_t r = 0; r < kLockRankCount; ++r) {
      if (!takenAtFork(LockRank(r))) continue;
      for (ForkGuard* g = heads[r]; g; g = g->next_) {
        const Calls* calls = g->calls_;
        preparing = g;
        pthread_mutex_unlock(&listMutex);
        const bool taken = calls->prepare(*g, until);
        const bool late = !taken && passed(until);
        pthread_mutex_lock(&listMutex);
        preparing = nullptr;
        g->taken_ = taken;
        if (late) givenUp.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }
  static void parent() {
    for (size_t r = 0; r < kLockRankCount; ++r)
      if (takenAtFork(LockRank(r)))
        for (ForkGuard* g = heads[r]; g; g = g->next_) {
          g->calls_->parent(*g, g->taken_);
          if (g->taken_) g->taken_ = false;
        }
    pthread_mutex_unlock(&listMutex);
  }
  static void child() {
    const uint32_t self = uint32_t(syscall(SYS_gettid));
    pilock_detail::threadId = self;
    for (ForkGuard* head : heads)
      for (ForkGuard* g = head; g; g = g->next_) {
        g->calls_->child(*g, g->taken_, forkingThread, self);
        // Written only when set: the child copies no page for a guard it
        // only reads.
        if (g->taken_) g->taken_ = false;
      }
    pthread_mutex_unlock(&listMutex);
  }
  static bool passed(const timespec& until) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec > until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec);
  }

  // Held to change or walk the lists, never while this module's code waits
  // for another lock, and by a fork from the end of its walk to its
  // parent's or child's handler (other modules' handlers run meanwhile).
  static inline pthread_mutex_t listMutex = PTHREAD_MUTEX_INITIALIZER;
  static inline ForkGuard* heads[kLockRankCount] = {};
  // The guard the prepare handler is asking, outside the lists' lock.
  static inline ForkGuard* preparing = nullptr;
  static inline std::atomic<uint64_t> givenUp{0};
  static inline uint32_t forkingThread = 0;
  const Calls* calls_ = nullptr;
  ForkGuard* prev_ = nullptr;
  ForkGuard* next_ = nullptr;
  LockRank rank_ = LockRank::kCount;
  bool listed_ = false;
  // Set by prepare for the ranks a fork takes, until the parent's or the
  // child's handler; false otherwise.
  bool taken_ = false;
};

// A lock for the UI side's data (std::mutex's calls, so std::lock_guard and
// std::unique_lock take it) kept usable across fork, of one rank (see
// platform/lockrank.h); `Recursive` lets the holder take it again.
template <bool Recursive>
class ForkSafeLock : private ForkGuard {
 public:
  explicit ForkSafeLock(LockRank rank) { enrol<ForkSafeLock>(rank); }
  ~ForkSafeLock() { leave(); }
  void lock() {
    lockorder::beforeWait(this, rank());
    if constexpr (Recursive) {
      lock_.lock();
    } else {
      lock_.lock(systemThreadId());
    }
    lockorder::taken(this, rank());
  }
  bool try_lock() {
    bool taken;
    if constexpr (Recursive) taken = lock_.tryLock();
    else taken = lock_.tryLock(systemThreadId());
    if (taken) lockorder::taken(this, rank());
    return taken;
  }
  void unlock() {
    lockorder::released(this);
    release();
  }
  // Whether the calling thread holds it.
  bool heldHere() const { return lock_.ownedBy(systemThreadId()); }

 private:
  friend class ForkGuard;
  void release() {
    if constexpr (Recursive) lock_.unlock();
    else lock_.unlock(systemThreadId());
  }
  // Held by the forking thread already, it stays held (and the child's).
  bool prepareFork(const timespec& until) {
    if constexpr (Recursive) {
      return lock_.lockUntil(until);
    } else {
      const uint32_t self = systemThreadId();
      const PiLock::Waited w = lock_.waitUntil(self, until);
      return w == PiLock::Waited::kTaken || (w != PiLock::Waited::kRefused && lock_.takeOver(self));
    }
  }
  void parentAfterFork(bool taken) {
    if (taken) release();
  }
  void childAfterFork(bool taken, uint32_t parent, uint32_t child) {
    // A free lock is only read: the child copies no page for it (an
    // editor's pictures hold hundreds of locks).
    if constexpr (Recursive) lock_.adoptAfterFork(parent, child);
    else if (!lock_.ownedBy(0)) lock_.adoptAfterFork(parent, child);
    if (taken) release();
  }

  std::conditional_t<Recursive, RecursivePiLock, PiLock> lock_;
};

using ForkSafeMutex = ForkSafeLock<false>;
using ForkSafeRecursiveMutex = ForkSafeLock<true>;
