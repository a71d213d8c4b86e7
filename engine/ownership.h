// One writer at a time for the engine's state.
//
// The engine belongs to whoever holds one small lock, `engine_`: a block (the
// audio thread, for the length of the block) or the UI side (for one step: a
// copy out, or a change prepared before and applied in). The lock has
// priority inheritance: a thread waiting on it lends its priority to the
// holder.
//
// What the rule goes by, all known exactly: the host's start and stop
// (setProcessing, effStartProcess, resume; setProcessing off, deactivation,
// effStopProcess, suspend), the last block's start and its own period (its
// frames over its rate), whether a block is in progress, and which threads
// ran this engine's last kBlockThreads blocks since the host's last stop.
//  - Blocks come from the host's start (or a block's) until its stop; not
//    for a thread that ran one of those blocks (the next block may be its
//    own, or wait for it: a pool of audio threads, or a host that does
//    everything on one thread); and not once a UI-side call waited for the
//    block after the last one in vain (kUiRoom + kLateBlock: the host paused
//    without a word), until a block starts again. The timers take them for
//    running until the last block's period and kLateBlock have passed.
//  - A block (beginBlock) takes the lock with one compare-exchange when it is
//    free. Held by a step, it waits on the lock at most half its own period
//    (a flush kFlushWait, an offline block kOfflineWait); still held then, it
//    is silent and keeps its input. A state copy handed over runs at the
//    block's start, or at its end (endBlock), where the engine stands
//    between two blocks.
//  - A state copy (runInBlock) while blocks come and the engine has less
//    than kUiRoom before the next block (one in progress, or due within
//    kUiRoom, or the first after the host's start) is handed to the blocks.
//    The UI side sleeps meanwhile, looking again each quarter period (no
//    block wakes it: a wake can cost a block its core on a busy machine);
//    it runs the copy itself once blocks stop coming (the host's stop wakes
//    it at once). Cost: the UI waits for the next block boundary (a period
//    at most, less than kUiRoom beside blocks longer than that) and once per
//    pause kUiRoom + kLateBlock; a block pays the copy.
//  - Any other step (holdEngine) takes the lock, or waits on it: the block
//    in progress hands it over as it ends. It runs at the lowest real-time
//    priority (StepPriority), so a waiting block lends it its own and no
//    ordinary thread parks it halfway. A thread the system refuses that
//    priority can be parked by any busy thread: while blocks come it begins
//    only where a block leaves room (none in progress, and the next one not
//    due within kUiRoom, or the last one began less than half its period
//    ago), waiting for a block's end (kUiRoom + kLateBlock at most); and
//    while the host plays it begins after a moment's sleep, in a fresh time
//    slice of its own, so that no busy thread takes its core halfway.
//  - Inside its own block (a host's call made from within the block) a
//    thread finds the engine its own: beginBlock notes the thread's system
//    id for the length of the block, and holds nest there.
// The audio thread calls the system only when the UI side holds the engine
// or waits for it at that moment: to wait for the step (bounded), or to hand
// the engine over (never blocks); and once in a thread's life, to learn its
// system id. It takes no lock of the C library and allocates nothing; a
// state copy it runs for the UI side allocates nothing either (its room is
// made before).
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
  // How late the next block may come and still be waited for.
  static constexpr std::chrono::milliseconds kLateBlock{20};
  // How many of the last blocks' threads count as this engine's block
  // threads (a pool of audio threads taking turns).
  static constexpr uint32_t kBlockThreads = 16;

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
      if (!running_.load(std::memory_order_relaxed)) running_.store(true, std::memory_order_relaxed);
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
  }

  // True on the thread inside its own block of this engine (a host's call
  // made from within the block): the engine is that thread's.
  bool inBlockHere() const { return blockThread_.load(std::memory_order_relaxed) == systemThreadId(); }

  // Any thread: the host said its blocks start; the first may come at once.
  void blocksStarting() {
    periodNs_.store(0, std::memory_order_relaxed);
    lastStartNs_.store(nsOf(Clock::now()), std::memory_order_release);
    running_.store(true, std::memory_order_release);
  }
  // Any thread: the host said its blocks stop (or it suspended the plug-in).
  // None comes until the next one starts; a state copy handed to the blocks
  // goes back to the UI side at once.
  void blocksStopped() {
    running_.store(false, std::memory_order_release);
    lastStartNs_.store(0, std::memory_order_release);
    for (std::atomic<uint32_t>& t : blockThreads_) t.store(0, std::memory_order_relaxed);
    hostWords_.advance();
  }

  // Whether blocks run for the calling thread (see above): the timers leave
  // the engine to them while they do.
  bool blocksDue() const {
    if (!blocksCome(systemThreadId())) return false;
    const int64_t last = lastStartNs_.load(std::memory_order_acquire);
    return nsOf(Clock::now()) < last + periodNs_.load(std::memory_order_relaxed) + nsOf(kLateBlock);
  }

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
    if (!stepPriority_.raise() && running_.load(std::memory_order_acquire) && !ranBlock(self)) {
      // Parked by any busy thread where a block waits for it: the step
      // begins where a block leaves room, waiting for a block's end, and in
      // a fresh time slice.
      awaitRoom(self, false);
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
    if (roomForStep(start, self, true)) return false;
    const int64_t giveUp = start + waitLimitNs();
    const int64_t lastSeen = lastStartNs_.load(std::memory_order_acquire);
    job_.store(&job, std::memory_order_relaxed);
    jobState_.store(kPosted, std::memory_order_release);
    for (;;) {
      const uint32_t seen = hostWords_.begin();
      const int state = jobState_.load(std::memory_order_acquire);
      if (state == kDone || state == kFailed) {
        hostWords_.end();
        jobState_.store(kIdle, std::memory_order_relaxed);
        return state == kDone;
      }
      int64_t wake = nsOf(Clock::now()) + pollNs();
      if (state == kPosted) {
        // Taken back once the engine has room (blocks stop coming), or at
        // the limit.
        const int64_t now = nsOf(Clock::now());
        if (now >= giveUp || roomForStep(now, self, true)) {
          int posted = kPosted;
          if (jobState_.compare_exchange_strong(posted, kIdle, std::memory_order_acq_rel)) {
            hostWords_.end();
            if (now >= giveUp) notePause(lastSeen);
            return false;
          }
          hostWords_.end();
          continue;
        }
        wake = std::min(giveUp, wake);
      }
      // Posted: until a block takes it, or the time above; taken: until the
      // block is done with it.
      hostWords_.sleepUntil(seen, monotonicAt(wake));
      hostWords_.end();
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
  template <class D>
  static constexpr int64_t nsOf(D d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  }
  static constexpr int64_t waitLimitNs() { return nsOf(kUiRoom) + nsOf(kLateBlock); }

  // How often a UI side that waits for blocks looks again: a quarter of the
  // last block's period, within [50 µs, kUiRoom / 4].
  int64_t pollNs() const {
    return std::clamp<int64_t>(periodNs_.load(std::memory_order_relaxed) / 4, 50'000, nsOf(kUiRoom) / 4);
  }

  // Whether `self` ran one of this engine's last blocks.
  bool ranBlock(uint32_t self) const {
    for (const std::atomic<uint32_t>& t : blockThreads_)
      if (t.load(std::memory_order_relaxed) == self) return true;
    return false;
  }
  // Whether blocks come for thread `self` (see above).
  bool blocksCome(uint32_t self) const {
    return running_.load(std::memory_order_acquire) && !ranBlock(self) &&
           pausedAt_.load(std::memory_order_relaxed) != lastStartNs_.load(std::memory_order_acquire);
  }
  // A UI-side call waited its limit and no block began after the one that
  // began at `last`: the host paused without a word.
  void notePause(int64_t last) {
    if (lastStartNs_.load(std::memory_order_acquire) == last) pausedAt_.store(last, std::memory_order_relaxed);
  }

  // Whether a UI-side step may take the engine at `now`: blocks do not
  // come, or none is in progress and the next one is not due within
  // kUiRoom. A step other than a copy also begins in the first half of a
  // block's period once that block ended (the best moment a short period
  // offers).
  bool roomForStep(int64_t now, uint32_t self, bool copy) const {
    if (!blocksCome(self)) return true;
    // A block (or a host's call) holds the engine, a block began and did
    // not end yet, or the host just said its blocks start.
    if (blockThread_.load(std::memory_order_relaxed) != 0) return false;
    const int64_t last = lastStartNs_.load(std::memory_order_acquire);
    if (endedStartNs_.load(std::memory_order_acquire) != last) return false;
    const int64_t period = periodNs_.load(std::memory_order_relaxed);
    if (now + nsOf(kUiRoom) <= last + period) return true;
    return !copy && now - last <= period / 2;
  }
  // Until there is room for a step that is no copy, waiting for block ends;
  // kUiRoom + kLateBlock at most.
  void awaitRoom(uint32_t self, bool copy) {
    const int64_t giveUp = nsOf(Clock::now()) + waitLimitNs();
    const int64_t lastSeen = lastStartNs_.load(std::memory_order_acquire);
    for (;;) {
      const uint32_t seen = hostWords_.begin();
      const int64_t now = nsOf(Clock::now());
      if (roomForStep(now, self, copy)) break;
      if (now >= giveUp) {
        notePause(lastSeen);
        break;
      }
      hostWords_.sleepUntil(seen, monotonicAt(std::min(giveUp, now + pollNs())));
      hostWords_.end();
    }
    hostWords_.end();
  }

  // The steady clock's `ns` as a system time for a futex wait.
  static timespec monotonicAt(int64_t ns) {
    return clockIn(CLOCK_MONOTONIC, std::chrono::nanoseconds(std::max<int64_t>(ns - nsOf(Clock::now()), 0)));
  }

  // ---- fork ------------------------------------------------------------------
  friend class ForkGuard;
  // The fork waits for the UI side's call in progress; the block in progress
  // (the audio thread never waits for a fork) is left behind in the child,
  // where no block is due until the host starts them again.
  bool prepareFork(const timespec& until) { return uiSide_.lockUntil(until); }
  void parentAfterFork(bool taken) {
    if (taken) uiSide_.unlock();
  }
  void childAfterFork(bool taken, uint32_t parent, uint32_t child) {
    uiSide_.adoptAfterFork(parent, child);
    engine_.adoptAfterFork(parent, child);
    const uint32_t inBlock = blockThread_.load(std::memory_order_relaxed);
    blockThread_.store(inBlock == parent ? child : 0, std::memory_order_relaxed);
    for (std::atomic<uint32_t>& t : blockThreads_) t.store(0, std::memory_order_relaxed);
    running_.store(false, std::memory_order_relaxed);
    lastStartNs_.store(0, std::memory_order_relaxed);
    if (jobState_.load(std::memory_order_relaxed) != kIdle) jobState_.store(kFailed, std::memory_order_relaxed);
    hostWords_.forgetSleepers();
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
  // its blocks stop; the host's start word, with period 0) and its period;
  // the start of the last block that
  // ended (or gave up); the start of the block in progress (audio thread).
  std::atomic<int64_t> lastStartNs_{0};
  std::atomic<int64_t> periodNs_{0};
  std::atomic<int64_t> endedStartNs_{0};
  int64_t blockStartNs_ = 0;
  // Whether the host plays (said start, or a block began, since its last
  // stop), and the last block's start when a UI-side call found the blocks
  // paused.
  std::atomic<bool> running_{false};
  std::atomic<int64_t> pausedAt_{-1};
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
