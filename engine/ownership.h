// One writer at a time for the engine's state.
//
// The engine's state belongs either to the audio thread (for the length of a
// block) or to the UI side (for the length of one step), never to both:
//  - The audio thread asks at the start of every block (tryBeginAudio) and
//    never waits: while the UI side holds the engine the answer is no, and the
//    caller renders that block as silence without touching the engine.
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
//    (holdEngine) for that one step and let go right after. How long it waits
//    for a block first: while blocks run (a block was attempted within the
//    running window, refused or not) or after the host announced them
//    (blocksMayStart: activation, start of processing), up to the running
//    window; after a pause, kPauseGrace, so that a host resuming its blocks
//    right then still finds the step handed over; while the host has stopped
//    processing (blocksStopped) or not started yet, not at all. A block that starts during
//    such a hold is the one left silent: the window is one step long (a copy
//    of the engine's fixed-size state: bench/bench_ownership.cpp measures
//    the longest at about a tenth of a millisecond, under one block of 64
//    frames), and it opens only when no block came for kPauseGrace.
// The hand-over is one atomic, sequentially consistent, so everything one
// owner wrote is visible to the next.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

class EngineOwnership {
 public:
  using Clock = std::chrono::steady_clock;
  // Blocks count as running while one was attempted within this time (at
  // least; longer for long blocks, see setBlockPeriod). Generous: an audio
  // thread the system keeps waiting for a while must still find the steps
  // handed to it rather than an engine held by the UI side.
  static constexpr std::chrono::milliseconds kRunningWindow{250};
  // After a pause (no block attempted within the window, none announced): how
  // long a step waits for a block to take it before the UI side holds the
  // engine for it. The longest a UI-side operation waits for nothing when the
  // host has stopped processing.
  static constexpr std::chrono::milliseconds kPauseGrace{10};
  // An operation handed to the audio thread.
  using Job = void (*)(void* context);

