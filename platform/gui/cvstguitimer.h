// CVSTGUITimer: calls back every N milliseconds on the host's run loop thread,
// through Steinberg::Timer (tests drive it with Steinberg::TimerRegistry::tick).
// A timer with a target object notifies it with the message kMsgTimer.
#pragma once

#include "platform/gui/vstguibase.h"

#include <functional>

namespace Steinberg {
class Timer;
}

namespace VSTGUI {

class CVSTGUITimer : public CBaseObject {
public:
    using CallbackFunc = std::function<void(CVSTGUITimer*)>;

    // Notifies `timerObject` (not owned) with kMsgTimer on each tick.
    CVSTGUITimer(CBaseObject* timerObject, uint32 fireTime = 100, bool doStart = false);
    // Calls `callback` on each tick.
    CVSTGUITimer(const CallbackFunc& callback, uint32 fireTime = 100, bool doStart = true);
    CVSTGUITimer(CallbackFunc&& callback, uint32 fireTime = 100, bool doStart = true);
    ~CVSTGUITimer() override;

    virtual bool start();
    virtual bool stop();
    // Restarts the interval from now (when running).
    bool reset();
    bool isRunning() const { return platformTimer != nullptr; }
    // Changes the period; a running timer restarts with it.
    virtual bool setFireTime(uint32 newFireTime);
    uint32 getFireTime() const { return fireTime; }

    static constexpr IdStringPtr kMsgTimer = "timer fired";

    // Called by the platform timer.
    void fire();

private:
    uint32 fireTime;
    CBaseObject* timerObject{nullptr};
    CallbackFunc callbackFunc;
    Steinberg::Timer* platformTimer{nullptr};
    struct Bridge;
    Bridge* bridge{nullptr};
};

} // namespace VSTGUI
