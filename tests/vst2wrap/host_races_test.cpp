// Both VST2 builds (Tvk3NKS.so and the VST3 module's VST2 entry) loaded as a
// host loads them, with state calls on several threads at once: chunks asked
// for on two threads keep their bytes until the same thread asks again, a
// chunk loaded while the host's idle calls run and one loaded from inside a
// block while the UI thread reads the program name both land, and values the
// host set in any phase are in the chunk it saves next. Run under
// ThreadSanitizer by tools/run.sh tsan.
#include "support/host_phases.h"
#include "support/vst2_builds.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

// Several threads at once, also under ThreadSanitizer: longer than kHangSeconds.
constexpr double kRaceHangSeconds = kRealTimeAsserted ? 30.0 : 180.0;

// One chunk as the host gets it: the plug-in's own bytes, not a copy.
struct RawChunk {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
RawChunk rawChunk(Vst2Plugin& p) {
  void* data = nullptr;
  const intptr_t size = p.dispatch(vst2::effGetChunk, 0, 0, &data);
  return {static_cast<const uint8_t*>(data), size > 0 && data ? size_t(size) : 0};
}

// The values of `ids` in a chunk, as an instance that never processes shows
// them once it loaded the chunk.
std::vector<float> valuesIn(const std::string& path, const std::vector<uint8_t>& chunk, const std::vector<int32_t>& ids) {
  auto quiet = loaded(path);
  std::vector<float> v;
  if (!quiet) return v;
  quiet->dispatch(vst2::effOpen);
  EXPECT_EQ(quiet->setChunk(chunk), 1);
  for (int32_t id : ids) v.push_back(quiet->getParameter(id));
  return v;
}

// The UI thread saves in a loop while the audio thread, between its blocks,
// sets a value and saves too: each thread's chunk keeps its bytes until that
// thread asks again.
TEST(Vst2HostRaces, ChunksOnTwoThreadsKeepTheirBytes) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(p);
    for (int i = 0; i < 4; ++i) p->processBlock(256);
    std::atomic<bool> done{false};
    std::atomic<long> changed{0}, saves{0};
    // Takes a chunk, copies it, lets the other thread run, and checks that
    // the bytes it was handed are still the ones it copied.
    auto saveAndCheck = [&](Vst2Plugin& plugin) {
      const RawChunk c = rawChunk(plugin);
      EXPECT_GT(c.size, 0u);
      if (c.size == 0) return;
      std::vector<uint8_t> copy(c.data, c.data + c.size);
      std::this_thread::yield();
      if (std::memcmp(copy.data(), c.data, c.size) != 0) changed.fetch_add(1);
      saves.fetch_add(1);
    };
    runWithin(kRaceHangSeconds, b.name + ": chunks on two threads", [&] {
      std::thread ui([&] {
        while (!done.load()) saveAndCheck(*p);
      });
      for (int i = 0; i < 300; ++i) {
        p->setParameter(3, float(i % 100) / 100.0f);
        p->processBlock(256);
        saveAndCheck(*p);
      }
      done = true;
      ui.join();
    });
    EXPECT_EQ(changed.load(), 0) << "chunks whose bytes changed before the thread asked again, of " << saves.load();
  }
}

// effSetChunk on one thread while the host's idle calls run on another: the
// load lands and shows at once, and (under ThreadSanitizer) nothing races.
TEST(Vst2HostRaces, ChunkLoadsWhileIdleRuns) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(p);
    std::vector<std::vector<uint8_t>> states;
    for (float v : {0.2f, 0.8f}) {
      p->setParameter(3, v);
      p->processBlock(256);
      states.push_back(p->getChunk());
      ASSERT_FALSE(states.back().empty());
    }
    const std::vector<float> shown = {valuesIn(b.path, states[0], {3})[0], valuesIn(b.path, states[1], {3})[0]};
    std::atomic<bool> done{false};
    int refused = 0, stale = 0;
    runWithin(kRaceHangSeconds, b.name + ": effSetChunk while effIdle runs", [&] {
      std::thread idle([&] {
        while (!done.load()) {
          p->dispatch(vst2::effIdle);
          std::this_thread::yield();
        }
      });
      std::thread loader([&] {
        for (int i = 0; i < 60; ++i) {
          if (p->setChunk(states[size_t(i % 2)]) != 1) ++refused;
          if (std::fabs(p->getParameter(3) - shown[size_t(i % 2)]) > 1e-5f) ++stale;
        }
        done = true;
      });
      loader.join();
      idle.join();
    });
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(stale, 0) << "reads right after a load that showed other values";
  }
}

