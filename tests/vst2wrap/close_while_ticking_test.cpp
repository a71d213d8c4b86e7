// Both VST2 files loaded as a host loads them, instances driven from two
// threads: an instance's timers run only on the thread that drives it, so
// another thread's idle calls never run them (nor paint its editor), and
// instances made, edited and closed on one thread beside another thread's
// idled, edited and played instance share nothing that either frees under
// the other. Run under the sanitizers by tools/run.sh (ASan: a freed
// editor, engine or controller used by the other thread; ThreadSanitizer:
// one thread's timer or painting racing with the other's set-up or close).
#include "gui_x11/x11_test_support.h"
#include "support/host_phases.h"
#include "support/vst2_builds.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

// What makes an instance's next timer tick call its host: a key below 32
// selects a pattern, which the tick passes on to the host (an edit, or the
// NKS extension's pattern selection, asked whether the host takes it).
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

// The idle calls of an instance, about every millisecond, on a thread of
// their own (a host's UI thread); its blocks too when `play`.
class IdleThread {
 public:
  IdleThread(Vst2Plugin& p, bool play) : thread_([this, &p, play] {
      while (!stop_.load()) {
        p.dispatch(vst2::effIdle);
        p.dispatch(vst2::effEditIdle);
        if (play) p.processBlock(64);
        ++turns_;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }) {}
  ~IdleThread() {
    stop_ = true;
    thread_.join();
  }
  int turns() const { return turns_.load(); }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> turns_{0};
  std::thread thread_;
};

// Calls `p` made to its host on the thread `thread`.
int callsOn(const Vst2Plugin& p, std::thread::id thread) {
  int n = 0;
  for (const vst2host::HostCall& c : p.calls()) n += c.thread == thread;
  return n;
}

// An instance made and driven on this thread, whose next timer tick calls its
// host: another thread's idle calls of another instance, for longer than the
// instance's timers take to come due many times over, never run them. This
// thread's own idle calls do.
TEST(Vst2CloseWhileTicking, AnotherThreadsIdleCallsNeverRunThisInstancesTimers) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto other = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(other);
    auto mine = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(mine);
    mine->dispatch(vst2::effIdle);
    makeTheNextTickCallTheHost(*mine);
    makeTheNextTickCallTheHost(*other);
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<bool> otherCalled{false};
    other->beforeAnswer = [&](int32_t) {
      if (std::this_thread::get_id() != self) otherCalled = true;
    };
    std::thread::id idler;
    runWithin(kHangSeconds, b.name + ": another thread's idle calls", [&] {
      IdleThread idle(*other, false);
      idler = idle.id();
      // Many of the shared 20 ms timer's and the status timer's periods.
      const auto until = PhaseClock::now() + std::chrono::milliseconds(300);
      while (PhaseClock::now() < until || idle.turns() < 20 || !otherCalled.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_GT(callsOn(*other, idler), 0) << "the other thread's idle calls did not run its instance's timers";
    EXPECT_EQ(callsOn(*mine, idler), 0) << "another thread's idle call ran this instance's timer";
    const auto untilHere = PhaseClock::now() + std::chrono::seconds(kRealTimeAsserted ? 5 : 30);
    auto called = [&] {
      for (const vst2host::HostCall& c : mine->calls())
        if (c.opcode == vst2::audioMasterAutomate || c.opcode == vst2::audioMasterCanDo) return true;
      return false;
    };
    mine->clearCalls();
    while (!called() && PhaseClock::now() < untilHere) {
      mine->dispatch(vst2::effIdle);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(called()) << "this thread's idle calls did not run the instance's timer";
  }
}

// A host's sessions: instances made on this thread, their editors opened,
// idled (painted, ticked) and closed, and the instances closed, in a loop,
// while another thread idles, edits and plays an instance of its own with
// its editor open. Each thread's editors, timers and controllers are its
// own: the other thread never paints or ticks them, and what both reach
// (the module's timer lists, the instance registry, the kit's fonts and
// pictures) holds under both. Its default length is for the sanitizer runs:
// ThreadSanitizer reports unordered accesses whether or not they meet in
// time, so a tick of one instance that reached the other's editor or
// controller shows within the first round; TVK3_CLOSE_SECONDS makes it a
// soak (AddressSanitizer then meets the frees too).
TEST(Vst2CloseWhileTicking, EditorsMadeAndClosedBesideAnotherThreadsEditor) {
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
  const uintptr_t madeWindow = window();
  const auto budget = sessionBudget();
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    int made = 0, rounds = 0;
    const std::string what = b.name + ": editors made and closed beside another thread's editor";
    runWithin(kHangSeconds + budget.count() / 1000.0, what, [&] {
      auto make = [&](uintptr_t w) {
        auto p = started(b.path, 256, true, Sequencer::Internal);
        if (p && w) p->dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(w));
        return p;
      };
      const auto end = PhaseClock::now() + budget;
      do {
        ++rounds;
        auto idled = make(idledWindow);
        ASSERT_TRUE(idled);
        IdleThread idle(*idled, true);
        for (int i = 0; i < 4; ++i, ++made) {
          auto p = make(madeWindow);
          ASSERT_TRUE(p);
          for (int turn = 0; turn < 3; ++turn) {
            p->processBlock(256);
            p->dispatch(vst2::effEditIdle);
            p->dispatch(vst2::effIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          if (madeWindow) p->dispatch(vst2::effEditClose);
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
