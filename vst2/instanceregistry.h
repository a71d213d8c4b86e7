// The process-wide list of live plug-in instances and the shared 20 ms timer
// that serves them, each on the thread that drives it (the timer's tick on a
// thread serves the instances that thread drives). A slot freed by a
// destroyed instance is given to the next new one, so a long session never
// runs out of slots while at most 1,024 instances live at once; an instance
// beyond that runs normally but is not served by the timer. UI threads only.
#pragma once

#include <cstdint>

class Tarvex;

namespace InstanceRegistry {

constexpr int32_t kSlots = 1024;
constexpr uint32_t kTimerPeriodMs = 20;

// The instance's slot, or -1 when all are taken.
int32_t add(Tarvex* instance);
// Clears the slot (when it holds `instance`), waiting for a service of the
// instance under way on another thread; the timer stops with the last live
// instance.
void remove(Tarvex* instance, int32_t slot);
// Starts the shared timer unless it runs.
void startTimer();

int32_t liveCount();
// The running timer's identifier, 0 when none runs.
uintptr_t timerId();
// The instance in `slot`, or null.
Tarvex* at(int32_t slot);

}  // namespace InstanceRegistry
