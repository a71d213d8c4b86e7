// The engine's one-writer rule on its own: a block that wakes while a UI-side
// step holds the engine gets it as soon as the step ends, also when the block
// runs at real-time priority on the step's own core; a thread inside its own
// block finds the engine its own; a UI side waiting for blocks that run back
// to back still gets the engine.
#include "engine/ownership.h"

#include "support/fifo_thread.h"
#include "support/real_time.h"
#include "support/set_up_retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace tvk3::test;

void busyFor(std::chrono::microseconds d) {
    const Clock::time_point end = Clock::now() + d;
    while (Clock::now() < end) {
    }
}

struct BlockCount {
    int silent = 0;
    int late = 0;  // ended after the block's own duration
};

// `blocks` blocks of `frames` at 44.1 kHz, paced in real time on the
// process's `core`-th CPU (counted from 0) at real-time priority, while a UI
// thread on its first CPU holds the engine for steps of `step` again and
// again.
BlockCount blocksBesideSteps(EngineOwnership& o, int core, int32_t frames, int blocks, std::chrono::microseconds step) {
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        pinToNthCpu(0);
        while (!stop.load()) {
            o.lockUiSide();
            o.holdEngine();
            busyFor(step);
            o.releaseEngine();
            o.unlockUiSide();
            busyFor(std::chrono::microseconds(150));
        }
    });
    BlockCount count;
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * frames / 44100.0));
    runRealTime(core, [&] {
        Clock::time_point next = Clock::now();
        for (int i = 0; i < blocks; ++i) {
            next += period;
            std::this_thread::sleep_until(next - period / 2);
            const Clock::time_point start = Clock::now();
            if (o.beginBlock(frames, 44100.0, false)) {
                busyFor(std::chrono::microseconds(20));
                o.endBlock();
            } else {
                ++count.silent;
            }
            if (Clock::now() - start > period)
                ++count.late;
        }
    });
    stop = true;
    ui.join();
    return count;
}

TEST(Ownership, ARealTimeBlockWakingDuringAStepGetsTheEngineWhenTheStepEnds) {
    if (!realTimeAllowed())
        GTEST_SKIP() << "no real-time priority here";
    struct Case {
        const char* name;
        int core;
        int32_t frames;
    };
    const int other = allowedCpuCount() > 1 ? 1 : 0;
    MissedSetUps missed;
    for (const Case& c : {Case{"the step's core, 64 frames", 0, 64}, Case{"the step's core, 256 frames", 0, 256},
                          Case{"a core of its own, 64 frames", other, 64}}) {
        SCOPED_TRACE(c.name);
        // The trial shows the wait only where a block met a step; a loaded
        // machine may keep them apart for a whole trial, which then runs
        // again.
        const std::optional<BlockCount> n = untilSetUp([&]() -> std::optional<BlockCount> {
            EngineOwnership o;
            const BlockCount count = blocksBesideSteps(o, c.core, c.frames, 300, std::chrono::microseconds(200));
            if (o.longestStepWait().count() == 0)
                return std::nullopt;
            return count;
        });
        if (!n) {
            missed.add(std::string(c.name) + ": no block met a step in " + std::to_string(kSetUpTries) + " trials");
            continue;
        }
        // The fault silenced every block that met a step; a block or two
        // is room for the hiccups of a loaded (virtual) machine.
        if (kTimingIsReal) {
            EXPECT_LE(n->silent, 2) << "of 300 blocks";
            EXPECT_LE(n->late, 3) << "of 300 blocks";
        }
    }
    if (missed.any())
        GTEST_SKIP() << missed.reasons;
}

TEST(Ownership, InsideItsOwnBlockAThreadFindsTheEngineItsOwn) {
    EngineOwnership o;
    EXPECT_FALSE(o.inBlockHere());
    ASSERT_TRUE(o.beginBlock(256, 44100.0, false));
    EXPECT_TRUE(o.inBlockHere());
    EXPECT_TRUE(o.engineHeld());
    // A host's call from inside the block: holds nest, nothing waits.
    o.holdEngine();
    o.holdEngine();
    o.releaseEngine();
    o.releaseEngine();
    EXPECT_TRUE(o.inBlockHere());
    // A block inside the block is refused at once, not waited for.
    EXPECT_FALSE(o.beginBlock(256, 44100.0, false));
    // Another thread (also one made after this one, whatever id it gets) is
    // not inside the block, and another engine is not this one's.
    bool elsewhere = true;
    std::thread([&] { elsewhere = o.inBlockHere(); }).join();
    EXPECT_FALSE(elsewhere);
    EngineOwnership other;
    EXPECT_FALSE(other.inBlockHere());
    o.endBlock();
    EXPECT_FALSE(o.inBlockHere());
    EXPECT_FALSE(o.engineHeld());
    // The UI side holds it at once now.
    o.lockUiSide();
    o.holdEngine();
    EXPECT_TRUE(o.engineHeld());
    // A block on the holding thread is silent at once.
    EXPECT_FALSE(o.beginBlock(256, 44100.0, false));
    o.releaseEngine();
    o.unlockUiSide();
}

TEST(Ownership, TheUiSideGetsTheEngineBetweenBlocksBackToBack) {
    EngineOwnership o;
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            if (o.beginBlock(256, 44100.0, true)) {
                busyFor(std::chrono::microseconds(50));
                o.endBlock();
            }
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() < 10)
        std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
        o.lockUiSide();
        o.holdEngine();
        o.releaseEngine();
        o.unlockUiSide();
    }
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 10);
}

}  // namespace
