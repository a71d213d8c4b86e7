// Both VST2 builds (Tvk3NKS.so and the VST3 module's VST2 entry) loaded as a
// host loads them, in host orders that are less common but real: an audio
// thread that starts its blocks again right after each stop; blocks rendered
// offline on the UI thread, or a value set while suspended and saved there
// (the VST2 entry hands it to its processor on the saving thread), then
// playback; a pool of audio threads taking turns whose thread asks for the
// chunk before its block; a save on another thread after such a flush; and
// blocks that stop without a word; a host without real-time rights on a busy
// machine; a host that forks after using the plug-in. No block that sounds
// undisturbed goes silent (beyond a loaded machine's hiccups,
// kHiccupSilentBlocks), and no call waits for blocks that are not coming.
#include "support/fork_children.h"
#include "support/host_phases.h"
#include "support/vst2_builds.h"
#include "tools/vst2host/editorwindow.h"

// Last: Xlib's macros clash with the kit's names.
#include "gui_x11/x11_test_support.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

constexpr int32_t kCutOffParam = 3;

// The host calls of the shared host orders: blocks of `frames` (each 256 of
// them judged on their own: the VST2 entry renders a longer block in pieces
// of the announced size), chunk saves, and starts and stops as `how` says.
HostHooks hooksOf(Vst2Plugin& p, Stop how, int32_t frames = 256) {
  HostHooks h;
  h.start = [&p, how] { hostStarts(p, how); };
  h.stop = [&p, how] { hostStops(p, how); };
  h.block = [&p, frames](std::vector<uint8_t>& sounded) {
    p.processBlock(frames);
    for (int32_t at = 0; at < frames; at += 256) {
      bool any = false;
      for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t k = at; k < std::min(at + 256, frames); ++k) any = any || p.output(ch)[k] != 0.0f;
      sounded.push_back(any ? 1 : 0);
    }
  };
  h.save = [&p] { EXPECT_FALSE(p.getChunk().empty()); };
  h.blockSeconds = double(frames) / kRate;
  return h;
}

// Milliseconds of a chunk save's own work: the median of a few, made while
// the host has said its blocks stop (nothing to wait for).
double saveWorkMs(Vst2Plugin& p) {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) ms.push_back(timedMs([&] { EXPECT_FALSE(p.getChunk().empty()); }));
  return medianOf(ms);
}

// The audio thread says effStartProcess, renders 4 blocks back to back, says
// effStopProcess and pauses 1 ms, again and again, while the UI thread saves
// in a loop: every block sounds as it does without the saves.
TEST(Vst2HostOrders, RestartRightAfterAStopWhileTheUiThreadSaves) {
  const int cycles = kRealTimeAsserted ? 1500 : 150;
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto reference = started(b.path, 256, false);
    ASSERT_TRUE(reference);
    const OrderRun alone = restartCycles(hooksOf(*reference, Stop::StopProcess), cycles, 4, false, false);
    expectMostlySounding(alone, b.name);
    auto p = started(b.path, 256, false);
    ASSERT_TRUE(p);
    const OrderRun run = restartCycles(hooksOf(*p, Stop::StopProcess), cycles, 4, true, true);
    EXPECT_GT(run.saveMs.size(), kRealTimeAsserted ? 10u : 0u);  // a sanitized save takes tens of ms
    if (kRealTimeAsserted) {
      EXPECT_LE(silencedOf(run.sounded, alone.sounded), kHiccupSilentBlocks) << "of " << run.sounded.size() << " blocks";
    }
  }
}

// Playback of `blocks` blocks of 256 after a phase of the UI thread, back
// to back and at real time.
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

