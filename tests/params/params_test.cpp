// Engine parameters: the value table of the ids that pick a table entry, the
// id and value guards, the per-pattern sets, pattern selection, the record
// switches, the lane override and recording rules, and the effect and delay
// mappings.
#include "engine/stepcount.h"
#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

class ParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvk3::os::Settings::useMemoryBackend();
    e = std::make_unique<TarvexSynth>();
    e->setup(44100.0, 256);
  }
  void TearDown() override {
    e.reset();
    tvk3::os::Settings::reset();
  }
  // One block, so that the requests left for the audio thread are served.
  void block(int32_t frames = 64) {
    out[0].assign(static_cast<size_t>(frames), 0.0f);
    out[1].assign(static_cast<size_t>(frames), 0.0f);
    float* ch[2] = {out[0].data(), out[1].data()};
    e->beginAudioBlock();
    e->processBlock(ch, frames);
  }
  // The lane of the active set bound to `id`.
  AutomationLane& laneOf(int32_t id) {
    for (int32_t k = 0; k < e->activeLanes->count; ++k)
      if (e->activeLanes->lanes[k].parameterId == id) return e->activeLanes->lanes[k];
    ADD_FAILURE() << "no lane for " << id;
    return e->activeLanes->lanes[0];
  }

  std::unique_ptr<TarvexSynth> e;
  std::vector<float> out[2];
};

TEST_F(ParamsTest, StepCountTakesEffectAtTheNextBlock) {
  const struct {
    double value;
    int32_t steps;
  } cases[] = {{1.0, 64}, {0.234375, 16}, {0.0, 1}, {0.5, 33}, {0.99, 64}};
  for (const auto& c : cases) {
    e->setParameter(10, c.value, false);
    block();
    EXPECT_EQ(e->currentPattern.load()->length, c.steps) << c.value;
  }
}

// One value per step count, the parameter's range (1..64 over 63 steps); the
// (steps - 1) / 64 of older states and chunks reads as the same count, as
// single-precision values too, and every value reads as the engine always
// read it.
TEST(StepCountValue, OneValuePerCountAndOlderValuesReadTheSame) {
  for (int32_t steps = 1; steps <= 64; ++steps) {
    SCOPED_TRACE(steps);
    EXPECT_EQ(tvk3::stepCountValue(steps), (steps - 1) / 63.0);
    for (double value : {(steps - 1) / 63.0, (steps - 1) / 64.0}) {
      EXPECT_EQ(tvk3::stepCountOf(value), steps) << value;
      EXPECT_EQ(tvk3::stepCountOf(double(float(value))), steps) << value;
      EXPECT_EQ(tvk3::storedStepCountValue(value), (steps - 1) / 63.0) << value;
    }
  }
  for (int32_t i = 0; i <= 100000; ++i) {
    const double v = i / 100000.0;
    ASSERT_EQ(tvk3::stepCountOf(v), std::min(static_cast<int32_t>(64.0 * v), 63) + 1) << v;
  }
  EXPECT_EQ(tvk3::stepCountValue(0), 0.0);
  EXPECT_EQ(tvk3::stepCountValue(65), 1.0);
  EXPECT_EQ(tvk3::stepCountOf(-0.5), 1);
  EXPECT_EQ(tvk3::stepCountOf(std::numeric_limits<double>::quiet_NaN()), 1);
  EXPECT_EQ(tvk3::stepCountOf(2.0), 64);
}

