// Both VST2 builds loaded as a host with a real-time audio thread drives
// them: blocks at SCHED_FIFO on the UI thread's core while the UI thread
// saves in a loop, after an effStopProcess with no effStartProcess (no block
// silent, none past its deadline); effStartProcess said on the audio thread
// returns at once; two audio threads taking turns, the one whose turn it is
// asking for the chunk before its block, wait for nothing; and a host that
// does everything on one thread waits for nothing after offline blocks.
#include "support/fifo_thread.h"
#include "support/host_phases.h"
#include "support/vst2_builds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

bool sounds(Vst2Plugin& p, int32_t frames) {
  for (int32_t ch = 0; ch < 2; ++ch)
    for (int32_t k = 0; k < frames; ++k)
      if (p.output(ch)[k] != 0.0f) return true;
  return false;
}

struct RealTimeRun {
  std::vector<uint8_t> sounded;
  int late = 0;
  std::vector<double> startMs;
};

// Cycles of: effStopProcess, a 20 ms pause, (effStartProcess when `restart`,
// on the audio thread), `blocks` blocks of 256 paced in real time; the audio
// thread at real-time priority on the process's `core`-th CPU (counted from
// 0), the UI thread on its first CPU saving in a loop when `uiSaves`.
RealTimeRun cyclesInRealTime(Vst2Plugin& p, int core, int cycles, int blocks, bool restart, bool uiSaves) {
  const auto period = std::chrono::nanoseconds(int64_t(1e9 * 256 / kRate));
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    pinToNthCpu(0);
    // Saves one after another, with a breath between them as a host's UI
    // thread has: its steps run at real-time priority.
    while (uiSaves && !stop.load()) {
      EXPECT_FALSE(p.getChunk().empty());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  RealTimeRun run;
  run.sounded.reserve(size_t(cycles * blocks));
  runRealTime(core, [&] {
    for (int c = 0; c < cycles; ++c) {
      p.dispatch(vst2::effStopProcess);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (restart) run.startMs.push_back(timedMs([&] { p.dispatch(vst2::effStartProcess); }));
      PhaseClock::time_point next = PhaseClock::now();
      for (int b = 0; b < blocks; ++b) {
        const PhaseClock::time_point start = PhaseClock::now();
        p.processBlock(256);
        if (PhaseClock::now() - start > period) ++run.late;
        run.sounded.push_back(sounds(p, 256) ? 1 : 0);
        std::this_thread::sleep_until(next += period);
      }
    }
  });
  stop = true;
  ui.join();
  return run;
}

TEST(Vst2RealTimeHost, BlocksOnTheSavingThreadsCoreNeitherGoSilentNorOverrun) {
  if (!realTimeAllowed()) GTEST_SKIP() << "no real-time priority here";
  const int cycles = kRealTimeAsserted ? 10 : 2;
  const int other = allowedCpuCount() > 1 ? 1 : 0;
  for (const Build& b : builds()) {
    for (bool restart : {false, true}) {
      SCOPED_TRACE(b.name + (restart ? ", effStartProcess on the audio thread" : ", no effStartProcess"));
      auto reference = started(b.path, 1024);
      ASSERT_TRUE(reference);
      const RealTimeRun alone = cyclesInRealTime(*reference, other, cycles, 10, restart, false);
      for (int core : {0, other}) {
        SCOPED_TRACE(core == 0 ? "audio thread on the UI thread's core" : "audio thread on a core of its own");
        auto p = started(b.path, 1024);
        ASSERT_TRUE(p);
        RealTimeRun run;
        runWithin(kHangSeconds, "blocks beside saves",
                  [&] { run = cyclesInRealTime(*p, core, cycles, 10, restart, true); });
        ASSERT_EQ(run.sounded.size(), alone.sounded.size());
        if (kRealTimeAsserted) {
          // The fault: blocks spun four periods for a step they starved,
          // then went silent.
          EXPECT_EQ(silencedOf(run.sounded, alone.sounded), 0) << "of " << run.sounded.size() << " blocks";
          // Room for a hiccup of a loaded (virtual) machine; the fault made most
          // blocks late.
          EXPECT_LE(run.late, 2) << "of " << run.sounded.size() << " blocks";
          // The start used to wait for the UI side's hold, up to the
          // kernel's real-time throttling (about a second).
          if (restart) {
            EXPECT_LT(maxOf(run.startMs), 50.0) << listMs(run.startMs);
          }
        }
      }
    }
  }
}

// Two audio threads take turns, a block each; the one whose turn it is asks
// for the chunk before its block (a host answering the wrapper's calls
// there). No call waits for a block: none can come while it runs.
TEST(Vst2RealTimeHost, TheChunkBeforeABlockOfAPoolThreadWaitsForNothing) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256);
    ASSERT_TRUE(p);
    std::vector<double> work;
    for (int i = 0; i < 5; ++i) work.push_back(timedMs([&] { EXPECT_FALSE(p->getChunk().empty()); }));
    std::vector<double> calls;
    std::atomic<int> turn{0};
    const int rounds = 60;
    calls.reserve(rounds);
    auto pool = [&](int me) {
      makeRealTime();
      for (int r = 0; r < rounds; ++r) {
        if (r % 2 != me) continue;
        // Parked on the atomic: a real-time thread that yields in a loop
        // keeps every ordinary thread from its core.
        for (int t = turn.load(); t != r; t = turn.load()) turn.wait(t);
        calls.push_back(timedMs([&] { EXPECT_FALSE(p->getChunk().empty()); }));
        p->processBlock(256);
        turn.store(r + 1);
        turn.notify_all();
      }
    };
    runWithin(kHangSeconds, "chunks before pool blocks", [&] {
      std::thread a(pool, 0), c(pool, 1);
      a.join();
      c.join();
    });
    ASSERT_EQ(calls.size(), size_t(rounds));
    // The fault waited 25 ms and more for a block of the other thread. A
    // loaded machine delays a call now and then: the slow calls are counted.
    if (kRealTimeAsserted) {
      const double slowMs = medianOf(work) + 15.0;
      const long slow = long(std::count_if(calls.begin(), calls.end(), [&](double x) { return x > slowMs; }));
      EXPECT_LE(slow, long(calls.size()) / 10) << listMs(calls) << "; the work: " << listMs(work);
    }
  }
}

