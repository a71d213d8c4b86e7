// The engine's one-writer rule on its own: a block that wakes while a UI-side
// step holds the engine gets it as soon as the step ends, also when the block
// runs at real-time priority on the step's own core; a thread inside its own
// block finds the engine its own; a UI side waiting for blocks that run back
// to back still gets the engine; a state copy goes to the blocks only while
// they are due and the engine has no room, and comes back at the host's
// stop; a pause costs one wait at most; a step sets back only what it
// changed of its thread's scheduling.
#include "engine/ownership.h"

#include "support/fifo_thread.h"
#include "support/rt_rights.h"
#include "support/real_time.h"
#include "support/set_up_retry.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A state copy handed to the blocks: `run` notes the thread that ran it.
struct CopyJob {
    std::atomic<uint32_t> ranOn{0};
    EngineOwnership::BlockJob job{[](void* c) {
                                      static_cast<CopyJob*>(c)->ranOn = systemThreadId();
                                      return true;
                                  },
                                  this};
};

// The calling thread loses its real-time rights, and has held an engine
// since (a UI thread that made calls before).
void becomeAnOrdinaryUiThread() {
    dropRealTimeRights();
    EngineOwnership scratch;
    scratch.lockUiSide();
    scratch.holdEngine();
    scratch.releaseEngine();
    scratch.unlockUiSide();
}

// runInBlock on an ordinary UI thread of its own, timed.
struct UiCall {
    bool handed = false;
    double ms = 0.0;
};
UiCall copyOnAnotherThread(EngineOwnership& o, CopyJob& job, const std::function<void()>& meanwhile = {}) {
    UiCall call;
    std::atomic<bool> started{false};
    std::thread ui([&] {
        becomeAnOrdinaryUiThread();
        o.lockUiSide();
        started = true;
        const Clock::time_point a = Clock::now();
        call.handed = o.runInBlock(job.job);
        call.ms = msBetween(a, Clock::now());
        o.unlockUiSide();
    });
    while (!started.load())
        std::this_thread::yield();
    if (meanwhile)
        meanwhile();
    ui.join();
    return call;
}

// Blocks of `frames` at 44.1 kHz on this thread, about one a millisecond,
// until `done`.
void blocksUntil(EngineOwnership& o, int32_t frames, const std::atomic<bool>& done) {
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
    while (!done.load() && Clock::now() < giveUp) {
        if (o.beginBlock(frames, 44100.0, false)) {
            o.serveJob();
            o.endBlock();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(700));
    }
}

// A copy goes to the blocks only while they are due for the calling thread
// and the engine has no room before the next one; else the caller runs it
// at once. The old rule kept "ran a block" per thread for every instance and
// for the thread's life, and handed copies over whatever room there was.
TEST(Ownership, AStateCopyGoesToTheBlocksOnlyWhileTheyAreDueAndTheEngineHasNoRoom) {
    const uint32_t self = systemThreadId();
    {
        SCOPED_TRACE("no block yet");
        EngineOwnership o;
        CopyJob job;
        EXPECT_FALSE(copyOnAnotherThread(o, job).handed);
    }
    {
        SCOPED_TRACE("a block of 8192 frames just ended: room for the copy");
        EngineOwnership o;
        ASSERT_TRUE(o.beginBlock(8192, 44100.0, false));
        o.endBlock();
        CopyJob job;
        EXPECT_FALSE(copyOnAnotherThread(o, job).handed);
    }
    {
        SCOPED_TRACE("the host stopped its blocks");
        EngineOwnership o;
        ASSERT_TRUE(o.beginBlock(64, 44100.0, false));
        o.endBlock();
        o.blocksStopped();
        CopyJob job;
        EXPECT_FALSE(copyOnAnotherThread(o, job).handed);
    }
    {
        SCOPED_TRACE("the caller ran one of this engine's blocks");
        EngineOwnership o;
        std::atomic<bool> done{false};
        UiCall call;
        std::thread caller([&] {
            ASSERT_TRUE(o.beginBlock(64, 44100.0, false));
            o.endBlock();
            CopyJob job;
            o.lockUiSide();
            call.handed = o.runInBlock(job.job);
            o.unlockUiSide();
            done = true;
        });
        caller.join();
        EXPECT_FALSE(call.handed);
    }
    {
        SCOPED_TRACE("blocks of 64 frames, the caller ran another engine's block before");
        EngineOwnership o, other;
        CopyJob job;
        std::atomic<bool> done{false};
        std::thread audio([&] { blocksUntil(o, 64, done); });
        std::thread caller([&] {
            becomeAnOrdinaryUiThread();
            ASSERT_TRUE(other.beginBlock(64, 44100.0, false));
            other.endBlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            int handed = 0;
            for (int i = 0; i < 20; ++i) {
                o.lockUiSide();
                handed += o.runInBlock(job.job) ? 1 : 0;
                o.unlockUiSide();
            }
            // Each call met a block due within the room a copy needs: all
            // went to the blocks.
            EXPECT_EQ(handed, 20);
            done = true;
        });
        caller.join();
        audio.join();
        EXPECT_NE(job.ranOn.load(), 0u);
        EXPECT_NE(job.ranOn.load(), self);
    }
}