TEST_F(ParamsTest, TableChoicesFollowTheirRoundingRules) {
  // Distortion type: nearest(7v).
  const struct {
    double value;
    int32_t type;
  } types[] = {{1.0, 7}, {0.5, 4}, {0.0, 0}, {0.2, 1}, {0.93, 7}};
  for (const auto& c : types) {
    e->setParameter(23, c.value, false);
    EXPECT_EQ(e->distortionType, c.type) << c.value;
  }
  // Lane speed factor: min(trunc(7v), 6).
  const struct {
    double value;
    double factor;
  } speeds[] = {{1.0, 0.25}, {0.5, 1.0}, {0.0, 4.0}, {0.15, 2.0}, {0.3, 4.0 / 3.0}, {0.8, 0.5}};
  for (const auto& c : speeds) {
    e->setParameter(84, c.value, false);
    EXPECT_DOUBLE_EQ(e->laneSpeedFactor, c.factor) << c.value;
  }
  // Its change flag rises only on a change.
  e->laneSpeedChanged = 0;
  e->setParameter(84, 0.81, false);  // still 0.5
  EXPECT_EQ(e->laneSpeedChanged.load(), 0);
  e->setParameter(84, 0.0, false);
  EXPECT_EQ(e->laneSpeedChanged.load(), 1);

  // Pattern-sync grid: trunc(4v).
  e->setParameter(11, 0.25, false);
  EXPECT_EQ(e->patternSyncMode, 1);
  EXPECT_DOUBLE_EQ(e->patternSyncBeats, 0.25);
  e->setParameter(11, 0.74, false);
  EXPECT_EQ(e->patternSyncMode, 2);
  EXPECT_DOUBLE_EQ(e->patternSyncBeats, 1.0);
  e->setParameter(11, 1.0, false);  // AUTO keeps the period
  EXPECT_EQ(e->patternSyncMode, 4);
  EXPECT_DOUBLE_EQ(e->patternSyncBeats, 1.0);

  // Gate offset: n = 2 trunc(spb / 4) / 5 samples, times 1 - 2v.
  e->setParameter(8, 0.5, false);
  EXPECT_EQ(e->gateOffset, 0);
  e->setParameter(8, 0.0, false);
  EXPECT_EQ(e->gateOffset, 2204);  // (2 * 5512) / 5
  e->setParameter(8, 1.0, false);
  EXPECT_EQ(e->gateOffset, -2204);

  // Groove: up to 3/32 beat, step times recomputed.
  e->stepTimesDirty = 0;
  e->setParameter(9, 1.0, false);
  EXPECT_DOUBLE_EQ(e->grooveOffset, 0.09375);
  EXPECT_EQ(e->stepTimesDirty.load(), 1);
}

TEST_F(ParamsTest, IdsOutsideTheTableAndOddValuesChangeNothingUnsafe) {
  const auto live = e->params;
  const auto sets = e->patternParams;
  e->setParameter(136, 0.5, false);
  e->setParameter(static_cast<int32_t>(static_cast<uint32_t>(-1)), 0.5, false);
  e->setParameter(std::numeric_limits<int32_t>::min(), 0.5, false);
  EXPECT_EQ(e->params, live);
  EXPECT_EQ(e->patternParams, sets);
  EXPECT_EQ(e->getParameter(136), 0.0f);
  EXPECT_EQ(e->getParameter(-1), 0.0f);

  // Clamped into 0..1 wherever the value goes; NaN ignored.
  e->setParameter(3, 5.0, false);
  EXPECT_EQ(e->params[3], 1.0f);
  EXPECT_EQ(e->patternParams[0][3], 1.0f);
  e->setParameter(3, -7.0, false);
  EXPECT_EQ(e->params[3], 0.0f);
  e->setParameter(3, std::numeric_limits<double>::quiet_NaN(), false);
  EXPECT_EQ(e->params[3], 0.0f);
  e->setParameter(3, std::numeric_limits<double>::infinity(), false);
  EXPECT_EQ(e->params[3], 1.0f);

  // Table indices stay in range however far off the value is.
  e->setParameter(14, -3.0, false);
  EXPECT_EQ(e->currentIndex, 0);
  e->setParameter(14, 40.0, false);
  EXPECT_EQ(e->currentIndex, 31);
  e->setParameter(23, 9.0, false);
  EXPECT_EQ(e->distortionType, 7);
  e->setParameter(84, 1e9, false);
  EXPECT_DOUBLE_EQ(e->laneSpeedFactor, 0.25);
  e->setParameter(10, 1e9, false);
  EXPECT_EQ(e->pendingStepCount.load(), 64);
  e->setParameter(10, -1e9, false);
  EXPECT_EQ(e->pendingStepCount.load(), 1);
  e->setParameter(101, 3.0, false);
  EXPECT_EQ(e->fxSlotTypes[0], 7);

  // The read-backs of the play states and the tempo.
  EXPECT_NEAR(e->getParameter(32), 0.06f, 1e-7);
  e->hostPlaying = 1;
  EXPECT_EQ(e->getParameter(30), 1.0f);
}

