// Both VST2 files loaded as a host loads them, one instance closed on one
// thread while another instance's idle calls tick timers on another: every
// instance's timers run on whichever thread turns the module's run loop (the
// VST3 module's timer registry, the VST2 plug-in's shared timer), so the
// close must wait for a tick inside the closing instance, and never free
// what it uses. Run under the sanitizers by tools/run.sh (ASan: a freed
// engine or controller used by the tick; ThreadSanitizer: the tick's reads
// racing with the teardown).
#include "gui_x11/x11_test_support.h"
#include "support/host_phases.h"
#include "support/vst2_builds.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

// How long another thread's tick is held inside the closing instance: the
// close must not return meanwhile. Without the wait the close returns within
// milliseconds; the sanitizers slow it many times over.
const auto kHold = std::chrono::milliseconds(kRealTimeAsserted ? 400 : 1500);

// What makes an instance's next timer tick call its host: a key below 32
// selects a pattern, which the tick passes on to the host as an edit.
void makeTheNextTickCallTheHost(Vst2Plugin& p) {
  p.noteOn(0, 5, 100);
  p.noteOff(128, 5);
  p.processBlock(256);
}

// How long the sessions below last for each file: TVK3_CLOSE_SECONDS (a
// soak), else a moment.
std::chrono::milliseconds sessionBudget() {
  const char* text = std::getenv("TVK3_CLOSE_SECONDS");
  const double seconds = text ? std::atof(text) : 0.0;
  return std::chrono::milliseconds(seconds > 0.0 ? long(seconds * 1000) : kRealTimeAsserted ? 600 : 2000);
}

// Why the sessions below do not run under ThreadSanitizer.
[[maybe_unused]] constexpr const char* kNotUnderTsan =
    "another instance's tick reaches an instance's controller and editor while the host's thread sets them up "
    "or draws (a host's one UI thread never does): ThreadSanitizer reports that whatever the close does; the "
    "close itself is checked by the test above";

// The idle calls of an instance, about every millisecond, on a thread of
// their own (a host's UI thread); its blocks too when `play`.
class IdleThread {
 public:
  IdleThread(Vst2Plugin& p, bool play) : thread_([this, &p, play] {
      while (!stop_.load()) {
        p.dispatch(vst2::effIdle);
        p.dispatch(vst2::effEditIdle);
        if (play) p.processBlock(64);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }) {}
  ~IdleThread() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The deterministic order: another thread's idle call ticks the closing
// instance's timer and is held inside it (in the instance's call to its
// host) while this thread closes the instance. The close returns only after
// the tick left.
TEST(Vst2CloseWhileTicking, TheCloseWaitsForAnotherThreadsTickInsideTheInstance) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    // Made first: its idle calls turn the timers of every instance.
    auto idled = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(idled);
    auto closing = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(closing);
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<bool> armed{false}, held{false}, closed{false};
    bool closedWhileHeld = false;
    closing->beforeAnswer = [&](int32_t) {
      if (std::this_thread::get_id() == self || !armed.exchange(false)) return;
      held = true;
      held.notify_all();
      const auto until = PhaseClock::now() + kHold;
      while (!closed.load() && PhaseClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      closedWhileHeld = closed.load();
    };
    runWithin(kHangSeconds, b.name + ": a close while another thread ticks the instance", [&] {
      IdleThread idle(*idled, false);
      makeTheNextTickCallTheHost(*closing);
      armed = true;
      const auto until = PhaseClock::now() + std::chrono::seconds(kRealTimeAsserted ? 5 : 30);
      while (!held.load() && PhaseClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      armed = false;
      // effClose; the host's object (and the hook) stays until the idle
      // thread is done.
      closing->close();
      closed = true;
    });
    closing.reset();
    EXPECT_TRUE(held.load()) << "no tick on the idle thread called the closing instance's host";
    EXPECT_FALSE(closedWhileHeld) << "the close returned while another thread's tick was inside the instance";
  }
}

// A host's sessions: instances closed and made again in a loop on one thread
// while another is idled, edited (when Xvfb is there) and played on another.
// In each round the first instance closed is the one made first, whose run
// loop turned every instance's timers: the other's run loop takes over while
// its idle calls run. (The closing instances open no editor: an editor is
// the UI thread's, and another instance's idle call would draw it while this
// thread opens it.)
TEST(Vst2CloseWhileTicking, InstancesClosedBesideIdledEditedAndPlayedOnes) {
#if defined(TVK3_TSAN)
  GTEST_SKIP() << kNotUnderTsan;
#endif
  const bool editors = x11test::startServer() != nullptr;
  Display* display = editors ? XOpenDisplay(nullptr) : nullptr;
  std::vector<Window> windows;
  auto window = [&] {
    if (!display) return uintptr_t(0);
    const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 700, 500, 0, 0, 0);
    XMapWindow(display, w);
    XSync(display, False);
    windows.push_back(w);
    return uintptr_t(w);
  };
  const uintptr_t idledWindow = window();
  const auto budget = sessionBudget();
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    int made = 0, rounds = 0;
    const std::string what = b.name + ": instances closed beside idled, edited and played ones";
    runWithin(kHangSeconds + budget.count() / 1000.0, what, [&] {
      auto make = [&](uintptr_t w) {
        auto p = started(b.path, 256, true, Sequencer::Internal);
        if (p && w) p->dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(w));
        return p;
      };
      const auto end = PhaseClock::now() + budget;
      do {
        ++rounds;
        auto first = make(0);
        ASSERT_TRUE(first);
        auto idled = make(idledWindow);
        ASSERT_TRUE(idled);
        IdleThread idle(*idled, true);
        first->processBlock(256);
        first.reset();
        for (int i = 0; i < 4; ++i, ++made) {
          auto p = make(0);
          ASSERT_TRUE(p);
          p->processBlock(256);
          p->dispatch(vst2::effIdle);
        }
      } while (PhaseClock::now() < end);
    });
    EXPECT_GT(made, 0) << rounds << " rounds";
  }
  if (display) {
    for (Window w : windows) XDestroyWindow(display, w);
    XCloseDisplay(display);
  }
}

}  // namespace
}  // namespace tvk3::test
