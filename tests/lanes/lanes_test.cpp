// Automation lanes: binding, the lane clock, speeds, delivery, interpolation,
// recording and override through the parameter handling, copy, clear, the
// per-pattern parameter sets and the editor snapshot.
#include "lanes_fixture.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

using LanesTest = EngineFixture;

constexpr int kLaneIds[15] = {0, 2, 3, 4, 5, 6, 7, 8, 42, 45, 24, 19, 18, 20, 84};

// A lane that holds data and plays it at 44,100 samples per beat.
void makePlaying(AutomationLane& lane, bool active = true) {
  lane.empty = 0;
  lane.active = active ? 1 : 0;
  lane.samplesPerBeat = 44100.0;
}

TEST_F(LanesTest, EverySetHoldsFifteenLanesBoundInOrder) {
  std::vector<const AutomationSet*> sets{&e().liveLanes, &e().clipboardLanes};
  for (const AutomationSet& s : e().patternLanes) sets.push_back(&s);
  for (const AutomationSet* set : sets) {
    ASSERT_EQ(set->count, 15);
    for (int k = 0; k < 15; ++k) {
      const AutomationLane& lane = set->lanes[k];
      EXPECT_EQ(lane.parameterId, kLaneIds[k]) << k;
      ASSERT_EQ(lane.points.size(), 32u);
      EXPECT_DOUBLE_EQ(lane.points[31].time, 31 * 0.125);
      EXPECT_EQ(lane.empty, 1);
      EXPECT_EQ(lane.active, 0);
    }
  }
  EXPECT_EQ(e().activeLanes, &e().patternLanes[0]);

  EXPECT_EQ(sizeof(SequencerSnapshot), 4216u);
  EXPECT_EQ(offsetof(SequencerSnapshot, refreshMode), 4208u);
  EXPECT_EQ(sizeof(LaneSnapshot), 280u);
  EXPECT_EQ(offsetof(LaneSnapshot, speed), 256u);
  EXPECT_EQ(offsetof(LaneSnapshot, active), 264u);
  EXPECT_EQ(offsetof(LaneSnapshot, empty), 265u);
  EXPECT_EQ(offsetof(LaneSnapshot, position), 268u);
  EXPECT_EQ(offsetof(LaneSnapshot, interpolate), 272u);
}

TEST_F(LanesTest, SnapshotShowsTheActiveSet) {
  const SequencerSnapshot& fresh = e().buildSequencerSnapshot();
  for (int k = 0; k < 15; ++k) {
    const LaneSnapshot& r = fresh.lanes[k];
    for (double v : r.values) EXPECT_EQ(v, 0.5);
    EXPECT_EQ(r.speed, 1.0);
    EXPECT_EQ(r.active, 0);
    EXPECT_EQ(r.empty, 1);
    EXPECT_EQ(r.position, -1);
    EXPECT_EQ(r.interpolate, 0);
  }
  EXPECT_EQ(fresh.reserved0, 0);
  EXPECT_EQ(fresh.reserved1, 0);

  AutomationLane& lane = activeLane(4);
  makePlaying(lane);
  lane.interpolate = 1;
  lane.setSpeed(2.0);
  lane.currentPoint = 7;
  lane.points[31].value = 0.25;
  const LaneSnapshot& r = e().buildSequencerSnapshot().lanes[4];
  EXPECT_EQ(r.values[31], 0.25);
  EXPECT_EQ(r.speed, 2.0);
  EXPECT_EQ(r.active, 1);
  EXPECT_EQ(r.empty, 0);
  EXPECT_EQ(r.position, 6);
  EXPECT_EQ(r.interpolate, 1);
}

// --------------------------------------------------------------- lane clock

TEST(LaneClock, PassesEachPointWhenTheLanePositionReachesIt) {
  AutomationLane lane;
  makePlaying(lane);
  for (int i = 0; i < 32; ++i) lane.points[i].value = i / 32.0;

  std::vector<long> passedAt(32, -1);
  long base = 0;
  AutomationEvent ev;
  for (int block = 0; block < 344; ++block) {  // just under one 4-beat lap
    lane.advance(512);
    while (lane.takeEvent(511, ev)) {
      ASSERT_GE(ev.pointIndex, 0);
      ASSERT_LT(ev.pointIndex, 32);
      EXPECT_EQ(ev.value, ev.pointIndex / 32.0);
      if (passedAt[ev.pointIndex] < 0) passedAt[ev.pointIndex] = base + ev.sampleOffset;
    }
    base += 512;
  }
  EXPECT_EQ(passedAt[0], 0);  // the first block after positioning at 0
  for (int k = 1; k < 32; ++k)
    EXPECT_NEAR(passedAt[k], std::ceil(k * 5512.5), 1.0) << "point " << k;
  EXPECT_EQ(lane.overflow, 0);
}

