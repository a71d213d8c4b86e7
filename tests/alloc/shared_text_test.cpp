// The skin name's text (engine/sharedtext.h) written on the audio thread (a
// state loaded inside a block) while the UI side writes it too: the audio
// thread's writes never yield to the other writer, allocate nothing, and the
// later of two writes stands.
#include "engine/sharedtext.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace threadcount {
extern thread_local bool tCounting;
extern std::atomic<long> tAllocations;
std::atomic<long> tYields{0};
}  // namespace threadcount

// std::this_thread::yield ends here.
extern "C" int sched_yield() noexcept {
  if (threadcount::tCounting) threadcount::tYields.fetch_add(1, std::memory_order_relaxed);
  return int(syscall(SYS_sched_yield));
}

namespace {

TEST(AudioThread, SkinNameWritesNeverWaitForTheOtherWriter) {
  SharedText<255> text;
  const std::string ui = "Nocturnel", audio = std::string(200, 'x') + "Dim";
  std::atomic<bool> done{false}, torn{false};
  std::thread editor([&] {
    while (!done.load()) {
      text.store(ui);
      const std::string now = text.str();
      if (now != ui && now != audio) torn = true;
    }
  });
  threadcount::tYields = 0;
  threadcount::tAllocations = 0;
  long yields = 0, allocations = 0;
  std::thread block([&] {
    threadcount::tCounting = true;
    for (int i = 0; i < 200000; ++i) text.store(audio);
    threadcount::tCounting = false;
    yields = threadcount::tYields.load();
    allocations = threadcount::tAllocations.load();
  });
  block.join();
  done = true;
  editor.join();
  EXPECT_EQ(yields, 0);
  EXPECT_EQ(allocations, 0);
  EXPECT_FALSE(torn.load());
  // One after the other: the later write stands.
  text.store(ui);
  std::thread([&] { text.store(audio); }).join();
  EXPECT_EQ(text.str(), audio);
  text.store(ui);
  EXPECT_EQ(text.str(), ui);
}

}  // namespace