TEST_F(ParamsTest, GlobalIdsReachEverySetPerPatternIdsOnlyTheCurrent) {
  e->setParameter(14, 5.0 / 31.0 + 1e-4, false);
  ASSERT_EQ(e->currentIndex, 5);
  e->setParameter(27, 0.5, false);
  e->setParameter(3, 0.2, false);
  for (int32_t p = 0; p < 32; ++p) {
    EXPECT_EQ(e->patternParams[p][27], 0.5f) << p;
    EXPECT_EQ(e->patternParams[p][3], p == 5 ? 0.2f : e->initialParams[3]) << p;
  }
  EXPECT_DOUBLE_EQ(e->internalTempo, 170.0);
}

TEST_F(ParamsTest, PatternSelectionWaitsForTheGridWhileTheSequencerRuns) {
  // Stopped: at once, with the step clock and the pattern data refreshed.
  e->patternDataDue = 0;
  e->playingStepIndex = 7;
  e->setParameter(14, 1.0, false);
  EXPECT_EQ(e->currentIndex, 31);
  EXPECT_EQ(e->currentPattern.load(), e->bank->getPattern(31));
  EXPECT_EQ(e->playingStepIndex, 0);
  EXPECT_EQ(e->forgetPlayingStep.load(), 1);
  EXPECT_EQ(e->patternDataDue.load(), 1);
  // Per-pattern lanes follow the switch (parameter 100 is on at start).
  EXPECT_EQ(e->activeLanes, &e->patternLanes[31]);

  // Host playing in HostSync, or the internal sequencer in Internal / Arp:
  // pending only.
  const struct {
    int32_t sync;
    uint8_t host, internal;
  } running[] = {{TarvexSynth::kHostSync, 1, 0}, {TarvexSynth::kInternal, 0, 1}, {TarvexSynth::kArp, 0, 1}};
  for (const auto& r : running) {
    e->syncType = r.sync;
    e->hostPlaying = r.host;
    e->internalPlaying = r.internal;
    e->patternSwitchPending = 0;
    e->setParameter(14, 2.0 / 31.0 + 1e-4, false);
    EXPECT_EQ(e->currentIndex, 31) << r.sync;
    EXPECT_EQ(e->pendingPatternIndex, 2) << r.sync;
    EXPECT_EQ(e->patternSwitchPending.load(), 1) << r.sync;
  }

  // MIDI In switches at once even while the host plays.
  e->syncType = TarvexSynth::kMidiIn;
  e->hostPlaying = 1;
  e->setParameter(14, 3.0 / 31.0 + 1e-4, false);
  EXPECT_EQ(e->currentIndex, 3);
  EXPECT_EQ(e->patternSwitchPending.load(), 0);
}

TEST_F(ParamsTest, RecordSwitchLeavesTheOtherFlagAlone) {
  e->setParameter(28, 1.0, false);  // 3: both
  EXPECT_EQ(e->recordNotes.load(), 1);
  EXPECT_EQ(e->recordAutomation.load(), 1);
  e->setParameter(28, 1.0 / 3.0, false);  // 1: automation only set
  EXPECT_EQ(e->recordNotes.load(), 1);
  e->setParameter(28, 0.0, false);  // 0: both off
  EXPECT_EQ(e->recordNotes.load(), 0);
  EXPECT_EQ(e->recordAutomation.load(), 0);
  e->setParameter(28, 2.0 / 3.0, false);  // 2: notes only set
  EXPECT_EQ(e->recordNotes.load(), 1);
  EXPECT_EQ(e->recordAutomation.load(), 0);
}

