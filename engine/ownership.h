// One writer at a time for the engine's state.
//
// The engine belongs to whoever holds one small lock, `engine_`: a block (the
// audio thread, for the length of the block) or the UI side (for one step: a
// copy out, or a change prepared before and applied in). The lock has
// priority inheritance: a thread waiting on it lends its priority to the
// holder, so a real-time block that meets a step runs the step at its own
// priority, on its own core too, until the step ends.
//  - A block (beginBlock) takes the lock with one atomic compare-exchange
//    when it is free. Held by a step, the block waits on the lock at most
//    half its own duration (frames / rate); a parameter flush (no frames)
//    kFlushWait; an offline block, which has no deadline, kOfflineWait.
//    Still held then, the block is silent and keeps its input.
//  - The UI side first serialises its own threads (lockUiSide, a recursive
//    lock with priority inheritance too). holdEngine then runs the step at
//    the lowest real-time priority (StepPriority: raised, and set back to
//    exactly what the kernel had; a thread with a real-time policy keeps
//    its own): no ordinary thread can park it halfway, and a waiting block
//    lends it its own priority. It takes the lock at once if free, or waits
//    on it: the block in progress hands it over as it ends.
//  - A thread that may not have real-time priority (the system refused it:
//    a host without real-time rights) can be preempted by any busy thread
//    while it holds the engine. While blocks are due it does not hold the
//    engine where a block comes:
//     - a state copy (runInBlock) is handed to the blocks: the next block
//       runs it at its start (serveJob), where the engine stands between
//       two blocks, and the UI side waits for it;
//     - any other step begins right after a block ends, early in the gap
//       (awaitBlockEnd), and ends long before the next block.
//    Blocks are due until two intervals after the last block's start, and
//    kLateBlock at least; not after the host said they stop; never for a
//    thread that runs blocks itself (the next block may wait for its call).
//    No block in time: the step holds the engine as above.
//  - Inside its own block (a host's call made from within the block) a
//    thread finds the engine its own: beginBlock notes the thread's system
//    id for the length of the block, and holds nest there.
// What a wrong forecast costs (no real-time rights only): a UI-side call
// that waits for blocks that stopped without a word waits once, kAwaitEnd
// at most; a block that comes when none was due meets a step of a few
// hundred µs at most (bench/bench_ownership.cpp), and waits for it no longer
// than half the block: silent only if the machine preempts the step
// meanwhile.
// The audio thread calls the system only when the UI side holds the engine
// or waits at that moment: to wait for the step (bounded), to hand the
// engine over or wake the waiting UI side (never blocks); and once in a
// thread's life, to learn its system id. It takes no lock of the C library
// and allocates nothing; a state copy it runs for the UI side allocates
// nothing either (its room is made before).
#pragma once

#include "platform/pilock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

class EngineOwnership {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a parameter flush (a call with no frames) waits for a step.
  static constexpr std::chrono::microseconds kFlushWait{500};
  // An offline block has no deadline; this only keeps a fault from hanging
  // the host's render.
  static constexpr std::chrono::milliseconds kOfflineWait{2000};
  // The longest a UI-side step waits for the end of a block that is due.
  static constexpr std::chrono::milliseconds kAwaitEnd{50};
  // How long a UI-side step tries for the engine between blocks before it
  // waits on the lock, and how often meanwhile.
  static constexpr std::chrono::milliseconds kUiPoll{2};
  static constexpr std::chrono::microseconds kUiRetry{50};
  // How late a block may come and still count as due.
  static constexpr std::chrono::milliseconds kLateBlock{50};

  EngineOwnership() = default;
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
    if (frames > 0) noteStart(start);
    if (!engine_.tryLock(self)) {
      const timespec until = deadline(CLOCK_REALTIME, blockWait(frames, sampleRate, offline));
      if (!engine_.lock(self, until) && !engine_.takeOver(self)) {
        blocksGivenUp_.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      const int64_t waited = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      if (waited > longestBlockWaitNs_.load(std::memory_order_relaxed))
        longestBlockWaitNs_.store(waited, std::memory_order_relaxed);
    }
    blockThread_.store(self, std::memory_order_relaxed);
    return true;
  }
  // A host's call on the audio thread outside its block's own work (from
  // the host's time or MIDI callback) takes the engine as a block does, but
  // waits for a step in progress to its end: the host wants an answer
  // (kOfflineWait only keeps a fault from hanging the host). False: the call
  // is answered as the UI side's. endBlock lets it go.
  bool beginHostCall() { return beginBlock(0, 0.0, true); }
  // After a block that beginBlock let in.
  void endBlock() {
    blockThread_.store(0, std::memory_order_relaxed);
    engine_.unlock(systemThreadId());
    blockEnds_.advance();
  }
  // True on the thread inside its own block of this engine (a host's call
  // made from within the block): the engine is that thread's.
  bool inBlockHere() const { return blockThread_.load(std::memory_order_relaxed) == systemThreadId(); }

