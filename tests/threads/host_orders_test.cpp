// The VST3 module as hosts drive it in orders that are less common but real:
// an audio thread that says setProcessing(true) again right after each
// setProcessing(false); blocks rendered offline on the UI thread, or a
// parameter flush (a block of no samples) there, then playback; a pool of
// audio threads taking turns whose thread saves the state before its block;
// a save on another thread after a flush while stopped; blocks that stop
// without a word; and one real-time block on the UI thread before playback
// (a host priming the plug-in), after which its timers leave the blocks be.
// No block that sounds undisturbed goes silent (beyond a loaded machine's
// hiccups, kHiccupSilentBlocks), and no call waits for blocks that are not
// coming.
#include "threads_support.h"

#include "support/command_catalog.h"
#include "support/disk_hold.h"
#include "support/fork_children.h"
#include "support/host_phases.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

constexpr ParamID kCutOffParam = 3;

// A plug-in with blocks of 256 on `driver`, as the shared host orders drive it.
struct Instance {
    std::unique_ptr<testhost::Plugin> plugin;
    std::unique_ptr<AudioDriver> driver;

    explicit Instance(Stop stop = Stop::Processing, int32 frames = 256)
        : plugin(loadProcessingPlugin(std::max(frames, 256))), stop_(stop) {
        if (plugin)
            driver = std::make_unique<AudioDriver>(plugin->processor(), frames);
    }
    ~Instance() {
        if (plugin)
            plugin->shutdown();
    }
    explicit operator bool() const { return plugin != nullptr; }

    void hostStops() { tvk3::test::hostStops(*plugin, stop_); }
    void hostStarts() { tvk3::test::hostStarts(*plugin, stop_); }
    HostHooks hooks() {
        HostHooks h;
        h.start = [this] { hostStarts(); };
        h.stop = [this] { hostStops(); };
        h.block = [this](std::vector<uint8_t>& sounded) {
            driver->run();
            bool any = false;
            for (size_t k = 0; k < size_t(driver->blockSize); ++k)
                any = any || driver->left[k] != 0.0f || driver->right[k] != 0.0f;
            sounded.push_back(any ? 1 : 0);
        };
        h.save = [this] { EXPECT_FALSE(savedState(*plugin).empty()); };
        h.blockSeconds = double(driver->blockSize) / driver->sampleRate;
        return h;
    }
    // Milliseconds of a save's own work: the median of a few, made while the
    // host has said its blocks stop (nothing to wait for).
    double saveWorkMs() {
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i)
            ms.push_back(timedMs([&] { EXPECT_FALSE(savedState(*plugin).empty()); }));
        return medianOf(ms);
    }

private:
    Stop stop_;
};

// The audio thread says setProcessing(true), renders 4 blocks back to back,
// says setProcessing(false) and pauses 1 ms, again and again, while the UI
// thread saves in a loop: every block sounds as it does without the saves.
TEST(HostOrders, RestartRightAfterAStopWhileTheUiThreadSaves) {
    const int cycles = kRealTimeAsserted ? 1500 : 150;
    Instance reference;
    ASSERT_TRUE(reference);
    reference.hostStops();
    const OrderRun alone = restartCycles(reference.hooks(), cycles, 4, false, false);
    expectMostlySounding(alone, "VST3");
    Instance p;
    ASSERT_TRUE(p);
    p.hostStops();
    const OrderRun run = restartCycles(p.hooks(), cycles, 4, true, true);
    EXPECT_GT(run.saveMs.size(), kRealTimeAsserted ? 10u : 0u);  // a sanitized save takes tens of ms
    if (kRealTimeAsserted) {
        EXPECT_LE(silencedOf(run.sounded, alone.sounded), kHiccupSilentBlocks) << "of " << run.sounded.size() << " blocks";
    }
}

struct PlayCase {
    const char* name;
    int cycles;
    int blocks;
    bool realTime;
};
// Under the sanitizers (no real time) back to back only, a few cycles.
std::vector<PlayCase> playCases() {
    if (!kRealTimeAsserted)
        return {{"back to back", 3, 40, false}};
    return {{"back to back", 10, 40, false}, {"real time", 3, 40, true}};
}