TEST_F(ParamsTest, AKnobOverridesItsLaneUnlessRecording) {
  AutomationLane& res = laneOf(4);  // "RES"
  res.active = 1;
  res.empty = 0;
  e->snapshotFullDue = 0;

  // Lane playback and a repeat of the last value leave the lane alone.
  e->setParameter(4, 0.9, true);
  EXPECT_EQ(res.active, 1);
  e->setParameter(4, e->lastKnobValues[4], false);
  EXPECT_EQ(res.active, 1);
  // Values being restored or a pattern's set being applied do too.
  e->restoringParameters = 1;
  e->setParameter(4, 0.1, false);
  EXPECT_EQ(res.active, 1);
  e->restoringParameters = 0;

  // A hand movement takes over the lane.
  e->setParameter(4, 0.7, false);
  EXPECT_EQ(res.active, 0);
  EXPECT_EQ(e->snapshotFullDue.load(), 1);

  // A lane just loaded stays active and only loses that mark.
  res.active = 1;
  res.justLoaded = 1;
  e->setParameter(4, 0.3, false);
  EXPECT_EQ(res.active, 1);
  EXPECT_EQ(res.justLoaded, 0);
}

TEST_F(ParamsTest, RecordingWritesIntoTheLaneBoundToTheId) {
  e->setParameter(28, 1.0 / 3.0, false);  // record automation
  e->setParameter(47, 2.0 / 14.0, false);  // the editor shows "CUTOFF"
  AutomationLane& decay = laneOf(6);       // lane 5
  AutomationLane& cutoff = laneOf(3);
  const auto cutoffBefore = cutoff.points;
  decay.currentPoint = 9;  // point 8 in force

  e->snapshotDue = 0;
  e->setParameter(6, 0.8, false);
  EXPECT_DOUBLE_EQ(decay.points[8].value, 0.8);
  EXPECT_EQ(decay.active, 1);
  EXPECT_EQ(decay.empty, 0);
  for (size_t i = 0; i < cutoff.points.size(); ++i) EXPECT_EQ(cutoff.points[i].value, cutoffBefore[i].value);
  // Outside a gesture the editor is moved to the recorded lane.
  EXPECT_FLOAT_EQ(e->params[47], 5.0f / 14.0f);
  EXPECT_EQ(e->snapshotDue.load(), 1);

  // A lane that has not passed a point since it was positioned records into
  // the point under its position; the value is never dropped.
  decay.currentPoint = 0;
  decay.position = 0.05;
  e->setParameter(6, 0.25, false);
  EXPECT_DOUBLE_EQ(decay.points[0].value, 0.25);

  // Inside an edit gesture the lane is marked instead of shown.
  e->setParameter(47, 0.0, false);
  e->beingEdited[6] = 1;
  decay.currentPoint = 4;
  e->setParameter(6, 0.6, false);
  EXPECT_EQ(e->touchedDuringGesture[6].load(), 1);
  EXPECT_EQ(e->params[47], 0.0f);
  EXPECT_DOUBLE_EQ(decay.points[3].value, 0.6);
}

TEST_F(ParamsTest, MultiSeqPatternChoosesTheActiveSet) {
  e->setParameter(14, 4.0 / 31.0 + 1e-4, false);
  e->setParameter(100, 0.0, false);
  EXPECT_EQ(e->activeLanes, &e->liveLanes);
  e->snapshotFullDue = 0;
  e->setParameter(100, 1.0, false);
  EXPECT_EQ(e->activeLanes, &e->patternLanes[4]);
  EXPECT_EQ(e->snapshotFullDue.load(), 1);
}

