// The timer registry: hand ticks, stop and create during a tick, run loops,
// timers on the thread of their instance, a stop beside another thread's
// tick (also in a child forked during it, and one whose host call waits),
// a host's call that moves an instance beside its callback.
#include "platform/forksafe.h"
#include "platform/os/hostcalls.h"
#include "platform/vst3/vst3.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace {

struct Callback : ITimerCallback {
    int fired = 0;
    std::function<void(Timer*)> action;
    void onTimer(Timer* t) override {
        ++fired;
        if (action)
            action(t);
    }
};

// Each test starts from a registry without timers; a large base time keeps
// ticks of earlier tests (and a real run loop) out of the way.
struct TimerTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(TimerRegistry::count(), 0); }
    void TearDown() override { EXPECT_EQ(TimerRegistry::count(), 0); }
    uint64_t t0 = 1'000'000;
};

struct FakeRunLoop : public FObject, public IRunLoop {
    std::vector<ITimerHandler*> timers;
    std::vector<TimerInterval> periods;
    tresult PLUGIN_API registerEventHandler(IEventHandler*, FileDescriptor) override { return kResultFalse; }
    tresult PLUGIN_API unregisterEventHandler(IEventHandler*) override { return kResultFalse; }
    tresult PLUGIN_API registerTimer(ITimerHandler* h, TimerInterval ms) override {
        h->addRef();
        timers.push_back(h);
        periods.push_back(ms);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(ITimerHandler* h) override {
        for (size_t i = 0; i < timers.size(); ++i)
            if (timers[i] == h) {
                timers.erase(timers.begin() + long(i));
                periods.erase(periods.begin() + long(i));
                h->release();
                return kResultOk;
            }
        return kResultFalse;
    }
    OBJ_METHODS(FakeRunLoop, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IRunLoop)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

} // namespace

TEST_F(TimerTest, FiresAtItsIntervalByHandTicks) {
    Callback cb;
    Timer* timer = Timer::create(&cb, 100);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(TimerRegistry::count(), 1);
    TimerRegistry::tick(t0); // first sight: schedules for t0 + 100
    EXPECT_EQ(cb.fired, 0);
    TimerRegistry::tick(t0 + 99);
    EXPECT_EQ(cb.fired, 0);
    TimerRegistry::tick(t0 + 100);
    EXPECT_EQ(cb.fired, 1);
    TimerRegistry::tick(t0 + 100);
    EXPECT_EQ(cb.fired, 1);
    TimerRegistry::tick(t0 + 205); // keeps the cadence (due at 200)
    EXPECT_EQ(cb.fired, 2);
    TimerRegistry::tick(t0 + 300);
    EXPECT_EQ(cb.fired, 3);
    TimerRegistry::tick(t0 + 5000); // a long gap fires once, not 47 times
    EXPECT_EQ(cb.fired, 4);
    TimerRegistry::tick(t0 + 5050);
    EXPECT_EQ(cb.fired, 4);
    TimerRegistry::tick(t0 + 5100);
    EXPECT_EQ(cb.fired, 5);
    timer->release();
    TimerRegistry::tick(t0 + 9000);
    EXPECT_EQ(cb.fired, 5);
    EXPECT_EQ(Timer::create(nullptr, 10), nullptr);
}

TEST_F(TimerTest, StopAndCreateDuringATickAreSafe) {
    Callback a, b, c;
    Timer* tb = nullptr;
    Timer* created = nullptr;
    Callback fresh;
    // a deletes b (due in the same tick) and itself, and creates a new timer.
    a.action = [&](Timer* self) {
        tb->release();
        tb = nullptr;
        self->release();
        created = Timer::create(&fresh, 10);
    };
    Timer* ta = Timer::create(&a, 10);
    tb = Timer::create(&b, 10);
    Timer* tc = Timer::create(&c, 10);
    TimerRegistry::tick(t0);
    TimerRegistry::tick(t0 + 10);
    EXPECT_EQ(a.fired, 1);
    EXPECT_EQ(b.fired, 0); // stopped before its turn
    EXPECT_EQ(c.fired, 1);
    EXPECT_EQ(fresh.fired, 0); // created during the tick: not in it
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(TimerRegistry::count(), 2);
    (void)ta;
    TimerRegistry::tick(t0 + 20); // fresh is seen and scheduled
    TimerRegistry::tick(t0 + 30);
    EXPECT_EQ(fresh.fired, 1);
    EXPECT_EQ(c.fired, 3);

    // A timer stopping itself and ticking again from its callback.
    c.action = [&](Timer* self) {
        self->stop();
        TimerRegistry::tick(t0 + 1000); // ignored: no nested ticks
    };
    TimerRegistry::tick(t0 + 40);
    EXPECT_EQ(c.fired, 4);
    EXPECT_EQ(fresh.fired, 2);
    TimerRegistry::tick(t0 + 50);
    EXPECT_EQ(c.fired, 4);
    delete tc;
    created->release();
}

// Each attached run loop gets a timer of the registry's, which ticks the
// timers of the thread serving it; a loop attached twice is let go after
// two detaches.
TEST_F(TimerTest, EachRunLoopTicksTheTimersOfItsThread) {
    FakeRunLoop first, second;
    EXPECT_FALSE(TimerRegistry::hasRunLoop());
    TimerRegistry::attachRunLoop(&first);
    TimerRegistry::attachRunLoop(&first); // a second user of the same loop
    TimerRegistry::attachRunLoop(&second);
    EXPECT_TRUE(TimerRegistry::hasRunLoop());
    ASSERT_EQ(first.timers.size(), 1u);
    EXPECT_EQ(first.periods[0], 10u);
    ASSERT_EQ(second.timers.size(), 1u);

    // The host's timer ticks the registry with the real clock.
    Callback cb;
    Timer* t = Timer::create(&cb, 1);
    first.timers[0]->onTimer();
    const uint64_t start = TimerRegistry::nowMs();
    while (TimerRegistry::nowMs() < start + 3) {
    }
    second.timers[0]->onTimer();
    EXPECT_EQ(cb.fired, 1);
    t->release();

    TimerRegistry::detachRunLoop(&first);
    EXPECT_EQ(first.timers.size(), 1u); // still used once
    TimerRegistry::detachRunLoop(&first);
    EXPECT_TRUE(first.timers.empty());
    TimerRegistry::detachRunLoop(&second);
    EXPECT_TRUE(second.timers.empty());
    EXPECT_FALSE(TimerRegistry::hasRunLoop());
    TimerRegistry::detachRunLoop(&second); // not attached: nothing happens
    EXPECT_EQ(first.getRefCount(), 1);
    EXPECT_EQ(second.getRefCount(), 1);
}

// A host's run loop that fails while the plug-in is set up or torn down: it
// throws or answers an error when the registry registers or unregisters its
// timer. Attach and detach go through all the same: no exception leaves
// them, and the registry holds no reference on the loop afterwards.
TEST_F(TimerTest, AttachAndDetachGoThroughARunLoopThatFails) {
    enum class Fails { RegisterThrows, RegisterRefuses, UnregisterThrows, UnregisterRefuses };
    struct FailingRunLoop : FakeRunLoop {
        bool unregisterThrows = false, unregisterRefuses = false, registerThrows = false, registerRefuses = false;
        tresult PLUGIN_API registerTimer(ITimerHandler* h, TimerInterval ms) override {
            if (registerThrows)
                throw std::bad_alloc();
            return registerRefuses ? kOutOfMemory : FakeRunLoop::registerTimer(h, ms);
        }
        tresult PLUGIN_API unregisterTimer(ITimerHandler* h) override {
            if (unregisterThrows)
                throw std::bad_alloc();
            return unregisterRefuses ? kOutOfMemory : FakeRunLoop::unregisterTimer(h);
        }
    };
    for (Fails fails : {Fails::RegisterThrows, Fails::RegisterRefuses, Fails::UnregisterThrows, Fails::UnregisterRefuses}) {
        SCOPED_TRACE(int(fails));
        FailingRunLoop loop;
        loop.registerThrows = fails == Fails::RegisterThrows;
        loop.registerRefuses = fails == Fails::RegisterRefuses;
        EXPECT_NO_THROW(TimerRegistry::attachRunLoop(&loop));
        loop.unregisterThrows = fails == Fails::UnregisterThrows;
        loop.unregisterRefuses = fails == Fails::UnregisterRefuses;
        EXPECT_NO_THROW(TimerRegistry::detachRunLoop(&loop));
        EXPECT_FALSE(TimerRegistry::hasRunLoop());
        EXPECT_EQ(loop.getRefCount(), 1);
        // What a failing loop kept of the registry's timer is the host's to drop.
        for (ITimerHandler* h : loop.timers)
            h->release();
    }
}

// A timer fires on the thread it belongs to only: a tick on another thread
// passes it by. One that belongs to an instance follows the instance to the
// thread that drives it, and a tick on the run loop an object of the
// instance got from its host drives it there; timers made in a callback
// belong to the callback's instance.
TEST_F(TimerTest, ATimerFiresOnlyOnTheThreadThatDrivesItsInstance) {
    auto instance = InstanceThread::make();
    Callback mine, made;
    Timer* madeInCallback = nullptr;
    mine.action = [&](Timer*) {
        if (!madeInCallback)
            madeInCallback = Timer::create(&made, 1);
    };
    Timer* own = Timer::create(&mine, 1, instance);
    Callback plain;
    Timer* thisThreads = Timer::create(&plain, 1); // no scope: this thread's
    auto tickOn = [&](uint64_t from) {
        std::thread other([&] {
            TimerRegistry::tick(from);
            TimerRegistry::tick(from + 1);
        });
        other.join();
    };
    tickOn(t0);
    EXPECT_EQ(mine.fired, 0) << "a tick on another thread fired this thread's instance's timer";
    EXPECT_EQ(plain.fired, 0) << "a tick on another thread fired this thread's timer";
    TimerRegistry::tick(t0 + 10);
    TimerRegistry::tick(t0 + 11);
    EXPECT_EQ(mine.fired, 1);
    EXPECT_EQ(plain.fired, 1);
    ASSERT_NE(madeInCallback, nullptr);

    // Another thread drives the instance: its timers go with it, the
    // thread's own stay.
    std::thread driver([&] {
        instance->drive();
        for (uint64_t t = t0 + 20; t <= t0 + 22; ++t)
            TimerRegistry::tick(t);
    });
    driver.join();
    EXPECT_EQ(mine.fired, 4);
    EXPECT_EQ(made.fired, 2) << "a timer made in a callback belongs to the callback's instance";
    EXPECT_EQ(plain.fired, 1);
    TimerRegistry::tick(t0 + 30);
    TimerRegistry::tick(t0 + 31);
    EXPECT_EQ(mine.fired, 4);
    EXPECT_EQ(plain.fired, 3);

    // The run loop of an object of the instance drives it on its thread.
    FakeRunLoop context;
    {
        RunLoopLink link;
        link.attachFrom(static_cast<IRunLoop*>(&context), instance);
        ASSERT_EQ(context.timers.size(), 1u);
        EXPECT_TRUE(TimerRegistry::hasRunLoop());
        std::thread server([&] { context.timers[0]->onTimer(); });
        server.join();
        EXPECT_FALSE(instance->here());
        context.timers[0]->onTimer();
        EXPECT_TRUE(instance->here());
    }
    EXPECT_TRUE(context.timers.empty());
    EXPECT_FALSE(TimerRegistry::hasRunLoop());
    own->release();
    madeInCallback->release();
    thisThreads->release();
}

TEST_F(TimerTest, PlugViewAttachesTheFramesRunLoop) {
    struct Frame : public FakeRunLoop, public IPlugFrame {
        tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
        DEFINE_INTERFACES
        DEF_INTERFACE(IPlugFrame)
        END_DEFINE_INTERFACES(FakeRunLoop)
        REFCOUNT_METHODS(FakeRunLoop)
    } frame;
    ViewRect r(0, 0, 660, 441);
    auto* view = new CPluginView(&r);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    EXPECT_TRUE(TimerRegistry::hasRunLoop());
    EXPECT_EQ(frame.timers.size(), 1u);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 660);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    view->setFrame(nullptr);
    EXPECT_FALSE(TimerRegistry::hasRunLoop());
    EXPECT_TRUE(frame.timers.empty());
    view->release();
    EXPECT_EQ(frame.FakeRunLoop::getRefCount(), 1);
}

