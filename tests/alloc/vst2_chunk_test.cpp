// Both VST2 files (Tvk3NKS.so and the VST3 module's VST2 entry) as a host
// with an audio pool drives them: a chunk asked for from inside a block
// (the host answers audioMasterGetTime with effGetChunk) on a thread that
// never asked before allocates nothing, counted at the C allocator.
#include "support/vst2_builds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace threadcount {
extern thread_local bool tCounting;
extern std::atomic<long> tAllocations;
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

}  // namespace
}  // namespace tvk3::test
