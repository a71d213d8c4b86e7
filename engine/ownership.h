// One writer at a time for the engine's state.
//
// The engine's state belongs either to the audio thread (for the length of a
// block) or to the UI side (for the length of one step), never to both:
//  - The audio thread asks at the start of every block (tryBeginAudio) and
//    never waits: while the UI side holds the engine the answer is no, and the
//    caller renders that block as silence without touching the engine. Each
//    attempt is stamped (the monotonic clock, read in user space: no system
//    call) with the thread that made it, so the UI side knows when the last
//    block came, how far apart blocks come and which threads run them.
//  - The UI side first serialises its own threads (lockUiSide: the host may
//    save a state on another thread than its timer's). Its engine work is
//    made of steps that only copy state out or apply state prepared before
//    (a swap, a copy in); serialising, parsing and file work happen outside
//    them, on copies and prepared objects.
//  - A step is handed to the audio thread (runAtBlockStart), which runs it
//    first thing in its next block, before the block touches the engine, and
//    the UI side waits for it. So the step lands whole at a block boundary and
//    that block still renders. Such a step must be real-time safe (no
//    allocation, lock or system call): whatever it needs is prepared before.
//  - Only when no block comes to take it does the UI side hold the engine
//    (holdEngine) for that one step and let go right after.
//
// How long a step waits for a block (runAtBlockStart), by what the host did:
//  - it said blocks stop (stop of processing, suspend, deactivation) and none
//    came since, or it never started them: not at all;
//  - blocks run (one was attempted since the host's last word): until two of
//    the observed intervals between blocks (the longest of the last few) and
//    kIntervalSlack have passed since the last block; a block coming in that
//    time takes the step;
//  - it announced blocks (activation, resume, start of processing) and none
//    came yet, or blocks stopped without notice (the time above has passed):
//    kPauseGrace, so that a host starting or resuming its blocks right then
//    still finds the step handed over; a block attempted in that time means
//    blocks run again, and the wait goes on as above;
//  - the calling thread is one that runs blocks (it ran one of the last
//    kBlockThreadMemory): not at all, as no block comes while it waits. It
//    holds the engine for the step itself, waiting only for a block another
//    thread is in. Inside its own block (a host answering a call the block
//    makes) the engine is already its own: the step runs there and then.
// A thread that runs blocks never waits for a UI-side thread that waits for
// a block: such a thread stops waiting and holds the engine for its step as
// soon as a block thread asks for the UI side (lockUiSide).
//
// The silent-block window. A block that starts while the UI side holds the
// engine for a step is silent. That hold opens only where no block is
// expected: after the host's stop (a host that announces its blocks again
// waits in blocksMayStart until such a step is done, so its first block finds
// the engine free), after kPauseGrace without a block, or on a thread that
// runs blocks itself. It lasts one step (a copy of the engine's fixed-size
// state: bench/bench_ownership.cpp measures the longest at about a tenth of a
// millisecond, under one block of 64 frames).
// The hand-over is one atomic, sequentially consistent, so everything one
// owner wrote is visible to the next.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

class EngineOwnership {
 public:
  using Clock = std::chrono::steady_clock;
  // A host that announced its blocks (or whose blocks stopped without notice):
  // how long a step waits for a block to take it before the UI side holds the
  // engine for it.
  static constexpr std::chrono::milliseconds kPauseGrace{10};
  // Blocks run while the last one came within two observed intervals and
  // this much: an audio thread the system keeps waiting on a busy machine
  // (or one rendering back to back, whose intervals are next to nothing)
  // must still find the steps handed to it rather than an engine held by
  // the UI side. While blocks run a step waits for the next block only.
  static constexpr std::chrono::milliseconds kIntervalSlack{250};
  // After the host announced its blocks and none came: how long the timers
  // leave the engine to the blocks (blocksExpected).
  static constexpr std::chrono::milliseconds kAnnouncedWindow{250};
  // A thread runs blocks while it ran one of this many last attempts.
  static constexpr uint64_t kBlockThreadMemory = 16;
  // An operation handed to the audio thread.
  using Job = void (*)(void* context);

