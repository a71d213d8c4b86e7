// The step clock through the engine: step length, note-on times across block
// sizes, gate lengths, slides, rests, fine time and groove, the host
// transport (relocation, cycle, stop and start), kept values for a missing
// tempo or rate, and pattern switches on the sync grid.
#include "tests/sequencer/engine_rig.h"

#include <cmath>

namespace {

using tvk3::test::EngineRig;
using tvk3::test::SeqMidi;

constexpr double kStep = 5512.5;  // 120 BPM, 44.1 kHz, a sixteenth
constexpr int32_t kPhrase[16] = {13, 13, 13, 13, 16, 16, 13, 13, 13, 25, 13, 13, 13, 13, 14, 14};

// The first sample at or after the step's start.
int64_t stepStart(double steps) { return static_cast<int64_t>(std::ceil(steps * kStep)); }

// The note-on times of the default pattern at gate 0.5 in blocks of `size`.
std::vector<SeqMidi> defaultNoteOns(int32_t size, int64_t samples) {
  EngineRig rig;
  rig.e().setParameter(8, 0.5, false);
  rig.run(samples, size);
  return rig.noteOns();
}

// A pattern of `steps` notes (0 = rest) with the given slides in slot 0.
void setPattern(TarvexSynth& e, std::initializer_list<int32_t> notes, std::initializer_list<int32_t> slides = {}) {
  Pattern* p = e.bank->getPattern(0);
  p->length = static_cast<int32_t>(notes.size());
  int32_t i = 0;
  for (int32_t n : notes) {
    p->steps[i].note = n;
    p->steps[i].slide = 0;
    p->steps[i].accent = 0;
    ++i;
  }
  i = 0;
  for (int32_t s : slides) p->steps[i++].slide = static_cast<uint8_t>(s);
  e.stepTimesDirty = 1;
}

int64_t firstOffAfter(const std::vector<SeqMidi>& midi, int32_t note, int64_t from) {
  for (const SeqMidi& m : midi)
    if (m.status == 0x80 && m.note == note && m.time >= from) return m.time;
  return -1;
}

TEST(SequencerClock, AStepIsASixteenthOfTheHostBeatTimesTheSpeed) {
  EngineRig rig;
  rig.block(512);
  EXPECT_DOUBLE_EQ(rig.e().samplesPerBeat, 22050.0);
  EXPECT_DOUBLE_EQ(rig.e().samplesPerStep, kStep);

  // "X2" (the sixth choice of parameter 84) halves the step.
  EngineRig fast;
  fast.e().setParameter(84, 5.5 / 7.0, false);
  fast.run(2 * 22050, 512);
  EXPECT_DOUBLE_EQ(fast.e().samplesPerStep, kStep / 2);
  const auto ons = fast.noteOns();
  ASSERT_GE(ons.size(), 16u);
  for (size_t k = 0; k < 16; ++k) EXPECT_NEAR(ons[k].time, k * kStep / 2, 1.0) << k;
}

TEST(SequencerClock, NoteOnsFallOnTheStepGridWhateverTheBlockSize) {
  const int64_t bars = 2 * 16 * static_cast<int64_t>(kStep);
  const std::vector<SeqMidi> reference = defaultNoteOns(512, bars);
  ASSERT_EQ(reference.size(), 32u);  // one note-on per sounding step
  for (size_t k = 0; k < reference.size(); ++k) {
    EXPECT_GE(reference[k].time, static_cast<int64_t>(std::floor(k * kStep))) << k;
    EXPECT_LE(reference[k].time, stepStart(k) + 1) << k;
    EXPECT_EQ(reference[k].note, kPhrase[k % 16] + 35) << k;
    EXPECT_EQ(reference[k].velocity, k % 16 == 0 || k % 16 == 3 || k % 16 == 4 || k % 16 == 8 || k % 16 == 11 ? 64 : 127)
        << k;
  }
  for (int32_t size : {1, 17, 4096}) {
    const std::vector<SeqMidi> ons = defaultNoteOns(size, bars);
    ASSERT_EQ(ons.size(), reference.size()) << size;
    for (size_t k = 0; k < ons.size(); ++k) {
      EXPECT_EQ(ons[k].time, reference[k].time) << "block " << size << " step " << k;
      EXPECT_EQ(ons[k].note, reference[k].note) << "block " << size << " step " << k;
    }
  }
}

TEST(SequencerClock, GateClosesAfterItsShareOfThePlainOrAccentedStep) {
  EngineRig rig;
  rig.e().setParameter(8, 0.5, false);  // gate offset 0
  rig.run(4 * static_cast<int64_t>(kStep), 512);
  const auto ons = rig.noteOns();
  ASSERT_GE(ons.size(), 3u);

  // Step 0 is plain, step 2 accented; neither slides.
  const int64_t plainOff = firstOffAfter(rig.midi, 48, ons[0].time);
  EXPECT_NEAR((plainOff - ons[0].time) / kStep, 0.474, 0.001);
  const int64_t accentOff = firstOffAfter(rig.midi, 48, ons[2].time);
  EXPECT_NEAR((accentOff - ons[2].time) / kStep, 0.605, 0.001);
  // Step 1 slides into step 2 (the same note): no note-off between them.
  EXPECT_EQ(firstOffAfter(rig.midi, 48, ons[1].time), accentOff);
}

TEST(SequencerSteps, SlidesAndRestsShapeTheGateAndTheNotes) {
  struct Case {
    const char* name;
    std::initializer_list<int32_t> notes;
    std::initializer_list<int32_t> slides;
    size_t noteOns;         // over one pass of the pattern
    size_t noteOffs;        // before the pattern wraps
    size_t offsBeforeStep1;  // note-offs before the second note-on
  };
  const Case cases[] = {
      // The gate stays open; each step still sends its note-on.
      {"every step slides", {13, 13, 13, 13}, {1, 1, 1, 1}, 4, 0, 0},
      // A new pitch under a slide ends the old note at the next block.
      {"sliding to other notes", {13, 16, 13, 16}, {1, 1, 1, 1}, 4, 3, 0},
      {"rests send nothing and close the gate", {13, 0, 13, 0}, {0, 0, 0, 0}, 2, 2, 1},
      {"a slide into the same note", {13, 13, 20, 20}, {1, 0, 0, 0}, 4, 3, 0},
      {"plain steps", {13, 13, 20, 20}, {0, 0, 0, 0}, 4, 4, 1},
  };
  for (const Case& c : cases) {
    EngineRig rig;
    setPattern(rig.e(), c.notes, c.slides);
    rig.run(4 * static_cast<int64_t>(kStep) - 10, 256);
    const auto ons = rig.noteOns();
    size_t offs = 0, early = 0;
    for (const SeqMidi& m : rig.midi) {
      if (m.status != 0x80) continue;
      ++offs;
      if (m.time < static_cast<int64_t>(kStep)) ++early;
    }
    EXPECT_EQ(ons.size(), c.noteOns) << c.name;
    EXPECT_EQ(offs, c.noteOffs) << c.name;
    EXPECT_EQ(early, c.offsBeforeStep1) << c.name;
  }
}

TEST(SequencerSteps, ANoteStartedAgainIsNotEndedByItsOldDeferredNoteOff) {
  // 48 slides into 51 (48's end waits for the next block), then 48 starts
  // again early in that block, before the deferred note-off's offset.
  EngineRig rig;
  setPattern(rig.e(), {13, 16, 13, 13}, {1, 0, 0, 0});
  rig.e().setParameter(84, 5.5 / 7.0, false);  // "X2": 2,756.25 samples a step
  rig.run(4 * 2756, 4096);
  const auto ons = rig.noteOns();
  ASSERT_GE(ons.size(), 3u);
  ASSERT_EQ(ons[2].note, 48);
  const int64_t again = ons[2].time;
  // The old note's end comes first (at the same offset, earlier in the
  // stream); the new note lasts until its own gate closes.
  bool onSeen = false;
  for (const SeqMidi& m : rig.midi) {
    if (m.note != 48) continue;
    if (m.status == 0x90 && m.time == again) onSeen = true;
    if (m.status == 0x80 && m.time >= again && onSeen) {
      EXPECT_GT(m.time - again, 1000) << "the new 48 was cut at " << m.time;
      break;
    }
    if (m.status == 0x80 && m.time > again) ADD_FAILURE() << "note-off after the note-on's time but before it";
  }
  EXPECT_TRUE(onSeen);
}

TEST(SequencerTransport, ATempoChangeInAPreSonusHostRelocksWithoutRepeatingOrBurstingSteps) {
  EngineRig rig;
  rig.e().presonusHost = 1;
  // The tempo moves a little every block, as a tempo ramp does.
  for (int b = 0; b < 2 * 16 * 11; ++b) {
    rig.tempo = 120.0 + (b % 7) * 0.01;
    rig.block(512);
  }
  const auto ons = rig.noteOns();
  ASSERT_GE(ons.size(), 28u);
  ASSERT_LE(ons.size(), 34u);
  for (size_t k = 1; k < ons.size(); ++k) EXPECT_GT(ons[k].time - ons[k - 1].time, 4000) << k;
}

TEST(SequencerSteps, FineTimeAndGrooveMoveTheStepStart) {
  {
    EngineRig rig;
    Pattern* p = rig.e().bank->getPattern(0);
    p->steps[1].fineTime = 1.0;  // half a step late
    p->steps[3].fineTime = 0.0;  // half a step early
    rig.run(5 * static_cast<int64_t>(kStep), 512);
    const auto ons = rig.noteOns();
    ASSERT_GE(ons.size(), 5u);
    EXPECT_NEAR(ons[1].time, 1.5 * kStep, 1.0);
    EXPECT_NEAR(ons[2].time, 2.0 * kStep, 1.0);
    EXPECT_NEAR(ons[3].time, 2.5 * kStep, 1.0);
    EXPECT_NEAR(ons[4].time, 4.0 * kStep, 1.0);
  }
  {
    EngineRig rig;
    rig.e().setParameter(9, 0.5, false);  // odd steps 0.046875 beat late
    rig.run(4 * static_cast<int64_t>(kStep), 512);
    const auto ons = rig.noteOns();
    ASSERT_GE(ons.size(), 4u);
    EXPECT_NEAR(ons[1].time, kStep + 0.046875 * 22050, 1.0);
    EXPECT_NEAR(ons[2].time, 2 * kStep, 1.0);
    EXPECT_NEAR(ons[3].time, 3 * kStep + 0.046875 * 22050, 1.0);
  }
}

TEST(SequencerTransport, AJumpOfTheHostRelocatesASmallOneDoesNot) {
  EngineRig rig;
  rig.run(16 * 1024, 512);
  // The song position jumps to beat 2.5 (step 10).
  rig.locate(2.5);
  rig.midi.clear();
  const int64_t jumpAt = rig.rendered;
  rig.run(2 * static_cast<int64_t>(kStep), 512);
  auto ons = rig.noteOns();
  ASSERT_GE(ons.size(), 2u);
  EXPECT_EQ(ons[0].time, jumpAt);
  EXPECT_EQ(ons[0].note, kPhrase[10] + 35);
  EXPECT_NEAR(ons[1].time, jumpAt + kStep, 1.0);
  EXPECT_EQ(ons[1].note, kPhrase[11] + 35);

  // A few samples of jitter leave the clock alone.
  EngineRig steady;
  steady.run(4096, 512);
  steady.projectSamples += 4;
  steady.run(2 * static_cast<int64_t>(kStep), 512);
  const auto steadyOns = steady.noteOns();
  ASSERT_GE(steadyOns.size(), 2u);
  EXPECT_NEAR(steadyOns[1].time, kStep, 1.0);
}

TEST(SequencerTransport, TheHostLoopRealignsTheStepsToItsStart) {
  for (int32_t size : {512, 4096}) {
    EngineRig rig;
    rig.cycle = true;
    rig.cycleStart = 0.0;
    rig.cycleEnd = 1.0;  // four steps
    rig.run(4 * 22050, size);
    const auto ons = rig.noteOns();
    ASSERT_EQ(ons.size(), 16u) << size;
    for (size_t k = 0; k < ons.size(); ++k) {
      const int64_t loop = static_cast<int64_t>(k / 4) * 22050;
      EXPECT_NEAR(ons[k].time, loop + (k % 4) * kStep, 1.0) << size << " " << k;
      EXPECT_EQ(ons[k].note, kPhrase[k % 4] + 35) << size << " " << k;
    }
  }
}

TEST(SequencerTransport, StopFadesOutAndEndsTheNotesStartPlaysFromThePosition) {
  EngineRig rig;
  rig.e().setParameter(135, 0.0, false);  // no DC killer: silence is exact
  rig.keep = true;
  rig.run(6000, 500);  // step 1 (48) is sounding
  ASSERT_EQ(rig.e().sounding[48], 1);
  EXPECT_EQ(takeFlag(rig.e().playStartDue), true);

  rig.playing = false;
  rig.outLeft.clear();
  rig.run(2000, 500);
  EXPECT_EQ(takeFlag(rig.e().playStopDue), true);
  EXPECT_EQ(rig.e().sounding[48], 0);
  EXPECT_EQ(rig.midi.back().status, 0x80);
  EXPECT_EQ(rig.midi.back().note, 48);
  for (size_t i = 441; i < rig.outLeft.size(); ++i) ASSERT_EQ(rig.outLeft[i], 0.0f) << i;
  EXPECT_EQ(rig.e().stopped, 1);

  rig.midi.clear();
  rig.locate(1.0);  // step 4
  rig.playing = true;
  const int64_t startAt = rig.rendered;
  rig.run(1000, 500);
  ASSERT_FALSE(rig.noteOns().empty());
  EXPECT_EQ(rig.noteOns()[0].time, startAt);
  EXPECT_EQ(rig.noteOns()[0].note, kPhrase[4] + 35);
}

TEST(SequencerTransport, ATempoOrRateOfZeroKeepsTheLastBlocksValues) {
  EngineRig rig;
  rig.keep = true;
  rig.run(4096, 512);
  for (auto bad : {+[](TransportCopy& t) { t.tempo = 0.0; }, +[](TransportCopy& t) { t.sampleRate = 0.0; },
                   +[](TransportCopy& t) { t.tempo = -5.0; }}) {
    rig.tweak = bad;
    rig.block(512);
    EXPECT_DOUBLE_EQ(rig.e().samplesPerStep, kStep);
    EXPECT_DOUBLE_EQ(rig.e().samplesPerBeat, 22050.0);
  }
  rig.tweak = nullptr;
  rig.run(3 * static_cast<int64_t>(kStep), 512);
  for (float s : rig.outLeft) ASSERT_TRUE(std::isfinite(s));
  const auto ons = rig.noteOns();
  ASSERT_GE(ons.size(), 3u);
  EXPECT_NEAR(ons[2].time, 2 * kStep, 1.0);
}

TEST(SequencerPatterns, ASwitchWaitsForTheSyncGridOrComesAtOnceInFreeMode) {
  struct Case {
    const char* name;
    double syncMode;  // parameter 11
    double switchBeats;  // where pattern 1 (MIDI note 60) starts
  };
  const Case cases[] = {
      {"AUTO: at the pattern's end", 1.0, 4.0},
      {"1 BEAT", 0.5, 1.0},
      {"Free: at once", 0.0, 2048.0 / 22050.0},
  };
  for (const Case& c : cases) {
    EngineRig rig;
    for (PatternStep& step : rig.e().bank->getPattern(1)->steps) step.note = 25;  // MIDI 60 throughout
    rig.e().bank->getPattern(0)->steps[9].note = 13;  // the phrase without its 60
    rig.e().setParameter(11, c.syncMode, false);
    rig.run(2048, 512);
    rig.e().setParameter(14, 1.0 / 31.0, false);
    EXPECT_EQ(rig.e().currentIndex, 0) << c.name;  // the host plays: it waits
    rig.run(5 * 22050, 512);
    EXPECT_EQ(rig.e().currentIndex, 1) << c.name;
    int64_t first60 = -1;
    for (const SeqMidi& m : rig.noteOns())
      if (m.note == 60 && first60 < 0) first60 = m.time;
    EXPECT_NEAR(first60, c.switchBeats * 22050, 1.0) << c.name;
  }
}

}  // namespace
