// Helpers of the host-phase tests: how long a host's state call waited, a
// block loop on a thread of its own (back to back or paced at real time) that
// notes when each block started, and a watchdog that turns a call that never
// returns into a failure instead of a hung suite. Then the host orders that
// the VST2 and the VST3 tests share, on hooks that make one format's calls:
// restarts right after a stop, a UI-thread phase followed by playback, a pool
// of audio threads taking turns, blocks that stop without notice, and saves
// where no block is coming.
#pragma once

#include "support/cpus.h"
#include "support/real_time.h"
#include "support/rt_rights.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {

// Under the sanitizers a thread runs many times slower than real time: the
// waits are not asserted there, only that every call returned and gave the
// right results.
constexpr bool kRealTimeAsserted = kTimingIsReal;

using PhaseClock = std::chrono::steady_clock;

inline double msSince(PhaseClock::time_point start) {
    return std::chrono::duration<double, std::milli>(PhaseClock::now() - start).count();
}

// Milliseconds `call` took.
template <class F>
double timedMs(F&& call) {
    const PhaseClock::time_point start = PhaseClock::now();
    call();
    return msSince(start);
}

inline double medianOf(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The second smallest: what a fault that delays every call shows, while a
// loaded machine's scheduling delay meets only some of them.
inline double secondSmallestOf(std::vector<double> v) {
    if (v.size() < 2)
        return v.empty() ? 0.0 : v[0];
    std::sort(v.begin(), v.end());
    return v[1];
}

inline double minOf(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

inline double maxOf(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

// The values in ms; of a long list only the longest ten.
inline std::string listMs(std::vector<double> v) {
    std::string s;
    if (v.size() > 24) {
        s = std::to_string(v.size()) + " calls, the longest:";
        std::sort(v.begin(), v.end());
        v.erase(v.begin(), v.end() - 10);
    }
    for (double x : v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s%.1f", s.empty() ? "" : " ", x);
        s += buffer;
    }
    return s + " ms";
}

// The waits of a host phase: the median under `median` ms and none over
// `most` ms (real-time builds only).
inline void expectWaits(const std::vector<double>& ms, double median, double most, const std::string& what) {
    ASSERT_FALSE(ms.empty()) << what;
    if (!kRealTimeAsserted)
        return;
    EXPECT_LT(medianOf(ms), median) << what << ": " << listMs(ms);
    EXPECT_LT(maxOf(ms), most) << what << ": " << listMs(ms);
}

// Blocks on a thread of their own until stop(): `block` again and again,
// back to back (period 0) or one every `periodSeconds` of real time.
class BlockThread {
public:
    BlockThread(std::function<void()> block, double periodSeconds)
        : block_(std::move(block)), period_(periodSeconds) {
        starts_.reserve(1 << 16);
        thread_ = std::thread([this] { loop(); });
    }
    ~BlockThread() { stop(); }
    BlockThread(const BlockThread&) = delete;
    BlockThread& operator=(const BlockThread&) = delete;

    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long blocks() const { return blocks_.load(); }
    // Until `n` blocks have run in all (false after `seconds`).
    bool waitForBlocks(long n, double seconds = 30.0) const {
        const PhaseClock::time_point end = PhaseClock::now() + std::chrono::milliseconds(long(seconds * 1000));
        while (blocks_.load() < n) {
            if (PhaseClock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // After stop(): the median time between two block starts, in ms.
    double observedIntervalMs() const {
        std::vector<double> gaps;
        for (size_t i = 1; i < starts_.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::milli>(starts_[i] - starts_[i - 1]).count());
        return medianOf(gaps);
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    void loop() {
        const auto period = std::chrono::duration_cast<PhaseClock::duration>(std::chrono::duration<double>(period_));
        PhaseClock::time_point next = PhaseClock::now();
        while (!stop_.load()) {
            if (starts_.size() < starts_.capacity())
                starts_.push_back(PhaseClock::now());
            block_();
            blocks_.fetch_add(1);
            if (period_ > 0.0)
                std::this_thread::sleep_until(next += period);
        }
    }

    std::function<void()> block_;
    double period_;
    std::atomic<bool> stop_{false};
    std::atomic<long> blocks_{0};
    std::vector<PhaseClock::time_point> starts_;
    std::thread thread_;
};

// How long a host's call (or a run of blocks beside calls, a few seconds
// of work) may take before it counts as hanging. Such a run took up to 5 s
// on 2 cores beside 4 busy loops, and past 20 s once the machine's other
// work shared those cores too; a hang never returns, so a minute tells one
// from the other.
constexpr double kHangSeconds = kRealTimeAsserted ? 60.0 : 120.0;

// Runs `work` on a thread of its own and waits for it up to `seconds`. A call
// that never returns cannot be taken back: the process reports it and ends
// with a failure rather than hanging the suite.
inline void runWithin(double seconds, const std::string& what, std::function<void()> work) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->finished = true;
        shared->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, std::chrono::milliseconds(long(seconds * 1000)),
                               [&] { return shared->finished; })) {
        std::fprintf(stderr, "\n[  FAILED  ] %s: no return within %.0f s (hangs); ending the test program\n",
                     what.c_str(), seconds);
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(1);
    }
    lock.unlock();
    worker.join();
}

// A thread of the host's own that makes the calls it is given, one at a
// time, for as long as it lives: "another thread" that stays the same
// thread (a thread made for one call may get the id of a thread that ended
// just before, a block thread say, and would pass for it).
class CallThread {
public:
    CallThread() : thread_([this] { loop(); }) {}
    ~CallThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    // Runs `call` there and returns once it returned.
    void run(const std::function<void()>& call) {
        std::unique_lock<std::mutex> lock(mutex_);
        call_ = &call;
        wake_.notify_all();
        wake_.wait(lock, [this] { return call_ == nullptr; });
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || call_ != nullptr; });
            if (quit_)
                return;
            (*call_)();
            call_ = nullptr;
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void()>* call_ = nullptr;
    bool quit_ = false;
    std::thread thread_;
};

// ---- host orders ----------------------------------------------------------------------

// One instance as a host drives it, whatever its format: each hook is one
// host call, or the few a host makes for one thing.
struct HostHooks {
    std::function<void()> start;  // the host says its blocks start
    std::function<void()> stop;   // the host says its blocks stop
    // One block; appends, for each 256 frames of it, whether any sample was not 0.
    std::function<void(std::vector<uint8_t>& sounded)> block;
    std::function<void()> save;   // a state save (the hook checks its result)
    double blockSeconds = 256.0 / 44100.0;  // a block's length at real time
};

// What a host order left: whether each 256 frames sounded, and how long
// each save of the UI thread took.
struct OrderRun {
    std::vector<uint8_t> sounded;
    std::vector<double> saveMs;
};

// Pieces that sounded in `reference` (the same host order without the UI
// side's work: the same sound, as the sound follows the samples rendered)
// and came out silent in `run`.
inline long silencedOf(const std::vector<uint8_t>& run, const std::vector<uint8_t>& reference) {
    long n = 0;
    for (size_t i = 0; i < run.size() && i < reference.size(); ++i)
        if (reference[i] && !run[i])
            ++n;
    return n;
}

// How many more silent pieces `run` has than `reference` (the same blocks
// without the UI side's work). A block kept out of the engine is silent and
// the blocks after it play one block later, so counting, unlike comparing
// piece by piece, counts each such block once.
inline long extraSilentOf(const std::vector<uint8_t>& run, const std::vector<uint8_t>& reference) {
    const size_t n = std::min(run.size(), reference.size());
    const long silentRun = long(std::count(run.begin(), run.begin() + long(n), uint8_t(0)));
    const long silentReference = long(std::count(reference.begin(), reference.begin() + long(n), uint8_t(0)));
    return std::max(silentRun - silentReference, 0L);
}

// Silent blocks beyond the undisturbed run's that blocks beside UI-side
// steps may show on a loaded machine without a fault: a step that the
// machine stops for longer than a block waits silences the block it meets.
// On 2 cores beside 4 busy loops that was one block in a run of thousands,
// in a few runs of six. The faults these checks are written for (a step
// that holds the engine past the block's wait, a block that does not wait
// for a step) silence every block that meets a step: tens of blocks and
// more in a run. Three is room for the first and far below the second.
constexpr long kHiccupSilentBlocks = 3;

// A reference fit to compare against: most of its pieces sound.
inline void expectMostlySounding(const OrderRun& reference, const std::string& what) {
    const long sounding = long(std::count(reference.sounded.begin(), reference.sounded.end(), uint8_t(1)));
    EXPECT_GT(sounding, long(reference.sounded.size()) * 3 / 4) << what << ": the reference hardly sounds";
}

// The host's audio thread restarts right after each stop: `cycles` times it
// says start, renders `blocks` blocks back to back, says stop and, with
// `pause`, renders nothing for 1 ms. With `uiSaves` this thread saves in a
// loop meanwhile.
inline OrderRun restartCycles(const HostHooks& h, int cycles, int blocks, bool pause, bool uiSaves) {
    OrderRun r;
    r.sounded.reserve(size_t(cycles * blocks * 4));
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int c = 0; c < cycles; ++c) {
            h.start();
            for (int i = 0; i < blocks; ++i)
                h.block(r.sounded);
            h.stop();
            if (pause)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    while (uiSaves && !done.load())
        r.saveMs.push_back(timedMs(h.save));
    audio.join();
    return r;
}

// `cycles` times: `phase(cycle)` (with the host's blocks stopped) on this
// thread, the host's UI thread, or with `phaseElsewhere` on another thread
// (the same one each time); then this thread says the blocks start and an
// audio thread plays `blocks` of them, back to back or at real time, while
// this thread saves in a loop (with `uiSaves`); then this thread says they
// stop.
inline OrderRun phaseThenPlay(const HostHooks& h, const std::function<void(int cycle)>& phase, bool phaseElsewhere,
                              int cycles, int blocks, bool realTime, bool uiSaves) {
    OrderRun r;
    std::vector<uint8_t> sounded;
    sounded.reserve(size_t(cycles * blocks * 8));
    CallThread elsewhere;
    for (int c = 0; c < cycles; ++c) {
        if (phaseElsewhere)
            elsewhere.run([&] { phase(c); });
        else
            phase(c);
        h.start();
        std::atomic<bool> done{false};
        std::thread audio([&] {
            const auto period = std::chrono::duration_cast<PhaseClock::duration>(
                std::chrono::duration<double>(h.blockSeconds));
            PhaseClock::time_point next = PhaseClock::now();
            for (int i = 0; i < blocks; ++i) {
                h.block(sounded);
                if (realTime)
                    std::this_thread::sleep_until(next += period);
            }
            done = true;
        });
        // At least one save a cycle, also when the blocks end first.
        if (uiSaves) {
            do
                r.saveMs.push_back(timedMs(h.save));
            while (!done.load());
        }
        audio.join();
        h.stop();
    }
    r.sounded = std::move(sounded);
    return r;
}

// Turns of a pool of `threads` audio threads: one block per turn, the next
// thread takes the next block, as a host's thread pool hands them out (a
// thread waits for its turn parked, not spinning). From turn `callsFrom` on,
// for `calls` turns, the thread whose turn it is calls `call` right before
// its block, and how long it took is noted; once `giveUpAfter` calls took
// longer than `boundMs` no more calls are made, so that a build that stalls
// its threads fails soon.
inline std::vector<double> poolTurns(int threads, long callsFrom, long calls, const std::function<void()>& block,
                                     const std::function<void()>& call, double boundMs, int giveUpAfter) {
    const long turns = callsFrom + calls;
    std::vector<double> ms;
    std::vector<std::atomic<long>> turnOf(static_cast<size_t>(threads));  // the turn a thread may take, -1 none
    for (auto& t : turnOf)
        t.store(-1);
    int over = 0;
    auto member = [&](int me) {
        for (long turn = me; turn < turns; turn += threads) {
            std::atomic<long>& mine = turnOf[size_t(me)];
            for (long seen = mine.load(); seen != turn; seen = mine.load())
                mine.wait(seen);
            // Each thread's first call makes what a thread's first use of
            // the heap makes (its arena, fresh pages): not timed.
            if (turn >= callsFrom - threads && turn < callsFrom)
                call();
            if (turn >= callsFrom && over < giveUpAfter) {
                const double took = timedMs(call);
                ms.push_back(took);
                if (took > boundMs)
                    ++over;
            }
            block();
            std::atomic<long>& next = turnOf[size_t((me + 1) % threads)];
            next.store(turn + 1);
            next.notify_one();
        }
    };
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back(member, k);
    turnOf[0].store(0);
    turnOf[0].notify_one();
    for (std::thread& t : pool)
        t.join();
    return ms;
}

// Threads that keep `count` cores busy until destroyed: a loaded machine.
class BusyThreads {
public:
    explicit BusyThreads(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
            });
    }
    ~BusyThreads() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Blocks on an audio thread, back to back or at real time, with `busyCores`
// cores kept busy beside them, while this thread saves in a loop (with
// `uiSaves`); after `blocks` blocks they stop without a word from the host
// (the thread ends after its block), and this thread times its next save,
// made right after the last block ended.
struct StopRun {
    OrderRun run;
    double callMs = 0.0;
};
inline StopRun blocksStopWithoutNotice(const HostHooks& h, long blocks, bool realTime, int busyCores,
                                       bool uiSaves) {
    StopRun s;
    std::vector<uint8_t> sounded;
    sounded.reserve(size_t(blocks * 8 + 4096));
    std::atomic<long> played{0};
    std::atomic<bool> halt{false};
    {
        std::optional<BusyThreads> load;
        if (busyCores > 0)
            load.emplace(busyCores);
        std::thread audio([&] {
            const auto period = std::chrono::duration_cast<PhaseClock::duration>(
                std::chrono::duration<double>(h.blockSeconds));
            PhaseClock::time_point next = PhaseClock::now();
            while (!halt.load()) {
                h.block(sounded);
                played.fetch_add(1);
                if (realTime)
                    std::this_thread::sleep_until(next += period);
            }
        });
        while (played.load() < blocks) {
            if (uiSaves)
                s.run.saveMs.push_back(timedMs(h.save));
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        halt = true;
        audio.join();
    }
    s.callMs = timedMs(h.save);
    s.run.sounded = std::move(sounded);
    return s;
}

// Saves where no block is coming, as hosts make them: another thread saves
// right after, or 30 ms after, an audio thread rendered blocks back to back
// and never said stop (a scripting host's render); and a host that does all
// on one thread saves right after each start, before its blocks. How long
// each save took.
struct NoBlockComing {
    std::vector<double> afterRender, afterStart;
};
inline NoBlockComing savesWhereNoBlockComes(const HostHooks& h, int reps) {
    NoBlockComing r;
    std::vector<uint8_t> sounded;
    CallThread audio;
    audio.run(h.start);
    for (int rep = 0; rep < reps; ++rep) {
        audio.run([&] {
            for (int i = 0; i < 16; ++i)
                h.block(sounded);
        });
        if (rep % 2 == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        r.afterRender.push_back(timedMs(h.save));
    }
    audio.run([&] {
        for (int rep = 0; rep < reps; ++rep) {
            h.stop();
            h.start();
            r.afterStart.push_back(timedMs(h.save));
            for (int i = 0; i < 4; ++i)
                h.block(sounded);
        }
        h.stop();
    });
    return r;
}

// A host that sets a value on its UI thread and saves before the next block
// (a session saved right after a knob move, an undo snapshot after each
// edit): an audio thread renders one block, then, with the next one a period
// away, `ui` sets a value (`set(rep)`) and saves. How long each set and save
// took; with `ordinary` the UI thread has no right to real-time priority.
inline std::vector<double> savesAfterAValueSet(const HostHooks& h, const std::function<void(int rep)>& set, int reps,
                                               bool ordinary) {
    std::vector<double> ms;
    std::vector<uint8_t> sounded;
    CallThread audio, ui;
    if (ordinary)
        ui.run([] { EXPECT_TRUE(dropRealTimeRights()) << "the UI thread kept its real-time rights"; });
    audio.run(h.start);
    for (int rep = 0; rep < reps; ++rep) {
        audio.run([&] { h.block(sounded); });
        ui.run([&] {
            ms.push_back(timedMs([&] {
                set(rep);
                h.save();
            }));
        });
    }
    audio.run(h.stop);
    return ms;
}

// A host without real-time rights on a busy machine: an audio thread of
// ordinary priority plays `blocks` blocks at real time while two busy
// threads share its two cores (the first two CPUs of the process's mask)
// with it and with a UI thread that saves back to back (with `uiSaves`). No
// thread here has real-time priority, and the UI thread has no right to it,
// so no priority can help a block: what keeps it sounding is that no UI-side
// step holds the engine where a block comes.
inline OrderRun blocksOnABusyMachine(const HostHooks& h, long blocks, bool uiSaves) {
    // One such run at a time in the whole machine: two test programs running
    // it at once would load the same two cores twice over.
    const int lockFile = open("/tmp/tvk3-busy-machine.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lockFile >= 0)
        flock(lockFile, LOCK_EX);
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0)
                close(fd);
        }
    } unlock{lockFile};
    // The first two CPUs the process was given (one, where it has one).
    auto pinToTwoCores = [] { pinToNthCpus({0, 1}); };
    OrderRun r;
    r.sounded.reserve(size_t(blocks * 8 + 64));
    std::atomic<bool> done{false};
    std::atomic<bool> stopLoad{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 2; ++i)
        load.emplace_back([&] {
            pinToTwoCores();
            volatile uint64_t x = 1;
            while (!stopLoad.load(std::memory_order_relaxed))
                for (int k = 0; k < 1000; ++k)
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
        });
    std::thread ui([&] {
        pinToTwoCores();
        EXPECT_TRUE(dropRealTimeRights()) << "the UI thread kept its real-time rights";
        while (uiSaves && !done.load())
            r.saveMs.push_back(timedMs(h.save));
    });
    std::thread audio([&] {
        pinToTwoCores();
        const auto period =
            std::chrono::duration_cast<PhaseClock::duration>(std::chrono::duration<double>(h.blockSeconds));
        PhaseClock::time_point next = PhaseClock::now();
        for (long i = 0; i < blocks; ++i) {
            h.block(r.sounded);
            // A block that came late starts the next period at once, as a
            // host's driver asks for the next block at once.
            next = std::max(next + period, PhaseClock::now() - period);
            std::this_thread::sleep_until(next);
        }
        done = true;
    });
    audio.join();
    ui.join();
    stopLoad = true;
    for (std::thread& t : load)
        t.join();
    return r;
}

} // namespace tvk3::test
