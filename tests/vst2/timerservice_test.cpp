// The VST2 timers (platform/vst2/timerservice.h) in a forked child: a fork
// made while another thread of the parent is inside a tick leaves a child
// whose own idle calls fire its timers (the fault left the tick in progress
// for ever in the child: no timer fired there again).
#include "platform/vst2/timerservice.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using vst2::TimerService;

std::atomic<bool> inTick{false};
std::atomic<bool> leaveTick{false};
std::atomic<int> fired{0};

void blockingProc(uintptr_t, uint64_t) {
  inTick = true;
  while (!leaveTick.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
void countingProc(uintptr_t, uint64_t) { fired.fetch_add(1); }

TEST(Vst2Timers, AChildForkedDuringAnotherThreadsTickFiresItsTimers) {
#if defined(TVK3_TSAN)
  GTEST_SKIP() << "ThreadSanitizer reports the parent's threads in a forked child";
#endif
  const uintptr_t blocking = TimerService::setTimer(1, blockingProc);
  std::thread idle([] {
    while (!inTick.load()) {
      TimerService::pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (!inTick.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);
    TimerService::killTimer(blocking);
    const uintptr_t counting = TimerService::setTimer(1, countingProc);
    for (int i = 0; i < 200 && fired.load() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      TimerService::pump();
    }
    TimerService::killTimer(counting);
    _exit(fired.load() > 0 ? 0 : 1);
  }
  leaveTick = true;
  idle.join();
  TimerService::killTimer(blocking);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's timers did not fire";
}

}  // namespace
