// The VST3 module as a host drives it, through every phase its state calls
// meet: before it ever activated, after setProcessing(false) (and
// setActive(false)), while blocks run at real time (also with the largest
// block announced), activated with no block yet, blocks that stopped without
// a word, two audio threads taking turns; and 100 pauses and resumes while
// the UI side saves: a call waits only for blocks that are coming, and no
// block goes silent.
#include "threads_support.h"

#include "support/host_phases.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

// Runs blocks on a BlockThread with 0.0 as its second argument, where the real-time test passes
// one block length in seconds. A failed wait returns from this helper only, and the calling test
// goes on.
void runBlocks(AudioDriver& driver, long n) {
    BlockThread blocks([&] { driver.run(); }, 0.0);
    ASSERT_TRUE(blocks.waitForBlocks(n));
}

// One state call, timed: getState (even `which`) or setState of `state`.
double stateCall(testhost::Plugin& p, int which, std::vector<uint8_t>& state) {
    std::string error;
    bool ok = false;
    // Parity picks the call: an even `which` runs getState into `state`, an odd one runs setState
    // from it. So `which` 0 then 1 saves the bytes and then restores those same bytes.
    const double ms = timedMs([&] { ok = which % 2 == 0 ? p.getState(state, error) : p.setState(state, error); });
    EXPECT_TRUE(ok) << error;
    // Both branches must leave bytes in `state`, so a setState call needs `state` filled
    // beforehand.
    EXPECT_FALSE(state.empty());
    return ms;
}

// ---- waits ------------------------------------------------------------------------------

TEST(HostPhases, StateCallsOnceTheHostSaidNoBlocksCome) {
    for (Stop stop : {Stop::Processing, Stop::ProcessingAndActive}) {
        SCOPED_TRACE(nameOf(stop));
        auto p = loadProcessingPlugin();
        ASSERT_NE(p, nullptr);
        AudioDriver driver(p->processor(), 256);
        std::vector<uint8_t> state = savedState(*p);
        std::vector<double> first, second;
        for (int rep = 0; rep < 6; ++rep) {
            // Each rep runs 20 blocks, stops, then times two calls with parities rep and rep+1.
            // Rep 0 does get-then-set and rep 1 does set-then-get, so both orders come first after
            // a stop.
            runBlocks(driver, 20);
            hostStops(*p, stop);
            first.push_back(stateCall(*p, rep, state));
            second.push_back(stateCall(*p, rep + 1, state));
            hostStarts(*p, stop, 256);
        }
        expectWaits(first, 60, 200, "first state call after the host stopped");
        expectWaits(second, 60, 200, "second state call after the host stopped");
        p->shutdown();
    }
    // `state` starts empty here. Rep 0 is a getState that fills it, so reps 1 and 3 have bytes to
    // pass to setState on fresh, never-activated plugins.
    SCOPED_TRACE("never activated");
    std::vector<uint8_t> state;
    std::vector<double> first;
    for (int rep = 0; rep < 4; ++rep) {
        auto p = loadInactivePlugin();
        ASSERT_NE(p, nullptr);
        first.push_back(stateCall(*p, rep, state));
        p->shutdown();
    }
    expectWaits(first, 60, 200, "first state call of a host that never activated");
}

TEST(HostPhases, StateCallsWhileBlocksRunInRealTime) {
    struct Case {
        int32 frames;
        int calls;
        int gapMs;
    };
    // Both cases announce 32768 as the largest block. Blocks of 256 get 20 calls with short gaps,
    // and blocks of 32768 get 5 calls with gaps sized to their far longer interval.
    for (const Case c : {Case{256, 20, 9}, Case{32768, 5, 500}}) {
        SCOPED_TRACE("blocks of " + std::to_string(c.frames) + ", 32768 announced");
        auto p = loadProcessingPlugin(32768);
        ASSERT_NE(p, nullptr);
        AudioDriver driver(p->processor(), c.frames);
        // The pace is one block in seconds: frames divided by the driver's sample rate.
        BlockThread blocks([&] { driver.run(); }, double(c.frames) / driver.sampleRate);
        ASSERT_TRUE(blocks.waitForBlocks(2));
        std::vector<uint8_t> state;
        std::vector<double> waits;
        for (int i = 0; i < c.calls; ++i) {
            // The gap cycles through 1, 2 and 3 halves of gapMs in whole milliseconds. For gapMs 9
            // that is 4, 9 and 13 ms, and for 500 it is 250, 500 and 750 ms, so calls land at
            // varied points within a block.
            std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs * (1 + i % 3) / 2));
            waits.push_back(stateCall(*p, i, state));
        }
        blocks.stop();
        // The interval is read after stop, so the limits scale with the block interval this
        // machine actually delivered.
        const double interval = blocks.observedIntervalMs();
        // About two block intervals at most, with room for a loaded machine.
        expectWaits(waits, 2.0 * interval + 30.0, 2.0 * interval + 250.0,
                    "block interval " + std::to_string(interval) + " ms");
        p->shutdown();
    }
}

