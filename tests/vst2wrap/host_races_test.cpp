// Both VST2 builds (Tvk3NKS.so and the VST3 module's VST2 entry) loaded as a
// host loads them, with state calls on several threads at once: chunks asked
// for on two threads keep their bytes until the same thread asks again, a
// chunk loaded while the host's idle calls run and one loaded from inside a
// block while the UI thread reads the program name both land, values the
// host set in any phase are in the chunk it saves next, and two threads idling
// one instance with its editor open keep the controller's reloads apart from
// the painting. Run under ThreadSanitizer by tools/run.sh tsan.
#include "files/statechunk.h"
#include "gui_x11/x11_test_support.h"
#include "support/vst2_files.h"
#include "support/host_phases.h"
#include "support/vst2_builds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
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

// A parameter's value in a chunk, read with the state reader (the VST3
// module's entry prefixes a controller state only when it keeps one).
float valueInChunk(const std::vector<uint8_t>& bytes, int32_t id) {
  StateChunk chunk;
  if (!readSavedChunk(bytes, chunk, false)) return -1.0f;
  return chunk.params[size_t(id)];
}

// Two threads of a host's audio pool taking turns with blocks: `inBlock`
// runs inside the block of whichever thread's turn it is (the host answers
// audioMasterGetTime with it).
class Pool {
 public:
  explicit Pool(Vst2Plugin& p) : p_(p) {
    p_.onGetTime = [this] {
      if (armed_.exchange(false) && call_) call_();
    };
    for (int me = 0; me < 2; ++me)
      threads_.emplace_back([this, me] {
        for (;;) {
          const int r = request_.load();
          if (r == kStop) return;
          if (r != me) {
            std::this_thread::yield();
            continue;
          }
          p_.processBlock(256);
          request_.store(kNone);
        }
      });
  }
  ~Pool() {
    request_.store(kStop);
    for (std::thread& t : threads_) t.join();
    p_.onGetTime = nullptr;
  }
  // One block on pool thread `which` (0 or 1); `inBlock` runs inside it.
  void block(int which, std::function<void()> inBlock = {}) {
    call_ = std::move(inBlock);
    armed_ = bool(call_);
    request_.store(which);
    while (request_.load() != kNone) std::this_thread::yield();
  }

 private:
  static constexpr int kNone = -1;
  static constexpr int kStop = -2;
  Vst2Plugin& p_;
  std::atomic<int> request_{kNone};
  std::atomic<bool> armed_{false};
  std::function<void()> call_;
  std::vector<std::thread> threads_;
};

// The UI thread keeps the chunk it took (a host copying or encoding it)
// while two threads of the audio pool ask for chunks from inside their
// blocks: no thread's bytes change until that thread asks again.
TEST(Vst2HostRaces, ChunksAskedForInsideThePoolsBlocksLeaveTheUiThreadsBytes) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(p);
    int changed = 0, empty = 0;
    runWithin(kRaceHangSeconds, b.name + ": chunks inside the pool's blocks", [&] {
      Pool pool(*p);
      for (int i = 0; i < 4; ++i) pool.block(i % 2);
      for (int round = 0; round < 3; ++round) {
        struct Held {
          RawChunk raw;
          std::vector<uint8_t> copy;
        };
        auto take = [&](Held& h) {
          h.raw = rawChunk(*p);
          if (h.raw.size == 0) ++empty;
          h.copy.assign(h.raw.data, h.raw.data + h.raw.size);
        };
        auto unchanged = [](const Held& h) {
          return h.raw.size == 0 || std::memcmp(h.copy.data(), h.raw.data, h.raw.size) == 0;
        };
        Held ui, first, second;
        p->setParameter(3, 0.1f + 0.3f * float(round));
        pool.block(0);
        take(ui);
        // The pool's chunks differ from the UI thread's.
        p->setParameter(3, 0.9f - 0.3f * float(round));
        pool.block(1);
        pool.block(0, [&] { take(first); });
        p->setParameter(4, 0.2f + 0.3f * float(round));
        pool.block(1, [&] { take(second); });
        pool.block(0);
        if (!unchanged(ui)) ++changed;
        if (!unchanged(first)) ++changed;
      }
    });
    EXPECT_EQ(empty, 0) << "chunks not handed out";
    EXPECT_EQ(changed, 0) << "chunks rewritten before their thread asked again";
  }
}