  // ---- audio thread -------------------------------------------------------
  // Before a block touches the engine. True: the engine is the audio
  // thread's until endAudio. Never waits. Every call counts as a block
  // running, also one refused.
  bool tryBeginAudio() {
    blocksAttempted_.fetch_add(1, std::memory_order_relaxed);
    audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    uint8_t expected = kFree;
    return state_.compare_exchange_strong(expected, kAudio);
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
  void endAudio() { state_.store(uiRequest_.load() ? kUi : kFree); }

  // ---- host signals (any thread) -------------------------------------------
  // The host activated processing: blocks may start any moment, so the next
  // step waits (up to the running window) for a block to take it.
  void blocksMayStart() { host_.store(kHostAnnounced, std::memory_order_relaxed); }
  // The host stopped processing: no block comes until the next activation,
  // so a step holds the engine at once.
  void blocksStopped() { host_.store(kHostStopped, std::memory_order_relaxed); }

  // ---- UI side ------------------------------------------------------------
  // Serialises the UI side's threads (recursive: an operation may nest).
  void lockUiSide() { uiMutex_.lock(); }
  void unlockUiSide() { uiMutex_.unlock(); }

  // Under lockUiSide: holds the engine (nested holds count). Waits for the
  // audio thread to end a block it is in, never the other way round. Only
  // for one step when no block took it (runAtBlockStart false), or for the
  // set-up while the host does not process.
  void holdEngine() {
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
  // Under lockUiSide, engine not held: hands `job` to the audio thread and
  // waits until it has run at the start of a block. False when no block
  // started to take it (within the running window while blocks run or are
  // announced, within kPauseGrace after a pause, at once while the host has
  // not started or has stopped processing): then it has not run and will not
  // run (the caller holds the engine for it and runs it itself).
  bool runAtBlockStart(Job job, void* context) {
    // A host that runs its blocks on this very thread cannot run one now.
    if (audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return false;
    const uint8_t host = host_.load(std::memory_order_relaxed);
    bool expected = blocksRunning() || host == kHostAnnounced;
    if (!expected && host == kHostStopped) return false;
    const uint64_t attemptsAtPost = blocksAttempted_.load(std::memory_order_relaxed);
    job_ = job;
    jobContext_ = context;
    jobState_.store(kJobPosted, std::memory_order_release);
    const Clock::time_point posted = Clock::now();
    Clock::time_point deadline = posted + (expected ? window_ : Clock::duration(kPauseGrace));
    for (uint32_t tries = 0;; ++tries) {
      const uint8_t s = jobState_.load(std::memory_order_acquire);
      if (s == kJobDone) break;
      if (s == kJobPosted && Clock::now() >= deadline) {
        // A block began during the grace: blocks are back, wait for one.
        if (!expected && blocksAttempted_.load(std::memory_order_relaxed) != attemptsAtPost) {
          deadline = posted + window_;
          expected = true;
          continue;
        }
        uint8_t still = kJobPosted;
        if (jobState_.compare_exchange_strong(still, kJobNone, std::memory_order_acq_rel)) {
          // Announced blocks that did not come: the host is not processing.
          if (host == kHostAnnounced) host_.store(kHostPaused, std::memory_order_relaxed);
          return false;
        }
        continue;  // taken meanwhile: it runs now
      }
      if (tries < 64)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    jobState_.store(kJobNone, std::memory_order_relaxed);
    return true;
  }
  // Under lockUiSide: the host's longest block lasts `period`; blocks count as
  // running while one was attempted within three such periods (at least
  // kRunningWindow), so that long blocks keep the hand-over to the audio thread.
  void setBlockPeriod(std::chrono::microseconds period) {
    window_ = std::max<Clock::duration>(kRunningWindow, 3 * period);
  }

  void releaseEngine() {
    if (--holdDepth_ > 0) return;
    state_.store(kFree);
    longestHold_ = std::max(longestHold_, Clock::now() - holdStart_);
  }
  // Under lockUiSide: the longest time the UI side held the engine (blocks
  // refused meanwhile) since the last reset, for the benchmarks.
  Clock::duration longestHold() const { return longestHold_; }
  void resetLongestHold() { longestHold_ = Clock::duration::zero(); }
  // Under lockUiSide: true while this side holds the engine.
  bool engineHeld() const { return holdDepth_ > 0; }

  // Under lockUiSide: true when a block was attempted within the running window.
  bool blocksRunning() {
    const uint64_t attempted = blocksAttempted_.load(std::memory_order_relaxed);
    const Clock::time_point now = Clock::now();
    if (attempted != lastAttempted_) {
      lastAttempted_ = attempted;
      lastMove_ = now;
      return true;
    }
    return lastAttempted_ != 0 && now - lastMove_ < window_;
  }
  // Under lockUiSide: true when blocks run or the host announced them; a
  // step then goes to the audio thread, and work that may wait for a block
  // (a timer's refresh) leaves the engine alone.
  bool blocksExpected() { return blocksRunning() || host_.load(std::memory_order_relaxed) == kHostAnnounced; }

 private:
  static constexpr uint8_t kFree = 0;
  static constexpr uint8_t kAudio = 1;
  static constexpr uint8_t kUi = 2;
  std::atomic<uint8_t> state_{kFree};
  std::atomic<uint64_t> blocksAttempted_{0};
  std::atomic<bool> uiRequest_{false};
  // What the host said of its blocks: none come (never started, or stopped),
  // announced and not yet seen, or started and since paused.
  static constexpr uint8_t kHostStopped = 0;
  static constexpr uint8_t kHostAnnounced = 1;
  static constexpr uint8_t kHostPaused = 2;
  std::atomic<uint8_t> host_{kHostStopped};
  static constexpr uint8_t kJobNone = 0;
  static constexpr uint8_t kJobPosted = 1;
  static constexpr uint8_t kJobRunning = 2;
  static constexpr uint8_t kJobDone = 3;
  std::atomic<uint8_t> jobState_{kJobNone};
  std::atomic<std::thread::id> audioThread_{};  // the thread of the last block
  // Written by the UI side before posting, read by the audio thread after.
  Job job_ = nullptr;
  void* jobContext_ = nullptr;
  // UI side only (under the mutex).
  std::recursive_mutex uiMutex_;
  int32_t holdDepth_ = 0;
  uint64_t lastAttempted_ = 0;
  Clock::time_point lastMove_{};
  Clock::duration window_ = kRunningWindow;
  Clock::time_point holdStart_{};
  Clock::duration longestHold_{};
};
