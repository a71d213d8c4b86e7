// Both VST2 builds (Tvk3NKS.so and the VST3 module's VST2 entry) as a host
// drives them when it starts its blocks, or resumes them after a pause,
// while its UI side gets and sets states in a loop. Rendered offline, where
// a block waits for the step it meets, paced at real time or back to back:
// no block goes silent. Rendered in real time with blocks of 64 frames back
// to back: no state step holds the engine long enough to silence the blocks
// it meets.
#include "support/plugin_fixture.h"
#include "support/real_time.h"
#include "support/set_up_retry.h"
#include "support/steps_beside_blocks.h"
#include "support/vst2_drive.h"
#include "tools/vst2host/vst2plugin.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

std::string wrappedPath() { return bundlePath() + "/Contents/x86_64-linux/Tvk3.so"; }
std::string nksPath() { return std::string(TVK3_BINARY_DIR) + "/Tvk3NKS.so"; }

constexpr int32_t kSyncTypeParam = 26;

std::unique_ptr<Vst2Plugin> started(const std::string& path, double rate = 44100, int32_t frames = 256) {
  std::string error;
  auto p = Vst2Plugin::load(path, {}, error);
  EXPECT_TRUE(p) << error;
  if (!p) return p;
  p->start(rate, frames);
  p->setParameter(kSyncTypeParam, 0.01f);  // the internal sequencer
  return p;
}

struct Case {
  const char* name;
  long warm;     // blocks before the pause
  int pauseMs;   // no block for this long, then the blocks and the UI loop start together
  long blocks;
  bool realTime;
};

TEST(Vst2NeverSilent, StateLoopFromTheFirstBlockAndAfterAPause) {
  const Case cases[] = {
      {"offline, start, real time", 0, 0, 150, true},
      {"offline, start, back to back", 0, 0, 6000, false},
      {"offline, after a pause, real time", 20, 400, 150, true},
      {"offline, after a pause, back to back", 20, 400, 6000, false},
  };
  for (const std::string& path : {nksPath(), wrappedPath()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(path + ": " + c.name);
      auto reference = started(path);
      ASSERT_TRUE(reference);
      reference->setOffline(true);
      const PacedRun alone = drivePaced(*reference, c.warm, std::chrono::milliseconds(0), c.blocks, false);
      ASSERT_GT(std::count(alone.sounded.begin(), alone.sounded.end(), 1), long(alone.sounded.size()) * 3 / 4);

      auto p = started(path);
      ASSERT_TRUE(p);
      p->setOffline(true);
      const std::vector<uint8_t> first = p->getChunk();
      ASSERT_FALSE(first.empty());
      const PacedRun run = drivePaced(*p, c.warm, std::chrono::milliseconds(c.pauseMs), c.blocks, c.realTime,
                                      [&](long round) {
                                        const std::vector<uint8_t> chunk = p->getChunk();
                                        EXPECT_FALSE(chunk.empty());
                                        EXPECT_EQ(p->setChunk(round % 2 ? first : chunk), 1);
                                      });
      EXPECT_GT(run.uiRounds, 2);
      if (kTimingIsReal) {
        EXPECT_EQ(silencedBlocks(run, alone), 0) << "of " << run.sounded.size() << " blocks";
      }
    }
  }
}

// The holds on the real clock: blocks of 64 frames at 48 kHz in real time,
// back to back from the first block or after a pause, beside state saves and
// loads (the margin: see support/steps_beside_blocks.h).
TEST(Vst2NeverSilent, NoStateStepHoldsTheEngineLongerThanATightBlockWaits) {
  if (!kTimingIsReal) GTEST_SKIP() << "the sanitizers slow every thread past real time";
  struct Phase {
    const char* name;
    long warm;
    int pauseMs;
  };
  MissedSetUps missed;
  for (const std::string& path : {nksPath(), wrappedPath()}) {
    for (const Phase& c : {Phase{"start", 0, 0}, Phase{"after a pause", 20, 400}}) {
      SCOPED_TRACE(path + ": " + c.name);
      struct Result {
        long blocks = 0;
        long extra = 0;
      };
      const std::optional<Result> r = untilSetUp([&]() -> std::optional<Result> {
        auto p = started(path, kTightRate, kTightFrames);
        if (!p) return std::nullopt;
        const std::vector<uint8_t> first = p->getChunk();
        const TightRun run = blocksBesideRounds(
            [&] { return blockSounds(*p, kTightFrames); }, c.warm, std::chrono::milliseconds(c.pauseMs), kTightRounds,
            [&](long round) {
              const std::vector<uint8_t> chunk = p->getChunk();
              EXPECT_FALSE(chunk.empty());
              EXPECT_EQ(p->setChunk(round % 2 ? first : chunk), 1);
            });
        // Fewer blocks than rounds: the machine ran the blocks too seldom
        // for the steps to meet them, and the trial says nothing.
        if (long(run.sounded.size()) < c.warm + kTightRounds) return std::nullopt;
        auto reference = started(path, kTightRate, kTightFrames);
        if (!reference) return std::nullopt;
        const TightRun alone = blocksBesideRounds([&] { return blockSounds(*reference, kTightFrames); }, c.warm,
                                                  std::chrono::milliseconds(0),
                                                  long(run.sounded.size()) - c.warm, {});
        return Result{long(run.sounded.size()), extraSilentOf(run.sounded, alone.sounded)};
      });
      if (!r) {
        missed.add(path + ", " + c.name + ": the blocks never ran beside the rounds in " +
                   std::to_string(kSetUpTries) + " trials");
        continue;
      }
      ::testing::Test::RecordProperty("extra_silent_blocks", int(r->extra));
      EXPECT_LE(r->extra, tightSilenceAllowed(kTightRounds))
          << "silent blocks beyond the undisturbed run's, of " << r->blocks << " blocks beside " << kTightRounds
          << " state saves and loads";
    }
  }
  if (missed.any()) GTEST_SKIP() << missed.reasons;
}


}  // namespace
}  // namespace tvk3::test