// The UI thread sets a value and idles; right after, the audio thread sets
// the same parameter again and runs a block: the later value is the one
// shown and saved. Then the host's thread sets a value and saves while its
// idle thread hands values over: the chunk holds the value.
TEST(Vst2HostRaces, TheLaterValueWinsWhileTheIdleCallsHandValuesOver) {
  const Build b = builds()[1];  // the VST3 module's VST2 entry
  auto p = started(b.path, 256, true, Sequencer::AsLoaded);
  ASSERT_TRUE(p);
  constexpr int32_t kParam = 3;
  const int trials = kRealTimeAsserted ? 3000 : 600;
  // A busy machine runs fewer trials, not past the hang limit: each part
  // stops at its budget once it ran a tenth of its trials.
  const auto budget = std::chrono::seconds(8);
  int ran = 0, ranSaves = 0;
  int lost = 0, disagree = 0, missing = 0;
  runWithin(kRaceHangSeconds, b.name + ": the later value wins", [&] {
    // Hand-overs between the threads sleep on the atomics (no yield loops):
    // on a busy machine a yield can give the core away for a whole slice.
    std::atomic<int> go{-1}, done{-1};
    std::thread audio([&] {
      int seen = -1;
      for (;;) {
        go.wait(seen);
        const int t = go.load();
        if (t == -2) return;
        seen = t;
        p->setParameter(kParam, float(t % 50) / 100.0f + 0.5f);  // b
        p->processBlock(256);
        done.store(t);
        done.notify_one();
      }
    });
    auto awaitDone = [&](int t) {
      for (int d = done.load(); d != t; d = done.load()) done.wait(d);
    };
    const auto end = std::chrono::steady_clock::now() + budget;
    for (int t = 0; t < trials && (t < trials / 10 || std::chrono::steady_clock::now() < end); ++t, ++ran) {
      const float later = float(t % 50) / 100.0f + 0.5f;
      p->setParameter(kParam, float(t % 50) / 100.0f);  // a
      go.store(t);
      go.notify_one();
      p->dispatch(vst2::effIdle);
      awaitDone(t);
      // The host's next look: a block, an idle call, the state.
      p->processBlock(256);
      p->dispatch(vst2::effIdle);
      const float shown = p->getParameter(kParam);
      const float saved = valueInChunk(p->getChunk(), kParam);
      if (std::fabs(saved - later) > 1e-6f) ++lost;
      if (std::fabs(saved - shown) > 1e-6f) ++disagree;
    }
    go.store(-2);
    go.notify_one();
    audio.join();
  });
  EXPECT_EQ(lost, 0) << "states that kept the earlier value, of " << ran;
  EXPECT_EQ(disagree, 0) << "states that disagreed with effGetParameter, of " << ran;

  // No blocks: the state is saved on the thread that set the value while
  // the idle thread hands the same value over.
  hostStops(*p, Stop::StopProcessAndSuspend);
  runWithin(kRaceHangSeconds, b.name + ": a save while the idle call hands values over", [&] {
    std::atomic<int> go{-1}, done{-1};
    std::thread idle([&] {
      int seen = -1;
      for (;;) {
        go.wait(seen);
        const int t = go.load();
        if (t == -2) return;
        seen = t;
        p->dispatch(vst2::effIdle);
        done.store(t);
        done.notify_one();
      }
    });
    const auto end = std::chrono::steady_clock::now() + budget;
    for (int t = 0; t < trials / 4 && (t < trials / 40 || std::chrono::steady_clock::now() < end); ++t, ++ranSaves) {
      const float value = float(t % 90) / 100.0f + 0.05f;
      p->setParameter(kParam, value);
      go.store(t);
      go.notify_one();
      const float saved = valueInChunk(p->getChunk(), kParam);
      if (std::fabs(saved - value) > 1e-6f) ++missing;
      for (int d = done.load(); d != t; d = done.load()) done.wait(d);
    }
    go.store(-2);
    go.notify_one();
    idle.join();
  });
  EXPECT_EQ(missing, 0) << "saves without the value set just before, of " << ranSaves;
}