// `phase` (the host's blocks stopped and suspended) on the UI thread, then
// the host resumes and starts its blocks, an audio thread plays them in
// blocks of `frames` while the UI thread saves in a loop, and the host stops
// and suspends; a few times over. Against the same order with the phase on
// another thread: every block sounds, and the saves take no longer.
void expectPlaybackAfterAUiThreadPhase(const std::string& path, const std::function<void(Vst2Plugin&, int)>& phase,
                                       int32_t frames) {
  for (const PlayCase& c : playCases()) {
    SCOPED_TRACE(c.name);
    const int blocks = c.blocks * 256 / frames;
    auto order = [&](bool phaseElsewhere, bool uiSaves, bool realTime) {
      auto p = started(path);
      EXPECT_TRUE(p);
      if (!p) return OrderRun{};
      hostStops(*p, Stop::StopProcessAndSuspend);
      const auto phaseOfCycle = [&](int cycle) { phase(*p, cycle); };
      return phaseThenPlay(hooksOf(*p, Stop::StopProcessAndSuspend, frames), phaseOfCycle, phaseElsewhere, c.cycles,
                           blocks, realTime, uiSaves);
    };
    const OrderRun alone = order(true, false, false);
    expectMostlySounding(alone, path);
    const OrderRun elsewhere = order(true, true, c.realTime);
    const OrderRun here = order(false, true, c.realTime);
    ASSERT_FALSE(here.saveMs.empty());
    ASSERT_FALSE(elsewhere.saveMs.empty());
    if (kRealTimeAsserted) {
      EXPECT_LE(silencedOf(elsewhere.sounded, alone.sounded), kHiccupSilentBlocks)
          << "the phase on another thread, of " << elsewhere.sounded.size() << " pieces of 256";
      EXPECT_LE(silencedOf(here.sounded, alone.sounded), kHiccupSilentBlocks)
          << "the phase on the UI thread, of " << here.sounded.size() << " pieces of 256";
      // A few ms of room: the two runs follow each other on a loaded machine;
      // a save waiting for blocks that are not coming takes tens of ms.
      EXPECT_LE(medianOf(here.saveMs), 2.0 * medianOf(elsewhere.saveMs) + 8.0)
          << "saves after the UI thread's phase: " << listMs(here.saveMs)
          << "; after the phase elsewhere: " << listMs(elsewhere.saveMs);
    }
  }
}

// The host bounces a few blocks offline (process level 4) on its UI thread,
// then plays on its audio thread.
TEST(Vst2HostOrders, OfflineRenderOnTheUiThreadThenPlayback) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    expectPlaybackAfterAUiThreadPhase(
        b.path,
        [](Vst2Plugin& p, int) {
          p.setOffline(true);
          hostStarts(p, Stop::StopProcessAndSuspend);
          for (int i = 0; i < 4; ++i) p.processBlock(256);
          hostStops(p, Stop::StopProcessAndSuspend);
          p.setOffline(false);
        },
        256);
  }
}

// The host sets a value while suspended and saves on its UI thread (the
// VST2 entry hands the value to its processor there, in a block of no
// samples), then plays blocks of 1024 (four of the announced 256).
TEST(Vst2HostOrders, ValueSavedWhileSuspendedThenPlayback) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    expectPlaybackAfterAUiThreadPhase(
        b.path,
        [](Vst2Plugin& p, int cycle) {
          p.setParameter(kCutOffParam, cycle % 2 ? 0.3f : 0.35f);
          EXPECT_FALSE(p.getChunk().empty());
        },
        1024);
  }
}

