// The fork handlers of platform/forksafe.h against calls in progress: the
// fork takes the locks in rank order, so a call that takes them in that order
// ends before the fork and the child finds its work done; a wait the system
// finds to close a cycle ends at once instead of spinning to the deadline;
// a thread the fork waits for may make and drop guards meanwhile; and a call
// longer than the deadline does not hold the fork for longer (the one case
// counted as a prepare that gave up). A lock's own wait that closes a lasting
// cycle sleeps. In Debug builds a lock taken out of order aborts.
#include "platform/forksafe.h"
#include "support/fork_children.h"
#include "support/real_time.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tvk3::test::kTimingIsReal;
using tvk3::test::threadCpuMs;

// A fork whose child ends with what `check` returns (within 10 s): how the
// child ended, the fork's wall time and the forking thread's CPU in it, ms.
struct TimedFork {
  bool exited = false;
  int status = -1;
  double wallMs = 0;
  double cpuMs = 0;
};
TimedFork timedFork(const std::function<int()>& check) {
  TimedFork f;
  const double cpu = threadCpuMs();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);
    _exit(check());
  }
  f.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  f.cpuMs = threadCpuMs() - cpu;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    f.exited = true;
    f.status = WEXITSTATUS(status);
  }
  return f;
}

// Until thread `tid` sleeps (in a lock's wait, for the tests below).
void awaitSleeping(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  for (int i = 0; i < 5000; ++i) {
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return;
    std::this_thread::sleep_for(1ms);
  }
}

// A call takes a lock of an early rank and, a moment later, one of a later
// rank made before it (the fork used to go by the order the locks were made:
// it took the later one and waited for the earlier one, whose holder waited
// for it). The fork waits for the call, and the child finds it done.
template <class Lock>
void expectRankOrder() {
  Lock later(LockRank::kSettings);
  Lock earlier(LockRank::kWrapperController);
  std::atomic<bool> holding{false};
  std::atomic<bool> done{false};
  std::thread call([&] {
    earlier.lock();
    holding = true;
    std::this_thread::sleep_for(30ms);  // the fork comes meanwhile
    later.lock();
    done = true;
    later.unlock();
    earlier.unlock();
  });
  while (!holding.load()) std::this_thread::sleep_for(100us);
  const uint64_t givenUp = ForkGuard::preparesGivenUp();
  const TimedFork f = timedFork([&] { return done.load() ? 0 : 1; });
  call.join();
  EXPECT_TRUE(f.exited && f.status == 0) << "the call was cut off in the child (status " << f.status << ")";
  EXPECT_EQ(ForkGuard::preparesGivenUp(), givenUp) << "the fork waited out its deadline";
}

TEST(ForkGuards, TheForkTakesTheLocksInRankOrderAndACallInProgressEndsFirst) {
#if defined(TVK3_TSAN)
  GTEST_SKIP() << "ThreadSanitizer reports the parent's threads in a forked child";
#endif
  {
    SCOPED_TRACE("recursive locks");
    expectRankOrder<ForkSafeRecursiveMutex>();
  }
  {
    SCOPED_TRACE("plain locks");
    expectRankOrder<ForkSafeMutex>();
  }
}

// A cycle built on purpose: a thread holds a guarded lock and waits for a
// lock of the forking thread that no rank covers (a host's own, say). The
// system refuses the fork's wait for the guarded lock (EDEADLK): the fork
// goes on at once, and its thread does not spin until the deadline (which
// burned up to 813 ms of CPU in one fork). The child finds the lock free.
TEST(ForkGuards, AWaitThatClosesACycleEndsAtOnce) {
#if defined(TVK3_TSAN)
  GTEST_SKIP() << "ThreadSanitizer reports the parent's threads in a forked child";
#endif
  for (bool recursive : {true, false}) {
    SCOPED_TRACE(recursive ? "recursive lock" : "plain lock");
    ForkSafeRecursiveMutex recursiveLock(LockRank::kSettings);
    ForkSafeMutex plainLock(LockRank::kSettings);
    auto take = [&] { recursive ? recursiveLock.lock() : plainLock.lock(); };
    auto give = [&] { recursive ? recursiveLock.unlock() : plainLock.unlock(); };
    PiLock hosts;
    hosts.lock(systemThreadId());
    std::atomic<pid_t> waiter{0};
    std::thread call([&] {
      take();
      waiter = pid_t(syscall(SYS_gettid));
      hosts.lock(systemThreadId());
      hosts.unlock(systemThreadId());
      give();
    });
    while (waiter.load() == 0) std::this_thread::sleep_for(100us);
    awaitSleeping(waiter.load());
    const uint64_t givenUp = ForkGuard::preparesGivenUp();
    const TimedFork f = timedFork([&] {
      if (recursive ? !recursiveLock.try_lock() : !plainLock.try_lock()) return 1;
      give();
      return 0;
    });
    hosts.unlock(systemThreadId());
    call.join();
    EXPECT_TRUE(f.exited && f.status == 0) << "status " << f.status;
    // The fault waited (and spun) the whole deadline.
    EXPECT_EQ(ForkGuard::preparesGivenUp(), givenUp) << "the fork waited out its deadline";
  }
}

