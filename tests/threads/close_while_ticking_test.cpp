// The VST3 module loaded as a host loads it, one instance torn down on one
// thread while another instance's run loop, served on another, ticks timers:
// the module's timer registry runs every instance's timers on whichever
// thread serves a run loop it knows, so the teardown must wait for a tick
// inside the closing instance and never free what it uses. Run under the
// sanitizers by tools/run.sh (ASan: a freed engine or controller used by the
// tick; ThreadSanitizer: the tick's reads racing with the teardown).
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

// The deterministic order: another thread's run loop ticks the closing
// instance's timer and is held inside it (in the processor's message to its
// controller, at the host's connection) while this thread tears the instance
// down. The teardown returns only after the tick left.
TEST(CloseWhileTicking, TheTeardownWaitsForAnotherThreadsTickInsideTheInstance)
{
    // Made first: serving its run loop turns the timers of every instance.
    auto idled = loadProcessingPlugin();
    ASSERT_NE(idled, nullptr);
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
    runWithin(kHangSeconds, "a teardown while another thread ticks the instance", [&] {
        IdleThread idle(*idled, false);
        armed = true;
        const auto until = PhaseClock::now() + std::chrono::seconds(kRealTimeAsserted ? 5 : 30);
        while (!held.load() && PhaseClock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        armed = false;
        // The host's teardown; its objects (and the filter) stay until the
        // other thread is done.
        closing->shutdown();
        closed = true;
    });
    closing.reset();
    EXPECT_TRUE(held.load()) << "no tick on the other thread reached the closing instance's connection";
    EXPECT_FALSE(closedWhileHeld) << "the teardown returned while another thread's tick was inside the instance";
}

// A host's sessions: instances torn down and made again in a loop on one
// thread while another is served, edited (when Xvfb is there) and played on
// another. In each round the first instance torn down is the one made first,
// whose run loop turned every instance's timers: the other's run loop takes
// over while it is being served. (Only the served instance's run loop is
// served, and the closing instances open no editor: an editor is the UI
// thread's, and another thread's tick would draw it while this thread opens
// it.)
TEST(CloseWhileTicking, InstancesTornDownBesideServedEditedAndPlayedOnes)
{
#if defined(TVK3_TSAN)
    GTEST_SKIP() << "another instance's tick reaches an instance's controller and editor while the host's thread "
                    "sets them up or draws (a host's one UI thread never does): ThreadSanitizer reports that "
                    "whatever the teardown does; the teardown itself is checked by the test above";
#endif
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
    // TVK3_CLOSE_SECONDS for a soak, else a moment.
    const char* soak = std::getenv("TVK3_CLOSE_SECONDS");
    const double seconds = soak ? std::atof(soak) : 0.0;
    const auto budget =
        std::chrono::milliseconds(seconds > 0.0 ? long(seconds * 1000) : kRealTimeAsserted ? 600 : 2000);
    int made = 0, rounds = 0;
    runWithin(kHangSeconds + budget.count() / 1000.0, "instances torn down beside served, edited and played ones", [&] {
        const auto end = PhaseClock::now() + budget;
        do {
            ++rounds;
            auto first = loadProcessingPlugin();
            ASSERT_NE(first, nullptr);
            first->setIdleBetweenBlocks(false);
            auto served = loadProcessingPlugin();
            ASSERT_NE(served, nullptr);
            Editor servedEditor(*served, servedWindow);
            {
                IdleThread idle(*served, true);
                first->processBlock(256);
                first.reset();
                for (int i = 0; i < 2; ++i, ++made) {
                    auto p = loadProcessingPlugin();
                    ASSERT_NE(p, nullptr);
                    p->setIdleBetweenBlocks(false);
                    p->processBlock(256);
                }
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