// `phase` (the host's blocks stopped as `stop` says) on the UI thread, then
// the host starts its blocks, an audio thread plays them while the UI thread
// saves in a loop, and the host stops them; a few times over. Against the
// same order with the phase on another thread: every block sounds, and the
// saves take no longer.
void expectPlaybackAfterAUiThreadPhase(Stop stop, const std::function<void(Instance&, int)>& phase) {
    for (const PlayCase& c : playCases()) {
        SCOPED_TRACE(c.name);
        auto order = [&](bool phaseElsewhere, bool uiSaves, bool realTime) {
            Instance p(stop);
            EXPECT_TRUE(p);
            if (!p)
                return OrderRun{};
            p.hostStops();
            return phaseThenPlay(p.hooks(), [&](int cycle) { phase(p, cycle); }, phaseElsewhere, c.cycles, c.blocks,
                                 realTime, uiSaves);
        };
        const OrderRun alone = order(true, false, false);
        expectMostlySounding(alone, "VST3");
        const OrderRun elsewhere = order(true, true, c.realTime);
        const OrderRun here = order(false, true, c.realTime);
        ASSERT_FALSE(here.saveMs.empty());
        ASSERT_FALSE(elsewhere.saveMs.empty());
        if (kRealTimeAsserted) {
            EXPECT_LE(silencedOf(elsewhere.sounded, alone.sounded), kHiccupSilentBlocks)
                << "the phase on another thread, of " << elsewhere.sounded.size() << " blocks";
            EXPECT_LE(silencedOf(here.sounded, alone.sounded), kHiccupSilentBlocks)
                << "the phase on the UI thread, of " << here.sounded.size() << " blocks";
            // A few ms of room: the two runs follow each other on a loaded machine;
            // a save waiting for blocks that are not coming takes tens of ms.
            EXPECT_LE(medianOf(here.saveMs), 2.0 * medianOf(elsewhere.saveMs) + 8.0)
                << "saves after the UI thread's phase: " << listMs(here.saveMs)
                << "; after the phase elsewhere: " << listMs(elsewhere.saveMs);
        }
    }
}

// The host renders a few blocks offline (set up and processed as kOffline)
// on its UI thread, then activates for real time and plays on its audio
// thread.
TEST(HostOrders, OfflineRenderOnTheUiThreadThenPlayback) {
    expectPlaybackAfterAUiThreadPhase(Stop::ProcessingAndActive, [](Instance& p, int) {
        activate(*p.plugin, 256, kOffline);
        p.driver->processMode = kOffline;
        for (int i = 0; i < 4; ++i)
            p.driver->run();
        p.driver->processMode = kRealtime;
        p.plugin->stopProcessing();
    });
}

// The host, active but not processing, flushes a parameter change (a block
// of no samples) on its UI thread, then says setProcessing(true) and plays.
TEST(HostOrders, ParameterFlushOnTheUiThreadThenPlayback) {
    expectPlaybackAfterAUiThreadPhase(Stop::Processing, [](Instance& p, int cycle) {
        p.driver->automate(kCutOffParam, cycle % 2 ? 0.3 : 0.35);
        EXPECT_EQ(p.driver->flush(), kResultOk);
    });
}

// 2 to 200 audio threads take turns, one block each; the thread whose turn it
// is saves the state right before its block (once every thread has run
// blocks): each save returns at once, the pool never stalls.
TEST(HostOrders, PoolOfAudioThreadsTakingTurns) {
    const std::vector<int> pools =
        kRealTimeAsserted ? std::vector<int>{2, 3, 4, 5, 8, 16, 20, 32, 200} : std::vector<int>{2, 5, 200};
    for (int threads : pools) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Instance p;
        ASSERT_TRUE(p);
        std::vector<double> ms;
        runWithin(kHangSeconds, "getState from the pool thread whose turn it is", [&] {
            ms = poolTurns(
                threads, 2 * threads, std::max(2 * threads, 8), [&] { p.driver->run(); },
                [&] { EXPECT_FALSE(savedState(*p.plugin).empty()); }, 50.0, 3);
        });
        p.hostStops();
        const double work = p.saveWorkMs();
        ASSERT_FALSE(ms.empty());
        if (kRealTimeAsserted) {
            EXPECT_LE(medianOf(ms), work + 2.0) << listMs(ms) << "; the work: " << work << " ms";
            // A pool thread taken for a UI thread waits for its own block, each
            // call 20 ms and more; a loaded machine delays a call now and then.
            const long slow = long(std::count_if(ms.begin(), ms.end(), [&](double x) { return x > work + 10.0; }));
            EXPECT_LE(slow, std::max(1L, long(ms.size()) / 10)) << listMs(ms) << "; the work: " << work << " ms";
        }
    }
}