  // The host said its blocks stop (or it suspended the plug-in): none is due
  // until the next one starts.
  void blocksStopped() { lastStartNs_.store(0, std::memory_order_relaxed); }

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
    if (!stepPriority_.raise() && !noBlockCame_) {
      // Woken too late in the gap (the machine ran other threads first),
      // the step waits for the next end, for kAwaitEnd at most in all; not
      // when a job just waited for a block in vain.
      const int64_t giveUp = nsOf(Clock::now()) + std::chrono::nanoseconds(kAwaitEnd).count();
      while (awaitBlockEnd(giveUp) && !earlyInGap()) {
      }
    }
    noBlockCame_ = false;
    // Between two blocks first (a block that meets a step waits for it):
    // for kUiPoll, the step tries at each block's end, and every kUiRetry
    // meanwhile, sleeping (a host's blocks back to back, or one pause
    // between them); only then does it wait on the lock, which the block in
    // progress hands over as it ends.
    const int64_t pollUntil = nsOf(Clock::now()) + std::chrono::nanoseconds(kUiPoll).count();
    while (!engine_.tryLock(self)) {
      const int64_t now = nsOf(Clock::now());
      if (now >= pollUntil) break;
      const uint32_t seen = blockEnds_.begin();
      if (!engine_.tryLock(self)) {
        blockEnds_.sleepUntil(seen, monotonicAt(std::min(pollUntil, now + std::chrono::nanoseconds(kUiRetry).count())));
        blockEnds_.end();
        continue;
      }
      blockEnds_.end();
      break;
    }
    while (!engine_.ownedBy(self)) {
      // A block in progress hands the engine over as it ends. The wait is
      // cut in slices only to find a holder that is no thread of this
      // process any more (a forked child).
      if (engine_.lock(self, deadline(CLOCK_REALTIME, std::chrono::milliseconds(100))) || engine_.takeOver(self))
        break;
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
  // no lock, no system call), so that it never holds the engine where a
  // block comes. `run` answers whether it did its work.
  struct BlockJob {
    bool (*run)(void* context);
    void* context;
  };
  // Under lockUiSide, not holding the engine: hands `job` to the blocks
  // while they come, and true once a block ran it. False: no block is due,
  // none took it by the time one was (the forecast above), or it failed
  // there; the caller then runs it itself, holding the engine.
  bool runInBlock(BlockJob& job) {
    if (holdDepth_ > 0 || inBlockHere() || ranBlocks || StepPriority::realTimeLikely()) return false;
    const int64_t now = nsOf(Clock::now());
    const int64_t until = std::min(now + std::chrono::nanoseconds(kAwaitEnd).count(), dueUntil());
    if (until <= now) return false;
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
      if (state == kPosted && nsOf(Clock::now()) >= until) {
        int posted = kPosted;
        if (jobState_.compare_exchange_strong(posted, kIdle, std::memory_order_acq_rel)) {
          jobsDone_.end();
          noBlockCame_ = true;
          return false;
        }
      } else {
        // Posted: until a block took it or none came in time; taken: until
        // the block is done with it.
        const int64_t wake = state == kPosted ? until : nsOf(Clock::now()) + 100'000'000;
        jobsDone_.sleepUntil(seen, monotonicAt(wake));
      }
      jobsDone_.end();
    }
  }
  // Audio thread, inside its block where the engine stands between two
  // blocks: runs a job the UI side handed over. Nothing to do costs one load.
  void serveJob() {
    if (jobState_.load(std::memory_order_relaxed) != kPosted) return;
    int posted = kPosted;
    if (!jobState_.compare_exchange_strong(posted, kRunning, std::memory_order_acquire)) return;
    BlockJob* job = job_.load(std::memory_order_relaxed);
    const bool done = job->run(job->context);
    jobState_.store(done ? kDone : kFailed, std::memory_order_release);
    jobsDone_.advance();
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

  void noteStart(Clock::time_point start) {
    const int64_t now = nsOf(start);
    const int64_t last = lastStartNs_.exchange(now, std::memory_order_relaxed);
    intervalNs_.store(last > 0 ? now - last : 0, std::memory_order_relaxed);
    ranBlocks = true;
  }

  // Waits for the end of the block in progress, or of the one due next, so
  // that the step begins as a gap between blocks does.
  // True when it waited (a block was in progress or due).
  bool awaitBlockEnd(int64_t giveUp) {
    if (ranBlocks) return false;
    const uint32_t seen = blockEnds_.begin();
    const int64_t now = nsOf(Clock::now());
    int64_t until = giveUp;
    if (blockThread_.load(std::memory_order_relaxed) == 0) until = std::min(until, dueUntil());
    const bool due = until > now;
    if (due) blockEnds_.sleepUntil(seen, monotonicAt(until));
    blockEnds_.end();
    return due;
  }

  // Blocks are due until two intervals after the last block's start, and
  // for kLateBlock at least (a block of a busy machine comes late).
  int64_t dueUntil() const {
    const int64_t last = lastStartNs_.load(std::memory_order_relaxed);
    if (last == 0) return 0;
    return last + std::max<int64_t>(2 * intervalNs_.load(std::memory_order_relaxed),
                                    std::chrono::nanoseconds(kLateBlock).count());
  }

  // The steady clock's `ns` as a system time for a futex wait.
  static timespec monotonicAt(int64_t ns) {
    return deadline(CLOCK_MONOTONIC, std::chrono::nanoseconds(std::max<int64_t>(ns - nsOf(Clock::now()), 0)));
  }

  // No block in progress, and at most half the last interval since the
  // last block began.
  bool earlyInGap() const {
    if (blockThread_.load(std::memory_order_relaxed) != 0) return false;
    const int64_t since = nsOf(Clock::now()) - lastStartNs_.load(std::memory_order_relaxed);
    return since <= intervalNs_.load(std::memory_order_relaxed) / 2;
  }

  static std::chrono::nanoseconds blockWait(int32_t frames, double sampleRate, bool offline) {
    if (offline) return kOfflineWait;
    if (frames <= 0) return kFlushWait;
    const double rate = sampleRate > 0.0 && sampleRate < 1e7 ? sampleRate : 44100.0;
    return std::chrono::nanoseconds(int64_t(0.5e9 * double(frames) / rate));
  }

  static timespec deadline(clockid_t clock, std::chrono::nanoseconds wait) {
    timespec t{};
    clock_gettime(clock, &t);
    const int64_t ns = int64_t(t.tv_nsec) + std::max<int64_t>(wait.count(), 0);
    t.tv_sec += time_t(ns / 1'000'000'000);
    t.tv_nsec = long(ns % 1'000'000'000);
    return t;
  }

  PiLock engine_;
  PiMutex uiSide_{true};
  // The system id of the thread inside a block (none: 0).
  std::atomic<uint32_t> blockThread_{0};
  // Blocks ended; a step waiting for one sleeps on it.
  WakeCounter blockEnds_;
  // The job handed to the blocks, and where it is.
  enum : int { kIdle, kPosted, kRunning, kDone, kFailed };
  std::atomic<BlockJob*> job_{nullptr};
  std::atomic<int> jobState_{kIdle};
  WakeCounter jobsDone_;
  // The last block's start (steady clock, ns; 0: none yet, or the host said
  // its blocks stop) and the time from the one before.
  std::atomic<int64_t> lastStartNs_{0};
  std::atomic<int64_t> intervalNs_{0};
  // Whether the calling thread ever ran a block (of any engine): a host's
  // audio thread, or the one thread of a host that does everything on one,
  // makes its calls between its own blocks, and the next block may wait for
  // the call to return. Static TLS: reading it never allocates.
  static inline thread_local bool ranBlocks __attribute__((tls_model("initial-exec"))) = false;
  // The block thread only: its nested holds.
  int32_t inBlockDepth_ = 0;
  // UI side only (under lockUiSide).
  int32_t holdDepth_ = 0;
  bool noBlockCame_ = false;
  StepPriority stepPriority_;
  Clock::time_point holdStart_{};
  Clock::duration longestHold_{};
  std::atomic<int64_t> longestBlockWaitNs_{0};
  std::atomic<uint64_t> blocksGivenUp_{0};
};
