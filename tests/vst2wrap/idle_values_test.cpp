// The VST3 module's VST2 entry hands values set while no block comes to the
// processor from the host's idle calls: with an audio thread whose blocks
// stop and start again without notice, while the UI side sets values and
// idles, and in the state right after, with no block.
#include "files/statechunk.h"
#include "support/vst2_files.h"
#include "support/plugin_fixture.h"
#include "tools/vst2host/vst2plugin.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

// A parameter's value in the state the host saves.
float savedValue(Vst2Plugin& p, int32_t id) {
  StateChunk chunk;
  EXPECT_TRUE(readSavedChunk(p.getChunk(), chunk, false));
  return chunk.params[size_t(id)];
}

TEST(Vst2WrapDrive, AudioThreadPausesWithoutNoticeWhileTheIdleCallsHandValuesOver) {
  std::string error;
  auto p = Vst2Plugin::load(bundlePath() + "/Contents/x86_64-linux/Tvk3.so", {}, error);
  ASSERT_TRUE(p) << error;
  p->start(44100, 256);

  std::atomic<bool> done{false}, finite{true};
  std::thread audio([&] {
    for (int burst = 0; burst < 4; ++burst) {
      for (int i = 0; i < 40; ++i) {
        p->processBlock(256);
        for (int32_t ch = 0; ch < 2; ++ch)
          for (int32_t k = 0; k < 256; ++k)
            if (!std::isfinite(p->output(ch)[k])) finite = false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    done = true;
  });
  long round = 0;
  while (!done.load()) {
    p->setParameter(3, float(round++ % 100) / 100.0f);
    p->dispatch(vst2::effIdle);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  audio.join();
  EXPECT_TRUE(finite.load());
  EXPECT_GT(round, 10);

  // No block comes any more: the idle call hands the value over, and the
  // state holds it.
  p->setParameter(3, 0.25f);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (savedValue(*p, 3) != 0.25f && std::chrono::steady_clock::now() < deadline) {
    p->dispatch(vst2::effIdle);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(savedValue(*p, 3), 0.25f);
}

}  // namespace
}  // namespace tvk3::test
