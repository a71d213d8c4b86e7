// Both VST2 builds (Tvk3NKS.so and the VST3 module's VST2 entry) loaded as a
// host loads them, through every phase a host's chunk calls meet: before it
// ever started, after it said it stopped, while blocks run at real time (also
// with the largest announced block), announced blocks that have not come,
// blocks that stopped without a word, two audio threads taking turns, and a
// chunk call from inside a block's host callback. A call waits only for
// blocks that are coming, never hangs, and the host's order holds: a chunk
// overrides a parameter set before it, one set after it stands, and the
// values read right after a chunk load are the loaded ones.
#include "support/host_phases.h"
#include "support/vst2_builds.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

// One state call, timed: a chunk get (even `which`) or a set of `chunk`.
double stateCall(Vst2Plugin& p, int which, std::vector<uint8_t>& chunk) {
  if (which % 2 == 0) {
    const double ms = timedMs([&] { chunk = p.getChunk(); });
    EXPECT_FALSE(chunk.empty());
    return ms;
  }
  intptr_t set = 0;
  const double ms = timedMs([&] { set = p.setChunk(chunk); });
  EXPECT_EQ(set, 1);
  return ms;
}

// ---- waits ------------------------------------------------------------------------------

// The host said its blocks stopped (or never started them): a state call
// waits for nothing, the first one included.
TEST(Vst2HostPhases, StateCallsOnceTheHostSaidNoBlocksCome) {
  for (const Build& b : builds()) {
    for (Stop stop : {Stop::StopProcess, Stop::StopProcessAndSuspend, Stop::Suspend}) {
      SCOPED_TRACE(b.name + ", " + nameOf(stop));
      auto p = started(b.path, 256, stop != Stop::Suspend);
      ASSERT_TRUE(p);
      std::vector<uint8_t> chunk = p->getChunk();
      std::vector<double> first, second;
      for (int rep = 0; rep < 6; ++rep) {
        runBlocks(*p, 20);
        hostStops(*p, stop);
        first.push_back(stateCall(*p, rep, chunk));
        second.push_back(stateCall(*p, rep + 1, chunk));
        hostStarts(*p, stop);
      }
      expectWaits(first, 60, 200, "first state call after the host stopped");
      expectWaits(second, 60, 200, "second state call after the host stopped");
    }
    SCOPED_TRACE(b.name + ", never started");
    std::vector<uint8_t> chunk;
    std::vector<double> first;
    for (int rep = 0; rep < 4; ++rep) {
      auto p = opened(b.path);
      ASSERT_TRUE(p);
      first.push_back(stateCall(*p, rep, chunk));
    }
    expectWaits(first, 60, 200, "first state call of a host that never started");
  }
}

// Blocks paced at real time, 32768 frames announced: a state call waits for
// the next block or the one after, whatever the block's length.
TEST(Vst2HostPhases, StateCallsWhileBlocksRunInRealTime) {
  struct Case {
    int32_t frames;
    int calls;
    int gapMs;  // between two calls (varied)
  };
  for (const Build& b : builds()) {
    for (const Case c : {Case{256, 20, 9}, Case{32768, 5, 500}}) {
      SCOPED_TRACE(b.name + ", blocks of " + std::to_string(c.frames));
      auto p = started(b.path, 32768);
      ASSERT_TRUE(p);
      BlockThread blocks([&] { p->processBlock(c.frames); }, double(c.frames) / kRate);
      ASSERT_TRUE(blocks.waitForBlocks(2));
      std::vector<uint8_t> chunk;
      std::vector<double> waits;
      for (int i = 0; i < c.calls; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs * (1 + i % 3) / 2));
        waits.push_back(stateCall(*p, i, chunk));
      }
      blocks.stop();
      const double interval = blocks.observedIntervalMs();
      // About two block intervals at most, with room for a loaded machine.
      expectWaits(waits, 2.0 * interval + 30.0, 2.0 * interval + 250.0,
                  "block interval " + std::to_string(interval) + " ms");
    }
  }
}

