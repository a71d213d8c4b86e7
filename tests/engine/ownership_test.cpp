// The engine's one-writer rule on its own: a block that wakes while a UI-side
// step holds the engine gets it as soon as the step ends, also when the block
// runs at real-time priority on the step's own core; a thread inside its own
// block finds the engine its own; a UI side waiting for blocks that run back
// to back still gets the engine; a state copy never waits for a due block
// nor makes a block wait, goes to the blocks when one ran into it and reads
// again once none begins; a step waits only for a block that is due; every
// thread of a pool of any size is a block thread, but not a thread whose
// first blocks another took over (a host's priming block); a forked child's
// engine has one owner; a step sets back only what it changed of its
// thread's scheduling.
#include "engine/ownership.h"

#include "support/fifo_thread.h"
#include "support/fork_children.h"
#include "support/rt_rights.h"
#include "support/real_time.h"
#include "support/set_up_retry.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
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

// A state copy: `run` notes the thread that ran it and how often it ran,
// and runs `during` (the test's hook) each time.
struct CopyJob {
    std::atomic<uint32_t> ranOn{0};
    std::atomic<int> runs{0};
    std::function<void()> during;
    EngineOwnership::BlockJob job{[](void* c) {
                                      auto& j = *static_cast<CopyJob*>(c);
                                      j.ranOn = systemThreadId();
                                      ++j.runs;
                                      if (j.during)
                                          j.during();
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

// A copy (or a step) on an ordinary UI thread of its own, timed.
struct UiCall {
    bool done = false;
    bool ranHere = false;  // the copy ran on the calling thread
    double ms = 0.0;
    Clock::time_point returned{};
};
UiCall copyOnAnotherThread(EngineOwnership& o, CopyJob& job, const std::function<void()>& meanwhile = {}) {
    UiCall call;
    std::atomic<bool> started{false};
    std::thread ui([&] {
        becomeAnOrdinaryUiThread();
        o.lockUiSide();
        started = true;
        const Clock::time_point a = Clock::now();
        call.done = o.readEngine(job.job);
        call.returned = Clock::now();
        call.ms = msBetween(a, call.returned);
        call.ranHere = job.ranOn.load() == systemThreadId();
        o.unlockUiSide();
    });
    while (!started.load())
        std::this_thread::yield();
    if (meanwhile)
        meanwhile();
    ui.join();
    return call;
}
UiCall stepOnAnotherThread(EngineOwnership& o) {
    UiCall call;
    std::thread([&] {
        becomeAnOrdinaryUiThread();
        o.lockUiSide();
        const Clock::time_point a = Clock::now();
        o.holdEngine();
        call.ms = msBetween(a, Clock::now());
        call.done = o.engineHeld();
        o.releaseEngine();
        o.unlockUiSide();
    }).join();
    return call;
}

// An audio thread that runs one block of `frames` (serving a copy handed
// over at its start) each time it is asked, and says when it is done.
class BlocksOnDemand {
public:
    BlocksOnDemand(EngineOwnership& o, int32_t frames)
        : thread_([this, &o, frames] {
              long served = 0;
              while (!stop_.load()) {
                  if (asked_.load() == served) {
                      std::this_thread::yield();
                      continue;
                  }
                  if (o.beginBlock(frames, 44100.0, false)) {
                      o.serveJob();
                      o.endBlock();
                  }
                  done_ = ++served;
              }
          }) {}
    ~BlocksOnDemand() {
        stop_ = true;
        thread_.join();
    }
    // One block, and back once it ended.
    void run() {
        const long want = ++asked_;
        while (done_.load() < want)
            std::this_thread::yield();
    }
private:
    std::atomic<bool> stop_{false};
    std::atomic<long> asked_{0}, done_{0};
    std::thread thread_;
};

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

// A copy only reads: it runs on the caller's thread without waiting for a
// block that is due, and no block ever waits for it. The old rule handed
// every copy made within the room a copy needs before a due block to the
// blocks, and had the caller wait for the next block: 22 ms and more when
// that block never came (a render that ended without the host's stop).
TEST(Ownership, ACopyNeverWaitsForADueBlockAndNoBlockWaitsForIt) {
    {
        SCOPED_TRACE("blocks of 64 frames about every millisecond");
        EngineOwnership o;
        std::atomic<bool> done{false};
        std::thread audio([&] { blocksUntil(o, 64, done); });
        std::thread([&] {
            becomeAnOrdinaryUiThread();
            int here = 0;
            for (int i = 0; i < 50; ++i) {
                CopyJob job;
                o.lockUiSide();
                EXPECT_TRUE(o.readEngine(job.job));
                o.unlockUiSide();
                here += job.ranOn.load() == systemThreadId() ? 1 : 0;
            }
            // A block may run a copy that blocks kept running into; most
            // find a gap.
            EXPECT_GT(here, 40);
        }).join();
        done = true;
        audio.join();
        EXPECT_EQ(o.longestStepWait().count(), 0) << "a block waited for a copy";
        EXPECT_EQ(o.stepWaitsGivenUp(), 0u);
    }
    for (int32_t frames : {64, 8192}) {
        SCOPED_TRACE("right after the last block of " + std::to_string(frames) + " frames, none coming");
        EngineOwnership o;
        std::thread([&] {
            ASSERT_TRUE(o.beginBlock(frames, 44100.0, false));
            o.endBlock();
        }).join();
        CopyJob job;
        const UiCall call = copyOnAnotherThread(o, job);
        EXPECT_TRUE(call.done);
        EXPECT_TRUE(call.ranHere);
        if (kTimingIsReal) {
            EXPECT_LT(call.ms, 10.0);  // the fault: 22 ms
        }
    }
}

// A block that begins while a copy reads takes the copy: it runs it as it
// ends, or the copy comes back and reads again once no block is due; a block
// in progress is waited for. Forced by the copy's own hook, so nothing
// depends on timing.
TEST(Ownership, ACopyThatABlockRanIntoGoesToTheBlocksOrReadsAgain) {
    {
        SCOPED_TRACE("one block ran into the read, and none came after it");
        EngineOwnership o;
        BlocksOnDemand blocks(o, 64);
        CopyJob job;
        job.during = [&] {
            if (job.runs.load() == 1)
                blocks.run();
        };
        const UiCall call = copyOnAnotherThread(o, job);
        EXPECT_TRUE(call.done);
        EXPECT_EQ(job.runs.load(), 2);
        EXPECT_TRUE(call.ranHere);
    }
    {
        SCOPED_TRACE("a block in progress");
        EngineOwnership o;
        std::atomic<bool> ended{false}, readBeforeTheEnd{false};
        std::atomic<bool> inBlock{false}, release{false};
        std::thread audio([&] {
            ASSERT_TRUE(o.beginBlock(256, 44100.0, false));
            inBlock = true;
            while (!release.load())
                std::this_thread::yield();
            ended = true;
            o.endBlock();
        });
        while (!inBlock.load())
            std::this_thread::yield();
        CopyJob job;
        job.during = [&] { readBeforeTheEnd = readBeforeTheEnd.load() || !ended.load(); };
        const UiCall call = copyOnAnotherThread(o, job, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            release = true;
        });
        audio.join();
        EXPECT_TRUE(call.done);
        EXPECT_FALSE(readBeforeTheEnd.load()) << "read while the block wrote";
    }
    {
        SCOPED_TRACE("a block began during the read and is still in progress");
        EngineOwnership o;
        std::atomic<bool> inBlock{false};
        std::thread audio;
        CopyJob job;
        job.during = [&] {
            if (job.runs.load() > 1)
                return;
            // The block runs a copy handed to it (2 s at most), then ends.
            audio = std::thread([&] {
                EXPECT_TRUE(o.beginBlock(8192, 44100.0, false));
                inBlock = true;
                const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(2);
                while (job.runs.load() < 2 && Clock::now() < giveUp) {
                    o.serveJob();
                    std::this_thread::yield();
                }
                o.endBlock();
            });
            while (!inBlock.load())
                std::this_thread::yield();
        };
        const UiCall call = copyOnAnotherThread(o, job);
        audio.join();
        EXPECT_TRUE(call.done);
        EXPECT_EQ(job.runs.load(), 2);
        EXPECT_FALSE(call.ranHere) << "the block that ran into the read runs the copy";
        if (kTimingIsReal) {
            // Not waiting for that block's end, then for a next one that is
            // due for 200 ms.
            EXPECT_LT(call.ms, 1000.0);
        }
    }
    {
        SCOPED_TRACE("blocks ran into every read");
        EngineOwnership o;
        BlocksOnDemand blocks(o, 64);
        CopyJob job;
        std::atomic<uint32_t> ui{0};
        job.during = [&] {
            if (systemThreadId() == ui.load())
                blocks.run();
        };
        std::atomic<bool> done{false};
        UiCall call;
        std::thread t([&] {
            ui = systemThreadId();
            o.lockUiSide();
            call.done = o.readEngine(job.job);
            o.unlockUiSide();
            done = true;
        });
        // A block that begins while the copy waits for the blocks runs it;
        // between such blocks it may read (and be run into) again.
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (job.runs.load() >= 1 && !done.load())
                blocks.run();
        }
        t.join();
        EXPECT_TRUE(call.done);
        EXPECT_GE(job.runs.load(), 2);
        EXPECT_NE(job.ranOn.load(), ui.load()) << "a block runs the copy";
    }
}

// A copy that a block ran into, once that block ended, waits for no block
// that is only due: with none begun nor in progress it reads again, also
// where the next block is due for a long while (8192 frames at 8 kHz: a
// second) and the caller is no thread of the blocks'. The old rule waited
// for that next block, which may be the caller's own (a pool thread the
// rule did not know), or for its due time to pass.
TEST(Ownership, ACopyThatABlockRanIntoWaitsForNoBlockThatIsOnlyDue) {
    EngineOwnership o;
    std::atomic<bool> ran{false};
    CopyJob job;
    job.during = [&] {
        if (job.runs.load() == 1) {
            std::thread([&] {
                ASSERT_TRUE(o.beginBlock(8192, 8000.0, false));
                o.endBlock();
            }).join();
            ran = true;
        }
    };
    const UiCall call = copyOnAnotherThread(o, job);
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(call.done);
    EXPECT_EQ(job.runs.load(), 2);
    EXPECT_TRUE(call.ranHere);
    if (kTimingIsReal) {
        EXPECT_LT(call.ms, 300.0);  // the fault: the block's period and more, 1 s
    }
}

// A step that is no copy, on a thread without real-time rights, waits only
// for a block that is due: not after the last block's due time, not after
// an offline block, not after the host's start with no block yet. The old
// rule took blocks for coming until a call waited 22 ms in vain.
TEST(Ownership, AStepWaitsOnlyForABlockThatIsDue) {
    struct Case {
        const char* name;
        std::function<void(EngineOwnership&)> before;
    };
    auto block = [](EngineOwnership& o, bool offline) {
        std::thread([&] {
            ASSERT_TRUE(o.beginBlock(64, 44100.0, offline));
            o.endBlock();
        }).join();
    };
    const Case cases[] = {
        {"the last block 40 ms ago", [&](EngineOwnership& o) {
             block(o, false);
             std::this_thread::sleep_for(std::chrono::milliseconds(40));
         }},
        {"right after an offline block", [&](EngineOwnership& o) { block(o, true); }},
        {"the host's stop right after a block", [&](EngineOwnership& o) {
             block(o, false);
             o.blocksStopped();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineOwnership o;
        c.before(o);
        const UiCall call = stepOnAnotherThread(o);
        EXPECT_TRUE(call.done);
        if (kTimingIsReal) {
            EXPECT_LT(call.ms, 10.0);  // the fault: 22 ms
        }
        bool due = true;
        std::thread([&] { due = o.blocksDue(); }).join();
        EXPECT_FALSE(due);
    }
}

// Every thread of a pool taking turns counts as a block thread: no block is
// due for it (its own may be next), while one is for any other thread. The
// old rule knew the last 128 blocks' threads: a pool of 200 lost some. More
// threads than the rule keeps apart make every thread count.
TEST(Ownership, EveryThreadOfALargePoolCountsAsABlockThread) {
    for (int threads : {32, 200}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EngineOwnership o;
        std::vector<bool> due(size_t(threads), true);
        std::atomic<int> turn{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int round = 0; round < 3; ++round) {
                    while (turn.load() != round * threads + t)
                        std::this_thread::yield();
                    if (round == 2)
                        due[size_t(t)] = o.blocksDue();
                    // Blocks of a second: the next is due for a stranger
                    // however slowly a busy machine runs the turns.
                    if (o.beginBlock(8192, 8000.0, false))
                        o.endBlock();
                    ++turn;
                }
            });
        for (std::thread& t : pool)
            t.join();
        EXPECT_EQ(std::count(due.begin(), due.end(), true), 0) << "pool threads a block was due for";
        bool dueElsewhere = false;
        std::thread([&] { dueElsewhere = o.blocksDue(); }).join();
        EXPECT_TRUE(dueElsewhere);
    }
    {
        SCOPED_TRACE("an offline render on the UI thread, then blocks on an audio thread");
        EngineOwnership o;
        std::thread([&] {
            ASSERT_TRUE(o.beginBlock(64, 44100.0, true));
            o.endBlock();
            EXPECT_FALSE(o.blocksDue()) << "none is due after an offline block";
            std::thread([&] {
                ASSERT_TRUE(o.beginBlock(8192, 44100.0, false));
                o.endBlock();
            }).join();
            EXPECT_TRUE(o.blocksDue()) << "the offline render's thread runs no real-time block";
        }).join();
    }
    {
        SCOPED_TRACE("a real-time block on the UI thread (a host priming), then blocks on an audio thread");
        EngineOwnership o;
        std::thread([&] {
            ASSERT_TRUE(o.beginBlock(64, 44100.0, false));
            o.endBlock();
            EXPECT_FALSE(o.blocksDue()) << "its own block may be next";
            std::thread([&] {
                ASSERT_TRUE(o.beginBlock(8192, 8000.0, false));
                o.endBlock();
            }).join();
            EXPECT_TRUE(o.blocksDue()) << "the blocks went to the audio thread";
            // Once it runs a block again it takes turns with the audio thread.
            ASSERT_TRUE(o.beginBlock(8192, 8000.0, false));
            o.endBlock();
            std::thread([&] {
                ASSERT_TRUE(o.beginBlock(8192, 8000.0, false));
                o.endBlock();
            }).join();
            EXPECT_FALSE(o.blocksDue()) << "a thread taking turns";
        }).join();
    }
    {
        SCOPED_TRACE("more threads than the rule keeps apart");
        EngineOwnership o;
        for (int t = 0; t < 1100; ++t)
            std::thread([&] {
                if (o.beginBlock(8192, 44100.0, false))
                    o.endBlock();
            }).join();
        bool due = true;
        std::thread([&] { due = o.blocksDue(); }).join();
        EXPECT_FALSE(due);
        o.blocksStopped();
        std::thread([&] {
            ASSERT_TRUE(o.beginBlock(8192, 44100.0, false));
            o.endBlock();
        }).join();
        std::thread([&] { due = o.blocksDue(); }).join();
        EXPECT_TRUE(due) << "the host's stop forgets them";
    }
}

// Blocks of 8192 frames at 8 kHz (a second): a copy asked for between them
// runs at once, and the next block is due for other threads than the one
// that runs them.
TEST(Ownership, BetweenLongBlocksACopyRunsAtOnce) {
    EngineOwnership o;
    ASSERT_TRUE(o.beginBlock(8192, 8000.0, false));
    o.endBlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CopyJob job;
    const UiCall call = copyOnAnotherThread(o, job);
    EXPECT_TRUE(call.ranHere);
    if (kTimingIsReal) {
        EXPECT_LT(call.ms, 300.0);  // the fault: up to the next block, 1 s
    }
    bool due = false;
    std::thread([&] { due = o.blocksDue(); }).join();
    EXPECT_TRUE(due);
    EXPECT_FALSE(o.blocksDue());
}

// In a child forked while a UI-side step held the engine, or waited for it
// while the forking thread ran a block, the child's first step and its
// blocks own the engine one at a time. The old child kept the gone step's
// hold depth: every later step counted as nested and took no lock, so a
// block got the engine while a step worked on it.
TEST(Ownership, AForkedChildsEngineHasOneOwner) {
    // In the child: a step holds the engine, and a block meanwhile is kept
    // out; once it ends, a block gets the engine.
    auto check = [](EngineOwnership& o, bool inBlock) {
        if (inBlock)
            o.endBlock();
        if (o.engineHeld())
            return 1;
        auto blockGetsIt = [&] {
            bool got = false;
            std::thread([&] {
                got = o.beginBlock(64, 44100.0, false);
                if (got)
                    o.endBlock();
            }).join();
            return got;
        };
        o.lockUiSide();
        o.holdEngine();
        const bool keptOut = !blockGetsIt();
        o.releaseEngine();
        o.unlockUiSide();
        if (!keptOut)
            return 2;
        return blockGetsIt() ? 0 : 3;
    };
    for (bool forkInBlock : {false, true}) {
        SCOPED_TRACE(forkInBlock ? "the audio thread forks in its block while a step waits for the engine"
                                 : "another thread forks while a step holds the engine");
        EngineOwnership o;
        if (forkInBlock) {
            ASSERT_TRUE(o.beginBlock(64, 44100.0, false));
        }
        std::atomic<bool> holding{false}, release{false};
        std::thread ui([&] {
            o.lockUiSide();
            holding = true;
            o.holdEngine();
            while (!release.load())
                std::this_thread::yield();
            o.releaseEngine();
            o.unlockUiSide();
        });
        while (!holding.load())
            std::this_thread::yield();
        // The step is in holdEngine by now: holding, or waiting on the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const ForkedChild child = runInAForkedChild(20.0, [&] { return check(o, forkInBlock); });
        if (forkInBlock)
            o.endBlock();
        release = true;
        ui.join();
        EXPECT_TRUE(child.exited) << "signal " << child.signal;
        EXPECT_EQ(child.status, 0) << "1: a hold left behind, 2: a block got a held engine, 3: refused after";
    }
}

// The scheduling a step changes comes back (whatever the thread had, the
// suite run under nice too); a change made from outside while the step runs
// stands. The old rule wrote back what it read before the step, over such a
// change.
TEST(Ownership, AStepSetsBackOnlyWhatItChanged) {
    if (!realTimeAllowed())
        GTEST_SKIP() << "no real-time priority here";
    struct Case {
        const char* name;
        int policy;    // set from outside during the step (-1: nothing)
        int priority;  // for SCHED_FIFO
        int nice;      // for SCHED_OTHER
        int wantPolicy, wantPriority, wantNice;  // kOwnNice: the thread's before the step
    };
    constexpr int kOwnNice = 100;
    for (const Case& c : {Case{"nothing changed", -1, 0, 0, SCHED_OTHER, 0, kOwnNice},
                          Case{"raised to FIFO 10", SCHED_FIFO, 10, 0, SCHED_FIFO, 10, 0},
                          Case{"nice 5", SCHED_OTHER, 0, 5, SCHED_OTHER, 0, 5}}) {
        SCOPED_TRACE(c.name);
        EngineOwnership o;
        std::atomic<pid_t> tid{0};
        std::atomic<bool> holding{false}, changed{false};
        int policy = -1, nice = 99, ownNice = 99;
        sched_param param{};
        std::thread ui([&] {
            tid = pid_t(systemThreadId());
            ownNice = getpriority(PRIO_PROCESS, 0);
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
            EXPECT_EQ(nice, c.wantNice == kOwnNice ? ownNice : c.wantNice);
        }
    }
}

}  // namespace
