// The VST3 module as a host drives it when it starts its blocks, or resumes
// them after a pause, while its UI side gets and sets states in a loop; and
// while blocks run and the editor exports the bank, imports a bank and
// imports a pattern. Rendered offline, where a block waits for the step it
// meets, paced at real time or back to back: no block goes silent and the
// notes out are exactly those of an undisturbed render where the operations
// leave the notes alone. Rendered in real time with blocks of 64 frames
// back to back: no step holds the engine long enough to silence the blocks
// it meets.
#include "threads_support.h"

#include "support/command_catalog.h"
#include "support/real_time.h"
#include "support/set_up_retry.h"
#include "support/steps_beside_blocks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

struct Drive {
    std::vector<uint8_t> sounded;
    std::vector<std::array<int64_t, 3>> notes;  // block, type, pitch
    long uiRounds = 0;
};

// `warm` blocks on an audio thread, a pause with no block, then `blocks`
// more (back to back or paced at real time), all rendered offline (a block
// waits for the step it meets); `uiRound` runs once as the pause begins,
// then again and again on this thread from the moment the blocks after the
// pause start until they are done.
Drive drive(testhost::Plugin& p, long warm, std::chrono::milliseconds pause, long blocks, bool realTime,
          const std::function<void(long)>& uiRound = {}) {
    Drive r;
    AudioDriver driver(p.processor(), 256);
    driver.processMode = kOffline;
    std::atomic<bool> paused{false}, go{false}, done{false};
    r.sounded.reserve(size_t(warm + blocks));
    std::thread audio([&] {
        long n = 0;
        auto block = [&] {
            driver.run();
            bool any = false;
            for (int32 i = 0; i < driver.blockSize; ++i)
                any = any || driver.left[size_t(i)] != 0.0f || driver.right[size_t(i)] != 0.0f;
            r.sounded.push_back(any ? 1 : 0);
            for (int32 i = 0; i < driver.outEvents->getEventCount(); ++i) {
                Event e{};
                if (driver.outEvents->getEvent(i, e) == kResultOk)
                    r.notes.push_back({n, e.type, e.type == Event::kNoteOnEvent ? e.noteOn.pitch : e.noteOff.pitch});
            }
            ++n;
        };
        for (long i = 0; i < warm; ++i)
            block();
        paused = true;
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        go = true;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(double(driver.blockSize) / driver.sampleRate));
        auto next = std::chrono::steady_clock::now();
        for (long i = 0; i < blocks; ++i) {
            block();
            if (realTime)
                std::this_thread::sleep_until(next += period);
        }
        done = true;
    });
    if (uiRound) {
        // One round as the blocks stop (the host saves as it pauses).
        const bool pausing = warm > 0 && pause.count() > 0;
        while (pausing && !paused.load())
            std::this_thread::yield();
        if (pausing)
            uiRound(r.uiRounds++);
        while (!go.load())
            std::this_thread::yield();
        while (!done.load())
            uiRound(r.uiRounds++);
    }
    audio.join();
    return r;
}

// The editor's bank export, bank import and pattern import in turn.
void fileRound(testhost::Plugin& p, const std::string& bank, const std::string& pattern, long round) {
    switch (round % 3) {
        case 0: catalog::binary(p, "PatternExport", makePatternExportRequest(-1, 0, bank, "b303")); break;
        case 1: p.sendString(testhost::Direction::ToComponent, "ImportBank", bank, "ImportBank"); break;
        default: catalog::binary(p, "importtvk3file", makeFileImportRequest(-1, pattern)); break;
    }
}

long silenced(const Drive& run, const Drive& reference) {
    long n = 0;
    for (size_t i = 0; i < run.sounded.size() && i < reference.sounded.size(); ++i)
        if (reference.sounded[i] && !run.sounded[i])
            ++n;
    return n;
}

Drive undisturbed(long warm, long blocks) {
    auto p = loadProcessingPlugin();
    EXPECT_NE(p, nullptr);
    if (!p)
        return {};
    Drive r = drive(*p, warm, std::chrono::milliseconds(0), blocks, false);
    EXPECT_GT(std::count(r.sounded.begin(), r.sounded.end(), 1), long(r.sounded.size()) * 3 / 4);
    p->shutdown();
    return r;
}

