// Tvk3NKS.so's blocks that find the engine held by the UI side stay silent
// and keep what their MIDI events leave for the next block that runs: the
// keys held (pressed again one per sample), the releases, each controller's
// last value. However many events come, no note hangs and none that ended
// meanwhile sounds again. (The plug-in object is made in this process, so
// that the test can hold its engine as a UI-side step does.)
#include "vst2_fixture.h"

#include "support/kept_vst2.h"

namespace tvk3::test {
namespace {

// Started for blocks of kKeptFrames in sync type MIDI In, a few blocks played.
std::unique_ptr<Vst2Plugin> startedForNotes() {
  auto p = createInProcess();
  if (!p) return p;
  p->transport().playing = false;
  p->start(44100, kKeptFrames);
  p->dispatch(vst2::effStartProcess);
  p->setParameter(26, syncTypeValue(2));
  for (int i = 0; i < 4; ++i) keptHostBlock(*p, {});
  return p;
}

// The blocks of `blocks` while a UI-side step holds the engine: each silent.
void whileTheUiSideHoldsTheEngine(Vst2Plugin& p, const std::vector<std::vector<KeptMidi>>& blocks) {
  EngineOwnership& o = objectOf(p).getEngine()->ownership;
  o.lockUiSide();
  o.holdEngine();
  for (const std::vector<KeptMidi>& block : blocks) EXPECT_EQ(keptHostBlock(p, block), 0.0);
  o.releaseEngine();
  o.unlockUiSide();
}

// 0, 65, 200 and 1,100 events in silent blocks. The fault: the blocks kept
// up to 512 events, put them all at the next block's sample 0, where the
// engine's ring took 64: a held note's release was lost, stale notes
// started at one instant.
TEST(Vst2KeptInput, SilentBlocksKeepWhatTheirNotesLeave) {
  for (const KeptCase& c : kKeptCases) {
    SCOPED_TRACE(c.name);
    auto p = startedForNotes();
    ASSERT_TRUE(p);
    whileTheUiSideHoldsTheEngine(*p, keptBlocks(c));
    KeptRun r;
    tvk3::mostNoteOnsAtOneSample(true);
    for (int32_t k = 0; k < kAfterBlocks; ++k) r.peak.push_back(keptHostBlock(*p, afterEvents(c, k)));
    r.mostOns = tvk3::mostNoteOnsAtOneSample(false);
    EXPECT_EQ(judgeKept(c, r, true), "");
  }
}

// Controllers sent in silent blocks keep their last value, applied before
// the next block's own: a mapped controller (CC 20 drives parameter 2 while
// "MIDI Assign" is on) and the pitch bend.
TEST(Vst2KeptInput, SilentBlocksKeepTheControllersLastValues) {
  auto p = startedForNotes();
  ASSERT_TRUE(p);
  p->setParameter(40, 1.0f);  // MIDI Assign
  keptHostBlock(*p, {});
  TarvexSynth& e = *objectOf(*p).getEngine();
  whileTheUiSideHoldsTheEngine(*p, {{{0, 0xB0, 20, 10}, {1, 0xE0, 0, 0x10}},
                                    {{0, 0xB0, 20, 100}, {5, 0xE0, 0, 0x60}, {9, 0xB0, 7, 50}}});
  keptHostBlock(*p, {});
  EXPECT_FLOAT_EQ(e.params[2], 100.0f / 127.0f);
  EXPECT_FLOAT_EQ(e.params[0], 50.0f / 127.0f);
  const int32_t semitones = int32_t(double(e.params[41]) * 12.0);
  EXPECT_DOUBLE_EQ(e.pitchBendFactor,
                   std::pow(2.0, semitones * 2.0 * double(float(0x60 * 128) / 16384.0f - 0.5f) / 12.0));
  // The next block's own value comes after the kept one.
  whileTheUiSideHoldsTheEngine(*p, {{{0, 0xB0, 20, 30}}});
  keptHostBlock(*p, {{3, 0xB0, 20, 60}});
  EXPECT_FLOAT_EQ(e.params[2], 60.0f / 127.0f);
}

}  // namespace
}  // namespace tvk3::test