// Resumed with no block yet (also with the largest block announced), and
// blocks that stopped two seconds ago without a word: the first call comes
// back soon.
TEST(Vst2HostPhases, FirstStateCallWhenNoBlockComes) {
  for (const Build& b : builds()) {
    std::vector<uint8_t> chunk;
    for (int32_t announced : {256, 32768}) {
      SCOPED_TRACE(b.name + ", resumed, no block yet, " + std::to_string(announced) + " announced");
      std::vector<double> first;
      for (int rep = 0; rep < 3; ++rep) {
        auto p = started(b.path, announced);
        ASSERT_TRUE(p);
        if (chunk.empty()) chunk = opened(b.path)->getChunk();
        first.push_back(stateCall(*p, rep, chunk));
      }
      expectWaits(first, 100, 200, "first state call before any block");
    }
  }
  // Blocks that stopped without notice: every instance's blocks stop, then
  // after two seconds each one's first call is timed.
  struct Stale {
    std::string build;
    std::unique_ptr<Vst2Plugin> p;
  };
  std::vector<Stale> stale;
  for (const Build& b : builds())
    for (int rep = 0; rep < 3; ++rep) {
      auto p = started(b.path);
      ASSERT_TRUE(p);
      runBlocks(*p, 40);
      stale.push_back({b.name, std::move(p)});
    }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name + ", blocks stopped 2 s ago without notice");
    std::vector<uint8_t> chunk;  // got by each build's first call, set by its second
    std::vector<double> first;
    int rep = 0;
    for (Stale& s : stale)
      if (s.build == b.name) first.push_back(stateCall(*s.p, rep++, chunk));
    expectWaits(first, 100, 200, "first state call after the blocks stopped");
  }
}

// A host that hands its blocks to two threads in turn: the thread whose turn
// it is asks for the chunk just before its block and gets it at once.
TEST(Vst2HostPhases, ChunkFromTheAudioThreadWhoseTurnItIs) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path);
    ASSERT_TRUE(p);
    constexpr int kRounds = 14;
    std::atomic<int> turn{0};
    std::vector<double> waits;
    std::vector<size_t> sizes;
    runWithin(kHangSeconds, b.name + ": effGetChunk from the audio thread whose turn it is", [&] {
      auto thread = [&](int me) {
        for (int round = me; round < kRounds; round += 2) {
          while (turn.load() != round) std::this_thread::yield();
          if (round >= 4) {  // both threads have run blocks
            std::vector<uint8_t> chunk;
            waits.push_back(timedMs([&] { chunk = p->getChunk(); }));
            sizes.push_back(chunk.size());
          }
          p->processBlock(256);
          turn.store(round + 1);
        }
      };
      std::thread first(thread, 0), second(thread, 1);
      first.join();
      second.join();
    });
    for (size_t size : sizes) EXPECT_GT(size, 0u);
    expectWaits(waits, 60, 200, "effGetChunk just before this thread's block");
  }
}

// The host answers audioMasterGetTime, inside the block, with a chunk get and
// then a chunk set: both come back, and the blocks go on.
TEST(Vst2HostPhases, ChunkCallsFromInsideABlock) {
  // The VST3 module's entry first: a build that hangs ends the program.
  std::vector<Build> order = builds();
  std::reverse(order.begin(), order.end());
  for (const Build& b : order) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path);
    ASSERT_TRUE(p);
    std::atomic<int> armed{0};
    std::vector<uint8_t> got;
    intptr_t set = -1;
    double getMs = 0.0, setMs = 0.0;
    p->onGetTime = [&] {
      const int what = armed.exchange(0);
      if (what == 1) getMs = timedMs([&] { got = p->getChunk(); });
      if (what == 2) setMs = timedMs([&] { set = p->setChunk(got); });
    };
    long after = 0;
    runWithin(kHangSeconds, b.name + ": effGetChunk inside a block (audioMasterGetTime)", [&] {
      for (int i = 0; i < 10; ++i) p->processBlock(256);
      armed = 1;
      p->processBlock(256);
      armed = 2;
      p->processBlock(256);
      for (int i = 0; i < 10; ++i) {
        p->processBlock(256);
        ++after;
      }
    });
    p->onGetTime = nullptr;
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(set, 1);
    EXPECT_EQ(after, 10);
    if (kRealTimeAsserted) {
      EXPECT_LT(getMs, 150.0);
      EXPECT_LT(setMs, 150.0);
    }
  }
}

