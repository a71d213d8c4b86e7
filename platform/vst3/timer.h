// Platform timer for plug-in objects. Timers never run on a thread of their own:
// they are driven by the host's run loops (IRunLoop, learned from the editor's
// IPlugFrame or from the host context) through one process-wide registry, or
// ticked by hand in tests. Until a run loop is known, timers do not fire.
//
// A timer belongs to a thread (platform/os/instancethread.h): to the
// instance whose call made it, which fires it on the thread that drives the
// instance, else to the thread that made it. A tick on a thread fires only
// the timers that belong to it, so ticks on different threads (instances
// driven from different threads) run side by side. The host's calls made
// from a callback that need no answer wait until the tick left the timer
// (platform/os/hostcalls.h).
#pragma once

#include "platform/os/instancethread.h"
#include "platform/vst3/vst3_abi.h"

#include <cstdint>
#include <memory>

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
    // A new timer firing about every `milliseconds` on the thread that drives
    // `instance` (null: the calling thread's scope's instance, else the
    // calling thread). The caller owns it and must `stop()` and delete it (or
    // call `release`).
    static Timer* create(ITimerCallback* callback, uint32 milliseconds,
                         std::shared_ptr<InstanceThread> instance = nullptr);
    // No callback starts once it returned, and none is running on another
    // thread: a tick there (its instance was driven from there) is waited
    // for, so the caller may free what the callback uses right after. That
    // wait is for the plug-in's own work only: the callback's calls to the
    // host are made once the tick left the timer. From inside a callback on
    // the ticking thread it returns at once. The caller holds no lock that a
    // callback takes (platform/lockrank.h: waiting for the tick counts as
    // taking kVst3TimerTick).
    virtual void stop() = 0;
    void release() { stop(); delete this; }
};

// Process-wide registry of live timers and the run loops that drive them.
namespace TimerRegistry {
// Makes `runLoop` tick the registry on the thread that serves it (one host
// timer of the registry's granularity is registered on it for each run
// loop), driving nothing. Counted: as many detaches let it go.
void attachRunLoop(IRunLoop* runLoop);
// Throws nothing (teardown calls it); a run loop that fails to unregister
// is let go all the same.
void detachRunLoop(IRunLoop* runLoop) noexcept;
// Whether any run loop is attached (here or by a RunLoopLink).
bool hasRunLoop();

// Fires every timer of the calling thread that is due at `nowMs` (a
// monotonic time in milliseconds). The run loops call this with the real
// clock; tests call it with a fake one. A tick from inside a callback
// does nothing.
void tick(uint64_t nowMs);
// Monotonic milliseconds of the real clock.
uint64_t nowMs();
// Number of live timers (for tests).
int count();
} // namespace TimerRegistry

// Holds the run loop an object offers (a host context, a plug frame) with a
// timer of the registry's on it, and unregisters and releases it when reset
// or destroyed. The host serving that loop drives the object's instance: its
// thread is the instance's from then on, and it ticks the timers there.
class RunLoopLink {
public:
    RunLoopLink() = default;
    RunLoopLink(const RunLoopLink&) = delete;
    RunLoopLink& operator=(const RunLoopLink&) = delete;
    ~RunLoopLink() { reset(); }

    // Drops the held run loop, then holds the one `source` answers IRunLoop
    // with (none when `source` is null or offers no run loop), driving
    // `instance` (may be null).
    void attachFrom(FUnknown* source, std::shared_ptr<InstanceThread> instance);
    void reset() noexcept;
    bool isAttached() const { return runLoop != nullptr; }

private:
    IRunLoop* runLoop = nullptr;
    ITimerHandler* handler = nullptr;
};

} // namespace Steinberg