// effSetChunk from inside a block while the host idles every millisecond:
// the load neither waits for the idle call nor shows the host other values
// right after it returns.
TEST(Vst2HostRaces, ChunkLoadsInsideABlockWhileTheHostIdlesEveryMillisecond) {
  const std::vector<int32_t> ids = {1, 3, 4};
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(p);
    std::vector<std::vector<uint8_t>> states;
    std::vector<std::vector<float>> values;
    for (float v : {0.2f, 0.8f}) {
      for (int32_t id : ids) p->setParameter(id, v + 0.01f * float(id));
      p->processBlock(256);
      states.push_back(p->getChunk());
      values.push_back(valuesIn(b.path, states.back(), ids));
      ASSERT_EQ(values.back().size(), ids.size());
    }
    std::atomic<int> armed{-1};
    std::vector<double> loadMs;
    int refused = 0, stale = 0;
    std::string firstStale;
    p->onGetTime = [&] {
      const int which = armed.exchange(-1);
      if (which < 0) return;
      intptr_t result = 0;
      loadMs.push_back(timedMs([&] { result = p->setChunk(states[size_t(which)]); }));
      if (result != 1) ++refused;
      for (size_t i = 0; i < ids.size(); ++i)
        if (std::fabs(p->getParameter(ids[i]) - values[size_t(which)][i]) > 1e-5f) {
          if (!stale++) firstStale = "parameter " + std::to_string(ids[i]) + " showed " + std::to_string(p->getParameter(ids[i])) + " for " + std::to_string(values[size_t(which)][i]);
          break;
        }
    };
    std::atomic<bool> done{false};
    constexpr int kLoads = 150;
    runWithin(kRaceHangSeconds, b.name + ": effSetChunk inside a block while the host idles", [&] {
      std::thread idle([&] {
        while (!done.load()) {
          p->dispatch(vst2::effIdle);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      const auto period = std::chrono::microseconds(5805);
      auto next = PhaseClock::now();
      for (int i = 0; i < kLoads; ++i) {
        armed = i % 2;
        p->processBlock(256);
        std::this_thread::sleep_until(next += period);
      }
      done = true;
      idle.join();
    });
    p->onGetTime = nullptr;
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(stale, 0) << "reads right after a load inside a block that showed other values, of " << kLoads
                        << " (first: " << firstStale << ")";
    ASSERT_EQ(loadMs.size(), size_t(kLoads));
    if (kRealTimeAsserted) {
      // Waiting for the idle call made nearly every load last 5 ms or more.
      const long slow = std::count_if(loadMs.begin(), loadMs.end(), [](double ms) { return ms >= 5.0; });
      EXPECT_LT(slow, kLoads / 6) << listMs(loadMs);
    }
  }
}

// Threads of a host that each saved once and go on running (UI threads of a
// host that saves from a pool of its own), holding what they were handed
// until the test lets them end.
class LivingSavers {
 public:
  LivingSavers(Vst2Plugin& p, int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this, &p] {
        const RawChunk c = rawChunk(p);
        const std::vector<uint8_t> copy(c.data, c.data + c.size);
        if (c.size == 0) empty_.fetch_add(1);
        saved_.fetch_add(1);
        saved_.notify_all();
        end_.wait(false);
        if (c.size > 0 && std::memcmp(copy.data(), c.data, c.size) != 0) changed_.fetch_add(1);
      });
    for (int n = saved_.load(); n < count; n = saved_.load()) saved_.wait(n);
  }
  ~LivingSavers() { end(); }
  // Lets them end; each checks its bytes first.
  void end() {
    end_.store(true);
    end_.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  int empty() const { return empty_.load(); }
  int changed() const { return changed_.load(); }

 private:
  std::vector<std::thread> threads_;
  std::atomic<int> saved_{0}, empty_{0}, changed_{0};
  std::atomic<bool> end_{false};
};

// Twenty threads of the host that saved and still run: a chunk asked for
// inside a block on a new audio thread, and again on an audio thread that
// asked inside a block before they saved, has bytes, and no thread's bytes
// change before it asks again.
TEST(Vst2HostRaces, ChunksInsideBlocksAfterTwentyLivingThreadsSaved) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(p);
    RawChunk first, fresh, again;
    std::vector<uint8_t> firstCopy;
    bool firstKept = false;
    int empty = 0, changed = 0;
    runWithin(kRaceHangSeconds, b.name + ": chunks inside blocks after twenty living threads saved", [&] {
      Pool pool(*p);
      pool.block(0, [&] {
        first = rawChunk(*p);
        firstCopy.assign(first.data, first.data + first.size);
      });
      // The other threads' chunks differ from the first.
      p->setParameter(3, 0.77f);
      LivingSavers savers(*p, 20);
      pool.block(1, [&] { fresh = rawChunk(*p); });
      firstKept = first.size > 0 && std::memcmp(firstCopy.data(), first.data, first.size) == 0;
      pool.block(0, [&] { again = rawChunk(*p); });
      savers.end();
      empty = savers.empty();
      changed = savers.changed();
    });
    EXPECT_GT(first.size, 0u);
    EXPECT_TRUE(firstKept) << "the first audio thread's chunk was rewritten by another thread";
    EXPECT_GT(fresh.size, 0u) << "a new audio thread's chunk inside its block";
    EXPECT_GT(again.size, 0u) << "the first audio thread's next chunk inside its block";
    EXPECT_EQ(empty, 0) << "of the twenty threads' chunks";
    EXPECT_EQ(changed, 0) << "of the twenty threads' chunks rewritten before their thread asked again";
  }
}