// ---- the host's order and view ---------------------------------------------------------

// Parameters whose values the two test states differ in.
constexpr int32_t kProbeParams[] = {1, 3, 4};

struct TwoStates {
  std::vector<uint8_t> a, b;
  std::vector<float> aValues, bValues;  // of kProbeParams, as a quiet load shows them
};

// The values of kProbeParams as `p` shows them.
std::vector<float> probe(Vst2Plugin& p) {
  std::vector<float> v;
  for (int32_t id : kProbeParams) v.push_back(p.getParameter(id));
  return v;
}

// Made by an instance of `path` whose blocks run on this thread, and read on
// `quiet`, an instance that never processes.
TwoStates twoStates(const std::string& path, Vst2Plugin& quiet) {
  TwoStates s;
  auto maker = started(path);
  if (!maker) return s;
  auto make = [&](const float (&values)[3]) {
    for (size_t i = 0; i < 3; ++i) maker->setParameter(kProbeParams[i], values[i]);
    for (int i = 0; i < 4; ++i) maker->processBlock(256);
    return maker->getChunk();
  };
  s.a = make({0.2f, 0.25f, 0.3f});
  s.b = make({0.8f, 0.75f, 0.7f});
  EXPECT_EQ(quiet.setChunk(s.a), 1);
  s.aValues = probe(quiet);
  EXPECT_EQ(quiet.setChunk(s.b), 1);
  s.bValues = probe(quiet);
  for (size_t i = 0; i < 3; ++i) EXPECT_GT(std::fabs(s.aValues[i] - s.bValues[i]), 0.1f) << "parameter " << kProbeParams[i];
  return s;
}

bool same(const std::vector<float>& x, const std::vector<float>& y) {
  for (size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i] - y[i]) > 1e-5f) return false;
  return true;
}

// effGetParameter right after effSetChunk returned, blocks running: the
// loaded values, every time.
TEST(Vst2HostOrder, ParametersReadRightAfterAChunkLoad) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto quiet = opened(b.path);
    ASSERT_TRUE(quiet);
    const TwoStates s = twoStates(b.path, *quiet);
    auto p = started(b.path);
    ASSERT_TRUE(p);
    BlockThread blocks([&] { p->processBlock(256); }, 0.0);
    ASSERT_TRUE(blocks.waitForBlocks(10));
    int stale = 0;
    constexpr int kLoads = 200;
    for (int i = 0; i < kLoads; ++i) {
      const bool a = i % 2 == 0;
      ASSERT_EQ(p->setChunk(a ? s.a : s.b), 1);
      if (!same(probe(*p), a ? s.aValues : s.bValues)) ++stale;
    }
    EXPECT_EQ(stale, 0) << "reads right after the load showed other values, of " << kLoads;
  }
}