// Blocks ran, the host said setProcessing(false) and flushed a parameter
// change on its UI thread, then saves on another thread: at once.
TEST(HostOrders, SaveOnAnotherThreadAfterAFlushWhileStopped) {
    Instance p;
    ASSERT_TRUE(p);
    CallThread other;
    std::vector<double> work, waits;
    for (int rep = 0; rep < (kRealTimeAsserted ? 5 : 2); ++rep) {
        {
            BlockThread blocks([&] { p.driver->run(); }, 0.0);
            ASSERT_TRUE(blocks.waitForBlocks(20));
        }
        p.hostStops();
        work.push_back(p.saveWorkMs());
        p.driver->automate(kCutOffParam, rep % 2 ? 0.3 : 0.35);
        EXPECT_EQ(p.driver->flush(), kResultOk);
        double ms = 0.0;
        runWithin(kHangSeconds, "getState on another thread",
                  [&] { other.run([&] { ms = timedMs([&] { EXPECT_FALSE(savedState(*p.plugin).empty()); }); }); });
        waits.push_back(ms);
        p.hostStarts();
    }
    if (kRealTimeAsserted) {
        // A save that waits for blocks that are not coming waits until none is
        // due (50 ms after the last at least), and in this order every save
        // would: the median shows it. One save of the few may meet a loaded
        // machine's scheduling delay (25 ms seen beside four busy loops on two
        // cores), which the longest would judge instead.
        EXPECT_LE(medianOf(waits), medianOf(work) + 2.0) << listMs(waits) << "; the work: " << listMs(work);
    }
}

// Blocks run while the UI thread saves in a loop, then stop without a word;
// the UI thread saves right after: within 100 ms, and no block before went
// silent beyond a loaded machine's hiccups, also with every core busy.
TEST(HostOrders, StateCallRightAfterBlocksStopWithoutNotice) {
    struct Case {
        const char* name;
        long blocks;
        bool realTime;
        int busyCores;
        int reps;
    };
    const int cores = std::max(2, allowedCpuCount());
    const Case cases[] = {
        {"back to back", kRealTimeAsserted ? 2000 : 300, false, 0, kRealTimeAsserted ? 3 : 1},
        {"real time", 60, true, 0, kRealTimeAsserted ? 2 : 1},
        {"real time, every core busy", 60, true, cores, kRealTimeAsserted ? 2 : 0},
    };
    for (const Case& c : cases) {
        if (c.reps == 0)
            continue;
        SCOPED_TRACE(c.name);
        Instance reference;
        ASSERT_TRUE(reference);
        const long enough = 2 * c.blocks + (kRealTimeAsserted ? 2000 : 200);  // more than a run renders
        const StopRun alone = blocksStopWithoutNotice(reference.hooks(), enough, false, 0, false);
        expectMostlySounding(alone.run, "VST3");
        std::vector<double> calls;
        for (int rep = 0; rep < c.reps; ++rep) {
            Instance p;
            ASSERT_TRUE(p);
            StopRun s;
            runWithin(kHangSeconds, "getState after the blocks stopped", [&] {
                s = blocksStopWithoutNotice(p.hooks(), c.blocks, c.realTime, c.busyCores, true);
            });
            calls.push_back(s.callMs);
            EXPECT_FALSE(s.run.saveMs.empty());
            if (kRealTimeAsserted) {
                EXPECT_LE(silencedOf(s.run.sounded, alone.run.sounded), kHiccupSilentBlocks)
                    << "of " << s.run.sounded.size() << " blocks";
            }
        }
        if (kRealTimeAsserted) {
            EXPECT_LE(maxOf(calls), 100.0) << "the save right after the last block: " << listMs(calls);
        }
    }
}