// Twenty-four threads save at once, again and again, while they set a value
// each chunk holds: every one has bytes, and none is rewritten before its
// thread asks again (all others saved meanwhile).
TEST(Vst2HostRaces, TwentyFourThreadsSavingAtOnceKeepTheirBytes) {
  constexpr int kThreads = 24;
  const int rounds = kRealTimeAsserted ? 30 : 6;
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(p);
    std::atomic<int> empty{0}, changed{0};
    runWithin(kRaceHangSeconds, b.name + ": twenty-four threads saving at once", [&] {
      std::atomic<int> arrived{0};
      auto allArrived = [&](int target) {
        arrived.fetch_add(1);
        arrived.notify_all();
        for (int n = arrived.load(); n < target; n = arrived.load()) arrived.wait(n);
      };
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          allArrived(kThreads);
          for (int round = 0; round < rounds; ++round) {
            p->setParameter(3, float(t * rounds + round) / float(kThreads * rounds));
            const RawChunk c = rawChunk(*p);
            const std::vector<uint8_t> copy(c.data, c.data + c.size);
            allArrived(kThreads * (round + 2));
            if (c.size == 0)
              empty.fetch_add(1);
            else if (std::memcmp(copy.data(), c.data, c.size) != 0)
              changed.fetch_add(1);
          }
        });
      for (std::thread& t : threads) t.join();
    });
    EXPECT_EQ(empty.load(), 0) << "empty answers, of " << kThreads * rounds;
    EXPECT_EQ(changed.load(), 0) << "chunks rewritten before their thread asked again, of " << kThreads * rounds;
  }
}