TEST_F(ParamsTest, DelayParametersAndTheInternalTempo) {
  e->setParameter(16, 0.0, false);
  EXPECT_FALSE(e->delay.synced());
  e->setParameter(18, 0.0, false);
  EXPECT_EQ(e->delay.delayLength(), Delay::kMinLength);
  e->setParameter(16, 1.0, false);
  EXPECT_TRUE(e->delay.synced());
  EXPECT_EQ(e->delay.delayLength(), 2756);  // an eighth of a beat at 120 BPM

  // The delay's on switch writes the same tempo-sync flag; the sync switch,
  // applied after it, decides.
  e->setParameter(16, 0.0, false);
  e->setParameter(15, 1.0, false);
  EXPECT_TRUE(e->delay.synced());
  e->setParameter(16, 0.0, false);
  EXPECT_FALSE(e->delay.synced());
  e->setParameter(15, 0.0, false);
  e->setParameter(16, 1.0, false);
  EXPECT_TRUE(e->delay.synced());

  e->setParameter(17, 1.0, false);
  EXPECT_TRUE(e->delay.pingPong());
  e->setParameter(21, 0.2, false);
  EXPECT_EQ(e->delay.filterMode(), 1);

  // The internal tempo drives the delay and the lanes only in Internal.
  e->setParameter(27, 1.0, false);  // 300 BPM
  EXPECT_DOUBLE_EQ(e->internalTempo, 300.0);
  EXPECT_DOUBLE_EQ(e->delay.samplesPerBeat(), 22050.0);
  e->syncType = TarvexSynth::kInternal;
  e->setParameter(27, 0.0, false);  // 40 BPM
  EXPECT_DOUBLE_EQ(e->delay.samplesPerBeat(), 44100.0 * 60.0 / 40.0);
  EXPECT_DOUBLE_EQ(e->liveLanes.lanes[0].samplesPerBeat, 44100.0 * 60.0 / 40.0);
  EXPECT_DOUBLE_EQ(e->patternLanes[31].lanes[14].samplesPerBeat, 44100.0 * 60.0 / 40.0);
  EXPECT_DOUBLE_EQ(e->clipboardLanes.lanes[0].samplesPerBeat, 22050.0);
}

TEST_F(ParamsTest, DistortionSwitchAndTypeRaiseTheirDeclicks) {
  e->distortionResetDue = 0;
  e->distortionFadeDue = 0;
  e->setParameter(23, 3.0 / 7.0, false);  // off: no fade
  EXPECT_EQ(e->distortionFadeDue.load(), 0);
  EXPECT_EQ(e->distortionType, 3);
  e->setParameter(22, 1.0, false);
  EXPECT_EQ(e->distortionOn, 1);
  EXPECT_EQ(e->distortionResetDue.load(), 1);
  e->setParameter(23, 5.0 / 7.0, false);
  EXPECT_EQ(e->distortionFadeDue.load(), 1);
  EXPECT_EQ(e->previousDistortionType, 3);
  e->distortionResetDue = 0;
  e->setParameter(22, 0.7, false);  // still on
  EXPECT_EQ(e->distortionResetDue.load(), 0);
}

TEST_F(ParamsTest, SlotChangesResetTheirEffectAndDeclick) {
  e->fxDeclickDue = 0;
  e->setParameter(101, 1.0 / 7.0, false);
  EXPECT_EQ(e->fxSlotTypes[0], 1);
  EXPECT_EQ(e->fxDeclickDue.load(), 1);
  e->fxDeclickDue = 0;
  e->setParameter(101, 1.0 / 7.0 + 0.01, false);  // same type
  EXPECT_EQ(e->fxDeclickDue.load(), 0);
  e->setParameter(104, 1.0, false);
  EXPECT_EQ(e->fxSlotBypass[0], 1);
  EXPECT_EQ(e->fxDeclickDue.load(), 1);

  // One type per rack: the later slot holding the same type is emptied at
  // the next block, and its parameter shows it.
  e->setParameter(104, 0.0, false);
  e->setParameter(103, 1.0 / 7.0, false);
  e->setParameter(102, 4.0 / 7.0, false);
  block();
  EXPECT_EQ(e->fxSlotTypes[2], 0);
  EXPECT_EQ(e->params[103], 0.0f);
  EXPECT_FLOAT_EQ(e->params[102], 4.0f / 7.0f);
}

}  // namespace