// A save waits for no block that is not coming: after a render that never
// said stop, and right after a one-thread host's start. The old rule took
// blocks for coming there and made every such save wait 22 ms.
TEST(HostOrders, ASaveWaitsForNoBlockThatIsNotComing) {
    Instance p(Stop::Processing);
    ASSERT_TRUE(p);
    p.hostStops();
    const NoBlockComing r = savesWhereNoBlockComes(p.hooks(), 8);
    if (kRealTimeAsserted) {
        EXPECT_LE(medianOf(r.afterRender), 8.0) << listMs(r.afterRender);
        EXPECT_LE(medianOf(r.afterStart), 8.0) << listMs(r.afterStart);
    }
}

// A host without real-time rights on a busy machine (two busy threads on
// the two cores of the audio thread and the UI thread), blocks of 64 and 256
// at real time, the UI thread saving back to back: the blocks sound as they
// do without the saves. The fault silenced a third of them and more.
TEST(HostOrders, BlocksSoundWithoutRealTimeRightsWhileTheUiThreadSavesOnABusyMachine) {
    for (int32 frames : {64, 256}) {
        SCOPED_TRACE("blocks of " + std::to_string(frames));
        const long blocks = (kRealTimeAsserted ? 1.5 : 0.3) * 44100.0 / frames;
        Instance reference(Stop::Processing, frames);
        ASSERT_TRUE(reference);
        const OrderRun alone = blocksOnABusyMachine(reference.hooks(), blocks, false);
        expectMostlySounding(alone, "VST3");
        Instance p(Stop::Processing, frames);
        ASSERT_TRUE(p);
        OrderRun run;
        runWithin(kHangSeconds, "blocks beside saves", [&] { run = blocksOnABusyMachine(p.hooks(), blocks, true); });
        // A sanitized save takes tens of ms: there the saves need only happen.
        EXPECT_GT(run.saveMs.size(), kRealTimeAsserted ? 10u : 0u);
        if (kRealTimeAsserted) {
            // Room for a loaded machine, whose blocks may come too late to be
            // expected; the fault silenced a third of them and more.
            EXPECT_LE(extraSilentOf(run.sounded, alone.sounded), blocks / 10)
                << "silent blocks more than without the saves, of " << run.sounded.size();
        }
    }
}

// A host forks at any moment while another of its threads saves or loads
// back to back and its audio thread plays: each child saves, loads and
// plays. The fault left the UI side's lock held by a thread of the parent:
// the children hung, or ended in the C library's futex abort.
TEST(HostOrders, AForkAtAnyMomentLeavesAChildThatSavesLoadsAndPlays) {
#if defined(TVK3_TSAN)
    GTEST_SKIP() << "ThreadSanitizer ends a forked child that starts threads";
#endif
    for (bool loads : {false, true}) {
        SCOPED_TRACE(loads ? "another thread loading" : "another thread saving");
        Instance p;
        ASSERT_TRUE(p);
        for (int i = 0; i < 8; ++i)
            p.driver->run();
        const std::vector<uint8_t> state = savedState(*p.plugin);
        ASSERT_FALSE(state.empty());
        auto sounding = [&p] {
            int n = 0;
            for (int i = 0; i < 40; ++i) {
                p.driver->run();
                n += std::any_of(p.driver->left.begin(), p.driver->left.end(), [](float x) { return x != 0.0f; });
            }
            return n;
        };
        // In the child: blocks sound, a save answers, the state it saved
        // loads, and blocks sound again (0, or the step that failed).
        auto check = [&] {
            if (sounding() == 0)
                return 1;
            std::vector<uint8_t> bytes;
            std::string error;
            if (!p.plugin->getState(bytes, error) || bytes.empty())
                return 2;
            if (!p.plugin->setState(bytes, error))
                return 3;
            return sounding() == 0 ? 4 : 0;
        };
        const std::vector<ForkedChild> children = forkWhileCalling(
            [&] {
                std::string error;
                if (loads)
                    p.plugin->setState(state, error);
                else
                    savedState(*p.plugin);
            },
            [&] { p.driver->run(); }, check, 8, kHangSeconds / 2);
        for (const ForkedChild& c : children)
            EXPECT_TRUE(c.exited && c.status == 0) << "children:" << describe(children);
    }
}

