// One writer at a time for the engine's state.
//
// The engine belongs to whoever holds one small lock, `engine_`: a block (the
// audio thread, for the length of the block) or the UI side (for one step: a
// copy out, or a change prepared before and applied in). The lock has
// priority inheritance: a thread waiting on it lends its priority to the
// holder.
//
// What the rule goes by, all known exactly: the last block's start and its
// own period (its frames over its rate), whether a block is in progress,
// which threads ran this engine's last kBlockThreads blocks since the host
// last stopped them, and the host's stop (setProcessing off, deactivation,
// effStopProcess, suspend).
//  - Blocks are due from a block's start until its period and kLateBlock
//    have passed; not after the host's stop, and never for a thread that ran
//    one of those blocks (the next block may be its own, or wait for it: a
//    pool of audio threads, or a host that does everything on one thread).
//  - A block (beginBlock) takes the lock with one compare-exchange when it is
//    free. Held by a step, it waits on the lock at most half its own period
//    (a flush kFlushWait, an offline block kOfflineWait); still held then, it
//    is silent and keeps its input. endBlock runs a state copy handed over
//    meanwhile before it lets go.
//  - A state copy (runInBlock) while blocks are due and the engine has less
//    than kUiRoom before the next block (one in progress, or due within
//    kUiRoom) is handed to the blocks: the block in progress runs it at its
//    end, else the next one at its start. The UI side sleeps meanwhile; it
//    runs the copy itself once blocks are no longer due (the host's stop
//    wakes it at once). Cost: the UI waits kUiRoom + kLateBlock at most,
//    usually less than kUiRoom; a block pays the copy.
//  - Any other step (holdEngine) takes the lock, or waits on it: the block
//    in progress hands it over as it ends. It runs at the lowest real-time
//    priority (StepPriority), so a waiting block lends it its own and no
//    ordinary thread parks it halfway. A thread the system refuses that
//    priority can be parked; while blocks are due it begins only where a
//    block leaves room (none in progress, and the next one not due within
//    kUiRoom, or the last one began less than half its period ago), and
//    waits for a block's end otherwise (kUiRoom + kLateBlock at most, then
//    it takes the lock as above).
//  - Inside its own block (a host's call made from within the block) a
//    thread finds the engine its own: beginBlock notes the thread's system
//    id for the length of the block, and holds nest there.
// The audio thread calls the system only when the UI side holds the engine
// or waits at that moment: to wait for the step (bounded), to hand the
// engine over or wake the waiting UI side (never blocks); and once in a
// thread's life, to learn its system id. It takes no lock of the C library
// and allocates nothing; a state copy it runs for the UI side allocates
// nothing either (its room is made before).
// A fork waits for the UI side's call in progress (ForkGuard); in the child
// nothing is held but what the forking thread held, and no block is due.
#pragma once

#include "platform/forksafe.h"
#include "platform/pilock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

class EngineOwnership : private ForkGuard {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a parameter flush (a call with no frames) waits for a step.
  static constexpr std::chrono::microseconds kFlushWait{500};
  // An offline block has no deadline; this only keeps a fault from hanging
  // the host's render.
  static constexpr std::chrono::milliseconds kOfflineWait{2000};
  // The room a UI-side step needs before the next block to begin at once.
  static constexpr std::chrono::milliseconds kUiRoom{2};
  // How late a block may come and still count as due.
  static constexpr std::chrono::milliseconds kLateBlock{20};
  // How many of the last blocks' threads count as this engine's block
  // threads (a pool of audio threads taking turns).
  static constexpr uint32_t kBlockThreads = 16;