TEST(HostPhases, FirstStateCallWhenNoBlockComes) {
    // `state` is declared outside both loops, so one state saved once from an inactive plugin
    // serves every rep and both announced sizes.
    std::vector<uint8_t> state;
    for (int32 announced : {256, 32768}) {
        SCOPED_TRACE("activated, no block yet, " + std::to_string(announced) + " announced");
        std::vector<double> first;
        for (int rep = 0; rep < 3; ++rep) {
            if (state.empty()) {
                auto quiet = loadInactivePlugin();
                ASSERT_NE(quiet, nullptr);
                state = savedState(*quiet);
                quiet->shutdown();
            }
            auto p = loadProcessingPlugin(announced);
            ASSERT_NE(p, nullptr);
            first.push_back(stateCall(*p, rep, state));
            p->shutdown();
        }
        expectWaits(first, 100, 200, "first state call before any block");
    }
    SCOPED_TRACE("blocks stopped 2 s ago without notice");
    // runBlocks returns after 40 blocks with no hostStops call. The plugins are kept, not shut
    // down, so each stays processing while no block arrives.
    std::vector<std::unique_ptr<testhost::Plugin>> stale;
    for (int rep = 0; rep < 3; ++rep) {
        auto p = loadProcessingPlugin();
        ASSERT_NE(p, nullptr);
        AudioDriver driver(p->processor(), 256);
        runBlocks(driver, 40);
        stale.push_back(std::move(p));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> first;
    int rep = 0;
    for (auto& p : stale) {
        first.push_back(stateCall(*p, rep++, state));
        p->shutdown();
    }
    expectWaits(first, 100, 200, "first state call after the blocks stopped");
}

// Blocks handed to two threads in turn; the thread whose turn it is saves the
// state just before its block.
TEST(HostPhases, StateFromTheAudioThreadWhoseTurnItIs) {
    auto p = loadProcessingPlugin();
    ASSERT_NE(p, nullptr);
    AudioDriver driver(p->processor(), 256);
    constexpr int kRounds = 14;
    std::atomic<int> turn{0};
    std::vector<double> waits;
    std::vector<size_t> sizes;
    runWithin(kHangSeconds, "getState from the audio thread whose turn it is", [&] {
        auto thread = [&](int me) {
            // Thread 0 owns the even rounds 0 to 12 and thread 1 the odd rounds 1 to 13. Each
            // spins until `turn` equals its round, then passes the turn on after its block, so the
            // two threads never push to the vectors at the same time.
            for (int round = me; round < kRounds; round += 2) {
                while (turn.load() != round)
                    std::this_thread::yield();
                // Rounds 0 to 3 only run blocks. Rounds 4 to 13 give ten timed getState calls,
                // five from each thread.
                if (round >= 4) {
                    std::vector<uint8_t> state;
                    std::string error;
                    waits.push_back(timedMs([&] { p->getState(state, error); }));
                    sizes.push_back(state.size());
                }
                driver.run();
                turn.store(round + 1);
            }
        };
        std::thread first(thread, 0), second(thread, 1);
        first.join();
        second.join();
    });
    for (size_t size : sizes)
        EXPECT_GT(size, 0u);
    expectWaits(waits, 60, 200, "getState just before this thread's block");
    p->shutdown();
}

// ---- never silent across pauses -------------------------------------------------------

// A host pausing and resuming its blocks `cycles` times (see the VST2 twin in
// tests/vst2wrap): per cycle `blocks` blocks of 256, then a stop and, at real
// time, a pause of `pauseMs`; with `uiSaves` the UI side saves every 50 ms.
std::vector<uint8_t> pauseResumeCycles(testhost::Plugin& p, Stop how, int cycles, int blocks, int pauseMs,
                                       bool realTime, bool uiSaves, std::vector<double>& saveMs) {
    std::vector<uint8_t> sounded;
    sounded.reserve(size_t(cycles * blocks));
    AudioDriver driver(p.processor(), 256);
    std::atomic<int> go{0}, finished{0};
    std::thread audio([&] {
        // One 256-frame block in PhaseClock ticks. Sleeping to absolute deadlines keeps a late
        // wake-up from adding drift to later blocks.
        const auto period = std::chrono::duration_cast<PhaseClock::duration>(
            std::chrono::duration<double>(256 / driver.sampleRate));
        for (int c = 0; c < cycles; ++c) {
            // Cycle c starts only once the main thread sets go to c+1, which it does after any
            // restart.
            while (go.load() <= c)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            PhaseClock::time_point next = PhaseClock::now();
            for (int i = 0; i < blocks; ++i) {
                driver.run();
                bool any = false;
                for (int32 k = 0; k < 256; ++k)
                    any = any || driver.left[size_t(k)] != 0.0f || driver.right[size_t(k)] != 0.0f;
                sounded.push_back(any ? 1 : 0);
                if (realTime)
                    std::this_thread::sleep_until(next += period);
            }
            // Tells the main thread this cycle's blocks are done, so it may stop the host.
            finished.store(c + 1);
        }
    });
    std::atomic<bool> end{false};
    std::thread ui;
    saveMs.clear();
    if (uiSaves)
        ui = std::thread([&] {
            PhaseClock::time_point next = PhaseClock::now();
            while (!end.load()) {
                std::vector<uint8_t> state;
                saveMs.push_back(timedMs([&] { state = savedState(p); }));
                EXPECT_FALSE(state.empty());
                // Absolute 50 ms deadlines mean a slow save shortens the next sleep instead of
                // shifting all later saves.
                std::this_thread::sleep_until(next += std::chrono::milliseconds(50));
            }
        });
    for (int c = 0; c < cycles; ++c) {
        // The plugin arrives already processing, so cycle 0 skips the restart. Later cycles undo
        // the previous cycle's stop.
        if (c > 0)
            hostStarts(p, how, 256);
        go.store(c + 1);
        while (finished.load() <= c)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        hostStops(p, how);
        if (realTime)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    audio.join();
    // `end` is set only after the audio thread joins, so UI saves run through every pause and
    // resume.
    end = true;
    if (ui.joinable())
        ui.join();
    return sounded;
}

TEST(NeverSilent, HundredPausesWhileTheUiSideSaves) {
    constexpr int kCycles = 100, kBlocks = 4, kPauseMs = 15;
    for (Stop how : {Stop::ProcessingAndActive, Stop::Processing}) {
        SCOPED_TRACE(nameOf(how));
        std::vector<double> saves;
        auto reference = loadProcessingPlugin();
        ASSERT_NE(reference, nullptr);
        // A reference run with no pacing and no UI saves records how the plugin sounds on its own.
        const std::vector<uint8_t> alone =
            pauseResumeCycles(*reference, how, kCycles, kBlocks, kPauseMs, false, false, saves);
        // More than half must sound, over 200 of the 400 blocks, or the comparison below would
        // prove little.
        ASSERT_GT(std::count(alone.begin(), alone.end(), 1), long(alone.size()) / 2);
        reference->shutdown();
        auto p = loadProcessingPlugin();
        ASSERT_NE(p, nullptr);
        const std::vector<uint8_t> run = pauseResumeCycles(*p, how, kCycles, kBlocks, kPauseMs, true, true, saves);
        // Saves start every 50 ms, so more than 20 means the UI thread kept saving across roughly
        // a second or more of cycles.
        EXPECT_GT(saves.size(), 20u);
        expectWaits(saves, 60, 200, "state saves across pauses");
        long silenced = 0;
        // Blocks are matched by index. A block counts as silenced only if it sounded in the
        // reference run and is silent here.
        for (size_t i = 0; i < run.size() && i < alone.size(); ++i)
            if (alone[i] && !run[i])
                ++silenced;
        // The zero-silence check applies only when kRealTimeAsserted is true. Otherwise the count
        // is computed but never checked.
        if (kRealTimeAsserted) {
            EXPECT_EQ(silenced, 0) << "of " << run.size() << " blocks";
        }
        p->shutdown();
    }
}

} // namespace
