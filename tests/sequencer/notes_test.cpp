// Notes around the sequencer through the engine: sync types, pattern
// triggering by low notes, the internal clock, the Arp transposer, the voice
// played by MIDI In notes, held-key order and step recording, the MIDI-out
// transposition change, the slide length and the low-rate render.
#include "tests/sequencer/engine_rig.h"

#include <cmath>

namespace {

using tvk3::test::EngineRig;
using tvk3::test::SeqMidi;

constexpr double kStep = 5512.5;

float peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
  float p = 0.0f;
  for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::fabs(v[i]));
  return p;
}

TEST(SyncTypes, ParameterChoosesTheTypeClamped) {
  const struct {
    double value;
    int32_t type;
  } cases[] = {{0.0, 0}, {0.34, 1}, {0.66, 1}, {0.67, 2}, {1.0, 3}, {0.5, 1}};
  for (const auto& c : cases) {
    EngineRig rig;
    rig.e().setParameter(26, c.value, false);
    EXPECT_EQ(rig.e().syncType, c.type) << c.value;
  }
  EngineRig rig;
  rig.e().setSyncType(7.5f);
  EXPECT_EQ(rig.e().syncType, 3);
  rig.e().setSyncType(-2.0f);
  EXPECT_EQ(rig.e().syncType, 0);
}

TEST(PatternTrigger, LowNotesChoosePatterns) {
  {  // HostSync, host stopped: at once, and reported
    EngineRig rig;
    rig.playing = false;
    rig.noteOn(5);
    rig.noteOn(32);  // not a trigger
    rig.block(256);
    EXPECT_EQ(rig.e().currentIndex, 5);
    EXPECT_EQ(rig.e().patternTriggerOut.load(), 5);
    EXPECT_NEAR(rig.e().params[14], 5.0 / 31.0, 1e-6);
  }
  {  // "No Midi trig"
    EngineRig rig;
    rig.playing = false;
    rig.e().setParameter(91, 1.0, false);
    rig.noteOn(5);
    rig.block(256);
    EXPECT_EQ(rig.e().currentIndex, 0);
    EXPECT_EQ(rig.e().patternTriggerOut.load(), -1);
  }
  {  // HostSync while playing: waits for the grid
    EngineRig rig;
    rig.run(1024, 512);
    rig.noteOn(7);
    rig.block(512);
    EXPECT_EQ(rig.e().currentIndex, 0);
    EXPECT_EQ(rig.e().pendingPatternIndex, 7);
    EXPECT_TRUE(rig.e().patternSwitchPending.load());
  }
  {  // MIDI In: the pattern (with its sound and lanes) is chosen at once
    EngineRig rig;
    rig.e().setParameter(26, 0.67, false);
    rig.noteOn(3);
    rig.block(256);
    EXPECT_EQ(rig.e().currentIndex, 3);
    EXPECT_EQ(rig.e().patternTriggerOut.load(), 3);
  }
}

TEST(InternalClock, PlayStartsFromTheFirstStepAtTheInternalTempoStopFadesOut) {
  EngineRig rig;
  rig.playing = false;  // the host's transport does not matter
  rig.e().setParameter(26, 0.34, false);
  rig.e().setParameter(27, (240.0 - 40.0) / 260.0, false);
  rig.run(1000, 500);
  EXPECT_TRUE(rig.noteOns().empty());

  rig.e().startInternalPlay();
  const int64_t start = rig.rendered;
  rig.run(4 * 2756, 512);
  auto ons = rig.noteOns();
  ASSERT_GE(ons.size(), 4u);
  EXPECT_EQ(ons[0].time, start);
  EXPECT_NEAR(ons[1].time - start, kStep / 2, 1.0);
  EXPECT_NEAR(rig.e().samplesPerStep, kStep / 2, 0.01);

  // "stop" in the command receiver: fade out, then all notes off.
  rig.e().internalPlaying = 0;
  rig.e().stopping = 1;
  rig.midi.clear();
  rig.run(2048, 512);
  EXPECT_EQ(rig.e().stopped, 1);
  EXPECT_TRUE(rig.noteOns().empty() || rig.noteOns()[0].time < rig.rendered - 2048 + 441);
  for (int n = 0; n < 128; ++n) EXPECT_EQ(rig.e().sounding[n], 0) << n;
}