// A host (or a bridge) that answers audioMasterGetTime by handing a chunk
// call to another thread and waiting for it: the call is answered while the
// block waits, effGetChunk and effSetChunk alike.
TEST(Vst2HostRaces, ChunkCallsTheTimeCallbackHandsToAnotherThreadAreAnswered) {
  const double waitSeconds = kRealTimeAsserted ? 5.0 : 30.0;
  for (const Build& b : builds()) {
    auto p = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(p);
    const std::vector<uint8_t> state = p->getChunk();
    ASSERT_FALSE(state.empty());
    for (const bool load : {false, true}) {
      SCOPED_TRACE(b.name + (load ? ": effSetChunk" : ": effGetChunk"));
      std::atomic<bool> armed{true}, answered{false};
      std::atomic<intptr_t> answer{0};
      bool inTime = false;
      std::thread other;
      p->onGetTime = [&] {
        if (!armed.exchange(false)) return;
        other = std::thread([&] {
          answer = load ? p->setChunk(state) : intptr_t(p->getChunk().size());
          answered = true;
        });
        const auto until = PhaseClock::now() + std::chrono::milliseconds(long(waitSeconds * 1000));
        while (!answered.load() && PhaseClock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inTime = answered.load();
      };
      runWithin(kRaceHangSeconds + waitSeconds, b.name + ": a chunk call handed to another thread", [&] {
        p->processBlock(256);
        // Answered after the block at the latest.
        if (other.joinable()) other.join();
      });
      p->onGetTime = nullptr;
      EXPECT_TRUE(inTime) << "no answer while the block waited " << waitSeconds << " s";
      EXPECT_GT(answer.load(), 0);
    }
  }
}

// Two threads of the host idle one instance of the VST3 module's entry whose
// editor is open (a host that moves its editor calls between threads), while
// loads from inside blocks find the controller busy, so that it takes the
// loaded state at a later idle call: the entry's idle calls paint and reload
// one at a time, as its state calls reach the editor one at a time, and
// (under ThreadSanitizer) nothing races. (Tvk3NKS.so's editor is reached by
// its idle calls alone, which a host makes on one thread at a time.)
TEST(Vst2HostRaces, TwoThreadsIdleOneInstancesEditorWhileLoadsFromInsideBlocksLand) {
  if (!x11test::startServer()) GTEST_SKIP() << "no X server for the editor's window";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 700, 500, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  const std::vector<int32_t> ids = {1, 3, 4};
  for (const Build& b : builds()) {
    if (b.name == "Tvk3NKS.so") continue;
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(p);
    std::vector<std::vector<uint8_t>> states;
    for (float v : {0.2f, 0.8f}) {
      for (int32_t id : ids) p->setParameter(id, v + 0.01f * float(id));
      p->processBlock(256);
      states.push_back(p->getChunk());
    }
    ASSERT_EQ(p->dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(window))), 1);
    std::atomic<int> armed{-1};
    std::atomic<int> refused{0};
    p->onGetTime = [&] {
      const int which = armed.exchange(-1);
      if (which >= 0 && p->setChunk(states[size_t(which)]) != 1) ++refused;
    };
    std::atomic<bool> done{false};
    runWithin(kRaceHangSeconds, b.name + ": two threads idle one instance's editor", [&] {
      auto idler = [&] {
        while (!done.load()) {
          p->dispatch(vst2::effEditIdle);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      };
      std::thread first(idler), second(idler);
      for (int i = 0; i < 120; ++i) {
        armed = i % 2;
        p->processBlock(256);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
      done = true;
      first.join();
      second.join();
    });
    p->onGetTime = nullptr;
    p->dispatch(vst2::effEditClose);
    EXPECT_EQ(refused.load(), 0);
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace tvk3::test
