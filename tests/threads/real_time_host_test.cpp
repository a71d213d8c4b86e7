// The VST3 module as a host with a real-time audio thread drives it: blocks
// at SCHED_FIFO on the UI thread's core while the UI thread saves in a loop
// (no block silent, none past its deadline); the host's start said on the
// audio thread returns at once; a host that does everything on one thread
// (offline warm-up blocks, a restart, then state calls) waits for nothing;
// and a state call from inside the plug-in's own block answers while the UI
// thread waits for the engine in a state call of its own.
#include "threads_support.h"

#include "support/fifo_thread.h"
#include "support/host_phases.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

bool sounds(const AudioDriver& d) {
    for (size_t k = 0; k < d.left.size(); ++k)
        if (d.left[k] != 0.0f || d.right[k] != 0.0f)
            return true;
    return false;
}

struct RealTimeRun {
    std::vector<uint8_t> sounded;
    int late = 0;
    std::vector<double> startMs;  // the host's starts said on the audio thread
};

// Cycles of: setProcessing(false), a pause, setProcessing(true) (both on the
// audio thread), `blocks` blocks paced in real time; the audio thread at
// real-time priority on the process's `core`-th CPU (counted from 0), the UI
// thread on its first CPU saving in a loop when `uiSaves`.
RealTimeRun restartsInRealTime(testhost::Plugin& p, int core, int cycles, int blocks, bool uiSaves) {
    AudioDriver driver(p.processor(), 256);
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * 256 / driver.sampleRate));
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        pinToNthCpu(0);
        // Saves one after another, with a breath between them as a host's
        // UI thread has: its steps run at real-time priority.
        while (uiSaves && !stop.load()) {
            EXPECT_FALSE(savedState(p).empty());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    RealTimeRun run;
    run.sounded.reserve(size_t(cycles * blocks));
    run.startMs.reserve(size_t(cycles));
    runRealTime(core, [&] {
        for (int c = 0; c < cycles; ++c) {
            p.processor()->setProcessing(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            run.startMs.push_back(timedMs([&] { p.processor()->setProcessing(true); }));
            PhaseClock::time_point next = PhaseClock::now();
            for (int b = 0; b < blocks; ++b) {
                const PhaseClock::time_point start = PhaseClock::now();
                driver.run();
                if (PhaseClock::now() - start > period)
                    ++run.late;
                run.sounded.push_back(sounds(driver) ? 1 : 0);
                std::this_thread::sleep_until(next += period);
            }
        }
    });
    stop = true;
    ui.join();
    return run;
}

TEST(RealTimeHost, BlocksOnTheSavingThreadsCoreNeitherGoSilentNorOverrun) {
    if (!realTimeAllowed())
        GTEST_SKIP() << "no real-time priority here";
    const int cycles = kRealTimeAsserted ? 20 : 4;
    const int other = allowedCpuCount() > 1 ? 1 : 0;
    auto reference = loadProcessingPlugin();
    ASSERT_TRUE(reference);
    const RealTimeRun alone = restartsInRealTime(*reference, other, cycles, 10, false);
    reference->shutdown();
    for (int core : {0, other}) {
        SCOPED_TRACE(core == 0 ? "audio thread on the UI thread's core" : "audio thread on a core of its own");
        auto p = loadProcessingPlugin();
        ASSERT_TRUE(p);
        RealTimeRun run;
        runWithin(kHangSeconds, "blocks beside saves", [&] { run = restartsInRealTime(*p, core, cycles, 10, true); });
        ASSERT_EQ(run.sounded.size(), alone.sounded.size());
        if (kRealTimeAsserted) {
            EXPECT_EQ(silencedOf(run.sounded, alone.sounded), 0) << "of " << run.sounded.size() << " blocks";
            // Room for a hiccup of a loaded (virtual) machine; the fault made most
            // blocks late.
            EXPECT_LE(run.late, 2) << "of " << run.sounded.size() << " blocks";
            // The start used to wait for the UI side's hold, up to the
            // kernel's real-time throttling (about a second).
            EXPECT_LT(maxOf(run.startMs), 50.0) << listMs(run.startMs);
        }
        p->shutdown();
    }
}

// DawDreamer's order: a few offline blocks on the host's one thread, a stop
// and a start, then state calls on that same thread: no call waits for
// blocks, as none can come while that thread is in the call.
TEST(RealTimeHost, OneThreadHostsStateCallsWaitForNothingAfterOfflineBlocks) {
    auto fresh = loadProcessingPlugin();
    ASSERT_TRUE(fresh);
    const std::vector<uint8_t> state = savedState(*fresh);
    std::vector<double> workSave, workLoad;
    for (int i = 0; i < 7; ++i) {
        workSave.push_back(timedMs([&] { savedState(*fresh); }));
        workLoad.push_back(timedMs([&] {
            std::string error;
            EXPECT_TRUE(fresh->setState(state, error)) << error;
        }));
    }
    fresh->shutdown();

    auto p = loadInactivePlugin();
    ASSERT_TRUE(p);
    ASSERT_TRUE(activate(*p, 256, kOffline));
    AudioDriver driver(p->processor(), 256);
    driver.processMode = kOffline;
    for (int i = 0; i < 8; ++i)
        driver.run();
    p->processor()->setProcessing(false);
    p->processor()->setProcessing(true);
    std::vector<double> saves, loads;
    for (int i = 0; i < 7; ++i) {
        saves.push_back(timedMs([&] { EXPECT_FALSE(savedState(*p).empty()); }));
        loads.push_back(timedMs([&] {
            std::string error;
            EXPECT_TRUE(p->setState(state, error)) << error;
        }));
    }
    if (kRealTimeAsserted) {
        // The fault waited 10 ms and more on top of the work in every call:
        // the quickest call shows it whatever else the machine does.
        EXPECT_LT(minOf(saves), minOf(workSave) + 5.0) << listMs(saves) << "; the work: " << listMs(workSave);
        EXPECT_LT(minOf(loads), minOf(workLoad) + 5.0) << listMs(loads) << "; the work: " << listMs(workLoad);
    }
    p->shutdown();
}

// An input event list whose count asks the plug-in for its state: a host
// answering from inside the block.
class StateAskingEvents : public host::EventList {
public:
    explicit StateAskingEvents(testhost::Plugin& p) : host::EventList(16), p_(p) {}
    int32 PLUGIN_API getEventCount() override {
        if (ask.load()) {
            std::vector<uint8_t> bytes;
            std::string error;
            if (p_.getState(bytes, error) && !bytes.empty())
                answered.fetch_add(1);
        }
        return host::EventList::getEventCount();
    }
    std::atomic<bool> ask{false};
    std::atomic<int> answered{0};

private:
    testhost::Plugin& p_;
};

TEST(RealTimeHost, AStateCallFromInsideTheBlockAnswersWhileTheUiThreadWaits) {
    auto p = loadProcessingPlugin();
    ASSERT_TRUE(p);
    AudioDriver driver(p->processor(), 256);
    IPtr<StateAskingEvents> events = owned(new StateAskingEvents(*p));
    driver.inEvents = events;
    driver.run();
    events->ask = true;
    runWithin(kHangSeconds, "getState inside a block while the UI thread saves", [&] {
        std::atomic<bool> stop{false};
        std::thread ui([&] {
            while (!stop.load())
                EXPECT_FALSE(savedState(*p).empty());
        });
        for (int i = 0; i < 300; ++i)
            driver.run();
        stop = true;
        ui.join();
    });
    // Every block's call answered, whatever the UI thread held.
    EXPECT_GE(events->answered.load(), 300);
    p->shutdown();
}

} // namespace
