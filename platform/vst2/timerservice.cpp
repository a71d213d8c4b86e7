#include "platform/vst2/timerservice.h"
#include "platform/forksafe.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace vst2 {

namespace {

struct Entry {
  uintptr_t id;
  uint32_t period;
  TimerService::Proc proc;
  uint64_t nextDue;
};

struct State {
  ForkSafeRecursiveMutex mutex{LockRank::kVst2Timers};
  std::vector<Entry> timers;
  uintptr_t nextId = 1;
  // The system id of the thread in a tick (0: none). A forked child whose
  // parent ticked on another thread finds that thread gone, and ticks.
  uint32_t ticking = 0;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

uintptr_t TimerService::setTimer(uint32_t periodMs, Proc proc) {
  if (!proc) return 0;
  State& s = state();
  std::lock_guard<ForkSafeRecursiveMutex> lock(s.mutex);
  const uintptr_t id = s.nextId++;
  const uint32_t period = periodMs > 0 ? periodMs : 1u;
  s.timers.push_back(Entry{id, period, proc, nowMs() + period});
  return id;
}

bool TimerService::killTimer(uintptr_t id) {
  State& s = state();
  std::lock_guard<ForkSafeRecursiveMutex> lock(s.mutex);
  for (auto it = s.timers.begin(); it != s.timers.end(); ++it) {
    if (it->id == id) {
      s.timers.erase(it);
      return true;
    }
  }
  return false;
}

void TimerService::tick(uint64_t now) {
  State& s = state();
  std::vector<uintptr_t> due;
  {
    std::lock_guard<ForkSafeRecursiveMutex> lock(s.mutex);
    const uint32_t self = systemThreadId();
    if (s.ticking == self || (s.ticking != 0 && !threadGone(s.ticking))) return;
    due.reserve(s.timers.size());
    s.ticking = self;
    for (const Entry& e : s.timers)
      if (now >= e.nextDue) due.push_back(e.id);
  }
  // The tick ends however a procedure ends.
  struct Ticking {
    State& s;
    ~Ticking() {
      std::lock_guard<ForkSafeRecursiveMutex> lock(s.mutex);
      s.ticking = 0;
    }
  } ticking{s};
  // No lock is held while a procedure runs: it may set or kill timers, or
  // take locks of its own that other threads hold while they do.
  for (uintptr_t id : due) {
    Proc proc = nullptr;
    {
      std::lock_guard<ForkSafeRecursiveMutex> lock(s.mutex);
      for (Entry& e : s.timers) {
        if (e.id != id) continue;
        proc = e.proc;
        // Missed periods are not made up: the next firing is one period on.
        e.nextDue = now + e.period;
        break;
      }
    }
    // A procedure that fails (out of memory) waits for its next period; the
    // others run.
    if (proc) {
      try {
        proc(id, now);
      } catch (...) {
      }
    }
  }
}

void TimerService::pump() { tick(nowMs()); }

uint64_t TimerService::nowMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int TimerService::count() {
  State& s = state();
  std::lock_guard<ForkSafeRecursiveMutex> lock(s.mutex);
  return int(s.timers.size());
}

}  // namespace vst2
