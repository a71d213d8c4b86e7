// One writer at a time for the engine's state.
//
// The engine's state belongs either to a block (the audio thread, for the
// length of a block) or to the UI side (for the length of one step), never to
// both:
//  - The audio thread asks at the start of every block (tryBeginAudio). Each
//    attempt is stamped (the monotonic clock, read in user space: no system
//    call) with the thread that made it, so the UI side knows when the last
//    block came, how far apart blocks come and which threads run them. A
//    parameter flush (a call with no frames) takes the engine too but is no
//    block: it leaves no stamp.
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
//    (holdForStep) for that one step and let go right after.
//
// A wrong guess costs a bounded wait, never a silent block. A block that
// finds the engine held by another thread's step (the UI side guessed that
// no block was coming) waits for the step to end (awaitStep): it spins, with
// no system call, for at most one announced block period (kept between
// kStepWaitFloor and kStepWaitCeiling); a block the host renders offline has
// no deadline and waits up to kOfflineStepWait. Only a step that outlasts
// that (its thread descheduled for longer than a block) leaves the block
// silent. The UI side's guesses only decide how often that wait happens:
//
// How long a step waits for a block (runAtBlockStart), by what the host did:
//  - it said blocks stop (stop of processing, suspend, deactivation) and none
//    came since, or it never started them: not at all. Such a hold and the
//    host's start exclude each other: the step marks its hold before it looks
//    at what the host said, and the host's start (blocksMayStart) waits for a
//    marked hold to end, so the first block after a start finds the engine
//    free;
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
//    kBlockThreadMemory attempts; a thread that rendered offline stops being
//    one as soon as the host starts or stops its blocks, or another thread
//    runs a real-time block): not at all, as no
//    block comes while it waits. It holds the engine for the step itself,
//    waiting only for a block another thread is in. Inside its own block (a
//    host answering a call the block makes) the engine is already its own:
//    the step runs there and then.
// A thread that runs blocks never waits for a UI-side thread that waits for
// a block: such a thread stops waiting and holds the engine for its step as
// soon as a block thread asks for the UI side (lockUiSide).
//
// The audio thread's longest added time per block is the longest step
// (bench/bench_ownership.cpp measures steps and the waits of blocks).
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
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class EngineOwnership {
 public:
  using Clock = std::chrono::steady_clock;
  // A host that announced its blocks (or whose blocks stopped without notice):
  // how long a step waits for a block to take it before the UI side holds the
  // engine for it.
  static constexpr std::chrono::milliseconds kPauseGrace{10};
  // Blocks run while the last one came within two observed intervals and
  // this much: an audio thread the system keeps waiting a little still finds
  // the steps handed to it. A later block only waits for a step (awaitStep).
  static constexpr std::chrono::milliseconds kIntervalSlack{25};
  // After the host announced its blocks and none came: how long the timers
  // leave the engine to the blocks (blocksExpected).
  static constexpr std::chrono::milliseconds kAnnouncedWindow{250};
  // A thread runs blocks while it ran one of this many last attempts (a pool
  // of up to this many threads taking turns).
  static constexpr uint64_t kBlockThreadMemory = 16;
  // How long a real-time block waits for a step in progress: one announced
  // block period, within these bounds.
  static constexpr std::chrono::milliseconds kStepWaitFloor{5};
  static constexpr std::chrono::milliseconds kStepWaitCeiling{50};
  // An offline block has no deadline; this only keeps a fault from hanging
  // the host's render.
  static constexpr std::chrono::milliseconds kOfflineStepWait{2000};
  // An operation handed to the audio thread.
  using Job = void (*)(void* context);

  // ---- audio thread -------------------------------------------------------
  // Before a block touches the engine. True: the engine is the audio
  // thread's until endAudio. Never waits. Every block counts as running,
  // also one refused; a flush (`block` false: a call with no frames) leaves
  // no stamp.
  bool tryBeginAudio(bool block = true, bool offline = false) {
    const std::thread::id self = std::this_thread::get_id();
    if (block) {
      const uint64_t n = blocksAttempted_.fetch_add(1) + 1;
      const int64_t now = nowNs();
      const int64_t previous = lastAttemptNs_.exchange(now);
      // Intervals longer than a pause bound are pauses, not the host's rhythm.
      const int64_t interval = now - previous;
      if (previous != 0 && interval >= 0 && interval <= pauseBoundNs_.load(std::memory_order_relaxed))
        intervals_[size_t(n % kIntervals)].store(interval, std::memory_order_relaxed);
      if (!offline) lastRealTimeAttempt_.store(n, std::memory_order_relaxed);
      noteBlockThread(self, n, offline);
    }
    uint8_t expected = kFree;
    if (!state_.compare_exchange_strong(expected, kAudio)) return false;
    inBlock_.store(self, std::memory_order_relaxed);
    return true;
  }
  // After tryBeginAudio said no: the engine is held by another thread's step
  // (or a flush). Waits for it to end, spinning without a system call, for at
  // most one block period (kOfflineStepWait offline), and takes the engine.
  // False when it is still held then, or held by this very thread: the block
  // is silent.
  bool awaitStep(bool offline = false) {
    const std::thread::id self = std::this_thread::get_id();
    const int64_t start = nowNs();
    const int64_t limit = offline ? std::chrono::nanoseconds(kOfflineStepWait).count()
                                  : stepWaitNs_.load(std::memory_order_relaxed);
    for (uint32_t spins = 0;; ++spins) {
      const uint8_t s = state_.load();
      if (s == kFree) {
        uint8_t expected = kFree;
        if (state_.compare_exchange_strong(expected, kAudio)) break;
        continue;
      }
      if ((s == kUi && uiHolder_.load(std::memory_order_relaxed) == self) ||
          (s == kAudio && inBlock_.load(std::memory_order_relaxed) == self))
        return false;
      pause();
      if ((spins & 63) == 63) {
        const int64_t waited = nowNs() - start;
        if (waited > limit) {
          stepWaitsGivenUp_.fetch_add(1, std::memory_order_relaxed);
          return false;
        }
      }
    }
    const int64_t waited = nowNs() - start;
    if (waited > longestStepWaitNs_.load(std::memory_order_relaxed))
      longestStepWaitNs_.store(waited, std::memory_order_relaxed);
    inBlock_.store(self, std::memory_order_relaxed);
    return true;
  }
  // Right after the engine was taken for a block: runs the operation the UI
  // side handed over, if any. Never waits.
  void serveJob() {
    uint8_t expected = kJobPosted;
    if (jobState_.load(std::memory_order_acquire) != kJobPosted ||
        !jobState_.compare_exchange_strong(expected, kJobRunning, std::memory_order_acq_rel))
      return;
    job_(jobContext_);
    jobState_.store(kJobDone, std::memory_order_release);
  }
  // After a block that took the engine. A UI-side thread that asked for it
  // meanwhile gets it at once.
  void endAudio() {
    inBlock_.store(std::thread::id(), std::memory_order_relaxed);
    if (uiRequest_.load()) {
      uiHolder_.store(uiRequester_.load(std::memory_order_relaxed), std::memory_order_relaxed);
      state_.store(kUi);
    } else {
      state_.store(kFree);
    }
  }

  // ---- host signals (any thread) -------------------------------------------
  // The host activated processing: blocks may start any moment. A step the
  // UI side holds the engine for because the host had stopped (holdForStep)
  // ends first, so the first block finds the engine free; a step is short.
  void blocksMayStart() {
    announcedNs_.store(nowNs());
    signalAttempts_.store(blocksAttempted_.load());
    host_.store(kHostAnnounced);
    if (inBlockHere()) return;  // the hold waits for this very block
    while (holdStopped_.load()) std::this_thread::yield();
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
    const std::thread::id self = std::this_thread::get_id();
    uiRequester_.store(self, std::memory_order_relaxed);
    for (uint32_t tries = 0;; ++tries) {
      uint8_t expected = kFree;
      uiHolder_.store(self, std::memory_order_relaxed);
      if (state_.compare_exchange_strong(expected, kUi)) break;
      if (expected == kUi) break;  // handed over at the end of a block
      // A block is running: ask for the engine at its end, and look often,
      // as a next block waits for this step.
      uiRequest_.store(true);
      if (tries < 4096)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    uiRequest_.store(false);
    holdStart_ = Clock::now();
  }
  // Under lockUiSide, engine not held, after runAtBlockStart said no: holds
  // the engine for one step. While the host says its blocks stop, the hold is
  // marked before the host's word is read again, and blocksMayStart waits for
  // a marked hold: so either this side sees the start (and the hold is an
  // ordinary one, which a block waits for) or the host's start waits for the
  // step.
  void holdForStep() {
    if (!inBlockHere() && holdDepth_ == 0) {
      holdStopped_.store(true);
      if (!stoppedByHost()) holdStopped_.store(false);
    }
    holdEngine();
  }
  void releaseEngine() {
    if (inBlockDepth_ > 0) {
      --inBlockDepth_;
      return;
    }
    if (--holdDepth_ > 0) return;
    longestHold_ = std::max(longestHold_, Clock::now() - holdStart_);
    state_.store(kFree);
    holdStopped_.store(false);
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
  // such periods (and 20 ms) are pauses, not the host's rhythm. A real-time
  // block waits for a step in progress for one such period (within bounds).
  void setBlockPeriod(std::chrono::microseconds period) {
    const int64_t ns = std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(period).count(), 0);
    periodNs_.store(ns, std::memory_order_relaxed);
    pauseBoundNs_.store(4 * ns + 20'000'000, std::memory_order_relaxed);
    stepWaitNs_.store(std::clamp<int64_t>(ns, std::chrono::nanoseconds(kStepWaitFloor).count(),
                                          std::chrono::nanoseconds(kStepWaitCeiling).count()),
                      std::memory_order_relaxed);
  }

  // Under lockUiSide: the longest time the UI side held the engine (blocks
  // waited or were refused meanwhile) since the last reset, for the
  // benchmarks.
  Clock::duration longestHold() const { return longestHold_; }
  void resetLongestHold() { longestHold_ = Clock::duration::zero(); }
  // The longest time a block waited for a step (awaitStep) since the last
  // reset, for the benchmarks.
  std::chrono::nanoseconds longestStepWait() const {
    return std::chrono::nanoseconds(longestStepWaitNs_.load(std::memory_order_relaxed));
  }
  // Blocks that gave up waiting (silent) since the last reset.
  uint64_t stepWaitsGivenUp() const { return stepWaitsGivenUp_.load(std::memory_order_relaxed); }
  void resetLongestStepWait() {
    longestStepWaitNs_.store(0, std::memory_order_relaxed);
    stepWaitsGivenUp_.store(0, std::memory_order_relaxed);
  }
  // Under lockUiSide (or inside the caller's own block): true while the
  // caller holds the engine.
  bool engineHeld() const { return inBlockHere() || holdDepth_ > 0; }
  // True on the thread inside a block that took the engine (a host's call
  // made from within the block): the engine is that thread's.
  bool inBlockHere() const {
    return state_.load() == kAudio && inBlock_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // True on a thread that ran one of the last kBlockThreadMemory blocks (one
  // that rendered offline only until the host's next word or another thread's
  // real-time block).
  bool runsBlocksHere() const {
    const std::thread::id self = std::this_thread::get_id();
    const uint64_t attempts = blocksAttempted_.load();
    const uint64_t lastRealTime = lastRealTimeAttempt_.load(std::memory_order_relaxed);
    for (const BlockThread& t : blockThreads_) {
      if (t.id.load(std::memory_order_relaxed) != self) continue;
      const uint64_t last = t.lastAttempt.load(std::memory_order_relaxed);
      if (attempts - last >= kBlockThreadMemory) return false;
      return !t.offline.load(std::memory_order_relaxed) ||
             (lastRealTime < last && signalAttempts_.load() < last);
    }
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
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }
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
  void noteBlockThread(std::thread::id self, uint64_t n, bool offline) {
    size_t oldest = 0;
    for (size_t i = 0; i < blockThreads_.size(); ++i) {
      BlockThread& t = blockThreads_[i];
      if (t.id.load(std::memory_order_relaxed) == self) {
        t.offline.store(offline, std::memory_order_relaxed);
        t.lastAttempt.store(n, std::memory_order_relaxed);
        return;
      }
      if (t.lastAttempt.load(std::memory_order_relaxed) < blockThreads_[oldest].lastAttempt.load(std::memory_order_relaxed))
        oldest = i;
    }
    BlockThread& t = blockThreads_[oldest];
    t.offline.store(offline, std::memory_order_relaxed);
    t.lastAttempt.store(n, std::memory_order_relaxed);
    t.id.store(self, std::memory_order_relaxed);
  }

  static constexpr uint8_t kFree = 0;
  static constexpr uint8_t kAudio = 1;
  static constexpr uint8_t kUi = 2;
  std::atomic<uint8_t> state_{kFree};
  std::atomic<uint64_t> blocksAttempted_{0};
  std::atomic<uint64_t> lastRealTimeAttempt_{0};
  // A UI-side thread waits for a block to end, and which one.
  std::atomic<bool> uiRequest_{false};
  std::atomic<std::thread::id> uiRequester_{};
  // The UI-side thread that holds the engine (while state_ is kUi).
  std::atomic<std::thread::id> uiHolder_{};
  // What the host said of its blocks: none come (never started, or stopped),
  // or they may start; and the attempts counted when it said so.
  static constexpr uint8_t kHostStopped = 0;
  static constexpr uint8_t kHostAnnounced = 1;
  std::atomic<uint8_t> host_{kHostStopped};
  std::atomic<uint64_t> signalAttempts_{0};
  std::atomic<int64_t> announcedNs_{0};
  // The UI side holds (or is about to hold) the engine while the host said
  // its blocks stop.
  std::atomic<bool> holdStopped_{false};
  // When blocks came and how far apart.
  static constexpr size_t kIntervals = 8;
  std::atomic<int64_t> lastAttemptNs_{0};
  std::array<std::atomic<int64_t>, kIntervals> intervals_{};
  std::atomic<int64_t> periodNs_{11'609'977};  // 512 frames at 44.1 kHz until set up
  std::atomic<int64_t> pauseBoundNs_{4 * 11'609'977 + 20'000'000};
  std::atomic<int64_t> stepWaitNs_{11'609'977};
  std::atomic<int64_t> longestStepWaitNs_{0};
  std::atomic<uint64_t> stepWaitsGivenUp_{0};
  // The threads that ran the last blocks, and the thread inside a block.
  struct BlockThread {
    std::atomic<std::thread::id> id{};
    std::atomic<uint64_t> lastAttempt{0};
    std::atomic<bool> offline{false};
  };
  std::array<BlockThread, kBlockThreadMemory> blockThreads_{};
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
