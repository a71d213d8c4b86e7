// Both VST2 files (Tvk3NKS.so and the VST3 module's VST2 entry) as a host
// with an audio pool drives them: a chunk asked for from inside a block
// (the host answers audioMasterGetTime with effGetChunk) on a thread that
// never asked before allocates nothing, counted at the C allocator; and
// while the UI thread saves in a loop, after twenty other threads saved,
// such chunks neither allocate nor take a lock of the C library (the UI
// side's lock among them: they do not wait for the UI thread's work).
#include "support/vst2_builds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace threadcount {
extern thread_local bool tCounting;
extern std::atomic<long> tAllocations;
extern std::atomic<long> tLocks;
}  // namespace threadcount

namespace tvk3::test {
namespace {

TEST(AudioThread, Vst2ChunkInsideAPoolThreadsBlockAllocatesNothing) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(p);
    // The host saved once on its UI thread, as hosts do.
    ASSERT_FALSE(p->getChunk().empty());
    for (int thread = 0; thread < 2; ++thread) {
      long allocations = -1;
      intptr_t size = 0;
      p->onGetTime = [&] {
        threadcount::tAllocations = 0;
        threadcount::tCounting = true;
        void* data = nullptr;
        size = p->dispatch(vst2::effGetChunk, 0, 0, &data);
        threadcount::tCounting = false;
        allocations = threadcount::tAllocations.load();
      };
      std::thread pool([&] { p->processBlock(256); });
      pool.join();
      p->onGetTime = nullptr;
      EXPECT_GT(size, 0) << "pool thread " << thread;
      EXPECT_EQ(allocations, 0) << "pool thread " << thread;
    }
  }
}

TEST(AudioThread, Vst2ChunksInsideBlocksWhileTheUiThreadSavesTakeNoLockAndAllocateNothing) {
  constexpr int kBlocks = 100;
  int file = 0;
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = started(b.path, 256, true, Sequencer::AsLoaded);
    ASSERT_TRUE(p);
    // Twenty threads saved once and still run.
    std::atomic<bool> end{false};
    std::atomic<int> saved{0};
    std::vector<std::thread> savers;
    for (int i = 0; i < 20; ++i)
      savers.emplace_back([&] {
        EXPECT_FALSE(p->getChunk().empty());
        saved.fetch_add(1);
        end.wait(false);
      });
    while (saved.load() < 20) std::this_thread::yield();
    std::thread ui([&] {
      while (!end.load()) EXPECT_FALSE(p->getChunk().empty());
    });
    long empty = 0, allocations = 0, locks = 0;
    double longestMs = 0.0;
    p->onGetTime = [&] {
      threadcount::tAllocations = 0;
      threadcount::tLocks = 0;
      threadcount::tCounting = true;
      const auto start = std::chrono::steady_clock::now();
      void* data = nullptr;
      const intptr_t size = p->dispatch(vst2::effGetChunk, 0, 0, &data);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      threadcount::tCounting = false;
      if (size <= 0 || !data) ++empty;
      allocations += threadcount::tAllocations.load();
      locks += threadcount::tLocks.load();
      longestMs = std::max(longestMs, ms);
    };
    // Two threads of the audio pool, the first chunk of each its first.
    for (int thread = 0; thread < 2; ++thread) {
      std::thread pool([&] {
        for (int i = 0; i < kBlocks; ++i) p->processBlock(256);
      });
      pool.join();
    }
    end = true;
    end.notify_all();
    ui.join();
    for (std::thread& t : savers) t.join();
    p->onGetTime = nullptr;
    RecordProperty("longestChunkInsideABlockMs" + std::to_string(file++), std::to_string(longestMs));
    EXPECT_EQ(empty, 0) << "of " << 2 * kBlocks;
    EXPECT_EQ(allocations, 0) << "of " << 2 * kBlocks << " chunks";
    EXPECT_EQ(locks, 0) << "of " << 2 * kBlocks << " chunks";
  }
}

}  // namespace
}  // namespace tvk3::test
