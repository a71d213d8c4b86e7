// One owner for the engine in the VST2 build: a block that finds the engine
// held by the UI side stays silent and keeps its notes; the host's values
// reach the engine also while nothing is processed; and an audio thread keeps
// rendering while the UI side loads and saves states, sends commands, reads
// parameters and refreshes the editor (run under ThreadSanitizer by
// tools/run.sh tsan).
#include "vst2_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tvk3::test {
namespace {

double blockPeak(Vst2Plugin& p) {
  double peak = 0;
  for (int32_t ch = 0; ch < 2; ++ch)
    for (int32_t i = 0; i < p.blockSize(); ++i) peak = std::max(peak, double(std::abs(p.output(ch)[i])));
  return peak;
}

TEST(Vst2Ownership, ABlockWhileTheUiSideHoldsTheEngineIsSilentAndKeepsItsNotes) {
  auto p = createInProcess();
  ASSERT_TRUE(p);
  p->transport().playing = false;
  p->start(44100, 512);
  p->setParameter(26, syncTypeValue(2));  // MIDI In
  p->processBlock(512);
  TarvexSynth& e = *objectOf(*p).getEngine();

  e.ownership.lockUiSide();
  e.ownership.holdEngine();
  p->noteOn(100, 48, 100);
  p->processBlock(512);
  EXPECT_EQ(blockPeak(*p), 0.0);
  e.ownership.releaseEngine();
  e.ownership.unlockUiSide();

  // The kept note plays in the next block that runs.
  double peak = 0;
  for (int i = 0; i < 4; ++i) {
    p->processBlock(512);
    peak = std::max(peak, blockPeak(*p));
  }
  EXPECT_GT(peak, 0.01);
}

TEST(Vst2Ownership, HostValuesReachTheEngineWithoutProcessing) {
  auto p = createInProcess();
  ASSERT_TRUE(p);
  p->setParameter(3, 0.375f);
  EXPECT_FLOAT_EQ(p->getParameter(3), 0.375f);
  const std::vector<uint8_t> chunk = p->getChunk();
  ASSERT_FALSE(chunk.empty());
  EXPECT_FLOAT_EQ(objectOf(*p).getEngine()->params[3], 0.375f);

  auto q = createInProcess();
  ASSERT_TRUE(q);
  ASSERT_EQ(q->setChunk(chunk), 1);
  EXPECT_FLOAT_EQ(q->getParameter(3), 0.375f);
  // An edit after an import lands in the imported pattern.
  PatternDataBlock block;
  block.pattern = -1;
  block.stepCount = 8;
  block.setName("imported");
  objectOf(*q).handleEditorMessage(Tarvex::kBinaryMessage, sizeof block, &block, "PatternImport", 0.0f);
  const std::string name = "renamed";
  objectOf(*q).handleEditorMessage(Tarvex::kBinaryMessage, int64_t(name.size()), name.data(), "changepresetname",
                                   0.0f);
  const int32_t note[2] = {2, 40};
  objectOf(*q).handleEditorMessage(Tarvex::kBinaryMessage, sizeof note, note, "SetNote", 0.0f);
  auto r = createInProcess();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->setChunk(q->getChunk()), 1);
  TarvexSynth& f = *objectOf(*r).getEngine();
  const Pattern& current = *f.bank->getPattern(f.currentIndex);
  EXPECT_EQ(current.name, "renamed");
  EXPECT_EQ(current.length, 8);
  EXPECT_EQ(current.steps[2].note, 40);
}

TEST(Vst2Ownership, AudioKeepsRenderingWhileTheUiSideWorks) {
  auto p = createInProcess();
  ASSERT_TRUE(p);
  p->start(44100, 256);
  p->setParameter(26, syncTypeValue(1));  // Internal
  Tarvex& t = objectOf(*p);
  t.handleEditorMessage(Tarvex::kFloatMessage, 0, nullptr, "play", 1.0f);

  // The timer's first tick asks the host about NKS; later ones find nothing
  // new to push (the test host records calls on one thread only).
  t.onSharedTimer();
  std::atomic<bool> done{false};
  std::atomic<int64_t> blocks{0};
  std::thread audio([&] {
    while (!done.load()) {
      p->processBlock(256);
      blocks.fetch_add(1);
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int32_t i = 0;
  std::vector<uint8_t> chunk;
  while (std::chrono::steady_clock::now() < end) {
    ++i;
    const int32_t step[2] = {i % 16, 20 + i % 30};
    t.handleEditorMessage(Tarvex::kBinaryMessage, sizeof step, step, "SetNote", 0.0f);
    t.handleEditorMessage(Tarvex::kIntMessage, i % 32, nullptr, "random", 0.0f);
    t.handleEditorMessage(Tarvex::kIntMessage, 0, nullptr, i % 2 ? "shiftleft" : "transposeup", 0.0f);
    t.handleEditorMessage(Tarvex::kFloatMessage, 0, nullptr, "RandomOctave", 1.0f);
    t.setParameter(3, float(i % 100) / 100.0f);
    // The host's reads and the editor's idle refresh, as a UI thread makes them.
    char text[64];
    for (int32_t id : {3, 16, 18, 25, 30, 32}) {
      t.getParameterDisplay(id, text);
      EXPECT_GE(t.getParameter(id), 0.0f);
    }
    t.updateEditor();
    if (i % 20 == 0) {
      void* data = nullptr;
      const int32_t size = t.getChunk(&data, false);
      ASSERT_GT(size, 0);
      chunk.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      EXPECT_EQ(t.setChunk(chunk.data(), int32_t(chunk.size()), false), 1);
    }
    t.onSharedTimer();
  }
  done = true;
  audio.join();
  EXPECT_GT(blocks.load(), 100);
  EXPECT_GT(i, 20);
}

}  // namespace
}  // namespace tvk3::test