TEST(ArpType, KeysStartTransposeAndStopThePattern) {
  EngineRig rig;
  rig.e().setParameter(135, 0.0, false);  // no DC killer: silence is exact
  rig.e().setParameter(26, 1.0, false);
  rig.playing = false;
  rig.run(512, 512);
  EXPECT_TRUE(rig.noteOns().empty());

  rig.noteOn(60);
  rig.run(static_cast<int64_t>(kStep) + 100, 512);
  auto ons = rig.noteOns();
  ASSERT_EQ(ons.size(), 2u);
  EXPECT_EQ(ons[0].time, 512);
  EXPECT_EQ(ons[0].note, 48);

  rig.noteOn(67);
  rig.noteOn(33);  // outside 36..95: no transposition
  rig.noteOn(100);
  rig.midi.clear();
  rig.run(2 * static_cast<int64_t>(kStep), 512);
  ons = rig.noteOns();
  ASSERT_FALSE(ons.empty());
  for (const SeqMidi& m : ons) EXPECT_EQ(m.note, 48 + 7);

  rig.noteOff(67);
  rig.midi.clear();
  rig.run(2 * static_cast<int64_t>(kStep), 512);
  ons = rig.noteOns();
  ASSERT_FALSE(ons.empty());
  for (const SeqMidi& m : ons) EXPECT_EQ(m.note, 51);  // steps 4 and 5 of the phrase

  rig.noteOff(60);
  rig.keep = true;
  rig.run(4096, 512);
  EXPECT_EQ(rig.e().stopped, 1);
  EXPECT_EQ(rig.e().internalPlaying, 0);
  EXPECT_LT(peak(rig.outLeft, 2048), 1e-3f);
}

TEST(MidiInType, TheVoicePlaysTheHostsNotesAtTheirOffsets) {
  EngineRig rig;
  rig.e().setParameter(135, 0.0, false);  // no DC killer: silence is exact
  rig.e().setParameter(26, 0.67, false);
  rig.keep = true;
  rig.run(1024, 512);
  EXPECT_EQ(peak(rig.outLeft), 0.0f);
  EXPECT_TRUE(rig.noteOns().empty());  // the sequencer stays stopped

  rig.noteOn(48, 100, 200);
  rig.outLeft.clear();
  rig.block(512);
  EXPECT_EQ(peak(rig.outLeft, 0, 200), 0.0f);
  EXPECT_GT(peak(rig.outLeft, 200), 0.01f);
  // MIDI note m plays entry m - 35 of the note table, as the step note that
  // goes out as m does.
  EXPECT_NEAR(rig.e().voice.frequency, 261.626, 1e-9);

  // A second key glides over the slide length without restarting the filter
  // envelope; releasing it glides back.
  rig.run(2048, 512);
  const double envelope = rig.e().voice.filterEnv;
  rig.noteOn(60, 100, 0);
  rig.block(512);
  EXPECT_LT(rig.e().voice.filterEnv, envelope);
  EXPECT_GT(rig.e().voice.frequency, 262.0);
  EXPECT_LT(rig.e().voice.frequency, 523.0);
  rig.run(rig.e().slideSamples, 512);
  EXPECT_NEAR(rig.e().voice.frequency, 523.251, 0.5);
  rig.noteOff(60);
  rig.run(rig.e().slideSamples + 1024, 512);
  EXPECT_NEAR(rig.e().voice.frequency, 261.626, 0.5);

  // Releasing the last key fades the voice out to silence.
  rig.noteOff(48);
  rig.outLeft.clear();
  rig.run(2048, 512);
  EXPECT_EQ(peak(rig.outLeft, 1024), 0.0f);
  EXPECT_EQ(rig.e().seq.voiceActive, 0);
}