// The host's stop hands a copy that waits for a block back at once. The old
// rule kept it waiting for the blocks' forecast (tens of ms).
TEST(Ownership, TheHostsStopHandsAWaitingCopyBackAtOnce) {
    EngineOwnership o;
    ASSERT_TRUE(o.beginBlock(64, 44100.0, false));
    o.endBlock();
    CopyJob job;
    Clock::time_point stopped{};
    Clock::time_point returned{};
    std::atomic<bool> asked{false};
    std::thread ui([&] {
        becomeAnOrdinaryUiThread();
        o.lockUiSide();
        asked = true;
        EXPECT_FALSE(o.runInBlock(job.job));
        returned = Clock::now();
        o.unlockUiSide();
    });
    while (!asked.load())
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopped = Clock::now();
    o.blocksStopped();
    ui.join();
    EXPECT_EQ(job.ranOn.load(), 0u);
    if (kTimingIsReal) {
        // Room for a loaded machine; the fault waited 20 ms and more.
        EXPECT_LT(msBetween(stopped, returned), 10.0);
    }
}

// One block after a pause: of the calls that follow, one waits at most,
// and not for long. The old rule took the pause for the blocks' interval
// and kept every call waiting for twice the pause.
TEST(Ownership, OneBlockAfterAPauseMakesOneCallWaitAtMost) {
    EngineOwnership o;
    // Blocks 400 ms apart, then one more.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(o.beginBlock(64, 44100.0, false));
        o.endBlock();
        if (i < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    std::vector<UiCall> calls;
    for (int i = 0; i < 10; ++i) {
        CopyJob job;
        calls.push_back(copyOnAnotherThread(o, job));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int waited = 0;
    for (const UiCall& c : calls) {
        EXPECT_FALSE(c.handed);
        waited += c.ms > 1.0 ? 1 : 0;
        if (kTimingIsReal) {
            EXPECT_LT(c.ms, 50.0);
        }
    }
    EXPECT_LE(waited, 1);
}

// Blocks of 8192 frames (186 ms): a copy asked for between them runs at once,
// not at the next block.
TEST(Ownership, BetweenLongBlocksACopyRunsAtOnce) {
    EngineOwnership o;
    ASSERT_TRUE(o.beginBlock(8192, 44100.0, false));
    o.endBlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CopyJob job;
    const UiCall call = copyOnAnotherThread(o, job);
    EXPECT_FALSE(call.handed);
    if (kTimingIsReal) {
        EXPECT_LT(call.ms, 10.0);  // the fault: up to the next block, 166 ms
    }
    // Blocks are due, for other threads than the one that runs them.
    bool due = false;
    std::thread([&] { due = o.blocksDue(); }).join();
    EXPECT_TRUE(due);
    EXPECT_FALSE(o.blocksDue());
}

// The scheduling a step changes comes back; a change made from outside while
// the step runs stands. The old rule wrote back what it read before the
// step, over such a change.
TEST(Ownership, AStepSetsBackOnlyWhatItChanged) {
    if (!realTimeAllowed())
        GTEST_SKIP() << "no real-time priority here";
    struct Case {
        const char* name;
        int policy;    // set from outside during the step (-1: nothing)
        int priority;  // for SCHED_FIFO
        int nice;      // for SCHED_OTHER
        int wantPolicy, wantPriority, wantNice;
    };
    for (const Case& c : {Case{"nothing changed", -1, 0, 0, SCHED_OTHER, 0, 0},
                          Case{"raised to FIFO 10", SCHED_FIFO, 10, 0, SCHED_FIFO, 10, 0},
                          Case{"nice 5", SCHED_OTHER, 0, 5, SCHED_OTHER, 0, 5}}) {
        SCOPED_TRACE(c.name);
        EngineOwnership o;
        std::atomic<pid_t> tid{0};
        std::atomic<bool> holding{false}, changed{false};
        int policy = -1, nice = 99;
        sched_param param{};
        std::thread ui([&] {
            tid = pid_t(systemThreadId());
            o.lockUiSide();
            o.holdEngine();
            holding = true;
            while (!changed.load())
                std::this_thread::yield();
            o.releaseEngine();
            o.unlockUiSide();
            pthread_getschedparam(pthread_self(), &policy, &param);
            nice = getpriority(PRIO_PROCESS, 0);
        });
        while (!holding.load())
            std::this_thread::yield();
        if (c.policy == SCHED_FIFO) {
            sched_param p{};
            p.sched_priority = c.priority;
            EXPECT_EQ(sched_setscheduler(tid.load(), SCHED_FIFO, &p), 0);
        } else if (c.policy == SCHED_OTHER) {
            EXPECT_EQ(setpriority(PRIO_PROCESS, id_t(tid.load()), c.nice), 0);
        }
        changed = true;
        ui.join();
        EXPECT_EQ(policy, c.wantPolicy);
        EXPECT_EQ(param.sched_priority, c.wantPriority);
        if (c.wantPolicy == SCHED_OTHER) {
            EXPECT_EQ(nice, c.wantNice);
        }
    }
}

}  // namespace