// A host forks while its audio thread plays, its UI thread turns the run
// loop (the module's timers) and, in between, the editor exports the bank,
// imports a bank and imports a pattern in turn, and another thread saves
// back to back: no fork waits out its deadline. The fault took the timer
// registry's locks in the order they were made, the other way round from a
// tick's: the tick waited for the fork, and the fork for the tick until its
// 2 s deadline (4 to 12 forks of 100; rarer here).
TEST(HostOrders, AForkBesideTheRunLoopAndSavesReturnsPromptly) {
#if defined(TVK3_TSAN)
    GTEST_SKIP() << "ThreadSanitizer ends a forked child that starts threads";
#endif
    Instance p;
    ASSERT_TRUE(p);
    const std::string module = testhost::Module::sharedObjectPath(bundlePath());
    const int64_t givenUp = preparesGivenUp(module);
    ASSERT_GE(givenUp, 0) << "the module exports no count of the prepares that gave up";
    // The run loop turns on the UI thread alone.
    p.plugin->setIdleBetweenBlocks(false);
    const std::string dir = scratchDir();
    const std::string bank = dir + "/bank.b303", pattern = dir + "/pattern.tvk3";
    catalog::binary(*p.plugin, "PatternExport", makePatternExportRequest(-1, 0, bank, "b303"));
    catalog::binary(*p.plugin, "PatternExport", makePatternExportRequest(-1, 0, pattern, "tvk3"));
    long round = 0;
    auto fileRound = [&] {
        switch (round++ % 3) {
            case 0: catalog::binary(*p.plugin, "PatternExport", makePatternExportRequest(-1, 0, bank, "b303")); break;
            case 1: p.plugin->sendString(testhost::Direction::ToComponent, "ImportBank", bank, "ImportBank"); break;
            default: catalog::binary(*p.plugin, "importtvk3file", makeFileImportRequest(-1, pattern)); break;
        }
    };
    const auto period = std::chrono::duration<double>(double(p.driver->blockSize) / p.driver->sampleRate);
    const std::vector<ForkCost> costs = forkCostsBeside(
        {[&] {
             // At real time: a save waits for the next block meanwhile.
             p.driver->run();
             std::this_thread::sleep_for(period);
         },
         [&] {
             p.plugin->idle(5);
             fileRound();
         },
         [&] { EXPECT_FALSE(savedState(*p.plugin).empty()); }},
        300);
    EXPECT_EQ(preparesGivenUp(module), givenUp) << "of " << costs.size() << " forks";
    if (kRealTimeAsserted) {
        EXPECT_EQ(forksOver(costs, 500.0), 0) << "of " << costs.size() << " forks";
    }
}