TEST(NeverSilent, StateLoopFromTheFirstBlockAndAfterAPause) {
    struct Case {
        const char* name;
        long warm;
        int pauseMs;
        long blocks;
        bool realTime;
    };
    const Case cases[] = {
        {"start, real time", 0, 0, 150, true},
        {"start, back to back", 0, 0, 4000, false},
        {"after a pause, real time", 20, 400, 150, true},
        {"after a pause, back to back", 20, 400, 4000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Drive alone = undisturbed(c.warm, c.blocks);
        auto p = loadProcessingPlugin();
        ASSERT_NE(p, nullptr);
        const std::vector<uint8_t> first = savedState(*p);
        ASSERT_FALSE(first.empty());
        std::string error;
        const Drive run = drive(*p, c.warm, std::chrono::milliseconds(c.pauseMs), c.blocks, c.realTime, [&](long round) {
            const std::vector<uint8_t> state = savedState(*p);
            EXPECT_TRUE(p->setState(round % 2 ? first : state, error)) << error;
        });
        EXPECT_GT(run.uiRounds, 2);
        if (kTimingIsReal) {
          EXPECT_EQ(silenced(run, alone), 0) << "of " << run.sounded.size() << " blocks";
        }
        p->shutdown();
    }
}

// Bank export, bank import and pattern import of what the instance holds
// (the same patterns and values back): every block sounds and every note
// goes out as it would undisturbed.
TEST(NeverSilent, BankAndPatternFilesWhileBlocksRun) {
    for (bool realTime : {true, false}) {
        SCOPED_TRACE(realTime ? "real time" : "back to back");
        const long blocks = realTime ? 200 : 4000;
        const Drive alone = undisturbed(20, blocks);
        auto p = loadProcessingPlugin();
        ASSERT_NE(p, nullptr);
        const std::string dir = scratchDir();
        const std::string bank = dir + "/bank.b303";
        const std::string pattern = dir + "/pattern.tvk3";
        catalog::binary(*p, "PatternExport", makePatternExportRequest(-1, 0, bank, "b303"));
        catalog::binary(*p, "PatternExport", makePatternExportRequest(-1, 0, pattern, "tvk3"));
        const Drive run = drive(*p, 20, std::chrono::milliseconds(0), blocks, realTime,
                                [&](long round) { fileRound(*p, bank, pattern, round); });
        EXPECT_GT(run.uiRounds, 2);
        if (kTimingIsReal) {
          EXPECT_EQ(silenced(run, alone), 0) << "of " << run.sounded.size() << " blocks";
        }
        EXPECT_GT(alone.notes.size(), 8u);
        if (kTimingIsReal) {
          EXPECT_EQ(run.notes, alone.notes);
        }
        p->shutdown();
    }
}

// The holds on the real clock: blocks of 64 frames at 48 kHz in real time,
// back to back from the first block or after a pause, beside state loads and
// saves, and beside the three file operations (the margin: see
// support/steps_beside_blocks.h).
std::unique_ptr<testhost::Plugin> loadTight() {
    auto p = loadInactivePlugin();
    if (!p)
        return p;
    testhost::ProcessConfig config;
    config.sampleRate = kTightRate;
    config.maxBlockSize = kTightFrames;
    std::string error;
    if (!p->startProcessing(config, error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return p;
}

// One block; whether any sample was not 0.
bool blockSounds(AudioDriver& driver) {
    driver.run();
    for (int32 i = 0; i < driver.blockSize; ++i)
        if (driver.left[size_t(i)] != 0.0f || driver.right[size_t(i)] != 0.0f)
            return true;
    return false;
}

TEST(NeverSilent, NoStateOrFileStepHoldsTheEngineLongerThanATightBlockWaits) {
    if (!kTimingIsReal)
        GTEST_SKIP() << "the sanitizers slow every thread past real time";
    enum class Work { States, Files };
    struct Case {
        const char* name;
        Work work;
        long warm;
        int pauseMs;
    };
    const Case cases[] = {
        {"states from the first block", Work::States, 0, 0},
        {"states after a pause", Work::States, 20, 400},
        {"bank and pattern files", Work::Files, 20, 0},
    };
    const std::string dir = scratchDir();
    MissedSetUps missed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long rounds = c.work == Work::Files ? 3 * kTightRounds : kTightRounds;
        struct Result {
            long blocks = 0;
            long extra = 0;
        };
        const std::optional<Result> r = untilSetUp([&]() -> std::optional<Result> {
            auto p = loadTight();
            if (!p)
                return std::nullopt;
            AudioDriver driver(p->processor(), kTightFrames, kTightRate);
            const std::string bank = dir + "/bank.b303";
            const std::string pattern = dir + "/pattern.tvk3";
            std::function<void(long)> round;
            std::vector<uint8_t> first;
            std::string error;
            if (c.work == Work::States) {
                first = savedState(*p);
                round = [&](long n) {
                    const std::vector<uint8_t> state = savedState(*p);
                    EXPECT_TRUE(p->setState(n % 2 ? first : state, error)) << error;
                };
            } else {
                catalog::binary(*p, "PatternExport", makePatternExportRequest(-1, 0, bank, "b303"));
                catalog::binary(*p, "PatternExport", makePatternExportRequest(-1, 0, pattern, "tvk3"));
                round = [&](long n) { fileRound(*p, bank, pattern, n); };
            }
            const TightRun run = blocksBesideRounds([&] { return blockSounds(driver); }, c.warm,
                                                    std::chrono::milliseconds(c.pauseMs), rounds, round);
            p->shutdown();
            // Fewer blocks than rounds: the machine ran the blocks too seldom
            // for the steps to meet them, and the trial says nothing.
            if (long(run.sounded.size()) < c.warm + rounds)
                return std::nullopt;
            auto reference = loadTight();
            if (!reference)
                return std::nullopt;
            AudioDriver referenceDriver(reference->processor(), kTightFrames, kTightRate);
            const TightRun alone = blocksBesideRounds([&] { return blockSounds(referenceDriver); }, c.warm,
                                                      std::chrono::milliseconds(0),
                                                      long(run.sounded.size()) - c.warm, {});
            reference->shutdown();
            return Result{long(run.sounded.size()), extraSilentOf(run.sounded, alone.sounded)};
        });
        if (!r) {
            missed.add(std::string(c.name) + ": the blocks never ran beside the rounds in " +
                       std::to_string(kSetUpTries) + " trials");
            continue;
        }
        ::testing::Test::RecordProperty("extra_silent_blocks", int(r->extra));
        EXPECT_LE(r->extra, tightSilenceAllowed(rounds))
            << "silent blocks beyond the undisturbed run's, of " << r->blocks << " blocks beside " << rounds
            << " rounds";
    }
    if (missed.any())
        GTEST_SKIP() << missed.reasons;
}


} // namespace