// DawDreamer's order: offline warm-up blocks on the host's one thread, a
// stop and a start, then saves and loads on that same thread.
TEST(Vst2RealTimeHost, OneThreadHostsStateCallsWaitForNothingAfterOfflineBlocks) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto fresh = started(b.path, 256);
    ASSERT_TRUE(fresh);
    const std::vector<uint8_t> chunk = fresh->getChunk();
    ASSERT_FALSE(chunk.empty());
    std::vector<double> workSave, workLoad;
    for (int i = 0; i < 7; ++i) {
      workSave.push_back(timedMs([&] { EXPECT_FALSE(fresh->getChunk().empty()); }));
      workLoad.push_back(timedMs([&] { EXPECT_EQ(fresh->setChunk(chunk), 1); }));
    }
    auto p = started(b.path, 256);
    ASSERT_TRUE(p);
    p->setOffline(true);
    for (int i = 0; i < 8; ++i) p->processBlock(256);
    p->setOffline(false);
    p->dispatch(vst2::effStopProcess);
    p->dispatch(vst2::effStartProcess);
    std::vector<double> saves, loads;
    for (int i = 0; i < 7; ++i) {
      saves.push_back(timedMs([&] { EXPECT_FALSE(p->getChunk().empty()); }));
      loads.push_back(timedMs([&] { EXPECT_EQ(p->setChunk(chunk), 1); }));
    }
    if (kRealTimeAsserted) {
      // The fault waited 10 ms and more on top of the work in every call:
      // the quickest call shows it whatever else the machine does.
      EXPECT_LT(minOf(saves), minOf(workSave) + 5.0) << listMs(saves) << "; the work: " << listMs(workSave);
      EXPECT_LT(minOf(loads), minOf(workLoad) + 5.0) << listMs(loads) << "; the work: " << listMs(workLoad);
    }
  }
}

