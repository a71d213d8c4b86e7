// Platform timer for plug-in objects. Timers never run on a thread of their own:
// they are driven by the host's run loop (IRunLoop, learned from the editor's
// IPlugFrame or from the host context) through one process-wide registry, or
// ticked by hand in tests. Until a run loop is known, timers do not fire.
#pragma once

#include "platform/vst3/vst3_abi.h"

#include <cstdint>

namespace Steinberg {

class Timer;

class ITimerCallback {
public:
    virtual ~ITimerCallback() = default;
    virtual void onTimer(Timer* timer) = 0;
};

class Timer {
public:
    virtual ~Timer() = default;
    // A new timer firing about every `milliseconds` on the run loop's thread.
    // The caller owns it and must `stop()` and delete it (or call `release`).
    static Timer* create(ITimerCallback* callback, uint32 milliseconds);
    // No callback starts once it returned, and none is running on another
    // thread: a tick there (any run loop may drive every timer) is waited
    // for, so the caller may free what the callback uses right after. From
    // inside a callback on the ticking thread it returns at once. The caller
    // holds no lock that a callback takes (platform/lockrank.h: waiting for
    // the tick counts as taking kVst3TimerTick).
    virtual void stop() = 0;
    void release() { stop(); delete this; }
};

// Process-wide registry of live timers and the run loops that may drive them.
namespace TimerRegistry {
// Makes `runLoop` drive all timers (one host timer of the registry's granularity
// is registered on it). Several run loops may be attached; one drives at a time.
void attachRunLoop(IRunLoop* runLoop);
// Allocates nothing and throws nothing (teardown calls it); a run loop that
// fails to unregister is let go all the same.
void detachRunLoop(IRunLoop* runLoop) noexcept;
bool hasRunLoop();

// Fires every timer that is due at `nowMs` (a monotonic time in milliseconds).
// The run loop calls this with the real clock; tests call it with a fake one.
void tick(uint64_t nowMs);
// Monotonic milliseconds of the real clock.
uint64_t nowMs();
// Number of live timers (for tests).
int count();
} // namespace TimerRegistry

// Holds the run loop an object offers (a host context, a plug frame) attached
// to the registry, and detaches and releases it when reset or destroyed.
class RunLoopLink {
public:
    RunLoopLink() = default;
    RunLoopLink(const RunLoopLink&) = delete;
    RunLoopLink& operator=(const RunLoopLink&) = delete;
    ~RunLoopLink() { reset(); }

    // Drops the held run loop, then holds the one `source` answers IRunLoop
    // with (none when `source` is null or offers no run loop).
    void attachFrom(FUnknown* source);
    void reset() noexcept;
    bool isAttached() const { return runLoop != nullptr; }

private:
    IRunLoop* runLoop = nullptr;
};

} // namespace Steinberg
