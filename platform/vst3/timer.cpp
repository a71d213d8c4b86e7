#include "platform/vst3/timer.h"
#include "platform/forksafe.h"

#include "platform/vst3/fobject.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Steinberg {

namespace {

// Period of the one host timer that drives the registry.
constexpr TimerInterval kRegistryPeriodMs = 10;

struct TimerState {
    ITimerCallback* callback = nullptr;
    Timer* owner = nullptr;
    uint64_t interval = 1;
    // Scheduling, touched by tick only (ticks are serialised).
    uint64_t nextDue = 0;
    bool scheduled = false;
    std::atomic<bool> active{true};
};

// The ITimerHandler registered on the driving run loop.
class RegistryTimerHandler : public FObject, public ITimerHandler {
public:
    // The host's run loop calls in: nothing is thrown into it.
    void PLUGIN_API onTimer() SMTG_OVERRIDE {
        try {
            TimerRegistry::tick(TimerRegistry::nowMs());
        } catch (...) {
        }
    }

    OBJ_METHODS(RegistryTimerHandler, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(ITimerHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

struct Attachment {
    IRunLoop* loop;
    int count;
};

struct Registry {
    // Taken after tickMutex when both are (platform/lockrank.h).
    ForkSafeMutex mutex{LockRank::kVst3Timers}; // timers, loops, driver
    std::vector<std::shared_ptr<TimerState>> timers;
    std::vector<Attachment> loops;
    IRunLoop* driver = nullptr;
    RegistryTimerHandler* handler = nullptr;

    // One tick at a time; held while the timers run (their callbacks take
    // the instances' UI sides), so taken before `mutex` and those.
    ForkSafeMutex tickMutex{LockRank::kVst3TimerTick};
    // The thread inside tick, so a nested tick from a callback is refused. (Not
    // thread_local: TLS in a module that hosts unload upsets leak checkers.)
    std::atomic<std::thread::id> tickingThread{};

    ~Registry() {
        if (handler)
            handler->release();
        for (auto& a : loops)
            a.loop->release();
    }

    ITimerHandler* getHandler() {
        if (!handler)
            handler = new RegistryTimerHandler();
        return handler;
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

class TimerImpl : public Timer {
public:
    explicit TimerImpl(std::shared_ptr<TimerState> s) : state(std::move(s)) {}
    ~TimerImpl() override { stop(); }

    void stop() override {
        if (!state->active.exchange(false))
            return;
        Registry& r = registry();
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        r.timers.erase(std::remove(r.timers.begin(), r.timers.end(), state), r.timers.end());
    }

private:
    std::shared_ptr<TimerState> state;
};

} // namespace

Timer* Timer::create(ITimerCallback* callback, uint32 milliseconds) {
    if (!callback)
        return nullptr;
    auto state = std::make_shared<TimerState>();
    state->callback = callback;
    state->interval = milliseconds ? milliseconds : 1;
    auto* timer = new TimerImpl(state);
    state->owner = timer;
    Registry& r = registry();
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    r.timers.push_back(std::move(state));
    return timer;
}

namespace TimerRegistry {

void attachRunLoop(IRunLoop* runLoop) {
    if (!runLoop)
        return;
    Registry& r = registry();
    IRunLoop* toRegister = nullptr;
    ITimerHandler* handler = nullptr;
    {
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        auto it = std::find_if(r.loops.begin(), r.loops.end(), [&](const Attachment& a) { return a.loop == runLoop; });
        if (it != r.loops.end()) {
            ++it->count;
        } else {
            runLoop->addRef();
            r.loops.push_back({runLoop, 1});
        }
        if (!r.driver) {
            r.driver = runLoop;
            toRegister = runLoop;
            handler = r.getHandler();
        }
    }
    if (toRegister && toRegister->registerTimer(handler, kRegistryPeriodMs) != kResultOk) {
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        if (r.driver == toRegister)
            r.driver = nullptr;
    }
}

// Allocates nothing and throws nothing: it runs as objects are torn down.
// A host's run loop that fails to unregister (an error or an exception) or
// to take over the timer leaves the registry detached from it all the same.
void detachRunLoop(IRunLoop* runLoop) noexcept {
    if (!runLoop)
        return;
    Registry& r = registry();
    IRunLoop* toUnregister = nullptr;
    IRunLoop* toRegister = nullptr;
    ITimerHandler* handler = nullptr;
    {
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        auto it = std::find_if(r.loops.begin(), r.loops.end(), [&](const Attachment& a) { return a.loop == runLoop; });
        if (it == r.loops.end())
            return;
        if (--it->count > 0)
            return;
        r.loops.erase(it);
        if (r.driver == runLoop) {
            // The driver's timer was registered with the handler made then.
            toUnregister = runLoop;
            handler = r.handler;
            r.driver = nullptr;
            if (!r.loops.empty()) {
                // The next attached run loop takes over.
                r.driver = r.loops.front().loop;
                toRegister = r.driver;
                toRegister->addRef(); // held across the call below
            }
        }
    }
    if (toUnregister && handler) {
        try {
            toUnregister->unregisterTimer(handler);
        } catch (...) {
        }
    }
    if (toRegister) {
        bool registered = false;
        try {
            registered = handler && toRegister->registerTimer(handler, kRegistryPeriodMs) == kResultOk;
        } catch (...) {
        }
        if (!registered) {
            std::lock_guard<ForkSafeMutex> lock(r.mutex);
            if (r.driver == toRegister)
                r.driver = nullptr;
        }
        toRegister->release();
    }
    runLoop->release(); // the registry's reference
}

bool hasRunLoop() {
    Registry& r = registry();
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    return r.driver != nullptr;
}

void tick(uint64_t now) {
    Registry& r = registry();
    if (r.tickingThread.load() == std::this_thread::get_id())
        return; // a callback that ticks again would fire timers inside themselves
    std::lock_guard<ForkSafeMutex> tickLock(r.tickMutex);
    struct Guard {
        std::atomic<std::thread::id>& owner;
        explicit Guard(std::atomic<std::thread::id>& o) : owner(o) { owner = std::this_thread::get_id(); }
        ~Guard() { owner = std::thread::id(); }
    } guard(r.tickingThread);
    // Timers created during this tick are not in the snapshot and wait for the
    // next one; timers stopped during it are skipped by their active flag.
    std::vector<std::shared_ptr<TimerState>> snapshot;
    {
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        snapshot = r.timers;
    }
    for (auto& s : snapshot) {
        if (!s->active.load())
            continue;
        if (!s->scheduled) {
            // First tick seen by this timer: it fires one interval from now.
            s->scheduled = true;
            s->nextDue = now + s->interval;
            continue;
        }
        if (now < s->nextDue)
            continue;
        // Keep the cadence, but after a long gap fire once and start afresh.
        s->nextDue += s->interval;
        if (s->nextDue <= now)
            s->nextDue = now + s->interval;
        // A callback that fails (out of memory) waits for its next period;
        // the others run.
        try {
            s->callback->onTimer(s->owner);
        } catch (...) {
        }
    }
}

uint64_t nowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int count() {
    Registry& r = registry();
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    return int(r.timers.size());
}

} // namespace TimerRegistry

void RunLoopLink::attachFrom(FUnknown* source) {
    reset();
    IRunLoop* offered = nullptr;
    if (source && source->queryInterface(IRunLoop::iid, reinterpret_cast<void**>(&offered)) == kResultOk && offered) {
        runLoop = offered; // keeps the reference from queryInterface
        TimerRegistry::attachRunLoop(runLoop);
    }
}

void RunLoopLink::reset() noexcept {
    if (!runLoop)
        return;
    IRunLoop* held = runLoop;
    runLoop = nullptr;
    TimerRegistry::detachRunLoop(held);
    held->release();
}

} // namespace Steinberg