// The kernel's scheduling of a thread: policy, priority, nice and flags.
struct Scheduling {
  uint32_t size = 48;
  uint32_t policy = 0;
  uint64_t flags = 0;
  int32_t nice = 0;
  uint32_t priority = 0;
  uint64_t runtime = 0, deadline = 0, period = 0;
  bool operator==(const Scheduling& o) const {
    return policy == o.policy && flags == o.flags && nice == o.nice && priority == o.priority;
  }
};
Scheduling schedulingHere() {
  Scheduling s;
  syscall(SYS_sched_getattr, 0, &s, sizeof s, 0);
  return s;
}
bool scheduleHere(Scheduling s) { return syscall(SYS_sched_setattr, 0, &s, 0) == 0; }
std::string nameOf(const Scheduling& s) {
  return "policy " + std::to_string(s.policy) + ", priority " + std::to_string(s.priority) + ", nice " +
         std::to_string(s.nice) + ", flags " + std::to_string(s.flags);
}

// A host's threads keep the scheduling the kernel gave them, however it was
// set (sched_setscheduler, as chrt and the desktop's real-time broker do,
// after the thread's first call too): after a chunk save, a load and a
// program name between blocks, on the UI thread and on the audio thread,
// policy, priority, nice and the reset-on-fork flag are what they were.
// The fault put such threads back to SCHED_OTHER for good.
TEST(Vst2RealTimeHost, HostThreadsKeepTheirSchedulingThroughEveryCall) {
  if (!realTimeAllowed()) GTEST_SKIP() << "no real-time priority here";
  constexpr uint64_t kResetOnFork = 1;
  std::vector<Scheduling> cases;
  auto add = [&](uint32_t policy, uint32_t priority, int32_t nice, uint64_t flags) {
    Scheduling s;
    s.policy = policy;
    s.priority = priority;
    s.nice = nice;
    s.flags = flags;
    cases.push_back(s);
  };
  add(SCHED_OTHER, 0, 0, 0);
  add(SCHED_OTHER, 0, 5, kResetOnFork);
  add(SCHED_BATCH, 0, 3, 0);
  add(SCHED_IDLE, 0, 0, 0);
  add(SCHED_FIFO, 10, 0, 0);
  add(SCHED_FIFO, 10, 0, kResetOnFork);
  add(SCHED_RR, 10, 0, 0);
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256);
    ASSERT_TRUE(p);
    const std::vector<uint8_t> chunk = p->getChunk();
    ASSERT_FALSE(chunk.empty());
    for (const Scheduling& want : cases) {
      SCOPED_TRACE(nameOf(want));
      std::thread([&] {
        // A call first, at the thread's own scheduling, then the change made
        // behind the C library's back. What the kernel gave is what must
        // stand: SCHED_IDLE keeps the nice value the thread inherited (the
        // test run under `nice` starts its threads at another).
        EXPECT_FALSE(p->getChunk().empty());
        ASSERT_TRUE(scheduleHere(want));
        const Scheduling given = schedulingHere();
        ASSERT_EQ(given.policy, want.policy);
        ASSERT_EQ(given.priority, want.priority);
        ASSERT_EQ(given.flags, want.flags);
        for (int i = 0; i < 3; ++i) {
          EXPECT_FALSE(p->getChunk().empty());
          EXPECT_EQ(schedulingHere(), given) << "after effGetChunk: " << nameOf(schedulingHere());
          EXPECT_EQ(p->setChunk(chunk), 1);
          EXPECT_EQ(schedulingHere(), given) << "after effSetChunk: " << nameOf(schedulingHere());
          char name[64] = {};
          p->dispatch(vst2::effGetProgramName, 0, 0, name);
          EXPECT_EQ(schedulingHere(), given) << "after effGetProgramName: " << nameOf(schedulingHere());
          // The thread as the host's audio thread: blocks, a chunk between them.
          p->processBlock(256);
          EXPECT_FALSE(p->getChunk().empty());
          EXPECT_EQ(schedulingHere(), given) << "after effGetChunk between blocks: " << nameOf(schedulingHere());
        }
      }).join();
    }
  }
}

}  // namespace
}  // namespace tvk3::test
