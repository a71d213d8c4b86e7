#include "vst2/instanceregistry.h"
#include "platform/forksafe.h"
#include "platform/os/hostcalls.h"
#include "platform/threadmark.h"

#include "platform/vst2/timerservice.h"
#include "vst2/tarvex.h"

#include <array>
#include <atomic>
#include <mutex>

namespace InstanceRegistry {

namespace {

struct Registry {
  // Held to add or remove an instance and to set or kill the timer; never
  // while an instance is served.
  ForkSafeRecursiveMutex mutex{LockRank::kNksInstanceRegistry};
  std::array<std::atomic<Tarvex*>, kSlots> slots{};
  // The thread serving each slot's instance: taken before the slot is
  // read again and the instance touched; a removal clears the slot and then
  // waits for it.
  std::array<ThreadMark, kSlots> serving{};
  std::atomic<int32_t> used{0};  // one past the highest slot ever taken
  int32_t live = 0;
  uintptr_t timer = 0;
};

Registry& registry() {
  static Registry r;
  return r;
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
    ThreadMark& serving = r.serving[size_t(i)];
    Tarvex* t = slot.load(std::memory_order_seq_cst);
    if (!t) continue;
    hostcalls::Region region;
    // Another thread is at it (it drives the instance, or it looks).
    const ThreadMark::Taken service(serving, self);
    if (!service) continue;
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
  r.serving[size_t(slot)].waitFree(systemThreadId());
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
