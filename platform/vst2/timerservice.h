// Window-less timers without a thread of their own. A timer fires from
// `pump`/`tick`, which the host's idle calls (the editor's idle and the
// plug-in idle of the dispatcher) and tests drive; between those calls nothing
// fires. One service per process, shared by every instance of the module.
// A timer keeps its period on each thread that pumps it: threads that idle
// instances of their own tick side by side, each firing what is due for it.
//
// The timer-period calls of the original platform (a finer system timer
// resolution) have no counterpart: `beginPeriod`/`endPeriod` do nothing.
//
// UI threads only (never the audio thread); the lists are guarded by a mutex
// that no procedure runs under, and a procedure may set and kill timers
// itself.
#pragma once

#include <cstdint>

namespace vst2 {

class TimerService {
 public:
  // id: the timer's identifier; nowMs: the service's clock at the tick.
  using Proc = void (*)(uintptr_t id, uint64_t nowMs);

  // A new timer, first due `periodMs` (at least 1) after now on the real
  // clock, then every period (on each thread that pumps it); its identifier
  // (never 0), or 0 for a null procedure.
  static uintptr_t setTimer(uint32_t periodMs, Proc proc);
  // Stops a timer; false when no such timer runs. A timer killed during a
  // tick does not fire again, not even later in that tick.
  static bool killTimer(uintptr_t id);
  // Fires every timer due on the calling thread at `nowMs` (monotonic
  // milliseconds) once. A nested tick from inside a procedure does nothing.
  static void tick(uint64_t nowMs);
  // tick(nowMs()).
  static void pump();
  // Monotonic milliseconds of the real clock.
  static uint64_t nowMs();
  // Number of live timers.
  static int count();

  static void beginPeriod(uint32_t) {}
  static void endPeriod(uint32_t) {}
};

}  // namespace vst2