  EngineOwnership() { enrol(); }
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
      periodNs_.store(period, std::memory_order_relaxed);
      blockThreads_[blockCount_.fetch_add(1, std::memory_order_relaxed) % kBlockThreads].store(
          self, std::memory_order_relaxed);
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
    blockStartNs_ = stamp;
    blockThread_.store(self, std::memory_order_relaxed);
    return true;
  }
  // A host's call on the audio thread outside its block's own work (from
  // the host's time or MIDI callback) takes the engine as a block does, but
  // waits for a step in progress to its end: the host wants an answer
  // (kOfflineWait only keeps a fault from hanging the host). False: the call
  // is answered as the UI side's. endBlock lets it go.
  bool beginHostCall() { return beginBlock(0, 0.0, true); }
  // After a block that beginBlock let in: a state copy handed over
  // meanwhile runs here, where the engine stands between two blocks.
  void endBlock() {
    serveJob();
    if (blockStartNs_ != 0) endedStartNs_.store(blockStartNs_, std::memory_order_release);
    blockThread_.store(0, std::memory_order_relaxed);
    engine_.unlock(systemThreadId());
    blockEnds_.advance();
  }
  // Audio thread, inside its block where the engine stands between two
  // blocks (its start; endBlock runs it too): runs a job the UI side handed
  // over. Nothing to do costs one load.
  void serveJob() {
    if (jobState_.load(std::memory_order_relaxed) != kPosted) return;
    int posted = kPosted;
    if (!jobState_.compare_exchange_strong(posted, kRunning, std::memory_order_acquire)) return;
    BlockJob* job = job_.load(std::memory_order_relaxed);
    const bool done = job->run(job->context);
    jobState_.store(done ? kDone : kFailed, std::memory_order_release);
    jobsDone_.advance();
  }

  // True on the thread inside its own block of this engine (a host's call
  // made from within the block): the engine is that thread's.
  bool inBlockHere() const { return blockThread_.load(std::memory_order_relaxed) == systemThreadId(); }

  // Any thread: the host said its blocks stop (or it suspended the plug-in).
  // None is due until the next one starts; a state copy handed to the blocks
  // goes back to the UI side at once.
  void blocksStopped() {
    lastStartNs_.store(0, std::memory_order_release);
    for (std::atomic<uint32_t>& t : blockThreads_) t.store(0, std::memory_order_relaxed);
    jobsDone_.advance();
    blockEnds_.advance();
  }

  // Whether blocks are due for the calling thread (see above): the timers
  // leave the engine to them while they are.
  bool blocksDue() const { return dueUntil(systemThreadId()) > nsOf(Clock::now()); }

  // ---- UI side ------------------------------------------------------------
  // Serialises the UI side's threads (recursive: an operation may nest).
  // Inside its own block a thread only tries (tryLockUiSide): the holder may
  // wait for that very block.
  void lockUiSide() { uiSide_.lock(); }
  bool tryLockUiSide() { return uiSide_.tryLock(); }
  void unlockUiSide() { uiSide_.unlock(); }

  // Under lockUiSide (or inside the caller's own block): holds the engine,
  // nested holds counting.
  void holdEngine() {
    if (inBlockHere()) {
      ++inBlockDepth_;
      return;
    }
    if (holdDepth_++ > 0) return;
    const uint32_t self = systemThreadId();
    if (!stepPriority_.raise()) {
      // Parked by any busy thread where a block waits for it: the step
      // begins where a block leaves room, waiting for a block's end.
      const int64_t giveUp = nsOf(Clock::now()) + waitLimitNs();
      for (;;) {
        const uint32_t seen = blockEnds_.begin();
        const int64_t now = nsOf(Clock::now());
        const int64_t due = dueUntil(self);
        if (roomForStep(now, due, false) || now >= giveUp) {
          blockEnds_.end();
          break;
        }
        blockEnds_.sleepUntil(seen, monotonicAt(std::min(giveUp, due)));
        blockEnds_.end();
      }
    }
    // A block in progress hands the engine over as it ends. The wait is cut
    // in slices only to find a holder that is no thread of this process any
    // more.
    while (!engine_.tryLock(self) &&
           !engine_.lock(self, clockIn(CLOCK_REALTIME, std::chrono::milliseconds(100))) &&
           !engine_.takeOver(self)) {
    }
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
  // A step that a block runs for the UI side (a state copy: no allocation,
  // no lock, no system call). `run` answers whether it did its work.
  struct BlockJob {
    bool (*run)(void* context);
    void* context;
  };
  // Under lockUiSide, not holding the engine: hands `job` to the blocks (see
  // above), and true once a block ran it. False: the engine has room, blocks
  // stopped being due, or the job failed there; the caller then runs it
  // itself, holding the engine.
  bool runInBlock(BlockJob& job) {
    if (holdDepth_ > 0 || inBlockHere()) return false;
    const uint32_t self = systemThreadId();
    const int64_t start = nsOf(Clock::now());
    if (roomForStep(start, dueUntil(self), true)) return false;
    const int64_t giveUp = start + waitLimitNs();
    job_.store(&job, std::memory_order_relaxed);
    jobState_.store(kPosted, std::memory_order_release);
    for (;;) {
      const uint32_t seen = jobsDone_.begin();
      const int state = jobState_.load(std::memory_order_acquire);
      if (state == kDone || state == kFailed) {
        jobsDone_.end();
        jobState_.store(kIdle, std::memory_order_relaxed);
        return state == kDone;
      }
      int64_t wake = nsOf(Clock::now()) + 100'000'000;
      if (state == kPosted) {
        // Taken back once the engine has room (no block is due any more),
        // or at the limit.
        const int64_t now = nsOf(Clock::now());
        const int64_t due = dueUntil(self);
        if (now >= giveUp || roomForStep(now, due, true)) {
          int posted = kPosted;
          if (jobState_.compare_exchange_strong(posted, kIdle, std::memory_order_acq_rel)) {
            jobsDone_.end();
            return false;
          }
          jobsDone_.end();
          continue;
        }
        wake = std::min(giveUp, due);
      }
      // Posted: until a block takes it, or the time above; taken: until the
      // block is done with it.
      jobsDone_.sleepUntil(seen, monotonicAt(wake));
      jobsDone_.end();
    }
  }

  // Under lockUiSide (or inside the caller's own block): true while the
  // caller holds the engine.
  bool engineHeld() const { return inBlockHere() || holdDepth_ > 0; }

  // ---- for the benchmarks ----------------------------------------------------
  // Under lockUiSide: the longest UI-side hold since the last reset.
  Clock::duration longestHold() const { return longestHold_; }
  void resetLongestHold() { longestHold_ = Clock::duration::zero(); }
  // The longest time a block waited for a step, and the blocks that gave up
  // waiting (silent), since the last reset.
  std::chrono::nanoseconds longestStepWait() const {
    return std::chrono::nanoseconds(longestBlockWaitNs_.load(std::memory_order_relaxed));
  }
  uint64_t stepWaitsGivenUp() const { return blocksGivenUp_.load(std::memory_order_relaxed); }
  void resetLongestStepWait() {
    longestBlockWaitNs_.store(0, std::memory_order_relaxed);
    blocksGivenUp_.store(0, std::memory_order_relaxed);
  }

 private:
  static int64_t nsOf(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  }
  static int64_t periodNs(int32_t frames, double sampleRate) {
    const double rate = sampleRate > 0.0 && sampleRate < 1e7 ? sampleRate : 44100.0;
    return frames > 0 ? int64_t(1e9 * double(frames) / rate) : 0;
  }
  static constexpr int64_t waitLimitNs() {
    return std::chrono::nanoseconds(kUiRoom).count() + std::chrono::nanoseconds(kLateBlock).count();
  }

  // Until when blocks are due for thread `self` (0: not at all).
  int64_t dueUntil(uint32_t self) const {
    const int64_t last = lastStartNs_.load(std::memory_order_acquire);
    if (last == 0) return 0;
    for (const std::atomic<uint32_t>& t : blockThreads_)
      if (t.load(std::memory_order_relaxed) == self) return 0;
    return last + periodNs_.load(std::memory_order_relaxed) + std::chrono::nanoseconds(kLateBlock).count();
  }

  // Whether a UI-side step may take the engine at `now`: no block is due,
  // or none is in progress and the next one is not due within kUiRoom. A
  // step other than a copy also begins in the first half of a block's
  // period once that block ended (the best moment a short period offers).
  bool roomForStep(int64_t now, int64_t due, bool copy) const {
    if (due <= now) return true;
    // A block (or a host's call) holds the engine, or a block began and did
    // not end yet.
    if (blockThread_.load(std::memory_order_relaxed) != 0) return false;
    const int64_t last = lastStartNs_.load(std::memory_order_acquire);
    if (endedStartNs_.load(std::memory_order_acquire) != last) return false;
    const int64_t period = periodNs_.load(std::memory_order_relaxed);
    if (now + std::chrono::nanoseconds(kUiRoom).count() <= last + period) return true;
    return !copy && now - last <= period / 2;
  }

  // The steady clock's `ns` as a system time for a futex wait.
  static timespec monotonicAt(int64_t ns) {
    return clockIn(CLOCK_MONOTONIC, std::chrono::nanoseconds(std::max<int64_t>(ns - nsOf(Clock::now()), 0)));
  }

  // ---- fork ------------------------------------------------------------------
  // The fork waits for the UI side's call in progress; the block in progress
  // (the audio thread never waits for a fork) is left behind in the child,
  // where no block is due until the host starts them again.
  bool prepareFork(const timespec& until) override { return uiSide_.lockUntil(until); }
  void parentAfterFork(bool taken) override {
    if (taken) uiSide_.unlock();
  }
  void childAfterFork(bool taken, uint32_t parent, uint32_t child) override {
    uiSide_.adoptAfterFork(parent, child);
    engine_.adoptAfterFork(parent, child);
    const uint32_t inBlock = blockThread_.load(std::memory_order_relaxed);
    blockThread_.store(inBlock == parent ? child : 0, std::memory_order_relaxed);
    for (std::atomic<uint32_t>& t : blockThreads_) t.store(0, std::memory_order_relaxed);
    lastStartNs_.store(0, std::memory_order_relaxed);
    if (jobState_.load(std::memory_order_relaxed) != kIdle) jobState_.store(kFailed, std::memory_order_relaxed);
    blockEnds_.forgetSleepers();
    jobsDone_.forgetSleepers();
    if (taken) uiSide_.unlock();
  }

  PiLock engine_;
  RecursivePiLock uiSide_;
  // The system id of the thread inside a block (none: 0), and of the threads
  // that ran the last kBlockThreads blocks since the host's last stop.
  std::atomic<uint32_t> blockThread_{0};
  std::atomic<uint32_t> blockThreads_[kBlockThreads]{};
  std::atomic<uint32_t> blockCount_{0};
  // The last block's start (steady clock, ns; 0: none yet, or the host said
  // its blocks stop) and its period; the start of the last block that
  // ended (or gave up); the start of the block in progress (audio thread).
  std::atomic<int64_t> lastStartNs_{0};
  std::atomic<int64_t> periodNs_{0};
  std::atomic<int64_t> endedStartNs_{0};
  int64_t blockStartNs_ = 0;
  // Blocks ended; a step waiting for one sleeps on it.
  WakeCounter blockEnds_;
  // The job handed to the blocks, and where it is.
  enum : int { kIdle, kPosted, kRunning, kDone, kFailed };
  std::atomic<BlockJob*> job_{nullptr};
  std::atomic<int> jobState_{kIdle};
  WakeCounter jobsDone_;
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
