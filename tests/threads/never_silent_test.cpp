// The VST3 module as a host drives it when it starts its blocks, or resumes
// them after a pause, while its UI side gets and sets states in a loop; and
// while blocks run and the editor exports the bank, imports a bank and
// imports a pattern: no block goes silent, paced at real time or back to
// back, and the notes out are those of an undisturbed render where the
// operations leave the notes alone.
#include "threads_support.h"

#include "support/command_catalog.h"
#include "support/real_time.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

struct Drive {
    std::vector<uint8_t> sounded;
    std::vector<std::array<int64_t, 3>> notes;  // block, type, pitch
    long uiRounds = 0;
};

// `warm` blocks on an audio thread, a pause with no block, then `blocks`
// more (back to back or paced at real time); `uiRound` runs once as the
// pause begins, then again and again on this thread from the moment the
// blocks after the pause start until they are done.
Drive drive(testhost::Plugin& p, long warm, std::chrono::milliseconds pause, long blocks, bool realTime,
          const std::function<void(long)>& uiRound = {}) {
    Drive r;
    AudioDriver driver(p.processor(), 256);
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
        const Drive run = drive(*p, 20, std::chrono::milliseconds(0), blocks, realTime, [&](long round) {
            switch (round % 3) {
                case 0: catalog::binary(*p, "PatternExport", makePatternExportRequest(-1, 0, bank, "b303")); break;
                case 1: p->sendString(testhost::Direction::ToComponent, "ImportBank", bank, "ImportBank"); break;
                default: catalog::binary(*p, "importtvk3file", makeFileImportRequest(-1, pattern)); break;
            }
        });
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

} // namespace
