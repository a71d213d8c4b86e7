// One writer at a time for the engine's state.
//
// The engine belongs to whoever holds one small lock, `engine_`: a block (the
// audio thread, for the length of the block) or the UI side (for one step: a
// change prepared before and applied in). The lock has priority inheritance:
// a thread waiting on it lends its priority to the holder. A state copy only
// reads, and takes no lock.
//
// The rule goes by facts known exactly: whether a block is in progress (the
// blocks' sequence number is odd while one holds the engine), the last
// block's start, its own period (frames over rate) and whether it was
// offline, the host's start and stop (setProcessing, effStart/StopProcess,
// resume and suspend, deactivation), and which threads ran this engine's
// real-time blocks since the stop (a pool of any size), but for the first of
// them while the blocks went on elsewhere without it (a host's priming block
// on its UI thread).
//  - A block is coming while one is in progress, or until the last block's
//    start plus its period plus kLateBlock. Not after the host's stop, not
//    after an offline block (it waits for a step, so no step waits for it),
//    and not for a thread that ran one of those blocks (the next may be its
//    own: a pool of audio threads, a host that does all on one thread). The
//    host's start makes nothing due: when the first block comes is unknown.
//  - A block (beginBlock) takes the lock with one compare-exchange when it is
//    free. Held by a step, it waits on the lock at most half its own period
//    (a flush kFlushWait, an offline block kOfflineWait); still held then, it
//    is silent and keeps its input. It never waits for a state copy.
//  - A state copy (readEngine) only reads: on the caller's thread at once,
//    or once the block in progress ended. A block that begins meanwhile (a
//    sequence lock) runs it as it ends, or the next as it begins (serveJob);
//    the UI side sleeps meanwhile, looking again each quarter period (a wake
//    can cost a block its core on a busy machine), and reads again once a
//    look finds no block begun nor in progress (the host's stop wakes it).
//    Values still to apply land first, in a step. Cost: the UI side waits
//    for blocks in progress at most; a block pays a copy it ran into.
//  - A step (holdEngine) takes the lock, or waits on it: the block in
//    progress hands it over as it ends. It runs at the lowest real-time
//    priority (StepPriority), so a waiting block lends it its own and no
//    ordinary thread parks it halfway. Without that priority, while the host
//    plays, it begins after a moment's sleep (a fresh time slice) where a
//    block leaves room: none in progress, and the next not due within
//    kUiRoom, or the last began less than half its period ago (kUiRoom +
//    kLateBlock at most). Cost: a due block that never comes delays it.
//  - Inside its own block (a host's call made from within the block) a
//    thread finds the engine its own: beginBlock notes the thread's system
//    id for the length of the block, and holds nest there.
// The audio thread calls the system only to wait for a step (bounded), hand
// the engine over (never blocks), or learn its system id (once); it takes no
// lock of the C library and allocates nothing, nor does a copy it runs. A
// fork waits for the UI side's call in progress (ForkGuard, rank
// kEngineUiSide); the child holds only what the forking thread held.
#pragma once

#include "platform/forksafe.h"
#include "platform/pilock.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

class EngineOwnership : private ForkGuard {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a parameter flush (a call with no frames) waits for a step.
  static constexpr std::chrono::microseconds kFlushWait{500};
  // An offline block has no deadline: this keeps a fault from hanging a render.
  static constexpr std::chrono::milliseconds kOfflineWait{2000};
  // The room a UI-side step needs before the next block to begin at once.
  static constexpr std::chrono::milliseconds kUiRoom{2};
  // How late the next block may come and still be waited for.
  static constexpr std::chrono::milliseconds kLateBlock{20};

  EngineOwnership() { enrol<EngineOwnership>(LockRank::kEngineUiSide); }
  ~EngineOwnership() { leave(); }
  EngineOwnership(const EngineOwnership&) = delete;
  EngineOwnership& operator=(const EngineOwnership&) = delete;