// setParameter and effSetChunk of a state where that parameter differs: the
// later of the two wins, in what the host reads and in what it saves. Each
// order is made exactly, whatever the machine's load: the calls on this
// thread (the UI thread) and the blocks on an audio thread of the host's
// own, one block at a time; a block "under way" is one held in its
// audioMasterGetTime call while this thread makes its call (the VST2 entry
// has taken the host's values for that block then and not yet handed it to
// the processor; Tvk3NKS holds its engine, and a load waits for the block's
// end). Then the same on one thread, as pedalboard and DawDreamer call, with
// the host stopped, and with blocks running back to back.
TEST(Vst2HostOrder, TheLaterOfParameterAndChunkWins) {
  constexpr int32_t kParam = 1;
  constexpr float kSet = 0.9f;
  for (const Build& b : builds()) {
    auto quiet = opened(b.path);
    ASSERT_TRUE(quiet);
    const TwoStates s = twoStates(b.path, *quiet);
    const float chunkValue = s.aValues[0];
    // What an instance saved shows of kParam once loaded on `quiet`.
    auto saved = [&](Vst2Plugin& p) {
      EXPECT_EQ(quiet->setChunk(p.getChunk()), 1);
      return quiet->getParameter(kParam);
    };
    auto p = started(b.path);
    ASSERT_TRUE(p);
    CallThread audio;
    auto block = [&] { audio.run([&] { p->processBlock(256); }); };
    block();
    auto set = [&] { p->setParameter(kParam, kSet); };
    auto load = [&] { EXPECT_EQ(p->setChunk(s.a), 1); };
    // A block under way while this thread makes `call` (which may wait for
    // the block's end: the block waits for it 300 ms at most).
    auto duringABlock = [&](const std::function<void()>& call) {
      std::atomic<int> phase{0};  // 1: the block is in its call, 2: `call` returned
      p->onGetTime = [&] {
        int expected = 0;
        if (!phase.compare_exchange_strong(expected, 1)) return;
        const PhaseClock::time_point until = PhaseClock::now() + std::chrono::milliseconds(300);
        while (phase.load() != 2 && PhaseClock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(100));
      };
      std::thread host([&] { block(); });
      while (phase.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      call();
      phase.store(2);
      host.join();
      p->onGetTime = nullptr;
    };
    struct Order {
      const char* what;
      bool setWins;
      std::function<void()> calls;
    };
    const Order orders[] = {
        {"set, load, a block", false, [&] { set(); load(); block(); }},
        {"load, set, a block", true, [&] { load(); set(); block(); }},
        {"set, a block under way that took it while the load comes", false, [&] { set(); duringABlock(load); }},
        {"load, a block under way while the set comes", true, [&] { load(); duringABlock(set); }},
        {"one thread: set, load, a block", false, [&] { audio.run([&] { set(); load(); p->processBlock(256); }); }},
        {"one thread: load, set, a block", true, [&] { audio.run([&] { load(); set(); p->processBlock(256); }); }},
    };
    auto check = [&](const std::string& what, bool setWins) {
      SCOPED_TRACE(b.name + ", " + what);
      const float expected = setWins ? kSet : chunkValue;
      EXPECT_NEAR(p->getParameter(kParam), expected, 1e-5f);
      EXPECT_NEAR(saved(*p), expected, 1e-5f);
    };
    for (int rep = 0; rep < 2; ++rep)
      for (const Order& o : orders) {
        ASSERT_EQ(p->setChunk(s.b), 1);  // away from the values of `a`
        block();
        o.calls();
        block();
        for (int i = 0; i < 3; ++i) p->dispatch(vst2::effIdle);
        check(o.what, o.setWins);
      }

    // The host stopped; then its blocks back to back on a thread of their own.
    hostStops(*p, Stop::StopProcessAndSuspend);
    for (int rep = 0; rep < 2; ++rep) {
      ASSERT_EQ(p->setChunk(s.b), 1);
      set();
      load();
      check("host stopped: set, load", false);
      load();
      set();
      check("host stopped: load, set", true);
    }
    hostStarts(*p, Stop::StopProcessAndSuspend);
    BlockThread blocks([&] { p->processBlock(256); }, 0.0);
    ASSERT_TRUE(blocks.waitForBlocks(10));
    auto settle = [&] {
      ASSERT_TRUE(blocks.waitForBlocks(blocks.blocks() + 4));
      for (int i = 0; i < 3; ++i) p->dispatch(vst2::effIdle);
    };
    for (int rep = 0; rep < 10; ++rep) {
      ASSERT_EQ(p->setChunk(s.b), 1);
      set();
      load();
      settle();
      check("blocks running: set, load", false);
      load();
      set();
      settle();
      check("blocks running: load, set", true);
    }
  }
}

// Blocks run on their own thread; one of them runs between a state load
// and a value the host sets right after it, and shows the controller the
// loaded values (the processor's timer sends them, from the view that block
// published). The value set after the load must still stand once the timer
// told the controller, whatever that view holds.
TEST(Vst2HostOrder, AValueSetAfterALoadOutlivesTheLoadsMessageToTheController) {
  constexpr int32_t kParam = 1;
  constexpr float kSet = 0.9f;
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto quiet = opened(b.path);
    ASSERT_TRUE(quiet);
    const TwoStates s = twoStates(b.path, *quiet);
    auto p = started(b.path);
    ASSERT_TRUE(p);
    // Stopped: no sequencer step publishes a view of its own meanwhile.
    p->transport().playing = false;
    BlockThread blocks([&] { p->processBlock(256); }, 0.0);
    ASSERT_TRUE(blocks.waitForBlocks(10));
    for (int rep = 0; rep < 5; ++rep) {
      ASSERT_EQ(p->setChunk(s.b), 1);
      ASSERT_EQ(p->setChunk(s.a), 1);
      ASSERT_TRUE(blocks.waitForBlocks(blocks.blocks() + 2));  // between the load and the set
      p->setParameter(kParam, kSet);
      ASSERT_TRUE(blocks.waitForBlocks(blocks.blocks() + 4));
      // The idle calls run the processor's status timer (10 ms) while the
      // blocks run.
      for (int i = 0; i < 4; ++i) {
        p->dispatch(vst2::effIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
      }
      EXPECT_NEAR(p->getParameter(kParam), kSet, 1e-5f) << "round " << rep;
    }
    blocks.stop();
    EXPECT_EQ(quiet->setChunk(p->getChunk()), 1);
    EXPECT_NEAR(quiet->getParameter(kParam), kSet, 1e-5f);
  }
}

// A host that runs everything on one thread loads a state on a processing
// instance, sets a parameter (the CutOff) and renders: the rendering is the
// one of the state that holds the set value, bit for bit, and the save holds
// it.
TEST(Vst2HostOrder, OneThreadLoadSetRenderIsHeardAndSaved) {
  constexpr int32_t kCutoff = 3;
  constexpr float kSet = 0.9f;
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto quiet = opened(b.path);
    ASSERT_TRUE(quiet);
    const TwoStates s = twoStates(b.path, *quiet);
    // The state `a` with the set value, as an instance that never processed
    // saves it.
    ASSERT_EQ(quiet->setChunk(s.a), 1);
    quiet->setParameter(kCutoff, kSet);
    const std::vector<uint8_t> aWithSet = quiet->getChunk();
    auto render = [&](const std::vector<uint8_t>& state, bool set, float* savedCutoff) {
      std::vector<float> sound;
      auto p = started(b.path);
      if (!p) return sound;
      for (int i = 0; i < 4; ++i) p->processBlock(256);
      EXPECT_EQ(p->setChunk(state), 1);
      if (set) p->setParameter(kCutoff, kSet);
      for (int i = 0; i < 32; ++i) {
        p->processBlock(256);
        for (int32_t ch = 0; ch < 2; ++ch) sound.insert(sound.end(), p->output(ch), p->output(ch) + 256);
      }
      if (savedCutoff) {
        EXPECT_EQ(quiet->setChunk(p->getChunk()), 1);
        *savedCutoff = quiet->getParameter(kCutoff);
      }
      return sound;
    };
    const std::vector<float> reference = render(aWithSet, false, nullptr);
    ASSERT_FALSE(reference.empty());
    ASSERT_NE(render(s.a, false, nullptr), reference) << "the CutOff is not heard";
    float savedCutoff = -1.0f;
    EXPECT_TRUE(render(s.a, true, &savedCutoff) == reference) << "the value set after the load is not what is heard";
    EXPECT_NEAR(savedCutoff, kSet, 1e-6f);
  }
}

