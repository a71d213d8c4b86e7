#include "platform/vst2/timerservice.h"
#include "platform/forksafe.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace vst2 {

namespace {

// More ticking threads than this (and a fresh one): those that are gone are
// forgotten.
constexpr size_t kThreadsRemembered = 16;

struct Entry {
  uintptr_t id;
  uint32_t period;
  TimerService::Proc proc;
  // The first firing on a thread that never ticked it.
  uint64_t firstDue;
  // Each ticking thread's next firing: the timer keeps its period on every
  // thread that pumps it.
  std::vector<std::pair<uint32_t, uint64_t>> due;

  uint64_t& dueOn(uint32_t thread) {
    for (auto& d : due)
      if (d.first == thread) return d.second;
    if (due.size() >= kThreadsRemembered)
      std::erase_if(due, [](const std::pair<uint32_t, uint64_t>& d) { return threadGone(d.first); });
    due.emplace_back(thread, firstDue);
    return due.back().second;
  }
};

struct State {
  ForkSafeRecursiveMutex mutex{LockRank::kVst2Timers};
  std::vector<Entry> timers;
  uintptr_t nextId = 1;
};

State& state() {
  static State s;
  return s;
}

// Static TLS (see platform/pilock.h): whether the calling thread is inside a
// tick. A forked child's one thread is the forking one, whose own tick (if
// any) is the child's too.
thread_local bool tickingHere __attribute__((tls_model("initial-exec"))) = false;

}  // namespace

uintptr_t TimerService::setTimer(uint32_t periodMs, Proc proc) {
  if (!proc) return 0;
  State& s = state();
  const uint32_t period = periodMs > 0 ? periodMs : 1u;
  Entry entry{0, period, proc, nowMs() + period, {}};
  entry.due.reserve(2);
  std::lock_guard<ForkSafeRecursiveMutex> lock(s.mutex);
  entry.id = s.nextId++;
  s.timers.push_back(std::move(entry));
  return s.timers.back().id;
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
  if (tickingHere) return;
  State& s = state();
  const uint32_t self = systemThreadId();
  std::vector<uintptr_t> due;
  {
    std::lock_guard<ForkSafeRecursiveMutex> lock(s.mutex);
    due.reserve(s.timers.size());
    for (Entry& e : s.timers)
      if (now >= e.dueOn(self)) due.push_back(e.id);
  }
  // The tick ends however a procedure ends.
  struct Ticking {
    Ticking() { tickingHere = true; }
    ~Ticking() { tickingHere = false; }
  } ticking;
  // No lock is held while a procedure runs: it may set or kill timers, or
  // take locks of its own that other threads hold while they do. Ticks on
  // other threads run beside this one.
  for (uintptr_t id : due) {
    Proc proc = nullptr;
    {
      std::lock_guard<ForkSafeRecursiveMutex> lock(s.mutex);
      for (Entry& e : s.timers) {
        if (e.id != id) continue;
        proc = e.proc;
        // Missed periods are not made up: the next firing is one period on.
        e.dueOn(self) = now + e.period;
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