// 2 to 200 audio threads take turns, one block each; the thread whose turn
// it is sets a value and asks for the chunk right before its block (once
// every thread has run blocks): each call returns at once, the pool never
// stalls. The old rule knew the threads of the last 128 blocks: in larger
// pools every such call waited for the thread's own block, 26 ms.
TEST(Vst2HostOrders, PoolOfAudioThreadsTakingTurns) {
  for (const Build& b : builds()) {
    const std::vector<int> pools =
        kRealTimeAsserted ? std::vector<int>{2, 3, 4, 5, 8, 16, 20, 32, 140, 200} : std::vector<int>{2, 5, 200};
    for (int threads : pools) {
      SCOPED_TRACE(b.name + ", " + std::to_string(threads) + " threads");
      auto p = started(b.path);
      ASSERT_TRUE(p);
      std::vector<double> ms;
      long turn = 0;
      runWithin(kHangSeconds, b.name + ": setParameter and effGetChunk from the pool thread whose turn it is", [&] {
        ms = poolTurns(
            threads, 2 * threads, std::max(2 * threads, 8), [&] { p->processBlock(256); },
            [&] {
              p->setParameter(kCutOffParam, ++turn % 2 ? 0.3f : 0.35f);
              EXPECT_FALSE(p->getChunk().empty());
            },
            50.0, 3);
      });
      hostStops(*p, Stop::StopProcess);
      const double work = saveWorkMs(*p);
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
}

// Blocks ran, the host suspended, set a value and saved on its UI thread
// (the VST2 entry's flush), then saves on another thread: at once.
TEST(Vst2HostOrders, SaveOnAnotherThreadAfterAFlushWhileStopped) {
  for (const Build& b : builds()) {
    for (Stop stop : {Stop::StopProcessAndSuspend, Stop::Suspend}) {
      SCOPED_TRACE(b.name + ", " + nameOf(stop));
      auto p = started(b.path, 256, stop != Stop::Suspend);
      ASSERT_TRUE(p);
      CallThread other;
      std::vector<double> work, waits;
      for (int rep = 0; rep < (kRealTimeAsserted ? 5 : 2); ++rep) {
        runBlocks(*p, 20);
        hostStops(*p, stop);
        work.push_back(saveWorkMs(*p));
        p->setParameter(kCutOffParam, rep % 2 ? 0.3f : 0.35f);
        EXPECT_FALSE(p->getChunk().empty());
        double ms = 0.0;
        runWithin(kHangSeconds, b.name + ": effGetChunk on another thread",
                  [&] { other.run([&] { ms = timedMs([&] { EXPECT_FALSE(p->getChunk().empty()); }); }); });
        waits.push_back(ms);
        hostStarts(*p, stop);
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
  }
}

// Blocks run while the UI thread saves in a loop, then stop without a word
// (no effStopProcess, no suspend); the UI thread saves right after: within
// 50 ms, and no block before went silent beyond a loaded machine's hiccups
// (kHiccupSilentBlocks), also with every core busy.
TEST(Vst2HostOrders, StateCallRightAfterBlocksStopWithoutNotice) {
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
  for (const Build& b : builds()) {
    for (const Case& c : cases) {
      if (c.reps == 0) continue;
      SCOPED_TRACE(b.name + ", " + c.name);
      auto reference = started(b.path);
      ASSERT_TRUE(reference);
      const long enough = 2 * c.blocks + (kRealTimeAsserted ? 2000 : 200);  // more than a run renders
      const StopRun alone = blocksStopWithoutNotice(hooksOf(*reference, Stop::StopProcess), enough, false, 0, false);
      expectMostlySounding(alone.run, b.name);
      std::vector<double> calls;
      for (int rep = 0; rep < c.reps; ++rep) {
        auto p = started(b.path);
        ASSERT_TRUE(p);
        StopRun s;
        runWithin(kHangSeconds, b.name + ": effGetChunk after the blocks stopped",
                  [&] { s = blocksStopWithoutNotice(hooksOf(*p, Stop::StopProcess), c.blocks, c.realTime,
                                                    c.busyCores, true); });
        calls.push_back(s.callMs);
        EXPECT_FALSE(s.run.saveMs.empty());
        if (kRealTimeAsserted) {
          EXPECT_LE(silencedOf(s.run.sounded, alone.run.sounded), kHiccupSilentBlocks) << "of " << s.run.sounded.size() << " blocks";
        }
      }
      if (kRealTimeAsserted) {
        EXPECT_LE(maxOf(calls), 100.0) << "the save right after the last block: " << listMs(calls);
      }
    }
  }
}

// A save waits for no block that is not coming: after a render that never
// said stop, and right after a one-thread host's start. The old rule took
// blocks for coming there and made every such save wait 22 ms.
TEST(Vst2HostOrders, ASaveWaitsForNoBlockThatIsNotComing) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path);
    ASSERT_TRUE(p);
    hostStops(*p, Stop::StopProcess);
    const NoBlockComing r = savesWhereNoBlockComes(hooksOf(*p, Stop::StopProcess), 8);
    if (kRealTimeAsserted) {
      EXPECT_LE(medianOf(r.afterRender), 8.0) << listMs(r.afterRender);
      EXPECT_LE(medianOf(r.afterStart), 8.0) << listMs(r.afterStart);
    }
  }
}

// A save right after a value set, before the next block, waits for no block,
// with and without real-time rights, at any block size: the value lands in a
// step of its own and the save holds it. The old rule had a block apply it
// and make the copy, and the save waited for the next block: up to a whole
// period (186 ms at 8192 frames), and every save waited: the second
// smallest of eight shows it, where a loaded machine's scheduling delay
// (17-22 ms seen beside six busy loops on two cores) meets only a few.
TEST(Vst2HostOrders, ASaveRightAfterAValueSetWaitsForNoBlock) {
  for (const Build& b : builds()) {
    for (int32_t frames : {256, 8192}) {
      for (bool ordinary : {false, true}) {
        SCOPED_TRACE(b.name + ", blocks of " + std::to_string(frames) + (ordinary ? ", no real-time rights" : ""));
        auto p = started(b.path, frames);
        ASSERT_TRUE(p);
        const int reps = 8;
        auto valueOf = [](int rep) { return rep % 2 ? 0.25f : 0.75f; };
        std::vector<double> ms;
        std::vector<uint8_t> last;
        runWithin(kHangSeconds, b.name + ": effGetChunk after setParameter", [&] {
          HostHooks h = hooksOf(*p, Stop::StopProcess, frames);
          h.save = [&] { last = p->getChunk(); };
          ms = savesAfterAValueSet(h, [&](int rep) { p->setParameter(kCutOffParam, valueOf(rep)); }, reps, ordinary);
        });
        hostStops(*p, Stop::StopProcess);
        const double work = saveWorkMs(*p);
        // The later call wins: the last save holds the value set right before.
        auto fresh = started(b.path, frames);
        ASSERT_TRUE(fresh);
        ASSERT_GT(fresh->setChunk(last), 0);
        EXPECT_FLOAT_EQ(fresh->getParameter(kCutOffParam), valueOf(reps - 1));
        if (kRealTimeAsserted) {
          EXPECT_LE(secondSmallestOf(ms), work + 10.0) << listMs(ms) << "; the work: " << work << " ms";
        }
      }
    }
  }
}

// A host without real-time rights on a busy machine (two busy threads on
// the two cores of the audio thread and the UI thread), blocks of 64 and 256
// at real time, the UI thread saving back to back: the blocks sound as they
// do without the saves. The fault silenced a third of them and more.
TEST(Vst2HostOrders, BlocksSoundWithoutRealTimeRightsWhileTheUiThreadSavesOnABusyMachine) {
  for (const Build& b : builds()) {
    for (int32_t frames : {64, 256}) {
      SCOPED_TRACE(b.name + ", blocks of " + std::to_string(frames));
      const long blocks = long((kRealTimeAsserted ? 1.5 : 0.3) * kRate / frames);
      auto reference = started(b.path, 256);
      ASSERT_TRUE(reference);
      const OrderRun alone = blocksOnABusyMachine(hooksOf(*reference, Stop::StopProcess, frames), blocks, false);
      expectMostlySounding(alone, b.name);
      auto p = started(b.path, 256);
      ASSERT_TRUE(p);
      OrderRun run;
      runWithin(kHangSeconds, b.name + ": blocks beside saves",
                [&] { run = blocksOnABusyMachine(hooksOf(*p, Stop::StopProcess, frames), blocks, true); });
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
}

// Blocks of `p` on an audio thread while this thread saves in a loop; in a
// forked child, whose exit status is the number of silent blocks beyond
// those of `reference` (driven alike, without the saves). The child gets
// `seconds` before it counts as hanging (status 255).
int silencedInAForkedChild(Vst2Plugin& p, Vst2Plugin& reference, long blocks, double seconds) {
  const ForkedChild c = runInAForkedChild(seconds, [&] {
    const OrderRun alone = blocksStopWithoutNotice(hooksOf(reference, Stop::StopProcess), blocks, true, 0, false).run;
    const OrderRun run = blocksStopWithoutNotice(hooksOf(p, Stop::StopProcess), blocks, true, 0, true).run;
    return int(std::min<long>(extraSilentOf(run.sounded, alone.sounded), 254));
  });
  return c.exited ? c.status : 255;
}

// A host that used the plug-in (blocks, and saves on its main thread) and
// then forks, as scripts that render in parallel do: in the child, blocks
// sound while its main thread saves. The fault left the engine held by a
// thread of the parent: every block of the child silent.
TEST(Vst2HostOrders, AForkedHostsInstanceSoundsWhileItsMainThreadSaves) {
#if defined(TVK3_TSAN)
  GTEST_SKIP() << "ThreadSanitizer ends a forked child that starts threads";
#endif
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto reference = started(b.path, 256);
    auto p = started(b.path, 256);
    ASSERT_TRUE(reference && p);
    for (Vst2Plugin* q : {reference.get(), p.get()}) {
      for (int i = 0; i < 8; ++i) q->processBlock(256);
      EXPECT_FALSE(q->getChunk().empty());
    }
    const int silenced = silencedInAForkedChild(*p, *reference, 300, kHangSeconds);
    ASSERT_NE(silenced, 255) << "the child hung or crashed";
    if (kRealTimeAsserted) {
      // Room for a loaded machine; the fault silenced every block.
      EXPECT_LE(silenced, 10) << "of 300 blocks";
    }
  }
}

// In a forked child: blocks sound, a save answers, the state it saved loads,
// and blocks sound again. 0, or the number of the step that failed.
int childSavesLoadsAndPlays(Vst2Plugin& p) {
  auto sounding = [&p] {
    int n = 0;
    for (int i = 0; i < 40; ++i) {
      p.processBlock(256);
      n += std::any_of(p.output(0), p.output(0) + 256, [](float x) { return x != 0.0f; }) ? 1 : 0;
    }
    return n;
  };
  if (sounding() == 0) return 1;
  const std::vector<uint8_t> bytes = p.getChunk();
  if (bytes.empty()) return 2;
  if (p.setChunk(bytes) != 1) return 3;
  if (sounding() == 0) return 4;
  return 0;
}

// A host forks at any moment while another of its threads saves or loads
// back to back and its audio thread plays (Python's multiprocessing forks so
// by default): each child saves, loads and plays. The fault left the UI
// side's lock held by a thread of the parent: the children hung, or ended in
// the C library's futex abort.
TEST(Vst2HostOrders, AForkAtAnyMomentLeavesAChildThatSavesLoadsAndPlays) {
#if defined(TVK3_TSAN)
  GTEST_SKIP() << "ThreadSanitizer ends a forked child that starts threads";
#endif
  for (const Build& b : builds()) {
    for (bool loads : {false, true}) {
      SCOPED_TRACE(b.name + (loads ? ", another thread loading" : ", another thread saving"));
      auto p = started(b.path, 256);
      ASSERT_TRUE(p);
      for (int i = 0; i < 8; ++i) p->processBlock(256);
      const std::vector<uint8_t> state = p->getChunk();
      ASSERT_FALSE(state.empty());
      const std::vector<ForkedChild> children = forkWhileCalling(
          [&] {
            if (loads) p->setChunk(state);
            else p->getChunk();
          },
          [&] { p->processBlock(256); }, [&] { return childSavesLoadsAndPlays(*p); }, 8, kHangSeconds / 2);
      for (const ForkedChild& c : children)
        EXPECT_TRUE(c.exited && c.status == 0) << "children:" << describe(children);
    }
  }
}

// The host's threads at work beside forks: an audio thread playing at real
// time, the UI thread's idle calls every 5 ms (the plug-in's timers; with
// the editor open, its events and painting) and another thread loading
// chunks back to back.
std::vector<std::function<void()>> workingHost(Vst2Plugin& p, const std::vector<uint8_t>& state) {
  return {[&p] {
            // At real time: a load waits for the next block meanwhile.
            p.processBlock(256);
            std::this_thread::sleep_for(std::chrono::duration<double>(256 / kRate));
          },
          [&p] {
            p.dispatch(vst2::effIdle);
            p.dispatch(vst2::effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          },
          [&p, &state] { EXPECT_EQ(p.setChunk(state), 1); }};
}

// A host forks while its threads work (workingHost): no fork waits out its
// deadline. The fault took locks in the order they were made, not in the
// order the code nests them (Tvk3NKS.so: the instance registry's, which the
// shared timer holds while it takes each instance's UI side; the VST2 entry:
// the hand-over before the controller): 6 to 21 of 100 forks waited for the
// 2 s deadline, spinning meanwhile.
TEST(Vst2HostOrders, AForkBesideIdleCallsAndLoadsReturnsPromptly) {
#if defined(TVK3_TSAN)
  GTEST_SKIP() << "ThreadSanitizer ends a forked child that starts threads";
#endif
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256);
    ASSERT_TRUE(p);
    const int64_t givenUp = preparesGivenUp(b.path);
    ASSERT_GE(givenUp, 0) << "the module exports no count of the prepares that gave up";
    for (int i = 0; i < 8; ++i) p->processBlock(256);
    const std::vector<uint8_t> state = p->getChunk();
    ASSERT_FALSE(state.empty());
    const std::vector<ForkCost> costs = forkCostsBeside(workingHost(*p, state), 200);
    EXPECT_EQ(preparesGivenUp(b.path), givenUp) << "of " << costs.size() << " forks";
    if (kRealTimeAsserted) {
      EXPECT_EQ(forksOver(costs, 500.0), 0) << "of " << costs.size() << " forks";
    }
  }
}

// A host forks beside the plug-in's open editor (a window of a private Xvfb
// server): while its threads work (workingHost) from the moment the editor
// opens (the first idle calls paint it whole), and while the editor's
// event pass waits for the host's answer to the edit gesture a knob press
// begins (a host that forks from there, say). No fork waits out its
// deadline. The fault held the VST2 entry's controller lock, which a fork
// waits for, across the whole pass over the run loop: the editor's events
// and painting (one idle call took 948 ms) and every timer.
TEST(Vst2HostOrders, AForkBesideTheOpenEditorWaitsForNoPaintingOrEvent) {
#if defined(TVK3_TSAN)
  GTEST_SKIP() << "ThreadSanitizer ends a forked child that starts threads";
#endif
  if (!x11test::startServer()) GTEST_SKIP() << "no Xvfb";
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    // Armed below: the host's answer to the first gesture waits until this
    // thread forked (at most 10 s).
    std::atomic<bool> armed{false}, answering{false}, forked{false};
    auto p = started(b.path, 256);
    ASSERT_TRUE(p);
    p->beforeAnswer = [&](int32_t opcode) {
      if (opcode != vst2::audioMasterBeginEdit || !armed.exchange(false)) return;
      answering = true;
      for (int i = 0; i < 10000 && !forked.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const int64_t givenUp = preparesGivenUp(b.path);
    ASSERT_GE(givenUp, 0) << "the module exports no count of the prepares that gave up";
    for (int i = 0; i < 8; ++i) p->processBlock(256);
    const std::vector<uint8_t> state = p->getChunk();
    ASSERT_FALSE(state.empty());
    vst2host::EditorWindow w(*p);
    ASSERT_TRUE(w.valid());
    std::string error;
    ASSERT_TRUE(w.open(error)) << error;
    const std::vector<ForkCost> costs = forkCostsBeside(workingHost(*p, state), 60);
    EXPECT_EQ(preparesGivenUp(b.path), givenUp) << "of " << costs.size() << " forks beside the working host";
    if (kRealTimeAsserted) {
      EXPECT_EQ(forksOver(costs, 500.0), 0) << "of " << costs.size() << " forks";
    }

    // The cutoff knob (127, 193 of the 660 x 440 layout) pressed.
    const double scale = w.width() / 660.0;
    const int x = int(127 * scale + 0.5), y = int(193 * scale + 0.5);
    armed = true;
    std::atomic<bool> pressed{false}, pressDone{false};
    std::thread ui([&] {
      pressed = w.press(x, y);
      pressDone = true;
    });
    while (!answering.load() && !pressDone.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const bool inTheAnswer = answering.load();
    const ForkedChild child = runInAForkedChild(kHangSeconds, [] { return 0; });
    forked = true;
    ui.join();
    if (!pressed) GTEST_SKIP() << "no XTest";
    w.release(x, y);
    EXPECT_TRUE(inTheAnswer) << "the knob's press began no gesture";
    EXPECT_TRUE(child.exited && child.status == 0) << describe({child});
    EXPECT_EQ(preparesGivenUp(b.path), givenUp) << "the fork beside the editor's gesture";
  }
}

}  // namespace
}  // namespace tvk3::test
