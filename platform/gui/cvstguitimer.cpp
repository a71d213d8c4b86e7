#include "platform/gui/cvstguitimer.h"

#include "platform/vst3/timer.h"

#include <utility>

namespace VSTGUI {

struct CVSTGUITimer::Bridge : Steinberg::ITimerCallback {
    explicit Bridge(CVSTGUITimer* t) : timer(t) {}
    void onTimer(Steinberg::Timer*) override { timer->fire(); }
    CVSTGUITimer* timer;
};

CVSTGUITimer::CVSTGUITimer(CBaseObject* target, uint32 ms, bool doStart)
    : fireTime(ms), timerObject(target), bridge(new Bridge(this))
{
    if (doStart)
        start();
}

CVSTGUITimer::CVSTGUITimer(const CallbackFunc& callback, uint32 ms, bool doStart)
    : fireTime(ms), callbackFunc(callback), bridge(new Bridge(this))
{
    if (doStart)
        start();
}

CVSTGUITimer::CVSTGUITimer(CallbackFunc&& callback, uint32 ms, bool doStart)
    : fireTime(ms), callbackFunc(std::move(callback)), bridge(new Bridge(this))
{
    if (doStart)
        start();
}

CVSTGUITimer::~CVSTGUITimer()
{
    stop();
    delete bridge;
}

bool CVSTGUITimer::start()
{
    if (platformTimer)
        return true;
    platformTimer = Steinberg::Timer::create(bridge, fireTime > 0 ? fireTime : 1);
    return platformTimer != nullptr;
}

bool CVSTGUITimer::stop()
{
    if (!platformTimer)
        return false;
    std::exchange(platformTimer, nullptr)->release();
    return true;
}

bool CVSTGUITimer::reset()
{
    if (!platformTimer)
        return false;
    stop();
    return start();
}

bool CVSTGUITimer::setFireTime(uint32 newFireTime)
{
    if (newFireTime == fireTime)
        return true;
    fireTime = newFireTime;
    if (platformTimer)
        return reset();
    return true;
}

void CVSTGUITimer::fire()
{
    // The callback may stop or release this timer: it is held meanwhile. A
    // timer whose last reference went on another thread is being deleted
    // there (its destructor's stop waits for this tick): it does not fire,
    // and is not held, which would delete it a second time.
    const SharedPointer<CVSTGUITimer> guard = holdUnlessGone(this);
    if (!guard)
        return;
    if (callbackFunc)
        callbackFunc(this);
    else if (timerObject)
        timerObject->notify(this, kMsgTimer);
}

} // namespace VSTGUI
