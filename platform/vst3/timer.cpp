#include "platform/vst3/timer.h"
#include "platform/forksafe.h"
#include "platform/lockrank.h"
#include "platform/os/hostcalls.h"
#include "platform/pilock.h"
#include "platform/threadmark.h"

#include "platform/vst3/fobject.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Steinberg {

namespace {

// Period of the host timer that ticks the registry on each run loop.
constexpr TimerInterval kRegistryPeriodMs = 10;

struct TimerState {
    ITimerCallback* callback = nullptr;
    Timer* owner = nullptr;
    uint64_t interval = 1;
    // The instance the timer belongs to, else the thread that made it.
    std::shared_ptr<InstanceThread> instance;
    uint32_t madeOn = 0;
    // Scheduling, touched by the thread that holds `running` only.
    uint64_t nextDue = 0;
    bool scheduled = false;
    std::atomic<bool> active{true};
    // The thread whose tick is at this timer: taken before the tick reads
    // `active`, let go once the callback returned. One thread at a time (a
    // tick on another thread, whose instance moved there meanwhile, passes
    // it by). stop() lowers `active` and then waits for it: a tick that read
    // `active` as true is seen here, so no callback runs once stop() returned.
    ThreadMark running;

    uint32_t thread() const { return instance ? instance->thread() : madeOn; }
};

// Static TLS (see platform/pilock.h): whether the calling thread is inside a
// tick, and the time of its last tick from a run loop.
thread_local bool tickingHere __attribute__((tls_model("initial-exec"))) = false;
thread_local uint64_t lastLoopTick __attribute__((tls_model("initial-exec"))) = 0;

// A tick from a run loop's timer. Several run loops served on one thread
// (one per instance) tick it once per millisecond.
void tickFromRunLoop() {
    const uint64_t now = TimerRegistry::nowMs();
    if (now == lastLoopTick)
        return;
    lastLoopTick = now;
    TimerRegistry::tick(now);
}

// The ITimerHandler registered on a run loop: the host serving the loop
// drives `instance` (when set) and ticks the registry on its thread.
class RegistryTimerHandler : public FObject, public ITimerHandler {
public:
    explicit RegistryTimerHandler(std::shared_ptr<InstanceThread> instance) : instance_(std::move(instance)) {}

    // The host's run loop calls in: nothing is thrown into it.
    void PLUGIN_API onTimer() SMTG_OVERRIDE {
        try {
            if (instance_)
                instance_->drive();
            tickFromRunLoop();
        } catch (...) {
        }
    }