TEST(HeldKeys, PressOrderAndStepRecording) {
  EngineRig rig;
  TarvexSynth& e = rig.e();
  e.updateHeldNoteOrder(60, 100, true);
  e.updateHeldNoteOrder(64, 100, true);
  e.updateHeldNoteOrder(60, 0, false);
  EXPECT_EQ(e.heldOrder[64], 1);
  EXPECT_EQ(e.heldOrder[60], 0);
  e.updateHeldNoteOrder(70, 0, false);  // not held: nothing changes
  EXPECT_EQ(e.heldOrder[64], 1);
  e.updateHeldNoteOrder(64, 100, true);  // again while held: the next number
  EXPECT_EQ(e.heldOrder[64], 2);
  e.updateHeldNoteOrder(64, 0, false);
  e.updateHeldNoteOrder(30, 100, true);  // below 32: never held
  EXPECT_EQ(e.heldOrder[30], 0);

  // Keys 48 and 52 held while recording: four steps take 13, 17, 13, 17.
  e.setParameter(28, 2.0 / 3.0, false);  // record notes
  ASSERT_TRUE(e.recordNotes.load());
  rig.noteOn(48, 83);
  rig.noteOn(52, 83);
  rig.run(4 * static_cast<int64_t>(kStep) - 100, 512);
  const Pattern* p = e.bank->getPattern(0);
  const int32_t expected[4] = {13, 17, 13, 17};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p->steps[i].note, expected[i]) << i;
    EXPECT_EQ(p->steps[i].accent, 1) << i;  // velocity 83 is above 82
  }
  const auto ons = rig.noteOns();
  ASSERT_EQ(ons.size(), 4u);
  EXPECT_EQ(ons[1].note, 52);  // the recorded note is the one played

  // Velocity 82 records no accent; releasing every key records nothing.
  rig.noteOff(48);
  rig.noteOff(52);
  rig.noteOn(55, 82);
  rig.run(static_cast<int64_t>(kStep), 512);
  EXPECT_EQ(p->steps[4].note, 20);
  EXPECT_EQ(p->steps[4].accent, 0);
  rig.noteOff(55);
  rig.run(static_cast<int64_t>(kStep), 512);
  EXPECT_EQ(p->steps[5].note, 16);  // the phrase's own note stays
}

TEST(MidiOutTranspose, AChangeEndsSoundingNotesAtThePitchTheyStartedAt) {
  EngineRig rig;
  rig.run(1000, 500);  // step 0 (MIDI 48) sounds
  ASSERT_EQ(rig.e().sounding[48], 1);
  rig.e().setParameter(36, 0.75, false);  // +12
  EXPECT_EQ(rig.e().midiOutQueue.writeCount, 0);  // served by the next block
  rig.midi.clear();
  rig.block(500);
  ASSERT_FALSE(rig.midi.empty());
  EXPECT_EQ(rig.midi[0].status, 0x80);
  EXPECT_EQ(rig.midi[0].note + 12, 48);  // the processor adds +12
  EXPECT_EQ(rig.midi[0].time, 1000);
  EXPECT_EQ(rig.e().sounding[48], 0);

  // The same value again changes nothing.
  rig.e().setParameter(36, 0.75, false);
  rig.midi.clear();
  rig.run(1000, 500);
  for (const SeqMidi& m : rig.midi) EXPECT_NE(m.status, 0x80);
}

TEST(NoteHandling, SlideTimeAndStepTimes) {
  EngineRig rig;
  rig.e().setSlideTime(1.0f);
  EXPECT_EQ(rig.e().slideSamples, 65512);
  rig.e().setSlideTime(0.0f);
  EXPECT_EQ(rig.e().slideSamples, 5512);

  rig.e().grooveOffset = 0.046875;
  rig.e().updateStepTimes();
  const Pattern* p = rig.e().bank->getPattern(0);
  EXPECT_DOUBLE_EQ(p->steps[2].time, 0.5);
  EXPECT_DOUBLE_EQ(p->steps[3].time, 0.75 + 0.046875);
}

TEST(LowRate, The44kRenderSendsItsNotesAtHostOffsets) {
  EngineRig rig(11025.0, 512);
  rig.keep = true;
  rig.run(4 * 1378 + 100, 100);
  EXPECT_GT(peak(rig.outLeft), 0.05f);
  const auto ons = rig.noteOns();
  ASSERT_EQ(ons.size(), 5u);
  for (size_t k = 0; k < ons.size(); ++k) EXPECT_NEAR(ons[k].time, k * kStep / 4, 1.0) << k;
}

// A step's pan reaches the first host frame at or after its render sample:
// step 1 starts at render sample 5513, between host frames 1378 (sample
// 5512) and 1379 (sample 5516), so frame 1378 keeps the pan before it.
TEST(LowRate, StepPanStartsAtTheFirstHostFrameAfterTheStep) {
  EngineRig rig(11025.0, 4096);
  rig.e().bank->getPattern(0)->steps[1].pan = 0.0;  // hard left
  rig.block(1400);
  const auto& right = rig.e().panGains[1];
  EXPECT_EQ(right[1377], 1.0);
  EXPECT_EQ(right[1378], 1.0);
  EXPECT_EQ(right[1379], 0.0);
  EXPECT_EQ(right[1399], 0.0);
}

}  // namespace
