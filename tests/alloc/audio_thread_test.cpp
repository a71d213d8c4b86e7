// Through the built module, as a host runs it: every block on a fresh audio
// thread (where a first touch of the module's thread-local storage would
// allocate) makes no heap allocation and takes no lock; counted at the C
// allocator and at the lock functions of the C library. Covered: the first
// block after activation, the first deferred random, host automation of the
// random functions and the pattern trigger, and the blocks after every
// command of the receiver and after a state load.
#include "support/audio_driver.h"
#include "support/command_catalog.h"
#include "support/plugin_fixture.h"

#include "plugin/paramtable.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

namespace threadcount {
extern thread_local bool tCounting;
extern std::atomic<long> tAllocations;
std::atomic<long> tLocks{0};
}  // namespace threadcount

// The sanitizers intercept the same lock functions, so locks are counted
// only in plain builds.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define TVK3_COUNTS_LOCKS 1
// The lock functions of this process resolve here first and go on to the C
// library's own entry points (its versioned aliases).
extern "C" {
int realMutexLock(pthread_mutex_t*);
int realMutexTrylock(pthread_mutex_t*);
int realRwlockRdlock(pthread_rwlock_t*);
int realRwlockWrlock(pthread_rwlock_t*);
__asm__(".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver realMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__(".symver realRwlockRdlock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__(".symver realRwlockWrlock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

namespace {
inline void countLock() {
  if (threadcount::tCounting) threadcount::tLocks.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

int pthread_mutex_lock(pthread_mutex_t* m) {
  countLock();
  return realMutexLock(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
  countLock();
  return realMutexTrylock(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  countLock();
  return realRwlockRdlock(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  countLock();
  return realRwlockWrlock(l);
}
}
#endif

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

struct Counts {
  long allocations = 0;
  long locks = 0;
};

// One block on a thread of its own, counted.
Counts blockOnFreshThread(AudioDriver& driver) {
  threadcount::tAllocations = 0;
  threadcount::tLocks = 0;
  std::thread audio([&] {
    threadcount::tCounting = true;
    driver.run();
    threadcount::tCounting = false;
  });
  audio.join();
  return {threadcount::tAllocations.load(), threadcount::tLocks.load()};
}

TEST(AudioThread, CountersSeeAllocationsAndLocks) {
  threadcount::tAllocations = 0;
  threadcount::tLocks = 0;
  std::thread t([] {
    threadcount::tCounting = true;
    std::mutex m;
    m.lock();
    m.unlock();
    std::string* s = new std::string(100, 'x');
    delete s;
    threadcount::tCounting = false;
  });
  t.join();
  EXPECT_GE(threadcount::tAllocations.load(), 1);
#if defined(TVK3_COUNTS_LOCKS)
  EXPECT_GE(threadcount::tLocks.load(), 1);
#endif
}

TEST(AudioThread, BlocksAllocateNothingAndTakeNoLock) {
  testhost::PluginOptions options;
  options.recordMessages = false;
  auto plugin = loadPlugin("Tvk3 Test Host", options);
  ASSERT_NE(plugin, nullptr);
  testhost::Plugin& p = *plugin;
  testhost::ProcessConfig config;
  config.maxBlockSize = 256;
  std::string error;
  ASSERT_TRUE(p.startProcessing(config, error)) << error;
  AudioDriver driver(p.processor(), 256);

  auto expectNone = [&](const std::string& what) {
    for (int block = 0; block < 2; ++block) {
      const Counts c = blockOnFreshThread(driver);
      EXPECT_EQ(c.allocations, 0) << what << ", block " << block;
      EXPECT_EQ(c.locks, 0) << what << ", block " << block;
    }
  };

  expectNone("first blocks after activation");

  // The first deferred random, from the editor and from host automation.
  p.sendInt(testhost::Direction::ToComponent, "random", -1);
  expectNone("deferred random (command)");
  driver.automate(tvk3::kParamRandomCustom, 0.0);
  expectNone("deferred random (automation)");
  for (int k = 1; k <= 6; ++k) {
    driver.automate(tvk3::kParamRandomCustom, k / 6.0);
    expectNone("random function " + std::to_string(k));
  }
  driver.automate(tvk3::kParamPatternTrigger, 5 / 31.0);
  driver.note(true, 48);
  expectNone("pattern trigger and a note");

  std::vector<uint8_t> state;
  ASSERT_TRUE(p.getState(state, error)) << error;
  const CommandFiles files = prepareCommandFiles(p, scratchDir(), state);
  std::mt19937 g(3);
  for (int which = 0; which < kCommandCount; ++which) {
    sendCommand(p, which, g, files);
    p.idle(1);
    expectNone("command " + std::to_string(which));
  }
  ASSERT_TRUE(p.setState(state, error)) << error;
  expectNone("state load");
  p.shutdown();
}

// While blocks run back to back, the UI side runs every command of the
// receiver, state loads and saves, each holding the engine for its step
// between two blocks: the blocks, which meet those steps, allocate nothing
// and take no lock.
TEST(AudioThread, BlocksBesideTheUiSidesStepsAllocateNothingAndTakeNoLock) {
  testhost::PluginOptions options;
  options.recordMessages = false;
  auto plugin = loadPlugin("Tvk3 Test Host", options);
  ASSERT_NE(plugin, nullptr);
  testhost::Plugin& p = *plugin;
  testhost::ProcessConfig config;
  config.maxBlockSize = 256;
  std::string error;
  ASSERT_TRUE(p.startProcessing(config, error)) << error;
  AudioDriver driver(p.processor(), 256);
  driver.run();

  std::vector<uint8_t> state;
  ASSERT_TRUE(p.getState(state, error)) << error;
  const CommandFiles files = prepareCommandFiles(p, scratchDir(), state);

  threadcount::tAllocations = 0;
  threadcount::tLocks = 0;
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    driver.run();  // the thread's first touches of the C library, uncounted
    threadcount::tCounting = true;
    while (!stop.load()) {
      driver.run();
      blocks.fetch_add(1);
    }
    threadcount::tCounting = false;
  });
  while (blocks.load() < 4) std::this_thread::yield();

  std::mt19937 g(5);
  for (int round = 0; round < 3; ++round) {
    for (int which = 0; which < kCommandCount; ++which) {
      sendCommand(p, which, g, files);
      p.idle(1);
    }
    std::vector<uint8_t> saved;
    EXPECT_TRUE(p.getState(saved, error)) << error;
    EXPECT_TRUE(p.setState(state, error)) << error;
  }
  stop = true;
  audio.join();
  EXPECT_GT(blocks.load(), 10);
  EXPECT_EQ(threadcount::tAllocations.load(), 0);
  EXPECT_EQ(threadcount::tLocks.load(), 0);
  p.shutdown();
}

}  // namespace