// effSetChunk from inside a block (the host answers audioMasterGetTime with
// it) while the UI thread reads the program name every few milliseconds:
// every load lands.
TEST(Vst2HostRaces, ChunkLoadInsideABlockWhileTheUiThreadWorks) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(p);
    std::vector<std::vector<uint8_t>> states;
    for (float v : {0.2f, 0.8f}) {
      p->setParameter(3, v);
      p->processBlock(256);
      states.push_back(p->getChunk());
    }
    std::atomic<int> armed{-1};
    int loads = 0, refused = 0;
    p->onGetTime = [&] {
      const int which = armed.exchange(-1);
      if (which < 0) return;
      ++loads;
      if (p->setChunk(states[size_t(which)]) != 1) ++refused;
    };
    std::atomic<bool> done{false};
    runWithin(kRaceHangSeconds, b.name + ": effSetChunk inside a block", [&] {
      std::thread ui([&] {
        while (!done.load()) {
          p->programName();
          std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
      });
      for (int i = 0; i < 100; ++i) {
        armed = i % 2;
        p->processBlock(256);
        p->processBlock(256);
      }
      done = true;
      ui.join();
    });
    p->onGetTime = nullptr;
    EXPECT_EQ(loads, 100);
    EXPECT_EQ(refused, 0) << "loads inside a block refused";
  }
}

// setParameter on three parameters in each phase a host may be in, then
// effGetChunk: the chunk holds the values.
TEST(Vst2HostRaces, ValuesSetInAnyPhaseAreInTheNextChunk) {
  enum Phase { NeverResumed, ResumedNoBlock, StoppedWithoutSuspend, StoppedWithoutNotice, Suspended, Running };
  const char* names[] = {"never resumed", "resumed, no block yet", "effStopProcess without suspend",
                         "blocks stopped without notice", "suspended", "blocks running"};
  const std::vector<int32_t> ids = {2, 3, 4};
  for (const Build& b : builds()) {
    for (Phase phase : {NeverResumed, ResumedNoBlock, StoppedWithoutSuspend, StoppedWithoutNotice, Suspended, Running}) {
      SCOPED_TRACE(b.name + ", " + names[phase]);
      auto p = opened(b.path, 256, Sequencer::AsLoaded);
      ASSERT_TRUE(p);
      std::unique_ptr<BlockThread> blocks;
      if (phase != NeverResumed) {
        p->resume();
        p->dispatch(vst2::effStartProcess);
      }
      if (phase >= StoppedWithoutSuspend)
        for (int i = 0; i < 8; ++i) p->processBlock(256);
      if (phase == StoppedWithoutSuspend) p->dispatch(vst2::effStopProcess);
      if (phase == Suspended) {
        p->dispatch(vst2::effStopProcess);
        p->suspend();
      }
      if (phase == Running) {
        blocks = std::make_unique<BlockThread>([&] { p->processBlock(256); }, 256 / kRate);
        ASSERT_TRUE(blocks->waitForBlocks(4));
      }
      const std::vector<float> set = {0.111f, 0.333f, 0.777f};
      for (size_t i = 0; i < ids.size(); ++i) p->setParameter(ids[i], set[i]);
      const std::vector<uint8_t> chunk = p->getChunk();
      blocks.reset();
      ASSERT_FALSE(chunk.empty());
      const std::vector<float> saved = valuesIn(b.path, chunk, ids);
      ASSERT_EQ(saved.size(), ids.size());
      for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_NEAR(saved[i], set[i], 1e-5f) << "parameter " << ids[i];
    }
  }
}

}  // namespace
}  // namespace tvk3::test
