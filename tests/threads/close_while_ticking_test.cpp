// The VST3 module loaded as a host loads it, instances driven from two
// threads: an instance's timers run only on the thread that drives it (the
// thread serving the run loop its host gave it), so another thread's run
// loop never ticks them, and a teardown on another thread waits for a tick
// of the instance's own thread in progress and never frees what it uses.
// Run under the sanitizers by tools/run.sh (ASan: a freed engine, editor or
// controller used by a tick; ThreadSanitizer: a tick racing with another
// thread's set-up or teardown).
#include "gui_x11/x11_test_support.h"
#include "support/host_phases.h"
#include "threads_support.h"

#include "platform/vst3/host/plugframe.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

// How long another thread's tick is held inside the closing instance (see
// tests/vst2wrap/close_while_ticking_test.cpp).
const auto kHold = std::chrono::milliseconds(kRealTimeAsserted ? 400 : 1500);

// Serves an instance's run loop about every millisecond on a thread of its
// own (a host's UI thread), with a block of its own each time when `play`.
class IdleThread {
public:
    IdleThread(testhost::Plugin& p, bool play)
        : thread_([this, &p, play] {
              while (!stop_.load()) {
                  if (play)
                      p.processBlock(64);
                  p.idle(1);
              }
          })
    {
    }
    ~IdleThread()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The controller's editor in a window of the host (nothing without one).
class Editor {
public:
    Editor(testhost::Plugin& p, Window window)
    {
        if (!window)
            return;
        view_ = p.controller()->createView("editor");
        if (!view_)
            return;
        frame_ = owned(new host::PlugFrame(&p.runLoop()));
        view_->setFrame(frame_);
        if (view_->attached(reinterpret_cast<void*>(uintptr_t(window)), kPlatformTypeX11EmbedWindowID) != kResultOk)
            close();
    }
    ~Editor() { close(); }
    void close()
    {
        if (!view_)
            return;
        view_->removed();
        view_->setFrame(nullptr);
        view_->release();
        view_ = nullptr;
    }

private:
    IPlugView* view_ = nullptr;
    IPtr<host::PlugFrame> frame_;
};

// An instance made and served on this thread: another thread serving the
// run loop of another instance (and playing it), for longer than the status
// timer takes to come due many times over, never ticks it. This thread's own
// serving does.
TEST(CloseWhileTicking, AnotherThreadsRunLoopNeverTicksThisInstance)
{
    auto other = loadProcessingPlugin();
    ASSERT_NE(other, nullptr);
    auto mine = loadProcessingPlugin();
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(mine->processBlock(256), kResultOk);
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> mineElsewhere{0}, mineHere{0}, otherElsewhere{0};
    mine->messages().filter = [&](testhost::Direction direction, IMessage*) {
        if (direction == testhost::Direction::ToController)
            ++(std::this_thread::get_id() == self ? mineHere : mineElsewhere);
        return true;
    };
    other->messages().filter = [&](testhost::Direction direction, IMessage*) {
        if (direction == testhost::Direction::ToController && std::this_thread::get_id() != self)
            ++otherElsewhere;
        return true;
    };
    runWithin(kHangSeconds, "another thread's run loop beside this thread's instance", [&] {
        IdleThread idle(*other, true);
        const auto until = PhaseClock::now() + std::chrono::milliseconds(300);
        while (PhaseClock::now() < until || otherElsewhere.load() < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_EQ(mineElsewhere.load(), 0) << "another thread's run loop ticked this thread's instance";
    const auto until = PhaseClock::now() + std::chrono::seconds(kRealTimeAsserted ? 5 : 30);
    while (mineHere.load() == 0 && PhaseClock::now() < until)
        mine->idle(2);
    EXPECT_GT(mineHere.load(), 0) << "this thread's serving did not tick the instance";
    other->messages().filter = nullptr;
    mine->messages().filter = nullptr;
}

// The processor and the controller of one instance share its thread: a
// host's call that moves the controller's side (here its view's) moves the
// processor's ticks with it, so this thread's serving never brings the
// processor's messages to a controller that another thread drives.
TEST(CloseWhileTicking, TheProcessorsTicksGoWithTheThreadThatDrivesTheController)
{
    auto other = loadProcessingPlugin();
    ASSERT_NE(other, nullptr);
    auto moved = loadProcessingPlugin();
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(moved->processBlock(256), kResultOk);
    IPlugView* view = moved->controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    std::thread([view] { view->setFrame(nullptr); }).join();
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> movedHere{0}, otherHere{0};
    auto countHere = [self](std::atomic<int>& count) {
        return [self, &count](testhost::Direction direction, IMessage*) {
            if (direction == testhost::Direction::ToController && std::this_thread::get_id() == self)
                ++count;
            return true;
        };
    };
    moved->messages().filter = countHere(movedHere);
    other->messages().filter = countHere(otherHere);
    // This thread serves the other instance, for longer than the status
    // timer takes to come due many times over.
    const auto least = PhaseClock::now() + std::chrono::milliseconds(300);
    const auto most = PhaseClock::now() + std::chrono::seconds(kRealTimeAsserted ? 5 : 30);
    while (PhaseClock::now() < most && (PhaseClock::now() < least || otherHere.load() < 5)) {
        other->processBlock(64);
        other->idle(1);
    }
    EXPECT_GE(otherHere.load(), 5) << "this thread's serving did not tick the other instance";
    EXPECT_EQ(movedHere.load(), 0) << "this thread ticked the processor of a controller another thread drives";
    // Serving the instance's own run loop drives it here again.
    const auto until = PhaseClock::now() + std::chrono::seconds(kRealTimeAsserted ? 5 : 30);
    while (movedHere.load() == 0 && PhaseClock::now() < until)
        moved->idle(2);
    EXPECT_GT(movedHere.load(), 0) << "serving the instance's run loop did not tick it";
    moved->messages().filter = nullptr;
    other->messages().filter = nullptr;
    view->release();
}

// The deterministic order: the thread serving the instance's run loop (the
// thread that drives it) is held inside the instance's tick (in the
// processor's message to its controller, at the host's connection) while
// this thread tears the instance down. The teardown returns only after the
// tick left.
TEST(CloseWhileTicking, TheTeardownWaitsForTheTickOfTheThreadThatDrivesTheInstance)
{
    auto closing = loadProcessingPlugin();
    ASSERT_NE(closing, nullptr);
    ASSERT_EQ(closing->processBlock(256), kResultOk);
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<bool> armed{false}, held{false}, closed{false};
    bool closedWhileHeld = false;
    closing->messages().filter = [&](testhost::Direction direction, IMessage*) {
        if (direction != testhost::Direction::ToController || std::this_thread::get_id() == self ||
            !armed.exchange(false))
            return true;
        held = true;
        const auto until = PhaseClock::now() + kHold;
        while (!closed.load() && PhaseClock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        closedWhileHeld = closed.load();
        return true;
    };
    runWithin(kHangSeconds, "a teardown while the instance's own thread ticks it", [&] {
        // The host serves the instance's run loop on another thread from now
        // on: that thread drives it. The host keeps its loop until it stops
        // serving it.
        IPtr<host::RunLoop> loop(&closing->runLoop());
        std::atomic<bool> stop{false};
        std::thread server([&stop, loop] {
            while (!stop.load())
                loop->runFor(1);
        });
        armed = true;
        const auto until = PhaseClock::now() + std::chrono::seconds(kRealTimeAsserted ? 5 : 30);
        while (!held.load() && PhaseClock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        armed = false;
        // The host's teardown; its objects (and the filter) stay until the
        // other thread is done.
        closing->shutdown();
        closed = true;
        stop = true;
        server.join();
    });
    closing.reset();
    EXPECT_TRUE(held.load()) << "no tick on the serving thread reached the instance's connection";
    EXPECT_FALSE(closedWhileHeld) << "the teardown returned while the instance's tick was inside it";
}

// A host's sessions: instances made on this thread, their editors opened,
// served (painted, ticked) and closed, and the instances torn down, in a
// loop, while another thread serves, edits and plays an instance of its own
// with its editor open. Each thread's editors, timers and controllers are
// its own: the other thread never paints or ticks them, and what both reach
// (the module's timer lists, the kit's fonts and pictures) holds under both.
// Its default length is for the sanitizer runs: ThreadSanitizer reports
// unordered accesses whether or not they meet in time, so a tick of one
// instance that reached the other's editor or controller shows within the
// first round; TVK3_CLOSE_SECONDS makes it a soak (AddressSanitizer then
// meets the frees too).
TEST(CloseWhileTicking, EditorsMadeAndTornDownBesideAnotherThreadsEditor)
{
    const bool editors = x11test::startServer() != nullptr;
    Display* display = editors ? XOpenDisplay(nullptr) : nullptr;
    std::vector<Window> windows;
    auto window = [&]() -> Window {
        if (!display)
            return 0;
        const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 700, 500, 0, 0, 0);
        XMapWindow(display, w);
        XSync(display, False);
        windows.push_back(w);
        return w;
    };
    const Window servedWindow = window();
    const Window madeWindow = window();
    // TVK3_CLOSE_SECONDS for a soak, else a moment.
    const char* soak = std::getenv("TVK3_CLOSE_SECONDS");
    const double seconds = soak ? std::atof(soak) : 0.0;
    const auto budget =
        std::chrono::milliseconds(seconds > 0.0 ? long(seconds * 1000) : kRealTimeAsserted ? 600 : 2000);
    int made = 0, rounds = 0;
    runWithin(kHangSeconds + budget.count() / 1000.0, "editors made and torn down beside another thread's editor", [&] {
        const auto end = PhaseClock::now() + budget;
        do {
            ++rounds;
            auto served = loadProcessingPlugin();
            ASSERT_NE(served, nullptr);
            Editor servedEditor(*served, servedWindow);
            IdleThread idle(*served, true);
            for (int i = 0; i < 3; ++i, ++made) {
                auto p = loadProcessingPlugin();
                ASSERT_NE(p, nullptr);
                {
                    Editor editor(*p, madeWindow);
                    for (int turn = 0; turn < 3; ++turn) {
                        p->processBlock(256);
                        p->idle(5);
                    }
                }
                p->shutdown();
            }
        } while (PhaseClock::now() < end);
    });
    EXPECT_GT(made, 0) << rounds << " rounds";
    if (display) {
        for (Window w : windows)
            XDestroyWindow(display, w);
        XCloseDisplay(display);
    }
}

} // namespace
