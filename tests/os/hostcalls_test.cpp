// Calls to the host that need no answer: queued inside the plug-in's own
// work and made in order once the outermost region is left; an instance's
// gate, whose close waits only briefly for another thread's call and never
// for the closing thread's own.
#include "platform/os/hostcalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(HostCalls, ARegionQueuesCallsAndTheOutermostMakesThemInOrder) {
  std::string made;
  EXPECT_FALSE(hostcalls::deferring());
  hostcalls::post([&] { made += "a"; });
  EXPECT_EQ(made, "a") << "outside regions a call is made at once";
  {
    hostcalls::Region outer;
    EXPECT_TRUE(hostcalls::deferring());
    hostcalls::post([&] { made += "b"; });
    {
      hostcalls::Region inner;
      hostcalls::post([&] {
        made += "c";
        // A host's answer that calls into the plug-in: its calls follow.
        hostcalls::Region answer;
        hostcalls::post([&] { made += "e"; });
      });
    }
    EXPECT_EQ(made, "a") << "an inner region made the calls";
    hostcalls::post([&] { made += "d"; });
    EXPECT_EQ(hostcalls::queued(), 3u);
  }
  EXPECT_EQ(made, "abcde");
  EXPECT_EQ(hostcalls::queued(), 0u);
  EXPECT_FALSE(hostcalls::deferring());

  // A call that throws is dropped; those after it are made.
  {
    hostcalls::Region region;
    hostcalls::post([] { throw std::runtime_error("out of memory"); });
    hostcalls::post([&] { made += "f"; });
  }
  EXPECT_EQ(made, "abcdef");
}

// The close lets no call start any more. It waits for a call under way on
// another thread while that call ends soon, and goes on without it when it
// does not end within the wait (a host whose answer waits for the closing
// thread); the calling thread's own call (a close from within the host's
// answer) is not waited for.
TEST(HostCalls, AGateCloseWaitsBrieflyForOtherThreadsCallsOnly) {
  struct Case {
    const char* name;
    std::chrono::milliseconds callLasts;
    bool waited;
  } cases[] = {{"a call that ends soon", std::chrono::milliseconds(30), true},
               {"a call that waits for the closing thread", std::chrono::milliseconds(-1), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto gate = std::make_shared<hostcalls::Gate>();
    std::atomic<bool> inside{false}, closed{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread caller([&] {
      gate->call(0, [&] {
        inside = true;
        if (c.callLasts.count() >= 0)
          std::this_thread::sleep_for(c.callLasts);
        else
          released.wait();
        return 1;
      });
    });
    while (!inside.load()) std::this_thread::yield();
    EXPECT_EQ(gate->inProgress(), 1);
    const auto start = Clock::now();
    gate->close();
    const auto took = Clock::now() - start;
    closed = true;
    EXPECT_EQ(gate->inProgress() == 0, c.waited);
    if (!c.waited) EXPECT_GE(took, hostcalls::kCloseWait);
    EXPECT_EQ(gate->call(7, [] { return 1; }), 7) << "a call started after the close";
    release.set_value();
    caller.join();
    EXPECT_EQ(gate->inProgress(), 0);
  }

  // A close from within the thread's own call returns at once.
  auto gate = std::make_shared<hostcalls::Gate>();
  const auto start = Clock::now();
  gate->call(0, [&] {
    gate->close();
    return 1;
  });
  EXPECT_LT(Clock::now() - start, hostcalls::kCloseWait);
  EXPECT_TRUE(gate->closed());
}

}  // namespace