    OBJ_METHODS(RegistryTimerHandler, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(ITimerHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    const std::shared_ptr<InstanceThread> instance_;
};

// A run loop attached by attachRunLoop, with its handler and users.
struct Attachment {
    IRunLoop* loop;
    RegistryTimerHandler* handler;
    int count;
};

struct Registry {
    ForkSafeMutex mutex{LockRank::kVst3Timers}; // timers, attachments, links
    std::vector<std::shared_ptr<TimerState>> timers;
    std::vector<Attachment> attachments;
    int links = 0; // RunLoopLinks holding a run loop

    // Stands for the tick in the lock order check (Debug builds): a tick's
    // callbacks run with its rank taken, and a stop() waiting for one counts
    // as taking it. No thread ever waits for it as a lock.
    char tickRank = 0;

    ~Registry() {
        for (auto& a : attachments) {
            a.handler->release();
            a.loop->release();
        }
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
        lockorder::beforeWait(&r.tickRank, LockRank::kVst3TimerTick);
        // A tick's thread that is no thread of this process any more (a
        // forked child's parent ticked) is in no callback here.
        state->running.waitFree(systemThreadId());
    }

private:
    std::shared_ptr<TimerState> state;
};

// The timers of the calling thread, as they stand.
std::vector<std::shared_ptr<TimerState>> timersHere(uint32_t self) {
    Registry& r = registry();
    std::vector<std::shared_ptr<TimerState>> mine;
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    for (const auto& s : r.timers)
        if (s->thread() == self)
            mine.push_back(s);
    return mine;
}

} // namespace

Timer* Timer::create(ITimerCallback* callback, uint32 milliseconds, std::shared_ptr<InstanceThread> instance) {
    if (!callback)
        return nullptr;
    auto state = std::make_shared<TimerState>();
    state->callback = callback;
    state->interval = milliseconds ? milliseconds : 1;
    state->instance = instance ? std::move(instance) : InstanceThread::current();
    state->madeOn = systemThreadId();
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
    RegistryTimerHandler* handler = nullptr;
    {
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        auto it = std::find_if(r.attachments.begin(), r.attachments.end(),
                               [&](const Attachment& a) { return a.loop == runLoop; });
        if (it != r.attachments.end()) {
            ++it->count;
            return;
        }
        handler = new RegistryTimerHandler(nullptr);
        runLoop->addRef();
        r.attachments.push_back({runLoop, handler, 1});
    }
    // The host is called with no lock of the registry held.
    try {
        runLoop->registerTimer(handler, kRegistryPeriodMs);
    } catch (...) {
    }
}

void detachRunLoop(IRunLoop* runLoop) noexcept {
    if (!runLoop)
        return;
    Registry& r = registry();
    RegistryTimerHandler* handler = nullptr;
    {
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        auto it = std::find_if(r.attachments.begin(), r.attachments.end(),
                               [&](const Attachment& a) { return a.loop == runLoop; });
        if (it == r.attachments.end() || --it->count > 0)
            return;
        handler = it->handler;
        r.attachments.erase(it);
    }
    try {
        runLoop->unregisterTimer(handler);
    } catch (...) {
    }
    handler->release();
    runLoop->release(); // the registry's reference
}

bool hasRunLoop() {
    Registry& r = registry();
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    return !r.attachments.empty() || r.links > 0;
}

void tick(uint64_t now) {
    if (tickingHere)
        return; // a callback that ticks again would fire timers inside themselves
    Registry& r = registry();
    struct Ticking {
        Registry& r;
        explicit Ticking(Registry& reg) : r(reg) {
            lockorder::beforeWait(&r.tickRank, LockRank::kVst3TimerTick);
            lockorder::taken(&r.tickRank, LockRank::kVst3TimerTick);
            tickingHere = true;
        }
        ~Ticking() {
            tickingHere = false;
            lockorder::released(&r.tickRank);
        }
    } ticking(r);
    // Timers created during this tick are not in the list and wait for the
    // next one; timers stopped during it are skipped by their active flag.
    const uint32_t self = systemThreadId();
    for (auto& s : timersHere(self)) {
        // The host's calls the callback makes wait until it left the timer.
        hostcalls::Region region;
        const ThreadMark::Taken running(s->running, self);
        if (!running)
            continue;
        // Its instance may have moved to another thread since, or another
        // thread's work for it (before the move) may still be under way.
        std::optional<InstanceThread::Work> work;
        if (s->instance) {
            work.emplace(*s->instance);
            if (!*work)
                continue;
        }
        if (!s->active.load(std::memory_order_seq_cst) || s->thread() != self)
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
        // Timers made by the callback belong to the same instance. A
        // callback that fails (out of memory) waits for its next period; the
        // others run.
        const InstanceThread::Scope scope(s->instance, false);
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

void RunLoopLink::attachFrom(FUnknown* source, std::shared_ptr<InstanceThread> instance) {
    reset();
    IRunLoop* offered = nullptr;
    if (!source || source->queryInterface(IRunLoop::iid, reinterpret_cast<void**>(&offered)) != kResultOk || !offered)
        return;
    runLoop = offered; // keeps the reference from queryInterface
    auto* h = new RegistryTimerHandler(std::move(instance));
    handler = h;
    {
        Registry& r = registry();
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        ++r.links;
    }
    try {
        runLoop->registerTimer(h, kRegistryPeriodMs);
    } catch (...) {
    }
}

void RunLoopLink::reset() noexcept {
    if (!runLoop)
        return;
    IRunLoop* held = runLoop;
    ITimerHandler* h = handler;
    runLoop = nullptr;
    handler = nullptr;
    {
        Registry& r = registry();
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        --r.links;
    }
    try {
        held->unregisterTimer(h);
    } catch (...) {
    }
    h->release();
    held->release();
}

} // namespace Steinberg
