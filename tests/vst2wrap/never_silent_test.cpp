// Both VST2 builds (Tvk3NKS.so and the VST3 module's VST2 entry) as a host
// drives them when it starts its blocks, or resumes them after a pause,
// while its UI side gets and sets states in a loop: no block goes silent,
// paced at real time or back to back.
#include "support/plugin_fixture.h"
#include "support/vst2_drive.h"
#include "tools/vst2host/vst2plugin.h"
#include "support/real_time.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

std::string wrappedPath() { return bundlePath() + "/Contents/x86_64-linux/Tvk3.so"; }
std::string nksPath() { return std::string(TVK3_BINARY_DIR) + "/Tvk3NKS.so"; }

constexpr int32_t kSyncTypeParam = 26;

std::unique_ptr<Vst2Plugin> started(const std::string& path) {
  std::string error;
  auto p = Vst2Plugin::load(path, {}, error);
  EXPECT_TRUE(p) << error;
  if (!p) return p;
  p->start(44100, 256);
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
      {"start, real time", 0, 0, 150, true},
      {"start, back to back", 0, 0, 6000, false},
      {"after a pause, real time", 20, 400, 150, true},
      {"after a pause, back to back", 20, 400, 6000, false},
  };
  for (const std::string& path : {nksPath(), wrappedPath()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(path + ": " + c.name);
      auto reference = started(path);
      ASSERT_TRUE(reference);
      const PacedRun alone = drivePaced(*reference, c.warm, std::chrono::milliseconds(0), c.blocks, false);
      ASSERT_GT(std::count(alone.sounded.begin(), alone.sounded.end(), 1), long(alone.sounded.size()) * 3 / 4);

      auto p = started(path);
      ASSERT_TRUE(p);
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

}  // namespace
}  // namespace tvk3::test