TEST(LaneClock, EmptyLanePassesPointsWithoutEventsAndFullListDropsThem) {
  AutomationLane empty;
  empty.samplesPerBeat = 44100.0;
  empty.advance(6000);
  EXPECT_EQ(empty.currentPoint, 2);  // points 0 and 1 (at 5512.5 samples)
  EXPECT_EQ(empty.eventsQueued, 1);
  EXPECT_EQ(empty.writeIndex, 0);

  AutomationLane full;
  makePlaying(full);
  full.writeIndex = 254;  // the slot after it is the read index: full
  full.advance(1);
  EXPECT_EQ(full.overflow, 1);
  EXPECT_EQ(full.writeIndex, 254);
  EXPECT_EQ(full.currentPoint, 1);  // still counted as passed
}

TEST(LaneClock, EventsAreDeliveredInOrderOnePerSampleAndNotBeforeTheirTime) {
  AutomationLane lane;
  makePlaying(lane);
  lane.advance(6000);  // points 0 (sample 0) and 1 (sample 5513)
  AutomationEvent ev;
  EXPECT_TRUE(lane.takeEvent(0, ev));
  EXPECT_EQ(ev.pointIndex, 0);
  EXPECT_FALSE(lane.takeEvent(5512, ev));
  EXPECT_TRUE(lane.takeEvent(5513, ev));
  EXPECT_EQ(ev.pointIndex, 1);
  EXPECT_FALSE(lane.takeEvent(5999, ev));
  EXPECT_EQ(lane.writeIndex, 0);  // all taken: the list is empty again
}

TEST(LaneClock, SpeedChangeRephasesFromTheLaneStartAndClampsOutsideValues) {
  struct Case {
    double to;
    double speed;
    double position;
    int point;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {2.0, 2.0, 0.0, 0},        // 20 lane beats, reduced to 0
      {0.5, 0.5, 1.0, 8},        // 5 lane beats, reduced to 1
      {5.0, 2.0, 0.0, 0},        // clamped to 2
      {-1.0, 0.0625, 0.625, 5},  // clamped to 1/16
      {nan, 1.0, 2.0, 16},       // no speed: stays 1, nothing re-phased
      {1.0, 1.0, 2.0, 16},       // same speed: nothing re-phased
  };
  for (const Case& c : cases) {
    AutomationLane lane;
    lane.beatCounter = 10.0;
    lane.position = 2.0;
    lane.currentPoint = 16;
    lane.writeIndex = 3;
    lane.setSpeed(c.to);
    EXPECT_EQ(lane.speed, c.speed) << c.to;
    EXPECT_DOUBLE_EQ(lane.position, c.position) << c.to;
    EXPECT_EQ(lane.currentPoint, c.point) << c.to;
    EXPECT_EQ(lane.writeIndex, c.speed == 1.0 ? 3 : 0) << c.to;
  }
}

// ------------------------------------------------------------- playback

