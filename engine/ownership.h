// One writer at a time for the engine's state.
//
// The engine's state belongs either to the audio thread (for the length of a
// block) or to the UI side (for the length of one operation: a command, a
// state load or save, the set-up), never to both:
//  - The audio thread asks at the start of every block (tryBeginAudio) and
//    never waits: while the UI side holds the engine the answer is no, and the
//    caller renders that block as silence without touching the engine.
//  - The UI side first serialises its own threads (lockUiSide: the host may
//    save a state on another thread than its timer's), then holds the engine
//    (holdEngine). While blocks are running on another thread it waits for
//    the end of one and takes the engine right then, so that its operation
//    fits between two blocks; while none are running it takes the engine at once. When blocks
//    follow each other without a pause (a host rendering faster than real
//    time), it asks for the engine, and the audio thread hands it over at the
//    end of its block instead of freeing it.
// The hand-over is one atomic, sequentially consistent, so everything one
// owner wrote is visible to the next.
//
// While blocks are running, the UI side does not take the engine at all: it
// hands its operation to the audio thread (runAtBlockStart), which runs it
// first thing in its next block, before the block touches the engine, and the
// UI side waits for it. So the operation lands whole at a block boundary and
// that block still renders. Such an operation must be real-time safe (no
// allocation, lock or system call): whatever it needs is prepared before.
// Only when no block comes to take it (the host stopped processing) does the
// UI side hold the engine and run the operation itself.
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
  // Blocks count as running while one has ended within this time (at least;
  // longer for long blocks, see setBlockPeriod). Generous: an audio thread
  // the system keeps waiting for a while must still find the operations
  // handed to it rather than an engine held by the UI side.
  static constexpr std::chrono::milliseconds kRunningWindow{250};
  // An operation handed to the audio thread.
  using Job = void (*)(void* context);

  // ---- audio thread -------------------------------------------------------
  // Before a block touches the engine. True: the engine is the audio
  // thread's until endAudio. Never waits.
  bool tryBeginAudio() {
    uint8_t expected = kFree;
    if (!state_.compare_exchange_strong(expected, kAudio)) return false;
    audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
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
    blocksEnded_.fetch_add(1, std::memory_order_relaxed);
    state_.store(uiRequest_.load() ? kUi : kFree);
  }

  // ---- UI side ------------------------------------------------------------
  // Serialises the UI side's threads (recursive: an operation may nest).
  void lockUiSide() { uiMutex_.lock(); }
  void unlockUiSide() { uiMutex_.unlock(); }

  // Under lockUiSide: holds the engine (nested holds count). Waits for the
  // audio thread, never the other way round.
  void holdEngine() {
    if (holdDepth_++ > 0) return;
    // Start right after a block: wait (at most one window) for one to end;
    // not on the thread that runs the blocks, where none can end meanwhile.
    if (blocksRunning() && audioThread_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
      const uint64_t seen = blocksEnded_.load(std::memory_order_relaxed);
      const Clock::time_point deadline = Clock::now() + window_;
      while (blocksEnded_.load(std::memory_order_relaxed) == seen && Clock::now() < deadline)
        std::this_thread::yield();
    }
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
  // started to take it within the running window: then it has not run and
  // will not run (the caller holds the engine and runs it itself).
  bool runAtBlockStart(Job job, void* context) {
    // A host that runs its blocks on this very thread cannot run one now.
    if (audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return false;
    job_ = job;
    jobContext_ = context;
    jobState_.store(kJobPosted, std::memory_order_release);
    const Clock::time_point deadline = Clock::now() + window_;
    for (uint32_t tries = 0;; ++tries) {
      const uint8_t s = jobState_.load(std::memory_order_acquire);
      if (s == kJobDone) break;
      if (s == kJobPosted && Clock::now() >= deadline) {
        uint8_t expected = kJobPosted;
        if (jobState_.compare_exchange_strong(expected, kJobNone, std::memory_order_acq_rel)) return false;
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
  // running while one has ended within three such periods (at least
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

  // Under lockUiSide: true when a block has ended within the running window.
  bool blocksRunning() {
    const uint64_t ended = blocksEnded_.load(std::memory_order_relaxed);
    const Clock::time_point now = Clock::now();
    if (ended != lastEnded_) {
      lastEnded_ = ended;
      lastMove_ = now;
      return true;
    }
    return lastEnded_ != 0 && now - lastMove_ < window_;
  }

 private:
  static constexpr uint8_t kFree = 0;
  static constexpr uint8_t kAudio = 1;
  static constexpr uint8_t kUi = 2;
  std::atomic<uint8_t> state_{kFree};
  std::atomic<uint64_t> blocksEnded_{0};
  std::atomic<bool> uiRequest_{false};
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
  uint64_t lastEnded_ = 0;
  Clock::time_point lastMove_{};
  Clock::duration window_ = kRunningWindow;
  Clock::time_point holdStart_{};
  Clock::duration longestHold_{};
};