// The editor's file commands while the disk takes its time: exports (the
// state as a bank, and a pattern in the own format, which renames the
// pattern after the file) wait in fsync, imports (a bank, a pattern) in
// opening their file. A save on another thread and a fork go on meanwhile,
// and an export's file is whole once the disk has written it. The fault
// read and wrote the file with the UI side held: the save waited for the
// disk, and the fork waited out its deadline.
TEST(HostOrders, ASaveAndAForkGoOnWhileAFileCommandWaitsForTheDisk) {
    Instance p;
    ASSERT_TRUE(p);
    const std::string module = testhost::Module::sharedObjectPath(bundlePath());
    const std::string dir = scratchDir();
    const std::string bank = dir + "/bank.b303", pattern = dir + "/pattern.tvk3";
    catalog::binary(*p.plugin, "PatternExport", makePatternExportRequest(-1, 0, bank, "b303"));
    catalog::binary(*p.plugin, "PatternExport", makePatternExportRequest(-1, 0, pattern, "tvk3"));
    struct Case {
        const char* name;
        std::string file;  // what an export writes, else ""
        std::string held;  // the file an import opens, else "" (fsync is held)
        std::function<void()> command;
    };
    const Case cases[] = {
        {"bank export", dir + "/export.b303", "",
         [&] { catalog::binary(*p.plugin, "PatternExport", makePatternExportRequest(-1, 0, dir + "/export.b303", "b303")); }},
        {"pattern export", dir + "/export.tvk3", "",
         [&] { catalog::binary(*p.plugin, "PatternExport", makePatternExportRequest(-1, 0, dir + "/export.tvk3", "tvk3")); }},
        {"bank import", "", bank,
         [&] { p.plugin->sendString(testhost::Direction::ToComponent, "ImportBank", bank, "ImportBank"); }},
        {"pattern import", "", pattern,
         [&] { catalog::binary(*p.plugin, "importtvk3file", makeFileImportRequest(-1, pattern)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t givenUp = preparesGivenUp(module);
        ASSERT_GE(givenUp, 0) << "the module exports no count of the prepares that gave up";
        const HeldDiskRun run =
            runWhileTheDiskIsHeld(c.held, c.command, [&] { return !savedState(*p.plugin).empty(); });
        EXPECT_TRUE(run.reached) << "the command never reached the disk";
        EXPECT_TRUE(run.savedMeanwhile) << "the save waited for the command's disk";
        EXPECT_EQ(preparesGivenUp(module), givenUp) << "the fork waited for the command's disk";
        if (!c.file.empty()) {
            std::error_code ec;
            EXPECT_GT(std::filesystem::file_size(c.file, ec), 0u) << "the file was not written";
        }
    }
}

// A host without real-time rights plays long blocks at real time while its UI
// thread turns the run loop (the module's timers): the run loop keeps its
// pace. The fault took a step on every tick no block started in, each
// waiting for the next block's end: 100 calls of 10 ms took 5 to 9 s.
TEST(HostOrders, TheRunLoopKeepsItsPaceWhileLongBlocksPlay) {
    for (int32 frames : {4096, 8192}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        Instance p(Stop::Processing, frames);
        ASSERT_TRUE(p);
        p.plugin->setIdleBetweenBlocks(false);
        double seconds = 0.0;
        std::thread ui([&] {
            dropRealTimeRights();
            BlockThread blocks([&] { p.driver->run(); }, double(frames) / p.driver->sampleRate);
            ASSERT_TRUE(blocks.waitForBlocks(2));
            seconds = timedMs([&] {
                for (int i = 0; i < 100; ++i)
                    p.plugin->idle(10);
            }) / 1000.0;
        });
        ui.join();
        p.hostStops();
        if (kRealTimeAsserted) {
            // Room for a loaded machine; the fault took five times as long.
            EXPECT_LT(seconds, 2.5);
        }
    }
}

// Parameter changes that, once armed, hold the block that asks for their
// count (inside the block) until released, 10 s at most: a block in progress
// for as long as a test needs one.
class HoldingChanges : public Steinberg::Vst::host::ParameterChanges {
public:
    int32 PLUGIN_API getParameterCount() override {
        if (armed.exchange(false)) {
            held = true;
            const PhaseClock::time_point until = PhaseClock::now() + std::chrono::seconds(10);
            while (!letGo.load() && PhaseClock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            held = false;
        }
        return ParameterChanges::getParameterCount();
    }
    std::atomic<bool> armed{false}, held{false}, letGo{false};
};

// A host primes the plug-in with one real-time block on its UI thread, then
// plays on its audio thread, and its UI thread turns the run loop (the
// module's timers) while a block is in progress: the ticks leave the blocks
// be and return without waiting for it. The fault took the UI thread for a
// block thread for the whole play: each tick held the engine between blocks,
// here waiting for the block in progress until it was let go.
TEST(HostOrders, AfterAPrimingBlockTheUiThreadsTicksLeaveTheBlocksBe) {
    Instance p;
    ASSERT_TRUE(p);
    p.plugin->setIdleBetweenBlocks(false);
    // The halves' start-up messages first: the answers are commands, which
    // wait for a block in progress.
    p.plugin->idle(100);
    auto changes = owned(new HoldingChanges);
    p.driver->changes = changes;
    p.driver->run();  // the priming block, on this (the UI) thread
    std::atomic<bool> played{false};
    std::thread audio([&] {
        for (int i = 0; i < 8; ++i)
            p.driver->run();
        changes->armed = true;
        p.driver->run();
        played = true;
    });
    while (!changes->held.load() && !played.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (!changes->held.load()) {
        audio.join();
        FAIL() << "no block was held";
    }
    p.plugin->idle(100);
    const bool heldThroughout = changes->held.load();
    changes->letGo = true;
    audio.join();
    EXPECT_TRUE(heldThroughout) << "a tick waited for the block in progress";
}

} // namespace