// A set steps the clock of a run of lanes in the same state once and lets
// the others follow it; every lane must end exactly as if it had run alone.
TEST(LaneClock, LanesOfASetEndAsIfEachHadRunAlone) {
  AutomationSet set;
  set.resize();
  AutomationLane alone[15];
  auto prepare = [](AutomationLane& lane, int k) {
    lane.samplesPerBeat = 1000.0 + (k == 6 ? 0.5 : 0.0);  // lane 6 runs on its own clock
    lane.empty = k % 3 == 0 ? 1 : 0;
    for (int i = 0; i < 32; ++i) lane.points[i].value = (i * 7 + k) % 32 / 32.0;
  };
  for (int k = 0; k < 15; ++k) {
    prepare(set.lanes[k], k);
    prepare(alone[k], k);
  }
  set.lanes[9].setSpeed(2.0);
  alone[9].setSpeed(2.0);
  for (int block = 0; block < 40; ++block) {
    const int frames = block % 2 ? 512 : 97;
    set.advance(frames);
    for (AutomationLane& lane : alone) lane.advance(frames);
    for (int k = 0; k < 15; ++k) {
      const AutomationLane& a = set.lanes[k];
      const AutomationLane& b = alone[k];
      ASSERT_EQ(a.position, b.position) << "lane " << k << ", block " << block;
      ASSERT_EQ(a.beatCounter, b.beatCounter);
      ASSERT_EQ(a.phase, b.phase);
      ASSERT_EQ(a.currentPoint, b.currentPoint);
      ASSERT_EQ(a.stepCrossed, b.stepCrossed);
      ASSERT_EQ(a.eventsQueued, b.eventsQueued);
      ASSERT_EQ(a.writeIndex, b.writeIndex);
      for (int e = 0; e < a.writeIndex; ++e) {
        ASSERT_EQ(a.events[e].value, b.events[e].value);
        ASSERT_EQ(a.events[e].pointIndex, b.events[e].pointIndex);
        ASSERT_EQ(a.events[e].sampleOffset, b.events[e].sampleOffset);
      }
      for (int i = 0; i < 32; ++i) ASSERT_EQ(a.points[i].sampleOffset, b.points[i].sampleOffset);
    }
    AutomationEvent ev;
    for (int k = 0; k < 15; ++k) {
      while (set.lanes[k].takeEvent(frames, ev)) {
      }
      while (alone[k].takeEvent(frames, ev)) {
      }
    }
  }
}

// The engine's sets share one event list per lane: a set that stops playing
// leaves nothing queued to be delivered when it plays again.
TEST_F(LanesTest, SetThatStopsPlayingDropsItsQueuedEvents) {
  AutomationLane& lane = activeLane(3);
  makePlaying(lane);
  e().activeLanes->setPosition(0.0);
  e().advanceLanes(64);
  ASSERT_GT(lane.writeIndex, 0);
  AutomationSet* before = e().activeLanes;
  e().setParameter(100, 0.0, false);  // the live set plays now
  ASSERT_NE(e().activeLanes, before);
  EXPECT_EQ(lane.writeIndex, 0);
  EXPECT_EQ(lane.takeIndex, 0);
}

TEST_F(LanesTest, ActiveLaneDrivesItsParameterInactiveLaneOnlyTracks) {
  AutomationLane& resonance = activeLane(3);  // id 4
  makePlaying(resonance);
  resonance.points[0].value = 0.9;
  AutomationLane& decay = activeLane(5);  // id 6
  makePlaying(decay, false);
  decay.points[0].value = 0.8;
  AutomationLane& cutoff = activeLane(2);  // id 3
  makePlaying(cutoff);
  cutoff.points[0].value = 0.4;
  const float decayBefore = e().params[6];
  const float knobBefore = e().lastKnobValues[4];

  e().activeLanes->setPosition(0.0);
  e().advanceLanes(64);
  EXPECT_TRUE(e().deliverLaneEvents(0));  // a value went to "CutOff"
  for (int i = 1; i < 64; ++i) EXPECT_FALSE(e().deliverLaneEvents(i));

  EXPECT_FLOAT_EQ(e().params[4], 0.9f);
  EXPECT_EQ(e().laneValues[3], 0.9);
  EXPECT_FLOAT_EQ(e().params[3], 0.4f);
  EXPECT_EQ(e().laneValues[5], 0.8);
  EXPECT_EQ(e().params[6], decayBefore);
  // Lane playback is not a knob move: the lane stays on, the base value stays.
  EXPECT_EQ(resonance.active, 1);
  EXPECT_EQ(e().lastKnobValues[4], knobBefore);

  // A parameter recorded in a gesture is not driven by its lane.
  e().touchedDuringGesture[4] = 1;
  resonance.points[0].value = 0.3;
  e().activeLanes->setPosition(0.0);
  e().advanceLanes(1);
  e().deliverLaneEvents(0);
  EXPECT_EQ(e().laneValues[3], 0.3);
  EXPECT_FLOAT_EQ(e().params[4], 0.9f);
}

TEST_F(LanesTest, StepCrossingRaisesThePlayheadRefresh) {
  e().snapshotDue = 0;
  e().advanceLanes(100);  // 22,050 samples per beat: an eighth is 2,756 samples
  EXPECT_EQ(e().snapshotDue.load(), 0);
  e().advanceLanes(3000);
  EXPECT_EQ(e().snapshotDue.load(), 1);
}

