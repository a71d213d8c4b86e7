// One owner for the engine in the VST2 build: a block that finds the engine
// held by the UI side stays silent and keeps its notes; the host's values
// reach the engine also while nothing is processed; and an audio thread keeps
// rendering while the UI side loads and saves states, sends commands, reads
// parameters and refreshes the editor (run under ThreadSanitizer by
// tools/run.sh tsan).
#include "vst2_fixture.h"

#include "support/host_phases.h"
#include "support/real_time.h"
#include "support/vst2_drive.h"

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
  // Every UI operation waits for a block start: run a fixed amount of work
  // (two chunk rounds, a hundred blocks) however loaded the machine is; the
  // deadline only ends a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int32_t i = 0;
  std::vector<uint8_t> chunk;
  while ((i <= 40 || blocks.load() <= 100) && std::chrono::steady_clock::now() < deadline) {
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

// NKS mode on through the host's query.
void switchNksOn(Vst2Plugin& p) {
  int32_t reply = 0;
  const int32_t query = int32_t(uint32_t('N') << 24 | uint32_t('I') << 16 | 32u);
  ASSERT_EQ(p.dispatch(vst2::effVendorSpecific, query, 0, &reply), 1);
}

// Blocks back to back (an offline bounce) on an audio thread that also
// automates the NKS-dependent parameters and sends CC 108, while the UI side
// gets and sets chunks, edits steps and imports banks through the editor
// link, reads texts and names, and runs the editor's idle refresh and the
// shared timer in NKS mode: no block goes silent, and the audio thread calls
// the host only for its MIDI output and the time.
TEST(Vst2Ownership, NoSilentBlockWhileTheUiSideWorks) {
  auto p = createInProcess();
  ASSERT_TRUE(p);
  p->start(44100, 256);
  p->setParameter(26, syncTypeValue(0));  // the host's transport plays the pattern
  p->setParameter(40, 1.0f);              // MIDI controllers assigned
  Tarvex& t = objectOf(*p);
  switchNksOn(*p);
  const std::string bank = scratchDir() + "/drive.b303";
  ASSERT_TRUE(t.getEngine()->exportBankFile(bank));
  const std::vector<uint8_t> first = p->getChunk();
  ASSERT_FALSE(first.empty());

  const DriveResult r = driveWithAudioThread(
      *p, 256, driveSeconds(1.5),
      [&](long round) {
        const int32_t step[2] = {int32_t(round % 16), int32_t(20 + round % 30)};
        t.handleEditorMessage(Tarvex::kBinaryMessage, sizeof step, step, "SetNote", 0.0f);
        t.handleEditorMessage(Tarvex::kBinaryMessage, 0, nullptr, "needUpdateDisplay", 0.0f);
        t.setParameter(3, 0.4f + float(round % 50) / 100.0f);
        char text[vst2::kMaxParamStrLen];
        t.getParameterDisplay(int32_t(round % 136), text);
        char name[vst2::kMaxProgNameLen + 1];
        t.getProgramName(name);
        t.updateEditor();
        t.onSharedTimer();
        if (round % 8 == 0) {
          void* data = nullptr;
          const int32_t size = t.getChunk(&data, false);
          ASSERT_GT(size, 0);
          const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
          EXPECT_EQ(p->setChunk(round % 16 == 0 ? first : chunk), 1);
        }
        if (round % 16 == 4)
          t.handleEditorMessage(Tarvex::kStringMessage, int64_t(bank.size()), bank.data(), "importbank", 0.0f);
      },
      [&](long block) {
        p->setParameter(23, float(block % 8) / 7.0f);
        p->setParameter(16, block % 2 ? 1.0f : 0.0f);
        if (block % 5 == 0) p->queueMidi(0, 0xB0, 108, uint8_t(block % 128));
      });
  EXPECT_GT(r.blocks, 50);
  EXPECT_GT(r.uiRounds, 8);
  if (kTimingIsReal) {
    // Room for a loaded machine's hiccups (kHiccupSilentBlocks); a step
    // that keeps the engine from the blocks silences tens of them.
    EXPECT_LE(r.silent, kHiccupSilentBlocks) << "of " << r.blocks << " blocks";
  }
  EXPECT_TRUE(r.finite);
  EXPECT_TRUE(onlyAudioThreadCalls(r));
  EXPECT_FALSE(p->midiOut().empty());
  // What the audio thread asked of the host arrived from the UI side.
  EXPECT_GT(p->callCount(vst2::audioMasterUpdateDisplay), 0);
  EXPECT_GT(p->callCount(vst2::audioMasterAutomate), 0);
}

// The same through the built module, with what a host reaches of it: values,
// texts, chunks of the same state, program names and the idle calls that run
// the shared timer. None of it changes the notes: the host receives every
// note, on the same sample, that it receives from an instance left alone.
TEST(Vst2Ownership, NoSilentBlockThroughTheBuiltModule) {
  auto p = loadVst2();
  ASSERT_TRUE(p);
  p->start(44100, 256);
  p->setParameter(26, syncTypeValue(0));
  switchNksOn(*p);
  const std::vector<uint8_t> first = p->getChunk();
  ASSERT_FALSE(first.empty());
  const DriveResult r = driveWithAudioThread(
      *p, 256, driveSeconds(1.5),
      [&](long round) {
        p->setParameter(3, 0.4f + float(round % 50) / 100.0f);
        (void)p->parameterDisplay(int32_t(round % 136));
        (void)p->programName();
        p->dispatch(vst2::effIdle);
        if (round % 8 == 0) {
          const std::vector<uint8_t> chunk = p->getChunk();
          ASSERT_FALSE(chunk.empty());
          EXPECT_EQ(p->setChunk(round % 16 == 0 ? first : chunk), 1);
        }
      },
      [&](long block) { p->setParameter(23, float(block % 8) / 7.0f); });
  EXPECT_GT(r.blocks, 50);
  if (kTimingIsReal) {
    // Room for a loaded machine's hiccups (kHiccupSilentBlocks); a step
    // that keeps the engine from the blocks silences tens of them.
    EXPECT_LE(r.silent, kHiccupSilentBlocks) << "of " << r.blocks << " blocks";
  }
  EXPECT_TRUE(r.finite);
  EXPECT_TRUE(onlyAudioThreadCalls(r));

  auto alone = loadVst2();
  ASSERT_TRUE(alone);
  alone->start(44100, 256);
  alone->setParameter(26, syncTypeValue(0));
  switchNksOn(*alone);
  for (long i = 0; i < r.totalBlocks; ++i) alone->processBlock(256);
  EXPECT_GT(sentNotes(*alone).size(), 16u);
  // A block left silent holds the notes after it back a block: beyond the
  // hiccups allowed above, the notes are the undisturbed render's.
  if (kTimingIsReal) {
    EXPECT_EQ(notesDifferBeyondSilence(sentNotes(*p), sentNotes(*alone), r.silent, 256), "");
  }
}

// While the host does not process, the UI side's operations still land: the
// engine is held for them.
TEST(Vst2Ownership, OperationsLandWithoutProcessing) {
  auto p = createInProcess();
  ASSERT_TRUE(p);
  p->start(44100, 256);
  Tarvex& t = objectOf(*p);
  const int32_t step[2] = {3, 41};
  t.handleEditorMessage(Tarvex::kBinaryMessage, sizeof step, step, "SetNote", 0.0f);
  TarvexSynth& e = *t.getEngine();
  EXPECT_EQ(e.bank->getPattern(e.currentIndex)->steps[3].note, 41);
  // Rendering afterwards starts without a silent block.
  p->processBlock(256);
  EXPECT_FALSE(e.ownership.engineHeld());
}

}  // namespace
}  // namespace tvk3::test