// A thread that holds a lock the fork waits for makes a guarded lock and
// drops two (one the fork took already, one it has not reached) before it
// lets go, as an instance made or closed inside a call does: the fork waits
// for that thread alone, and the child finds its work done and the locks
// usable. The fault kept the guards' list locked while the fork waited: the
// thread waited for the list and the fork for the thread, until the
// deadline.
TEST(ForkGuards, AThreadTheForkWaitsForMakesAndDropsGuardsMeanwhile) {
#if defined(TVK3_TSAN)
  GTEST_SKIP() << "ThreadSanitizer reports the parent's threads in a forked child";
#endif
  ForkSafeMutex held(LockRank::kSettings);
  // Of ranks the fork asks before and after `held`.
  auto droppedTaken = std::make_unique<ForkSafeMutex>(LockRank::kChorusTables);
  auto droppedAhead = std::make_unique<ForkSafeRecursiveMutex>(LockRank::kFObjectDependents);
  std::unique_ptr<ForkSafeRecursiveMutex> made;
  const pid_t forker = pid_t(syscall(SYS_gettid));
  std::atomic<bool> holding{false};
  std::atomic<bool> forking{false};
  std::thread call([&] {
    held.lock();
    holding = true;
    while (!forking.load()) std::this_thread::sleep_for(100us);
    awaitSleeping(forker);  // the fork waits for `held`
    made = std::make_unique<ForkSafeRecursiveMutex>(LockRank::kFObjectDependents);
    droppedTaken.reset();
    droppedAhead.reset();
    held.unlock();
  });
  while (!holding.load()) std::this_thread::sleep_for(100us);
  const uint64_t givenUp = ForkGuard::preparesGivenUp();
  forking = true;
  const TimedFork f = timedFork([&] {
    if (!made || !made->try_lock()) return 1;
    made->unlock();
    if (!held.try_lock()) return 2;
    held.unlock();
    return 0;
  });
  call.join();
  EXPECT_TRUE(f.exited && f.status == 0) << "status " << f.status << " (1: the guard was not made before the fork)";
  EXPECT_EQ(ForkGuard::preparesGivenUp(), givenUp) << "the fork waited out its deadline";
}

// A call that holds a guarded lock for seconds (a host's callback that
// blocks, say): the fork waits for it no longer than its deadline, also when
// the child only calls exec; the child finds the lock free.
TEST(ForkGuards, AForkBesideALongCallWaitsItsDeadlineAtMost) {
#if defined(TVK3_TSAN)
  GTEST_SKIP() << "ThreadSanitizer reports the parent's threads in a forked child";
#endif
  ForkSafeRecursiveMutex lock(LockRank::kEngineUiSide);
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread call([&] {
    lock.lock();
    holding = true;
    for (int i = 0; i < 5000 && !release.load(); ++i) std::this_thread::sleep_for(1ms);
    lock.unlock();
  });
  while (!holding.load()) std::this_thread::sleep_for(100us);
  const uint64_t givenUp = ForkGuard::preparesGivenUp();
  const TimedFork f = timedFork([&] {
    if (!lock.try_lock()) return 1;
    lock.unlock();
    return 0;
  });
  release = true;
  call.join();
  EXPECT_TRUE(f.exited && f.status == 0) << "status " << f.status;
  EXPECT_GE(f.wallMs, double(ForkGuard::kForkWait.count()) * 0.9) << "the fork did not wait for the call";
  EXPECT_EQ(ForkGuard::preparesGivenUp(), givenUp + 1) << "the prepare that gave up was not counted";
  if (kTimingIsReal) {
    // The fault waited 2 s, and a spin to the deadline would burn all of it.
    EXPECT_LT(f.wallMs, 1000.0);
    EXPECT_LT(f.cpuMs, double(ForkGuard::kForkWait.count()) / 2);
  }
}