TEST_F(LanesTest, InterpolationRampsTowardTheNextPointExceptCutoffAndWave) {
  for (int k : {2, 5, 9}) {  // CutOff, Decay, Waveform2
    AutomationLane& lane = activeLane(k);
    makePlaying(lane);
    lane.interpolate = 1;
    for (auto& p : lane.points) p.value = 0.0;
    lane.points[1].value = 1.0;
  }
  e().activeLanes->setPosition(0.0);
  e().advanceLanes(64);
  for (int i = 0; i < 64; ++i) {
    e().deliverLaneEvents(i);
    e().interpolateLanes(i);
  }
  // Two updates of 32 samples toward point 1, one point = 5,512.5 samples.
  EXPECT_NEAR(e().laneValues[5], 64.0 / 5512.5, 1e-12);
  EXPECT_NEAR(e().params[6], 64.0 / 5512.5, 1e-6);
  EXPECT_EQ(e().laneValues[2], 0.0);
  EXPECT_EQ(e().laneValues[9], 0.0);

  // Past the last point (before the wrap) the ramp heads for point 0.
  AutomationLane& decay = activeLane(5);
  decay.currentPoint = 32;
  decay.points[31].value = 0.0;
  decay.points[0].value = 1.0;
  e().laneValues[5] = 0.5;
  e().interpolateLanes(0);
  EXPECT_GT(e().laneValues[5], 0.5);
  e().interpolateLanes(5);  // not an update sample
  EXPECT_NEAR(e().laneValues[5], 0.5 + 32.0 / 5512.5, 1e-12);
}

// -------------------------------------------------- recording and override

TEST_F(LanesTest, KnobOverridesAPlayingLaneUntilRecall) {
  AutomationLane& resonance = activeLane(3);
  makePlaying(resonance);
  e().snapshotFullDue = 0;
  e().setParameter(4, 0.8, false);
  EXPECT_EQ(resonance.active, 0);
  EXPECT_EQ(e().snapshotFullDue.load(), 1);

  e().setParameter(81, 0.0, false);  // recall "ON"
  EXPECT_EQ(resonance.active, 1);
  EXPECT_EQ(activeLane(5).active, 0);  // empty lanes stay off

  // A lane just loaded from a state survives the first knob move.
  resonance.justLoaded = 1;
  e().setParameter(4, 0.3, false);
  EXPECT_EQ(resonance.active, 1);
  EXPECT_EQ(resonance.justLoaded, 0);
  e().setParameter(4, 0.4, false);
  EXPECT_EQ(resonance.active, 0);
}

TEST_F(LanesTest, RecordingWritesTheValueIntoThePointInForce) {
  e().setParameter(28, 1.0 / 3.0, false);  // automation recording on
  ASSERT_EQ(e().recordAutomation.load(), 1);
  for (AutomationLane* l = e().activeLanes->lanes.get(); l != e().activeLanes->lanes.get() + 15; ++l)
    l->samplesPerBeat = 44100.0;
  e().activeLanes->setPosition(0.0);
  e().advanceLanes(6000);  // points 0 and 1 passed: point 1 in force

  e().snapshotDue = 0;
  e().setParameter(6, 0.77, false);  // "Decay", lane 5
  AutomationLane& decay = activeLane(5);
  EXPECT_FLOAT_EQ(e().params[47], 5.0f / 14.0f);
  EXPECT_EQ(e().selectedLane(), 5);
  EXPECT_EQ(e().snapshotDue.load(), 1);
  EXPECT_EQ(decay.points[1].value, 0.77);
  EXPECT_EQ(decay.active, 1);
  EXPECT_EQ(decay.empty, 0);

  // Before the lane has passed a point, the value lands in the point under
  // its position (point 0 at the lane start), not nowhere.
  e().activeLanes->setPosition(0.0);
  e().setParameter(6, 0.55, false);
  EXPECT_EQ(decay.points[0].value, 0.55);
}