  // ---- audio thread -------------------------------------------------------
  // Before a block touches the engine. True: the engine is the audio
  // thread's until endAudio. Never waits. Every call counts as a block
  // running, also one refused.
  bool tryBeginAudio() {
    const std::thread::id self = std::this_thread::get_id();
    const uint64_t n = blocksAttempted_.fetch_add(1) + 1;
    const int64_t now = nowNs();
    const int64_t previous = lastAttemptNs_.exchange(now);
    // Intervals longer than a pause bound are pauses, not the host's rhythm.
    const int64_t interval = now - previous;
    if (previous != 0 && interval >= 0 && interval <= pauseBoundNs_.load(std::memory_order_relaxed))
      intervals_[size_t(n % kIntervals)].store(interval, std::memory_order_relaxed);
    noteBlockThread(self, n);
    uint8_t expected = kFree;
    if (!state_.compare_exchange_strong(expected, kAudio)) return false;
    inBlock_.store(self, std::memory_order_relaxed);
    return true;
  }
  // Right after tryBeginAudio: runs the operation the UI side handed over,
  // if any. Never waits.
  void serveJob() {
    uint8_t expected = kJobPosted;
    if (jobState_.load(std::memory_order_acquire) != kJobPosted ||
        !jobState_.compare_exchange_strong(expected, kJobRunning, std::memory_order_acq_rel))
      return;
    job_(jobContext_);
    jobState_.store(kJobDone, std::memory_order_release);
  }
  // After a block that tryBeginAudio let run.
  void endAudio() {
    inBlock_.store(std::thread::id(), std::memory_order_relaxed);
    state_.store(uiRequest_.load() ? kUi : kFree);
  }

  // ---- host signals (any thread) -------------------------------------------
  // The host activated processing: blocks may start any moment. A step the
  // UI side holds the engine for because the host had stopped (holdForStep)
  // ends first, so the first block finds the engine free; a step is short.
  void blocksMayStart() {
    announcedNs_.store(nowNs());
    signalAttempts_.store(blocksAttempted_.load());
    host_.store(kHostAnnounced);
    while (state_.load() == kUi && holdStopped_.load()) std::this_thread::yield();
  }
  // The host stopped processing: no block comes until it starts them again,
  // so a step holds the engine at once, and a step waiting for a block stops
  // waiting.
  void blocksStopped() {
    signalAttempts_.store(blocksAttempted_.load());
    host_.store(kHostStopped);
  }

  // ---- UI side ------------------------------------------------------------
  // Serialises the UI side's threads (recursive: an operation may nest). A
  // thread that runs blocks says it waits, so that a UI-side thread waiting
  // for a block gives up its wait. Not for a thread inside its own block
  // (tryLockUiSide): the holder may wait for that very block to end.
  void lockUiSide() {
    if (uiMutex_.try_lock()) return;
    const bool blockThread = runsBlocksHere();
    if (blockThread) blockThreadWaiting_.fetch_add(1);
    uiMutex_.lock();
    if (blockThread) blockThreadWaiting_.fetch_sub(1);
  }
  bool tryLockUiSide() { return uiMutex_.try_lock(); }
  void unlockUiSide() { uiMutex_.unlock(); }

