#include "vst2/instanceregistry.h"
#include "platform/forksafe.h"
#include "platform/os/hostcalls.h"

#include "platform/vst2/timerservice.h"
#include "vst2/tarvex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>

namespace InstanceRegistry {

namespace {

struct Registry {
  // Held to add or remove an instance and to set or kill the timer; never
  // while an instance is served.
  ForkSafeRecursiveMutex mutex{LockRank::kNksInstanceRegistry};
  std::array<std::atomic<Tarvex*>, kSlots> slots{};
  // The system id of the thread serving each slot's instance (0: none).
  // Taken before the slot is read again and the instance touched; a
  // removal clears the slot and then waits for it to fall.
  std::array<std::atomic<uint32_t>, kSlots> serving{};
  std::atomic<int32_t> used{0};  // one past the highest slot ever taken
  // Removals waiting for a slot's service to end (the service wakes them).
  std::atomic<uint32_t> removers{0};
  int32_t live = 0;
  uintptr_t timer = 0;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Period of a removal's wait: a serving thread that is gone (in a forked
// child, a thread of the parent) is looked for this often.
constexpr auto kRemoveWaitSlice = std::chrono::milliseconds(20);

void endService(Registry& r, std::atomic<uint32_t>& serving) {
  serving.store(0, std::memory_order_seq_cst);
  if (r.removers.load(std::memory_order_seq_cst) != 0)
    syscall(SYS_futex, &serving, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// The shared 20 ms timer: serves every registered instance that the calling
// thread drives (an instance's timer work runs on its own thread only). The
// host's calls an instance's work makes go once its service ended.
void nksTimerProc(uintptr_t, uint64_t) {
  Registry& r = registry();
  const uint32_t self = systemThreadId();
  const int32_t used = r.used.load(std::memory_order_acquire);
  for (int32_t i = 0; i < used && i < kSlots; ++i) {
    std::atomic<Tarvex*>& slot = r.slots[size_t(i)];
    std::atomic<uint32_t>& serving = r.serving[size_t(i)];
    Tarvex* t = slot.load(std::memory_order_seq_cst);
    if (!t) continue;
    hostcalls::Region region;
    uint32_t free = 0;
    // Another thread is at it (it drives the instance, or it looks).
    if (!serving.compare_exchange_strong(free, self, std::memory_order_seq_cst)) continue;
    struct End {
      Registry& r;
      std::atomic<uint32_t>& serving;
      ~End() { endService(r, serving); }
    } end{r, serving};
    // Still there with the slot taken: no removal passed it, and one that
    // comes waits for this service.
    if (slot.load(std::memory_order_seq_cst) != t) continue;
    // Its work, on the thread that drives it, once another thread's ended.
    const InstanceThread::Work work(*t->uiThread());
    if (!work) continue;
    t->onSharedTimer();
  }
}

}  // namespace

int32_t add(Tarvex* instance) {
  Registry& r = registry();
  std::lock_guard<ForkSafeRecursiveMutex> lock(r.mutex);
  ++r.live;
  for (int32_t i = 0; i < kSlots; ++i) {
    if (r.slots[size_t(i)].load(std::memory_order_relaxed)) continue;
    r.slots[size_t(i)].store(instance, std::memory_order_seq_cst);
    if (i >= r.used.load(std::memory_order_relaxed)) r.used.store(i + 1, std::memory_order_release);
    return i;
  }
  return -1;
}

void remove(Tarvex* instance, int32_t slot) {
  Registry& r = registry();
  {
    std::lock_guard<ForkSafeRecursiveMutex> lock(r.mutex);
    if (r.live > 0) --r.live;
    if (slot >= 0 && slot < kSlots && r.slots[size_t(slot)].load(std::memory_order_relaxed) == instance)
      r.slots[size_t(slot)].store(nullptr, std::memory_order_seq_cst);
    else
      slot = -1;
    if (r.timer && r.live == 0) {
      // Forgotten before it is killed: a child forked in between (a fork does
      // not wait for this lock) starts a timer of its own when it needs one.
      const uintptr_t timer = r.timer;
      r.timer = 0;
      vst2::TimerService::killTimer(timer);
      vst2::TimerService::endPeriod(1);
    }
  }
  if (slot < 0) return;
  // A service of the instance under way on another thread ends first: it is
  // the instance's own work (its calls to the host go after it), so this
  // waits for no host.
  std::atomic<uint32_t>& serving = r.serving[size_t(slot)];
  const uint32_t self = systemThreadId();
  uint32_t who = serving.load(std::memory_order_seq_cst);
  if (who == 0 || who == self) return;
  r.removers.fetch_add(1, std::memory_order_seq_cst);
  while ((who = serving.load(std::memory_order_seq_cst)) != 0 && who != self && !threadGone(who)) {
    const timespec until = clockIn(CLOCK_MONOTONIC, kRemoveWaitSlice);
    syscall(SYS_futex, &serving, FUTEX_WAIT_BITSET_PRIVATE, who, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
  }
  r.removers.fetch_sub(1, std::memory_order_seq_cst);
}

void startTimer() {
  Registry& r = registry();
  std::lock_guard<ForkSafeRecursiveMutex> lock(r.mutex);
  if (r.timer) return;
  vst2::TimerService::beginPeriod(1);
  r.timer = vst2::TimerService::setTimer(kTimerPeriodMs, nksTimerProc);
}

int32_t liveCount() {
  Registry& r = registry();
  std::lock_guard<ForkSafeRecursiveMutex> lock(r.mutex);
  return r.live;
}

uintptr_t timerId() {
  Registry& r = registry();
  std::lock_guard<ForkSafeRecursiveMutex> lock(r.mutex);
  return r.timer;
}

Tarvex* at(int32_t slot) {
  Registry& r = registry();
  return slot >= 0 && slot < kSlots ? r.slots[size_t(slot)].load(std::memory_order_acquire) : nullptr;
}

}  // namespace InstanceRegistry