TEST_F(LanesTest, GestureRecordsTheLiveValueIntoTheLaneOfItsParameter) {
  e().setParameter(28, 1.0 / 3.0, false);
  e().setParameter(47, 2.0 / 14.0, false);  // the editor shows the CutOff lane
  e().beingEdited[6] = 1;
  e().setParameter(6, 0.6, false);
  EXPECT_EQ(e().touchedDuringGesture[6].load(), 1);
  EXPECT_EQ(e().selectedLane(), 2);  // not moved during a gesture

  AutomationLane& decay = activeLane(5);
  const int point = decay.pointInForce();
  EXPECT_EQ(decay.points[point].value, 0.6);
  e().params[6] = 0.65f;  // the knob moves on
  e().recordLaneGestures();
  EXPECT_FLOAT_EQ(static_cast<float>(decay.points[point].value), 0.65f);
  for (const auto& p : activeLane(2).points) EXPECT_EQ(p.value, 0.5);  // CutOff lane untouched
}

// ----------------------------------------------------------- lane edits

TEST_F(LanesTest, ClearingTheAutomationGivesTheUserValueBack) {
  e().setParameter(28, 1.0 / 3.0, false);
  e().setParameter(0, 0.7, false);  // the user's volume (recorded into lane 0)
  AutomationLane& volume = activeLane(0);
  ASSERT_EQ(volume.active, 1);
  e().setParameter(0, 0.2, true);  // lane playback
  ASSERT_FLOAT_EQ(e().params[0], 0.2f);

  e().snapshotFullDue = 0;
  e().clearCurrentAutomation();
  EXPECT_FLOAT_EQ(e().params[0], 0.7f);
  EXPECT_EQ(volume.active, 0);
  EXPECT_EQ(volume.empty, 1);
  for (const auto& p : volume.points) EXPECT_EQ(p.value, p.manualValue);
  EXPECT_EQ(e().recordAutomation.load(), 1);
  EXPECT_EQ(e().snapshotFullDue.load(), 1);
}

TEST_F(LanesTest, LaneIndicesOutsideTheSetDoNothing) {
  for (int idx : {-1, -100, 15, 1000}) {
    e().snapshotFullDue = 0;
    e().resetLane(idx);
    e().recordLaneValue(idx, 0.1);
    e().overrideLane(idx);
    EXPECT_EQ(e().snapshotFullDue.load(), 0) << idx;
  }
  for (int k = 0; k < 15; ++k) EXPECT_EQ(activeLane(k).empty, 1);

  e().setParameter(47, 5.0 / 14.0, false);
  AutomationLane& decay = activeLane(5);
  for (int step : {-1, 32, INT32_MIN, INT32_MAX}) e().setLaneStepValue(step, 0.3);
  for (const auto& p : decay.points) EXPECT_EQ(p.value, 0.5);
  EXPECT_EQ(decay.active, 0);  // a refused point leaves the lane off and empty
  EXPECT_EQ(decay.empty, 1);
  e().setLaneStepValue(3, 0.3);
  EXPECT_EQ(decay.points[3].value, 0.3);
  EXPECT_EQ(decay.active, 1);
  EXPECT_EQ(decay.empty, 0);

  e().setSelectedLaneSpeed(6);
  e().setSelectedLaneSpeed(-1);
  EXPECT_EQ(decay.speed, 1.0);
  e().setSelectedLaneSpeed(0);
  EXPECT_EQ(decay.speed, 0.0625);
  e().setSelectedLaneInterpolate(1.0);
  EXPECT_EQ(decay.interpolate, 1);
}

TEST_F(LanesTest, PatternAutomationResetFollowsMultiSeqPattern) {
  makePlaying(e().patternLanes[4].lanes[1]);
  makePlaying(activeLane(1));
  e().clearPatternAutomation(4);  // parameter 100 on: pattern 4's set only
  EXPECT_EQ(e().patternLanes[4].lanes[1].empty, 1);
  EXPECT_EQ(activeLane(1).empty, 0);
  e().clearPatternAutomation(-1);
  EXPECT_EQ(activeLane(1).empty, 0);
  e().clearPatternAutomation(0);  // the current pattern: its lanes are active
  EXPECT_EQ(activeLane(1).empty, 1);
}

