// One writer at a time for the engine's state.
//
// The engine belongs to whoever holds one small lock, `engine_`: a block (the
// audio thread, for the length of the block) or the UI side (for one step: a
// copy out, or a change prepared before and applied in). The lock has
// priority inheritance: a thread waiting on it lends its priority to the
// holder.
//  - A block (beginBlock) takes the lock with one atomic compare-exchange
//    when it is free, as it is unless a UI-side step is in progress. Held by
//    a step, the block waits on the lock, which makes the step's thread run
//    at the block's priority until the step ends, on the block's own core
//    too. It waits at most half its own duration (frames / rate); a
//    parameter flush (no frames) kFlushWait; an offline block, which has no
//    deadline, kOfflineWait. Still held then, the block is silent and keeps
//    its input.
//  - The UI side first serialises its own threads (lockUiSide, a recursive
//    lock with priority inheritance too). holdEngine takes the engine: it
//    tries for kUiPoll (the engine is free between blocks), then waits on
//    the lock, which the running block hands over as it ends. While it holds
//    the engine (and while it asks for it), a UI-side thread runs at the
//    lowest real-time priority where the system allows it (StepPriority):
//    no ordinary thread can park a step halfway, whatever the priority of
//    the host's audio thread.
//  - Inside its own block (a host's call made from within the block) a
//    thread finds the engine its own: beginBlock notes the thread's system
//    id for the length of the block (unique among live threads; no table of
//    threads) and holds nest there.
// Nothing is guessed: no clock decides who owns the engine, and the host's
// starts and stops do not matter to it.
//
// What a UI-side step costs a block: at most the step's length, and never
// more than half the block; the longest step is the longest hold, which
// bench/bench_ownership.cpp measures (state copies: a few hundred µs).
// The audio thread makes a system call only when a step holds the engine or
// waits for it at that moment: to wait for the step (bounded, above), or to
// hand the engine to the waiting thread as the block ends (never blocks);
// and once in a thread's life, to learn its system id. It takes no lock of
// the C library and allocates nothing.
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
  // How long the UI side tries for the engine before it waits on the lock.
  static constexpr std::chrono::milliseconds kUiPoll{2};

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
    if (!engine_.tryLock(self)) {
      const Clock::time_point start = Clock::now();
      const timespec until = deadline(blockWait(frames, sampleRate, offline));
      if (!engine_.lock(self, &until)) {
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
  // After a block that beginBlock let in.
  void endBlock() {
    blockThread_.store(0, std::memory_order_relaxed);
    engine_.unlock(systemThreadId());
  }
  // True on the thread inside its own block of this engine (a host's call
  // made from within the block): the engine is that thread's.
  bool inBlockHere() const { return blockThread_.load(std::memory_order_relaxed) == systemThreadId(); }

  // ---- UI side ------------------------------------------------------------
  // Serialises the UI side's threads (recursive: an operation may nest).
  // Inside its own block a thread only tries (tryLockUiSide): the holder may
  // wait for that very block.
  void lockUiSide() { uiSide_.lock(); }
  bool tryLockUiSide() { return uiSide_.tryLock(); }
  void unlockUiSide() { uiSide_.unlock(); }

  // Under lockUiSide (or inside the caller's own block): holds the engine,
  // nested holds counting. Waits for a block in progress to end.
  void holdEngine() {
    if (inBlockHere()) {
      ++inBlockDepth_;
      return;
    }
    if (holdDepth_++ > 0) return;
    stepPriority_.raise();
    const uint32_t self = systemThreadId();
    if (!engine_.tryLock(self)) {
      const Clock::time_point until = Clock::now() + kUiPoll;
      UiBackoff backoff;
      while (!engine_.tryLock(self)) {
        if (Clock::now() >= until) {
          engine_.lock(self, nullptr);
          break;
        }
        backoff.pause();
      }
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
  static std::chrono::nanoseconds blockWait(int32_t frames, double sampleRate, bool offline) {
    if (offline) return kOfflineWait;
    if (frames <= 0) return kFlushWait;
    const double rate = sampleRate > 0.0 && sampleRate < 1e7 ? sampleRate : 44100.0;
    return std::chrono::nanoseconds(int64_t(0.5e9 * double(frames) / rate));
  }

  static timespec deadline(std::chrono::nanoseconds wait) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    const int64_t ns = int64_t(t.tv_nsec) + std::max<int64_t>(wait.count(), 0);
    t.tv_sec += time_t(ns / 1'000'000'000);
    t.tv_nsec = long(ns % 1'000'000'000);
    return t;
  }

  PiLock engine_;
  PiMutex uiSide_{true};
  // The system id of the thread inside a block (none: 0).
  std::atomic<uint32_t> blockThread_{0};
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
