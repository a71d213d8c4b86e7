#include "platform/vst3/timer.h"
#include "platform/forksafe.h"
#include "platform/lockrank.h"
#include "platform/pilock.h"

#include "platform/vst3/fobject.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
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
    // The system id of the thread whose tick is at this timer (0: none):
    // raised before the tick reads `active`, lowered once the callback
    // returned. stop() lowers `active` and then waits for it (both in one
    // total order): a tick that read `active` as true is seen here, so no
    // callback runs once stop() returned.
    std::atomic<uint32_t> running{0};
    // Threads in stop() waiting for `running` to fall (the tick wakes them).
    std::atomic<uint32_t> waiters{0};
};

// Period of a waiting stop()'s futex wait: a tick's thread that is gone
// (in a forked child, a thread of the parent) is looked for this often.
constexpr auto kStopWaitSlice = std::chrono::milliseconds(20);

// Lowers `running` and wakes the threads that wait for it.
void leaveTimer(TimerState& s) {
    s.running.store(0, std::memory_order_seq_cst);
    if (s.waiters.load(std::memory_order_seq_cst) != 0)
        syscall(SYS_futex, &s.running, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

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

    // Returns once no other thread's tick is inside the callback (a callback
    // that stops a timer on the ticking thread goes on at once). Waiting for
    // the tick is taking its rank: the caller holds no lock a callback takes.
    void stop() override {
        Registry& r = registry();
        if (state->active.exchange(false, std::memory_order_seq_cst)) {
            std::lock_guard<ForkSafeMutex> lock(r.mutex);
            r.timers.erase(std::remove(r.timers.begin(), r.timers.end(), state), r.timers.end());
        }
        lockorder::beforeWait(&r.tickMutex, LockRank::kVst3TimerTick);
        waitForTick();
    }

private:
    void waitForTick() {
        const uint32_t self = systemThreadId();
        uint32_t who = state->running.load(std::memory_order_seq_cst);
        if (who == 0 || who == self)
            return;
        state->waiters.fetch_add(1, std::memory_order_seq_cst);
        // A tick's thread that is no thread of this process any more (a
        // forked child's parent ticked) is in no callback here.
        while ((who = state->running.load(std::memory_order_seq_cst)) != 0 && who != self && !threadGone(who)) {
            const timespec until = clockIn(CLOCK_MONOTONIC, kStopWaitSlice);
            syscall(SYS_futex, &state->running, FUTEX_WAIT_BITSET_PRIVATE, who, &until, nullptr,
                    FUTEX_BITSET_MATCH_ANY);
        }
        state->waiters.fetch_sub(1, std::memory_order_seq_cst);
    }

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
    const uint32_t self = systemThreadId();
    for (auto& s : snapshot) {
        // Raised before `active` is read (see TimerState::running).
        s->running.store(self, std::memory_order_seq_cst);
        struct Leave {
            TimerState& s;
            ~Leave() { leaveTimer(s); }
        } leave{*s};
        if (!s->active.load(std::memory_order_seq_cst))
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