TEST_F(LanesTest, CopyingASetCarriesStatesValuesAndSpeedsButNotBindings) {
  AutomationSet& src = e().patternLanes[1];
  AutomationSet& dst = e().patternLanes[2];
  AutomationLane& from = src.lanes[4];
  makePlaying(from);
  from.interpolate = 1;
  from.setSpeed(0.5);
  from.justLoaded = 1;
  from.parameterId = 7;
  for (int i = 0; i < 32; ++i) {
    from.points[i].value = i / 32.0;
    from.points[i].manualValue = 0.9;
  }
  e().clockBeats = 3.0;
  e().tempo = 120.0;
  e().sampleRate = 48000.0;
  e().copyAutomationSet(src, dst);

  const AutomationLane& to = dst.lanes[4];
  EXPECT_EQ(to.active, 1);
  EXPECT_EQ(to.empty, 0);
  EXPECT_EQ(to.interpolate, 1);
  EXPECT_EQ(to.speed, 0.5);
  EXPECT_EQ(to.points[31].value, 31 / 32.0);
  EXPECT_EQ(to.points[31].manualValue, 0.5);
  EXPECT_EQ(to.parameterId, 5);
  EXPECT_EQ(to.justLoaded, 0);
  EXPECT_EQ(to.samplesPerBeat, 24000.0);
  EXPECT_DOUBLE_EQ(to.position, 1.5);  // positioned at 3 beats at half speed
  EXPECT_EQ(to.currentPoint, 12);
  EXPECT_EQ(dst.lanes[0].samplesPerBeat, 24000.0);
}

// ------------------------------------------------------ active set, sets

TEST_F(LanesTest, ActiveSetFollowsMultiSeqPatternAndThePatternChoice) {
  e().clockBeats = 1.0;
  e().setParameter(14, 3.0 / 31.0, false);  // stopped: the switch is immediate
  ASSERT_EQ(e().currentIndex, 3);
  EXPECT_EQ(e().activeLanes, &e().patternLanes[3]);
  EXPECT_EQ(e().patternLanes[3].lanes[0].currentPoint, 8);
  e().setParameter(100, 0.0, false);
  EXPECT_EQ(e().activeLanes, &e().liveLanes);

  e().positionAllLanes(2.0);
  EXPECT_EQ(e().liveLanes.lanes[3].currentPoint, 16);
  EXPECT_EQ(e().patternLanes[31].lanes[14].currentPoint, 16);
  e().liveLanes.lanes[3].writeIndex = 5;
  e().stopAllLanes();
  EXPECT_EQ(e().liveLanes.lanes[3].currentPoint, 0);
  EXPECT_EQ(e().liveLanes.lanes[3].writeIndex, 0);

  e().setLaneSamplesPerBeat(12345.0);
  e().setLaneSamplesPerBeat(0.0);  // ignored
  EXPECT_EQ(e().patternLanes[7].lanes[2].samplesPerBeat, 12345.0);
  EXPECT_EQ(e().clipboardLanes.lanes[2].samplesPerBeat, 22050.0);
}

TEST_F(LanesTest, PatternParametersApplyAsProgrammaticChanges) {
  e().setParameter(28, 1.0 / 3.0, false);  // recording on
  AutomationLane& cutoff = activeLane(2);
  makePlaying(cutoff);
  const float tempoValue = e().params[27];
  e().patternParams[0][3] = 0.9f;   // per pattern
  e().patternParams[0][27] = 0.1f;  // global: not applied
  e().syncParamDue = 0;
  e().snapshotFullDue = 0;

  e().applyPatternParameters();
  EXPECT_FLOAT_EQ(e().params[3], 0.9f);
  EXPECT_EQ(e().params[27], tempoValue);
  for (const auto& p : cutoff.points) EXPECT_EQ(p.value, 0.5);  // nothing recorded
  EXPECT_EQ(cutoff.active, 1);
  EXPECT_EQ(e().recordAutomation.load(), 1);
  EXPECT_EQ(current().applyingParameters.load(), 0);
  EXPECT_EQ(e().syncParamDue.load(), 1);
  EXPECT_EQ(e().cutoffRefreshDue.load(), 1);
  EXPECT_EQ(e().snapshotFullDue.load(), 1);
}

TEST_F(LanesTest, PerPatternFlagsFollowTheirTable) {
  auto global = [](int id) {
    return id == 11 || id == 14 || (id >= 26 && id <= 33) || (id >= 35 && id <= 41) ||
           (id >= 46 && id <= 83) || (id >= 85 && id <= 87) || (id >= 92 && id <= 100) || id == 134;
  };
  for (int id = 0; id < 136; ++id) EXPECT_EQ(e().perPatternFlag[id], global(id) ? 0 : 1) << id;
  for (const auto& set : e().patternParams) EXPECT_EQ(set, e().initialParams);
}

}  // namespace