  // Under lockUiSide: holds the engine (nested holds count). Waits for the
  // audio thread to end a block it is in, never the other way round. Inside
  // the calling thread's own block the engine is already held: nothing to
  // wait for. Only for one step when no block took it (runAtBlockStart
  // false), or for the set-up while the host does not process.
  void holdEngine() {
    if (inBlockHere()) {
      ++inBlockDepth_;
      return;
    }
    if (holdDepth_++ > 0) return;
    for (uint32_t tries = 0;; ++tries) {
      uint8_t expected = kFree;
      if (state_.compare_exchange_strong(expected, kUi)) break;
      if (expected == kUi) break;  // handed over at the end of a block
      // A block is running: ask for the engine at its end.
      uiRequest_.store(true);
      if (tries < 256)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    uiRequest_.store(false);
    holdStart_ = Clock::now();
  }
  // Under lockUiSide, engine not held, after runAtBlockStart said no: holds
  // the engine for one step. False (engine let go again) when the host
  // started its blocks while this side took the engine because it had said
  // they stop: the step then goes to runAtBlockStart again. Either the host's
  // start is seen here after taking the engine, or the host sees this hold
  // (blocksMayStart) and waits for it to end.
  bool holdForStep() {
    const bool stopped = !inBlockHere() && holdDepth_ == 0 && stoppedByHost();
    holdEngine();
    if (!stopped) return true;
    holdStopped_.store(true);
    if (stoppedByHost()) return true;
    releaseEngine();
    return false;
  }
  void releaseEngine() {
    if (inBlockDepth_ > 0) {
      --inBlockDepth_;
      return;
    }
    if (--holdDepth_ > 0) return;
    holdStopped_.store(false);
    state_.store(kFree);
    longestHold_ = std::max(longestHold_, Clock::now() - holdStart_);
  }

  // Under lockUiSide, engine not held: hands `job` to the audio thread and
  // waits until it has run at the start of a block (see the top of this file
  // for how long). False when no block took it: then it has not run and will
  // not run (the caller holds the engine for it and runs it itself).
  bool runAtBlockStart(Job job, void* context) {
    if (runsBlocksHere() || stoppedByHost()) return false;
    const uint64_t attemptsAtPost = blocksAttempted_.load();
    const bool running = blocksRunning();
    job_ = job;
    jobContext_ = context;
    jobState_.store(kJobPosted, std::memory_order_release);
    const Clock::time_point posted = Clock::now();
    Clock::time_point deadline = running ? runningUntil() : posted + kPauseGrace;
    for (uint32_t tries = 0;; ++tries) {
      const uint8_t s = jobState_.load(std::memory_order_acquire);
      if (s == kJobDone) break;
      if (s == kJobPosted) {
        const Clock::time_point now = Clock::now();
        bool giveUp = blockThreadWaiting_.load() > 0 || stoppedByHost();
        if (!giveUp && now >= deadline) {
          // A block came meanwhile (and was refused, or is about to take the
          // step): blocks run, wait on by their rhythm.
          const Clock::time_point until = runningUntil();
          if (blocksAttempted_.load() != attemptsAtPost && until > now)
            deadline = until;
          else
            giveUp = true;
        }
        if (giveUp) {
          uint8_t still = kJobPosted;
          if (jobState_.compare_exchange_strong(still, kJobNone, std::memory_order_acq_rel)) {
            // Announced blocks that did not come: none are expected now.
            if (blocksAttempted_.load() == signalAttempts_.load()) announcedNs_.store(0);
            return false;
          }
          continue;  // taken meanwhile: it runs now
        }
      }
      if (tries < 64)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    jobState_.store(kJobNone, std::memory_order_relaxed);
    return true;
  }
  // Under lockUiSide: the host's longest block lasts `period`. Until blocks
  // come, the expected interval between them; intervals longer than four
  // such periods (and 20 ms) are pauses, not the host's rhythm.
  void setBlockPeriod(std::chrono::microseconds period) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(period).count();
    periodNs_.store(std::max<int64_t>(ns, 0), std::memory_order_relaxed);
    pauseBoundNs_.store(4 * std::max<int64_t>(ns, 0) + 20'000'000, std::memory_order_relaxed);
  }

  // Under lockUiSide: the longest time the UI side held the engine (blocks
  // refused meanwhile) since the last reset, for the benchmarks.
  Clock::duration longestHold() const { return longestHold_; }
  void resetLongestHold() { longestHold_ = Clock::duration::zero(); }
  // Under lockUiSide (or inside the caller's own block): true while the
  // caller holds the engine.
  bool engineHeld() const { return inBlockHere() || holdDepth_ > 0; }
  // True on the thread inside a block that tryBeginAudio let run (a host's
  // call made from within the block): the engine is that thread's.
  bool inBlockHere() const {
    return state_.load() == kAudio && inBlock_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // True on a thread that ran one of the last kBlockThreadMemory blocks.
  bool runsBlocksHere() const {
    const std::thread::id self = std::this_thread::get_id();
    const uint64_t attempts = blocksAttempted_.load();
    for (const BlockThread& t : blockThreads_)
      if (t.id.load(std::memory_order_relaxed) == self &&
          attempts - t.lastAttempt.load(std::memory_order_relaxed) < kBlockThreadMemory)
        return true;
    return false;
  }

  // True when a block came since the host's last word and within two
  // observed intervals (and kIntervalSlack) of now.
  bool blocksRunning() const {
    return blocksAttempted_.load() != signalAttempts_.load() && Clock::now() < runningUntil();
  }
  // True when blocks run or the host announced them within kAnnouncedWindow
  // and none came yet (nor did a step find none coming); a step then goes to
  // the audio thread, and work that may wait for a block (a timer's refresh)
  // leaves the engine alone.
  bool blocksExpected() const {
    if (blocksRunning()) return true;
    return host_.load() == kHostAnnounced && blocksAttempted_.load() == signalAttempts_.load() &&
           nowNs() - announcedNs_.load() < std::chrono::nanoseconds(kAnnouncedWindow).count();
  }

 private:
  static int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  }
  static Clock::time_point pointOf(int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }
  // The host said its blocks stop, and none was attempted since.
  bool stoppedByHost() const {
    return host_.load() == kHostStopped && blocksAttempted_.load() == signalAttempts_.load();
  }
  // The longest of the last observed intervals, else the announced period.
  int64_t intervalNs() const {
    int64_t longest = 0;
    for (const std::atomic<int64_t>& i : intervals_) longest = std::max(longest, i.load(std::memory_order_relaxed));
    return longest > 0 ? longest : periodNs_.load(std::memory_order_relaxed);
  }
  // Blocks count as running until then (the epoch when none came yet).
  Clock::time_point runningUntil() const {
    const int64_t last = lastAttemptNs_.load();
    if (last == 0) return Clock::time_point{};
    return pointOf(last + 2 * intervalNs()) + kIntervalSlack;
  }
  // Audio thread: the thread of attempt `n` among the recent block threads.
  void noteBlockThread(std::thread::id self, uint64_t n) {
    size_t oldest = 0;
    for (size_t i = 0; i < blockThreads_.size(); ++i) {
      BlockThread& t = blockThreads_[i];
      if (t.id.load(std::memory_order_relaxed) == self) {
        t.lastAttempt.store(n, std::memory_order_relaxed);
        return;
      }
      if (t.lastAttempt.load(std::memory_order_relaxed) < blockThreads_[oldest].lastAttempt.load(std::memory_order_relaxed))
        oldest = i;
    }
    blockThreads_[oldest].lastAttempt.store(n, std::memory_order_relaxed);
    blockThreads_[oldest].id.store(self, std::memory_order_relaxed);
  }

  static constexpr uint8_t kFree = 0;
  static constexpr uint8_t kAudio = 1;
  static constexpr uint8_t kUi = 2;
  std::atomic<uint8_t> state_{kFree};
  std::atomic<uint64_t> blocksAttempted_{0};
  std::atomic<bool> uiRequest_{false};
  // What the host said of its blocks: none come (never started, or stopped),
  // or they may start; and the attempts counted when it said so.
  static constexpr uint8_t kHostStopped = 0;
  static constexpr uint8_t kHostAnnounced = 1;
  std::atomic<uint8_t> host_{kHostStopped};
  std::atomic<uint64_t> signalAttempts_{0};
  std::atomic<int64_t> announcedNs_{0};
  // The UI side holds the engine while the host said its blocks stop.
  std::atomic<bool> holdStopped_{false};
  // When blocks came and how far apart.
  static constexpr size_t kIntervals = 8;
  std::atomic<int64_t> lastAttemptNs_{0};
  std::array<std::atomic<int64_t>, kIntervals> intervals_{};
  std::atomic<int64_t> periodNs_{11'609'977};  // 512 frames at 44.1 kHz until set up
  std::atomic<int64_t> pauseBoundNs_{4 * 11'609'977 + 20'000'000};
  // The threads that ran the last blocks, and the thread inside a block.
  struct BlockThread {
    std::atomic<std::thread::id> id{};
    std::atomic<uint64_t> lastAttempt{0};
  };
  std::array<BlockThread, 4> blockThreads_{};
  std::atomic<std::thread::id> inBlock_{};
  int32_t inBlockDepth_ = 0;  // the thread inside its block only
  // Block threads waiting for the UI side.
  std::atomic<int32_t> blockThreadWaiting_{0};
  static constexpr uint8_t kJobNone = 0;
  static constexpr uint8_t kJobPosted = 1;
  static constexpr uint8_t kJobRunning = 2;
  static constexpr uint8_t kJobDone = 3;
  std::atomic<uint8_t> jobState_{kJobNone};
  // Written by the UI side before posting, read by the audio thread after.
  Job job_ = nullptr;
  void* jobContext_ = nullptr;
  // UI side only (under the mutex).
  std::recursive_mutex uiMutex_;
  int32_t holdDepth_ = 0;
  Clock::time_point holdStart_{};
  Clock::duration longestHold_{};
};