// ---- never silent across pauses -------------------------------------------------------

struct CycleRun {
  std::vector<uint8_t> sounded;  // per block: any sample not 0
  std::vector<double> saveMs;     // how long each save took
};

// A host pausing and resuming its blocks `cycles` times: it starts (but for
// the first cycle), its audio thread renders `blocks` blocks of 256 (paced at
// real time or back to back), it stops and, at real time, waits `pauseMs`.
// With `uiSaves` the UI side saves the state every 50 ms meanwhile.
CycleRun pauseResumeCycles(Vst2Plugin& p, Stop how, int cycles, int blocks, int pauseMs, bool realTime,
                           bool uiSaves) {
  CycleRun r;
  r.sounded.reserve(size_t(cycles * blocks));
  std::atomic<int> go{0}, finished{0};
  std::thread audio([&] {
    const auto period = std::chrono::duration_cast<PhaseClock::duration>(std::chrono::duration<double>(256 / kRate));
    for (int c = 0; c < cycles; ++c) {
      while (go.load() <= c) std::this_thread::sleep_for(std::chrono::microseconds(100));
      PhaseClock::time_point next = PhaseClock::now();
      for (int i = 0; i < blocks; ++i) {
        p.processBlock(256);
        bool any = false;
        for (int32_t ch = 0; ch < 2; ++ch)
          for (int32_t k = 0; k < 256; ++k) any = any || p.output(ch)[k] != 0.0f;
        r.sounded.push_back(any ? 1 : 0);
        if (realTime) std::this_thread::sleep_until(next += period);
      }
      finished.store(c + 1);
    }
  });
  std::atomic<bool> end{false};
  std::thread ui;
  if (uiSaves)
    ui = std::thread([&] {
      PhaseClock::time_point next = PhaseClock::now();
      while (!end.load()) {
        std::vector<uint8_t> chunk;
        r.saveMs.push_back(timedMs([&] { chunk = p.getChunk(); }));
        EXPECT_FALSE(chunk.empty());
        std::this_thread::sleep_until(next += std::chrono::milliseconds(50));
      }
    });
  for (int c = 0; c < cycles; ++c) {
    if (c > 0) hostStarts(p, how);
    go.store(c + 1);
    while (finished.load() <= c) std::this_thread::sleep_for(std::chrono::microseconds(100));
    hostStops(p, how);
    if (realTime) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  audio.join();
  end = true;
  if (ui.joinable()) ui.join();
  return r;
}

// 100 pauses and resumes while the UI side saves every 50 ms: every block
// that sounds undisturbed sounds, and no save waits for blocks that are not
// coming (nor holds up the host's resume).
TEST(Vst2NeverSilent, HundredPausesWhileTheUiSideSaves) {
  constexpr int kCycles = 100, kBlocks = 4, kPauseMs = 15;
  for (const Build& b : builds()) {
    for (Stop how : {Stop::Suspend, Stop::StopProcess}) {
      SCOPED_TRACE(b.name + ", " + nameOf(how));
      auto reference = started(b.path, 256, how != Stop::Suspend);
      ASSERT_TRUE(reference);
      const CycleRun alone = pauseResumeCycles(*reference, how, kCycles, kBlocks, kPauseMs, false, false);
      ASSERT_GT(std::count(alone.sounded.begin(), alone.sounded.end(), 1), long(alone.sounded.size()) / 2);
      auto p = started(b.path, 256, how != Stop::Suspend);
      ASSERT_TRUE(p);
      const CycleRun run = pauseResumeCycles(*p, how, kCycles, kBlocks, kPauseMs, true, true);
      EXPECT_GT(run.saveMs.size(), 20u);
      expectWaits(run.saveMs, 60, 200, "state saves across pauses");
      long silenced = 0;
      for (size_t i = 0; i < run.sounded.size() && i < alone.sounded.size(); ++i)
        if (alone.sounded[i] && !run.sounded[i]) ++silenced;
      if (kRealTimeAsserted) {
        EXPECT_EQ(silenced, 0) << "of " << run.sounded.size() << " blocks";
      }
    }
  }
}

}  // namespace
}  // namespace tvk3::test