// A wait the system refuses for a cycle that lasts (this thread holds `b`
// and waits for `a`, whose holder waits for `b` until it gives up after
// 2 s) costs next to no CPU, and the lock is taken soon after the cycle
// ends. The fault tried again every 1 ms: 128 to 158 ms of CPU in 2 s.
TEST(PiLocks, AWaitRefusedForALastingCycleSleepsAndEndsWithTheCycle) {
  PiLock a, b;
  std::atomic<pid_t> holder{0};
  std::atomic<bool> bHeld{false};
  std::atomic<int64_t> releasedNs{0};
  auto nowNs = [] { return int64_t(std::chrono::steady_clock::now().time_since_epoch().count()); };
  std::thread other([&] {
    const uint32_t self = systemThreadId();
    a.lock(self);
    while (!bHeld.load()) std::this_thread::sleep_for(100us);
    holder = pid_t(self);
    EXPECT_FALSE(b.lock(self, clockIn(CLOCK_REALTIME, 2s)));
    releasedNs = nowNs();
    a.unlock(self);
  });
  const uint32_t self = systemThreadId();
  b.lock(self);
  bHeld = true;
  while (holder.load() == 0) std::this_thread::sleep_for(100us);
  awaitSleeping(holder.load());
  const double cpu = threadCpuMs();
  a.lock(self);
  const int64_t takenNs = nowNs();
  const double cpuMs = threadCpuMs() - cpu;
  a.unlock(self);
  b.unlock(self);
  other.join();
  if (kTimingIsReal) {
    EXPECT_LT(cpuMs, 40.0) << "CPU of the refused waits in 2 s";
    EXPECT_LT(double(takenNs - releasedNs.load()) / 1e6, 250.0) << "ms from the cycle's end to the take";
  }
}

// Page faults of a fork: the forking thread's in the fork, and the child's
// before it ends (reported through a pipe).
struct ForkFaults {
  long parent = 0;
  long child = 0;
};
ForkFaults faultsOfAFork() {
  int ends[2];
  if (pipe(ends) != 0) return {};
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  const pid_t child = fork();
  if (child == 0) {
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    const long faults = own.ru_minflt;
    _exit(write(ends[1], &faults, sizeof faults) == sizeof faults ? 0 : 1);
  }
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  ForkFaults f;
  f.parent = after.ru_minflt - before.ru_minflt;
  close(ends[1]);
  if (read(ends[0], &f.child, sizeof f.child) != sizeof f.child) f.child = -1;
  close(ends[0]);
  waitpid(child, nullptr, 0);
  return f;
}

// Locks a fork does not take (an editor's pictures hold one each, hundreds
// of them) cost a fork nothing: neither the parent nor the child writes into
// them, so neither copies the pages they are in. The fault released every
// lock after the fork, a page copied for each: 500 locks made a fork about
// 1.3 ms slower, and a child's way to exec 1.5 ms longer.
TEST(ForkGuards, LocksAForkDoesNotTakeCostItNoPageCopies) {
#if defined(TVK3_TSAN)
  GTEST_SKIP() << "ThreadSanitizer writes a shadow of every word the child reads";
#endif
  ASSERT_FALSE(takenAtFork(LockRank::kPicture));
  constexpr int kLocks = 500;
  auto median = [](std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto faults = [&](ForkFaults& f) {
    std::vector<long> parent, child;
    for (int i = 0; i < 9; ++i) {
      const ForkFaults one = faultsOfAFork();
      parent.push_back(one.parent);
      child.push_back(one.child);
    }
    f.parent = median(parent);
    f.child = median(child);
  };
  ForkFaults without, with;
  faults(without);
  {
    // Each lock on a page of its own, as pictures beside their pixels.
    struct Picture {
      ForkSafeMutex lock{LockRank::kPicture};
      char pixels[4096] = {};
    };
    std::vector<std::unique_ptr<Picture>> pictures;
    for (int i = 0; i < kLocks; ++i) pictures.push_back(std::make_unique<Picture>());
    pictures[0]->lock.lock();  // and one held: the child frees it
    faults(with);
    pictures[0]->lock.unlock();
  }
  EXPECT_LT(with.parent - without.parent, kLocks / 2) << without.parent << " without the locks";
  EXPECT_LT(with.child - without.child, kLocks / 2) << without.child << " without the locks";
}

// Debug builds: a thread that holds a lock takes only locks of later ranks
// (or one it holds, when recursive); a try may be of any rank.
TEST(ForkGuardsDeathTest, ALockTakenOutOfOrderAborts) {
  if (!lockorder::kChecked) GTEST_SKIP() << "the order is checked in Debug builds";
  ForkSafeMutex early(LockRank::kWrapperController);
  ForkSafeMutex late(LockRank::kSettings);
  ForkSafeMutex lateToo(LockRank::kSettings);
  ForkSafeRecursiveMutex recursive(LockRank::kChorusTables);
  // In order, a recursive lock again, and a try out of order.
  early.lock();
  recursive.lock();
  recursive.lock();
  late.lock();
  recursive.unlock();
  recursive.unlock();
  late.unlock();
  early.unlock();
  late.lock();
  EXPECT_TRUE(early.try_lock());
  early.unlock();
  late.unlock();
  EXPECT_DEATH(
      {
        late.lock();
        early.lock();
      },
      "lock order: \"VST2 entry controller\" .* while holding \"settings\"");
  EXPECT_DEATH(
      {
        late.lock();
        lateToo.lock();
      },
      "lock order: \"settings\" .* while holding \"settings\"");
}

}  // namespace