namespace {

using Clock = std::chrono::steady_clock;

// Sleeps until `done` holds or `ms` pass; whether it held.
bool waitFor(const std::function<bool()>& done, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

} // namespace

// A timer's instance driven from another thread: a stop on this thread
// returns only once the callback that thread is in returned (its owner
// frees what the callback uses right after), and none starts later.
TEST_F(TimerTest, AStopWaitsForAnotherThreadsTickInTheCallback) {
    std::atomic<bool> inside{false}, stopped{false};
    bool stoppedWhileInside = false;
    Callback cb;
    cb.action = [&](Timer*) {
        inside = true;
        // Held long enough for a stop that does not wait to return.
        waitFor([&] { return stopped.load(); }, 300);
        stoppedWhileInside = stopped.load();
    };
    auto instance = InstanceThread::make();
    Timer* timer = Timer::create(&cb, 1, instance);
    std::thread ticker([&] {
        instance->drive();
        TimerRegistry::tick(t0);
        TimerRegistry::tick(t0 + 1);
        TimerRegistry::tick(t0 + 2);
    });
    ASSERT_TRUE(waitFor([&] { return inside.load(); }, 10000));
    timer->stop();
    stopped = true;
    ticker.join();
    EXPECT_FALSE(stoppedWhileInside) << "stop() returned while the callback ran on the ticking thread";
    EXPECT_EQ(cb.fired, 1);
    delete timer;
}

// A host's call that moves an instance to its thread waits for the
// instance's callback in progress on the thread before, which fires it no
// more afterwards: the new thread finds whole what the callback left.
TEST_F(TimerTest, AHostsCallThatMovesTheInstanceWaitsForItsCallbackOnTheThreadBefore) {
    std::atomic<bool> inside{false}, moved{false}, tickMore{false};
    bool movedWhileInside = false;
    Callback cb;
    cb.action = [&](Timer*) {
        if (inside.exchange(true))
            return;
        // Held long enough for a move that does not wait to return.
        waitFor([&] { return moved.load(); }, 300);
        movedWhileInside = moved.load();
    };
    auto instance = InstanceThread::make();
    Timer* timer = Timer::create(&cb, 1, instance);
    std::thread ticker([&] {
        instance->drive();
        TimerRegistry::tick(t0);
        TimerRegistry::tick(t0 + 1);
        waitFor([&] { return tickMore.load(); }, 10000);
        for (uint64_t t = t0 + 2; t < t0 + 6; ++t)
            TimerRegistry::tick(t);
    });
    ASSERT_TRUE(waitFor([&] { return inside.load(); }, 10000));
    {
        const InstanceThread::Scope hostsCall(instance, true);
        moved = true;
        EXPECT_TRUE(instance->here());
        // The instance's work is this thread's now.
        const InstanceThread::Work work(*instance);
        EXPECT_TRUE(bool(work));
    }
    tickMore = true;
    ticker.join();
    EXPECT_FALSE(movedWhileInside) << "the host's call moved the instance while its callback ran on another thread";
    EXPECT_EQ(cb.fired, 1) << "the thread before fired the moved instance's timer";
    TimerRegistry::tick(t0 + 10);
    EXPECT_EQ(cb.fired, 2);
    timer->release();
}

// A callback's calls to the host that need no answer are made once the
// tick left the timer: a stop on another thread waits for the callback, but
// not for a host whose answer waits for the stopping thread (it holds a lock
// of the host's around the close).
TEST_F(TimerTest, AStopWaitsForTheCallbackButNotForItsCallsToTheHost) {
    std::atomic<bool> inHost{false}, stopped{false};
    bool answeredBeforeStop = false;
    Callback cb;
    cb.action = [&](Timer*) {
        hostcalls::post([&] {
            inHost = true;
            waitFor([&] { return stopped.load(); }, 5000);
            answeredBeforeStop = !stopped.load();
        });
    };
    auto instance = InstanceThread::make();
    Timer* timer = Timer::create(&cb, 1, instance);
    std::thread ticker([&] {
        instance->drive();
        TimerRegistry::tick(t0);
        TimerRegistry::tick(t0 + 1);
    });
    ASSERT_TRUE(waitFor([&] { return inHost.load(); }, 10000));
    timer->stop();
    stopped = true;
    ticker.join();
    EXPECT_FALSE(answeredBeforeStop) << "the stop waited for the callback's call to the host";
    EXPECT_EQ(cb.fired, 1);
    delete timer;
}

// A child forked while another thread of its parent was inside a callback:
// that thread is not in the child, so stopping the timer there waits for
// nothing, and the child's own ticks fire its timers.
TEST_F(TimerTest, AChildForkedDuringAnotherThreadsTickStopsTheTimer) {
#if defined(TVK3_TSAN)
    GTEST_SKIP() << "ThreadSanitizer reports the parent's threads in a forked child";
#endif
    std::atomic<bool> inside{false}, leave{false};
    Callback cb;
    cb.action = [&](Timer*) {
        inside = true;
        waitFor([&] { return leave.load(); }, 20000);
    };
    auto instance = InstanceThread::make();
    Timer* timer = Timer::create(&cb, 1, instance);
    std::thread ticker([&] {
        instance->drive();
        TimerRegistry::tick(t0);
        TimerRegistry::tick(t0 + 1);
    });
    ASSERT_TRUE(waitFor([&] { return inside.load(); }, 10000));
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        timer->release();
        // The instance the parent's other thread drove is the child's one
        // thread's now.
        Callback own;
        Timer* fresh = Timer::create(&own, 1, instance);
        TimerRegistry::tick(t0 + 10);
        TimerRegistry::tick(t0 + 20);
        const int fired = own.fired;
        fresh->release();
        _exit(fired == 1 ? 0 : 1);
    }
    leave = true;
    ticker.join();
    timer->release();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child's stop hung, or its own timer did not fire (status " << status << ")";
}

// Debug builds: waiting in stop() for another thread's tick is taking the
// tick's rank, so a stop under a lock that callbacks take (an engine's UI
// side) aborts, whether a tick runs or not.
TEST(TimerDeathTest, AStopUnderALockACallbackTakesAborts) {
    if (!lockorder::kChecked)
        GTEST_SKIP() << "the order is checked in Debug builds";
    EXPECT_DEATH(
        {
            Callback cb;
            Timer* timer = Timer::create(&cb, 10);
            ForkSafeMutex uiSide(LockRank::kEngineUiSide);
            std::lock_guard<ForkSafeMutex> hold(uiSide);
            timer->release();
        },
        "lock order: \"VST3 timer tick\" .* while holding \"engine UI side\"");
}
