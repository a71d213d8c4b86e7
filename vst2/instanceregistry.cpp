#include "vst2/instanceregistry.h"
#include "platform/forksafe.h"

#include "platform/vst2/timerservice.h"
#include "vst2/tarvex.h"

#include <array>
#include <mutex>

namespace InstanceRegistry {

namespace {

struct Registry {
  // Held while the shared timer serves each instance (which takes that
  // instance's UI side) and while it sets or kills the timer: taken before
  // those locks (platform/lockrank.h).
  ForkSafeRecursiveMutex mutex{LockRank::kNksInstanceRegistry};
  std::array<Tarvex*, kSlots> slots{};
  int32_t live = 0;
  int32_t used = 0;  // one past the highest slot ever taken
  uintptr_t timer = 0;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The shared 20 ms timer: serves every registered instance.
void nksTimerProc(uintptr_t, uint64_t) {
  Registry& r = registry();
  std::lock_guard<ForkSafeRecursiveMutex> lock(r.mutex);
  for (int32_t i = 0; i < r.used && i < kSlots; ++i)
    if (Tarvex* t = r.slots[size_t(i)]) t->onSharedTimer();
}

}  // namespace

int32_t add(Tarvex* instance) {
  Registry& r = registry();
  std::lock_guard<ForkSafeRecursiveMutex> lock(r.mutex);
  ++r.live;
  for (int32_t i = 0; i < kSlots; ++i) {
    if (r.slots[size_t(i)]) continue;
    r.slots[size_t(i)] = instance;
    if (i >= r.used) r.used = i + 1;
    return i;
  }
  return -1;
}

void remove(Tarvex* instance, int32_t slot) {
  Registry& r = registry();
  std::lock_guard<ForkSafeRecursiveMutex> lock(r.mutex);
  if (r.live > 0) --r.live;
  if (slot >= 0 && slot < kSlots && r.slots[size_t(slot)] == instance) r.slots[size_t(slot)] = nullptr;
  if (r.timer && r.live == 0) {
    // Forgotten before it is killed: a child forked in between (a fork does
    // not wait for this lock) starts a timer of its own when it needs one.
    const uintptr_t timer = r.timer;
    r.timer = 0;
    vst2::TimerService::killTimer(timer);
    vst2::TimerService::endPeriod(1);
  }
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
  std::lock_guard<ForkSafeRecursiveMutex> lock(r.mutex);
  return slot >= 0 && slot < kSlots ? r.slots[size_t(slot)] : nullptr;
}

}  // namespace InstanceRegistry
