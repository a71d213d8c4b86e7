// The host's run loop: timers and file-descriptor handlers registered by the
// plug-in, served by a poll()-based loop that the host runs on its main
// thread (between process blocks or on demand). Registrations may come from
// any thread while the loop is served (a plug-in's timer registry moves its
// one timer to another instance's loop when the loop that drove it goes);
// no lock is held while a callback runs.
#pragma once

#include "platform/forksafe.h"
#include "platform/vst3/host/refcounted.h"

#include <cstdint>
#include <vector>

namespace Steinberg::Vst::host {

class RunLoop : public IRunLoop, public RefCounted {
public:
    RunLoop() = default;

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    TVK3_HOST_REFCOUNT

    // A handler may be registered for several descriptors; kInvalidArgument
    // for a null handler or a negative descriptor.
    tresult PLUGIN_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) override;
    // Removes all descriptors of `handler`; kResultFalse when it had none.
    tresult PLUGIN_API unregisterEventHandler(IEventHandler* handler) override;
    // Fires about every `milliseconds` (at least 1 ms).
    tresult PLUGIN_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override;
    // Removes all timers of `handler`; kResultFalse when it had none.
    tresult PLUGIN_API unregisterTimer(ITimerHandler* handler) override;

    // Waits at most `timeoutMs` for a ready descriptor or a due timer, then
    // serves what is ready and due. Returns the number of callbacks made.
    int runOnce(int timeoutMs = 0);
    // Serves the loop for `ms` milliseconds of wall-clock time.
    int runFor(int ms);

    // Drops every registration (releasing the handlers).
    void unregisterAll();

    size_t timerCount() const;
    size_t eventHandlerCount() const;

    static uint64_t nowMs();

private:
    ~RunLoop() override;

    struct TimerEntry {
        uint64_t serial;
        ITimerHandler* handler;
        uint64_t intervalMs;
        uint64_t dueMs;
    };
    struct HandlerEntry {
        uint64_t serial;
        IEventHandler* handler;
        FileDescriptor fd;
    };

    int fireDueTimers();
    // The lists and the serial counter; a leaf (platform/lockrank.h).
    mutable ForkSafeMutex mutex_{LockRank::kHostRunLoop};
    uint64_t nextSerial_ = 1;
    std::vector<TimerEntry> timers_;
    std::vector<HandlerEntry> handlers_;
};

} // namespace Steinberg::Vst::host