  // ---- audio thread -------------------------------------------------------
  // Before a block (or a flush, `frames` 0) touches the engine. True: the
  // engine is this thread's until endBlock. False: a step held it for longer
  // than the block may wait (or this very thread holds it): the block is
  // silent and leaves the engine alone.
  bool beginBlock(int32_t frames, double sampleRate, bool offline) {
    const uint32_t self = systemThreadId();
    if (blockThread_.load(std::memory_order_relaxed) == self) return false;
    const Clock::time_point start = Clock::now();
    const int64_t period = periodNs(frames, sampleRate);
    const int64_t stamp = frames > 0 ? nsOf(start) : 0;
    if (stamp != 0) {
      if (!playing_.load(std::memory_order_relaxed)) playing_.store(true, std::memory_order_relaxed);
      offline_.store(offline, std::memory_order_relaxed);
      periodNs_.store(period, std::memory_order_relaxed);
      if (!offline) noteBlockThread(self);
      lastStartNs_.store(stamp, std::memory_order_release);
    }
    if (!engine_.tryLock(self)) {
      const std::chrono::nanoseconds wait = offline ? std::chrono::nanoseconds(kOfflineWait)
                                            : frames > 0 ? std::chrono::nanoseconds(period / 2)
                                                         : std::chrono::nanoseconds(kFlushWait);
      if (!engine_.lock(self, clockIn(CLOCK_REALTIME, wait)) && !engine_.takeOver(self)) {
        blocksGivenUp_.fetch_add(1, std::memory_order_relaxed);
        if (stamp != 0) endedStartNs_.store(stamp, std::memory_order_release);
        return false;
      }
      const int64_t waited = nsOf(Clock::now()) - nsOf(start);
      if (waited > longestBlockWaitNs_.load(std::memory_order_relaxed))
        longestBlockWaitNs_.store(waited, std::memory_order_relaxed);
    }
    // Odd while the block may write: a copy made meanwhile is read again.
    blockSeq_.store(blockSeq_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    blockStartNs_ = stamp;
    blockThread_.store(self, std::memory_order_relaxed);
    return true;
  }
  // A host's call on the audio thread outside its block (its time or MIDI
  // callback) takes the engine as a block (kOfflineWait at most); false:
  // answered as the UI side's. endBlock ends it.
  bool beginHostCall() { return beginBlock(0, 0.0, true); }
  // After a block that beginBlock let in: a state copy handed over
  // meanwhile runs here, where the engine stands between two blocks.
  void endBlock() {
    serveJob();
    if (blockStartNs_ != 0) endedStartNs_.store(blockStartNs_, std::memory_order_release);
    blockThread_.store(0, std::memory_order_relaxed);
    blockSeq_.store(blockSeq_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    engine_.unlock(systemThreadId());
  }
  // Audio thread, at its block's start (and in endBlock): runs a job the UI
  // side handed over. Nothing to do costs one load.
  void serveJob() {
    if (jobState_.load(std::memory_order_relaxed) != kPosted) return;
    int posted = kPosted;
    if (!jobState_.compare_exchange_strong(posted, kRunning, std::memory_order_acquire)) return;
    BlockJob* job = job_.load(std::memory_order_relaxed);
    const bool done = job->run(job->context);
    jobState_.store(done ? kDone : kFailed, std::memory_order_release);
  }

  // True on the thread inside its own block of this engine (a host's call
  // made from within the block): the engine is that thread's.
  bool inBlockHere() const { return blockThread_.load(std::memory_order_relaxed) == systemThreadId(); }

  // Any thread: the host said its blocks start, or stop (none is due until
  // the next begins; a copy handed to the blocks comes back at once).
  void blocksStarting() { playing_.store(true, std::memory_order_relaxed); }
  void blocksStopped() {
    playing_.store(false, std::memory_order_relaxed);
    lastStartNs_.store(0, std::memory_order_release);
    forgetBlockThreads();
    hostWords_.advance();
  }

  // Whether blocks come for the calling thread: the timers leave them be.
  bool blocksDue() const { return blocksCome(systemThreadId(), nsOf(Clock::now())); }

  // ---- UI side ------------------------------------------------------------
  // Serialises the UI side's threads (recursive: an operation may nest).
  // Inside its own block a thread only tries (tryLockUiSide): the holder may
  // wait for that very block.
  void lockUiSide() {
    lockorder::beforeWait(this, LockRank::kEngineUiSide);
    uiSide_.lock();
    lockorder::taken(this, LockRank::kEngineUiSide);
  }
  bool tryLockUiSide() {
    if (!uiSide_.tryLock()) return false;
    lockorder::taken(this, LockRank::kEngineUiSide);
    return true;
  }
  void unlockUiSide() {
    lockorder::released(this);
    uiSide_.unlock();
  }

  // Under lockUiSide (or inside its own block): holds the engine; holds nest.
  void holdEngine() {
    if (inBlockHere()) {
      ++inBlockDepth_;
      return;
    }
    if (holdDepth_++ > 0) return;
    const uint32_t self = systemThreadId();
    if (!stepPriority_.raise() && playing_.load(std::memory_order_relaxed) && !ranBlock(self)) {
      // Parked by any busy thread where a block waits for it: while the host
      // plays the step begins where a block leaves room, waiting for a
      // block's end, and in a fresh time slice.
      awaitRoom(self);
      timespec moment{0, 1000};
      nanosleep(&moment, nullptr);
    }
    // A block in progress hands the engine over as it ends.
    engine_.lock(self);
    holdStart_ = Clock::now();
  }
  void releaseEngine() {
    if (inBlockHere()) {
      --inBlockDepth_;
      return;
    }
    if (--holdDepth_ > 0) return;
    longestHold_ = std::max(longestHold_, Clock::now() - holdStart_);
    engine_.unlock(systemThreadId());
    stepPriority_.restore();
  }
  // A copy of the engine's state into room of the caller's, that only reads
  // (no allocation, lock or system call); `run` says whether it did its work.
  struct BlockJob {
    bool (*run)(void* context);
    void* context;
  };
  // Under lockUiSide: makes the copy between two blocks (see above). False:
  // `job` failed, or the caller holds the engine or is inside its block.
  bool readEngine(BlockJob& job) {
    if (holdDepth_ > 0 || inBlockHere()) return false;
    for (;;) {
      uint32_t seq = blockSeq_.load(std::memory_order_acquire);
      if (seq & 1) {
        // The block in progress ends first; another right after it is a miss.
        while (blockSeq_.load(std::memory_order_acquire) == seq) nap(nsOf(Clock::now()) + pollNs());
        seq = blockSeq_.load(std::memory_order_acquire);
      }
      if (!(seq & 1)) {
        ignoreReads(true);
        const bool done = job.run(job.context);
        ignoreReads(false);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (blockSeq_.load(std::memory_order_relaxed) == seq) return done;
      }
      // A block ran into the read: it (or the next) makes the copy.
      const int state = handToBlocks(job);
      if (state != kIdle) return state == kDone;
    }
  }

  // Under lockUiSide (or inside its own block): whether the caller holds it.
  bool engineHeld() const { return inBlockHere() || holdDepth_ > 0; }

  // ---- for the benchmarks ----------------------------------------------------
  // Since the last reset: the longest UI-side hold (under lockUiSide), the
  // longest wait of a block for a step, and the blocks that gave up (silent).
  Clock::duration longestHold() const { return longestHold_; }
  void resetLongestHold() { longestHold_ = Clock::duration::zero(); }
  std::chrono::nanoseconds longestStepWait() const {
    return std::chrono::nanoseconds(longestBlockWaitNs_.load(std::memory_order_relaxed));
  }
  uint64_t stepWaitsGivenUp() const { return blocksGivenUp_.load(std::memory_order_relaxed); }
  void resetLongestStepWait() {
    longestBlockWaitNs_.store(0, std::memory_order_relaxed);
    blocksGivenUp_.store(0, std::memory_order_relaxed);
  }

 private:
  static int64_t nsOf(Clock::time_point t) { return nsOf(t.time_since_epoch()); }
  static int64_t periodNs(int32_t frames, double sampleRate) {
    const double rate = sampleRate > 0.0 && sampleRate < 1e7 ? sampleRate : 44100.0;
    return frames > 0 ? int64_t(1e9 * double(frames) / rate) : 0;
  }
  template <class D>
  static constexpr int64_t nsOf(D d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  }

  // A copy keeps what it read only if no block began meanwhile: no race.
  static void ignoreReads([[maybe_unused]] bool on) {
#if defined(__SANITIZE_THREAD__)
    on ? AnnotateIgnoreReadsBegin(__FILE__, __LINE__) : AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
  }

  // How often a UI side that waits for blocks looks again: a quarter of the
  // last block's period, within [50 µs, kUiRoom / 4].
  int64_t pollNs() const {
    return std::clamp<int64_t>(periodNs_.load(std::memory_order_relaxed) / 4, 50'000, nsOf(kUiRoom) / 4);
  }

  // The slot of thread `id` in the set of block threads, or the free one it
  // would take (none: every thread counts, everyThreadRanBlocks_).
  std::atomic<uint32_t>* slotOf(uint32_t id) const {
    for (uint32_t probe = 0; probe < kProbes; ++probe) {
      std::atomic<uint32_t>& slot = blockThreads_[(((id * 2654435761u) >> (32 - kSlotBits)) + probe) % kThreadSlots];
      const uint32_t seen = slot.load(std::memory_order_relaxed);
      if (seen == id || seen == 0) return &slot;
    }
    return nullptr;
  }
  void noteBlockThread(uint32_t self) {
    // The first thread stays out while others run the blocks; back, it takes
    // turns like any other.
    const uint32_t first = firstThread_.load(std::memory_order_relaxed);
    if (first == 0) {
      firstThread_.store(self, std::memory_order_relaxed);
    } else if (first != self) {
      if (first != kTakesTurns && !firstLeft_.load(std::memory_order_relaxed))
        firstLeft_.store(true, std::memory_order_relaxed);
    } else if (firstLeft_.load(std::memory_order_relaxed)) {
      firstThread_.store(kTakesTurns, std::memory_order_relaxed);
      firstLeft_.store(false, std::memory_order_relaxed);
    }
    for (std::atomic<uint32_t>* slot; (slot = slotOf(self)) != nullptr;) {
      uint32_t free = 0;
      if (slot->load(std::memory_order_relaxed) == self || slot->compare_exchange_strong(free, self)) return;
    }
    everyThreadRanBlocks_.store(true, std::memory_order_relaxed);
  }
  void forgetBlockThreads() {
    everyThreadRanBlocks_.store(false, std::memory_order_relaxed);
    firstThread_.store(0, std::memory_order_relaxed);
    firstLeft_.store(false, std::memory_order_relaxed);
    for (std::atomic<uint32_t>& t : blockThreads_)  // a free slot's page stays clean
      if (t.load(std::memory_order_relaxed) != 0) t.store(0, std::memory_order_relaxed);
  }
  bool ranBlock(uint32_t self) const {
    if (firstLeft_.load(std::memory_order_relaxed) && firstThread_.load(std::memory_order_relaxed) == self)
      return false;
    const std::atomic<uint32_t>* slot = slotOf(self);
    return everyThreadRanBlocks_.load(std::memory_order_relaxed) || (slot && slot->load() == self);
  }
  // Whether a block comes for thread `self` at `now` (see above).
  bool blocksCome(uint32_t self, int64_t now) const {
    if (offline_.load(std::memory_order_relaxed) || ranBlock(self)) return false;
    if (blockThread_.load(std::memory_order_relaxed) != 0) return true;
    const int64_t last = lastStartNs_.load(std::memory_order_acquire);
    return last != 0 && now < last + periodNs_.load(std::memory_order_relaxed) + nsOf(kLateBlock);
  }

  // Whether a step may take the engine at `now` (see above; the first half
  // of a period once its block ended is the best moment a short one offers).
  bool roomForStep(int64_t now, uint32_t self) const {
    if (!blocksCome(self, now)) return true;
    // A block (or a host's call) holds the engine, or a block began and did
    // not end yet.
    if (blockThread_.load(std::memory_order_relaxed) != 0) return false;
    const int64_t last = lastStartNs_.load(std::memory_order_acquire);
    if (endedStartNs_.load(std::memory_order_acquire) != last) return false;
    const int64_t period = periodNs_.load(std::memory_order_relaxed);
    return now + nsOf(kUiRoom) <= last + period || now - last <= period / 2;
  }
  // Until there is room for a step; kUiRoom + kLateBlock at most (blocks
  // back to back may never leave any).
  void awaitRoom(uint32_t self) {
    const int64_t giveUp = nsOf(Clock::now()) + nsOf(kUiRoom) + nsOf(kLateBlock);
    for (int64_t now = nsOf(Clock::now()); !roomForStep(now, self) && now < giveUp; now = nsOf(Clock::now()))
      nap(std::min(giveUp, now + pollNs()));
  }
  // Hands `job` to the blocks: kDone or kFailed once one ran it, kIdle when
  // taken back because no block began for a poll and none is in progress.
  int handToBlocks(BlockJob& job) {
    job_.store(&job, std::memory_order_relaxed);
    jobState_.store(kPosted, std::memory_order_release);
    for (uint32_t seq = blockSeq_.load(std::memory_order_acquire);;) {
      nap(nsOf(Clock::now()) + pollNs());
      const int state = jobState_.load(std::memory_order_acquire);
      if (state == kDone || state == kFailed) {
        jobState_.store(kIdle, std::memory_order_relaxed);
        return state;
      }
      const uint32_t now = blockSeq_.load(std::memory_order_acquire);
      int posted = kPosted;
      if (now == seq && !(now & 1) && jobState_.compare_exchange_strong(posted, kIdle, std::memory_order_acq_rel))
        return kIdle;
      seq = now;
    }
  }
  // Sleeps until `ns` (steady clock), or until the host's stop.
  void nap(int64_t ns) {
    const uint32_t seen = hostWords_.begin();
    const int64_t wait = std::max<int64_t>(ns - nsOf(Clock::now()), 0);
    hostWords_.sleepUntil(seen, clockIn(CLOCK_MONOTONIC, std::chrono::nanoseconds(wait)));
    hostWords_.end();
  }
  // ---- fork ------------------------------------------------------------------
  friend class ForkGuard;
  // The fork waits for the UI side's call in progress, not for a block (left
  // behind: none is due in the child until one begins). The child's thread
  // keeps what it held; every other holder is gone, with its nested holds.
  bool prepareFork(const timespec& until) { return uiSide_.lockUntil(until); }
  void parentAfterFork(bool taken) {
    if (taken) uiSide_.unlock();
  }
  void childAfterFork(bool taken, uint32_t parent, uint32_t child) {
    uiSide_.adoptAfterFork(parent, child);
    engine_.adoptAfterFork(parent, child);
    const bool inBlock = blockThread_.load(std::memory_order_relaxed) == parent;
    blockThread_.store(inBlock ? child : 0, std::memory_order_relaxed);
    if (!inBlock) inBlockDepth_ = 0;
    // The UI side's holds are its holder's: the child's thread, or nobody.
    if (!uiSide_.ownedBy(child)) holdDepth_ = 0;
    blockSeq_.store(inBlock ? 1 : 0, std::memory_order_relaxed);
    forgetBlockThreads();
    lastStartNs_.store(0, std::memory_order_relaxed);
    playing_.store(false, std::memory_order_relaxed);
    if (jobState_.load(std::memory_order_relaxed) != kIdle) jobState_.store(kFailed, std::memory_order_relaxed);
    hostWords_.forgetSleepers();
    if (taken) uiSide_.unlock();
  }

  PiLock engine_;
  RecursivePiLock uiSide_;
  // The system id of the thread inside a block (none: 0), and those of the
  // threads that ran real-time blocks since the host's stop: an
  // open-addressed set (0: free) that only the stop empties.
  static constexpr uint32_t kSlotBits = 10, kThreadSlots = 1u << kSlotBits, kProbes = 32;
  std::atomic<uint32_t> blockThread_{0};
  mutable std::atomic<uint32_t> blockThreads_[kThreadSlots]{};
  std::atomic<bool> everyThreadRanBlocks_{false};
  // The thread of the first real-time block since the stop (0: none yet;
  // kTakesTurns: it ran one again after another thread's), and whether
  // another thread ran one since its last.
  static constexpr uint32_t kTakesTurns = ~0u;
  std::atomic<uint32_t> firstThread_{0};
  std::atomic<bool> firstLeft_{false};
  // Odd while a block (or a host's call on its thread) holds the engine.
  std::atomic<uint32_t> blockSeq_{0};
  // The last block's start (steady clock, ns; 0: none since the stop), its
  // period, whether it was offline; the start of the last that ended (or
  // gave up), and of the one in progress (audio thread).
  std::atomic<int64_t> lastStartNs_{0};
  std::atomic<int64_t> periodNs_{0};
  std::atomic<bool> offline_{false};
  // The host said start, or a block began, since its last stop.
  std::atomic<bool> playing_{false};
  std::atomic<int64_t> endedStartNs_{0};
  int64_t blockStartNs_ = 0;
  // The job handed to the blocks, and where it is.
  enum : int { kIdle, kPosted, kRunning, kDone, kFailed };
  std::atomic<BlockJob*> job_{nullptr};
  std::atomic<int> jobState_{kIdle};
  // The host's stop: a UI side that waits for blocks sleeps on it.
  WakeCounter hostWords_;
  // The block thread only: its nested holds.
  int32_t inBlockDepth_ = 0;
  // UI side only (under lockUiSide).
  int32_t holdDepth_ = 0;
  StepPriority stepPriority_;
  Clock::time_point holdStart_{};
  Clock::duration longestHold_{};
  std::atomic<int64_t> longestBlockWaitNs_{0};
  std::atomic<uint64_t> blocksGivenUp_{0};
};
