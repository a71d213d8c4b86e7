// The built Tvk3NKS.so given input that must change nothing, and a restored
// project that must sound as saved: chunks with values no parameter takes,
// "RandomCustom" at rest, distortion types restored through a chunk, and an
// export that cannot be written (which the editor must show).
#include "vst2_fixture.h"

#include "fuzz/state_values.h"
#include "fuzz/fuzz_vst2chunk.h"
#include "platform/gui/alert.h"
#include "plugin/records.h"
#include "tests/support/pattern_digest.h"
#include "tests/support/seed_corpus.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace tvk3::test {
namespace {

constexpr size_t kParamBytesEnd = 8 + 4 * 136;  // version, count, 136 values

// The patterns a chunk holds (lengths, steps, names).
std::string patternsOf(Vst2Plugin& p) { return patternDigest(p.getChunk()); }

std::vector<float> renderLeft(Vst2Plugin& p, int64_t frames) {
  std::vector<float> out;
  p.render(frames, [&](const float* l, const float*, int32_t n) { out.insert(out.end(), l, l + n); });
  return out;
}

TEST(Vst2RefusedInput, ChunkValuesOutsideTheRangeInEverySlotAreSkippedOrClamped) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  p->start(44100, 512);
  const std::vector<uint8_t> valid = p->getChunk();
  ASSERT_GT(valid.size(), kParamBytesEnd);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 2.0f, -1.0f,
                            std::numeric_limits<float>::max()};
  for (float value : specials) {
    SCOPED_TRACE(value);
    for (int32_t id = 0; id < 136; ++id) {
      const std::vector<uint8_t> state = fuzz::withParameter(valid, id, value);
      ASSERT_TRUE(fuzz::feedVst2Chunk(p->effect(), state.data(), state.size())) << "parameter " << id;
    }
    const std::vector<uint8_t> state = fuzz::withEveryParameter(valid, value);
    ASSERT_TRUE(fuzz::feedVst2Chunk(p->effect(), state.data(), state.size()));
  }
  // The fuzz target's seeds, as the host hands them.
  for (const Seed& seed : seedCorpus("hoststate")) {
    SCOPED_TRACE(seed.name);
    EXPECT_TRUE(fuzz::feedVst2Chunk(p->effect(), seed.bytes.data(), seed.bytes.size()));
  }
}

// "RandomCustom" (29): 0 is its value at rest, which a host restoring its
// parameters one by one sends; 1/6 randomises the notes once per edit.
TEST(Vst2RefusedInput, RandomCustomAtZeroLeavesEveryPatternAndOneSixthRandomisesOncePerEdit) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  p->start(44100, 512);
  p->processBlock(512);
  const std::string before = patternsOf(*p);
  for (int k = 0; k < 5; ++k) {
    p->setParameter(29, 0.0f);
    for (int b = 0; b < 3; ++b) p->processBlock(512);
  }
  EXPECT_EQ(patternsOf(*p), before);

  p->setParameter(29, 1.0f / 6.0f);
  p->processBlock(512);
  const std::string once = patternsOf(*p);
  EXPECT_NE(once, before);
  for (int b = 0; b < 20; ++b) p->processBlock(512);
  EXPECT_EQ(patternsOf(*p), once) << "no further change without an edit";
  p->setParameter(29, 1.0f / 6.0f);
  p->processBlock(512);
  EXPECT_NE(patternsOf(*p), once);
}

// Each distortion type, switched on live on a fresh instance, and the same
// values restored through the chunk into another fresh instance: the same
// samples.
TEST(Vst2RefusedInput, DistortionTypesRestoredThroughTheChunkSoundAsSetLive) {
  for (int type = 0; type < 8; ++type) {
    SCOPED_TRACE(type);
    auto live = loadVst2();
    ASSERT_TRUE(live);
    live->start(44100, 512);
    live->setParameter(22, 1.0f);
    live->setParameter(23, float(type) / 7.0f);
    const std::vector<uint8_t> chunk = live->getChunk();
    const std::vector<float> expected = renderLeft(*live, 44100);

    auto restored = loadVst2();
    ASSERT_TRUE(restored);
    restored->start(44100, 512);
    ASSERT_EQ(restored->setChunk(chunk), 1);
    EXPECT_EQ(renderLeft(*restored, 44100), expected);
  }
}

// An export that writes no file reaches the editor, which shows it; one
// that succeeds shows nothing.
TEST(Vst2RefusedInput, FailedExportIsShownByTheEditor) {
  auto p = createInProcess();
  ASSERT_TRUE(p);
  const std::string dir = scratchDir();
  const std::string blocker = dir + "/not-a-folder";  // a file where a folder must be
  {
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
  }
  struct Stop {
    ~Stop() { VSTGUI::AlertTesting::stopRecording(); }
  } stop;
  for (const char* extension : {"tvk3", "303", "pat", "phptr", "mid", "b303"}) {
    for (bool writable : {false, true}) {
      SCOPED_TRACE(std::string(extension) + (writable ? " writable" : " not writable"));
      VSTGUI::AlertTesting::startRecording();
      const std::string path = (writable ? dir : blocker) + "/exported." + extension;
      const std::vector<uint8_t> request = makePatternExportRequest(-1, 0, path, extension);
      objectOf(*p).handleEditorMessage(Tarvex::kBinaryMessage, int64_t(request.size()), request.data(),
                                       "PatternExport", 0.0f);
      EXPECT_EQ(std::filesystem::exists(path), writable);
      const auto& alerts = VSTGUI::AlertTesting::recorded();
      if (writable) {
        EXPECT_TRUE(alerts.empty());
      } else {
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].text.find(path), std::string::npos) << alerts[0].text;
      }
    }
  }
}

}  // namespace
}  // namespace tvk3::test
