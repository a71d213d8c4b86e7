// Automation lanes: 15 lanes of 32 step values per set, each lane bound to one
// synth parameter and looping over 4 lane beats with the sequencer. This header
// holds the data model, its construction and the lane clock; delivery to the
// parameters, recording and the per-pattern parameter sets run in the engine
// (TarvexSynth, engine/automation.cpp).
//
// Threads: the lane clock runs on the audio thread; clear, speed changes, copy
// and point edits come from the UI thread. Fields are plain and edited in
// place; the indices are kept in range whatever the interleaving.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// (Fields ordered so that no padding is needed: 32 and 16 bytes; every set
// holds 15 lanes of 32 points and a 255-event list.)
struct AutomationPoint {
  int32_t index = 0;
  int32_t sampleOffset = 0;   // sample in the block where it was last passed
  double time = 0.0;          // position in lane beats
  double value = 0.5;         // step value 0..1
  double manualValue = 0.5;   // value restored by AutomationSet::clear
};

struct AutomationEvent {
  double value = 0.0;
  int32_t pointIndex = 0;
  int32_t sampleOffset = 0;
};
static_assert(sizeof(AutomationPoint) == 32 && sizeof(AutomationEvent) == 16);

struct AutomationLane {
  static constexpr int32_t kPoints = 32;
  static constexpr int32_t kEvents = 255;

  // 32 fresh points with index i and time i * 0.125, and an event list of
  // its own.
  AutomationLane();
  // The same with its events in `list` (kEvents entries), owned elsewhere and
  // outliving the lane.
  explicit AutomationLane(AutomationEvent* list);
  AutomationLane(const AutomationLane&) = delete;
  AutomationLane& operator=(const AutomationLane&) = delete;

  // Replaces the points by fresh ones (value 0.5, manual value = defaultValue);
  // the other fields keep their values.
  void resetPoints();

  // The six speeds the editor offers; other values are clamped into
  // kMinSpeed..kMaxSpeed.
  static constexpr double kSpeeds[6] = {0.0625, 0.125, 0.25, 0.5, 1.0, 2.0};
  static constexpr double kMinSpeed = 0.0625;
  static constexpr double kMaxSpeed = 2.0;
  // New speed; when it differs, the lane is re-phased from its beat counter so
  // that it stays in step with its own start, and pending events are dropped.
  void setSpeed(double newSpeed);

  // A point passed by the lane clock: the block sample and the point index.
  struct Crossing {
    int32_t sample;
    int32_t point;
  };

  // Lane clock over one block of `frames` samples: passes the points whose
  // time is reached and queues their values (unless the lane is empty).
  void advance(int32_t frames) { advance(frames, nullptr, 0); }
  // The same, also listing the points passed into `log` (at most `capacity`).
  // Returns how many were listed, or -1 when the list is incomplete (more
  // points than room, or the clock could not run).
  int32_t advance(int32_t frames, Crossing* log, int32_t capacity);
  // True when this lane's clock is in the same state as `other` was before
  // its advance (`before` holds that state): both then pass the same points
  // at the same samples.
  struct ClockState {
    double position, beatCounter, phase, speed, samplesPerBeat, pointLength;
    int64_t currentPoint, pointCount, points;
  };
  ClockState clockState() const;
  bool clockEquals(const ClockState& state) const;
  // Runs one block exactly as `leader` ran it from the same clock state:
  // the `count` points it passed (listed in `log`) are passed here too, with
  // this lane's own values and event list.
  void follow(const AutomationLane& leader, const Crossing* log, int32_t count);

  // Delivery: takes the next queued event due at or before `sample`; false
  // when none is due.
  bool takeEvent(int32_t sample, AutomationEvent& out);
  // Drops every queued event (indices and overflow back to 0).
  void dropEvents();
  // Inactive, empty, points back to their manual values, event list emptied.
  // Current point, times, speed and binding are kept.
  void clear();

  // The point whose value is in force: the last passed one, or, before any
  // point has been passed since positioning, the point at the lane position.
  int32_t pointInForce() const;

  // Lane length in lane beats (4).
  double span() const { return pointCount * pointLength; }

  int32_t pointCount = kPoints;
  std::array<AutomationPoint, kPoints> points;  // held in the lane: a set's lanes are one block
  AutomationEvent* events = nullptr;  // kEvents entries
  std::unique_ptr<AutomationEvent[]> ownEvents;
  int32_t writeIndex = 0;
  int32_t readIndex = 0;  // stays 0: at most 254 events wait
  int32_t takeIndex = 0;  // next event to deliver (delivery order = queue order)
  uint8_t overflow = 0;
  int32_t currentPoint = 0;  // next point to pass; currentPoint - 1 is in force
  double samplesPerBeat = 22050.0;
  double pointLength = 4.0 / kPoints;  // a lane spans 4 beats
  double position = 0.0;
  double beatCounter = 0.0;
  double phase = 0.0;
  double speed = 1.0;
  uint8_t eventsQueued = 0;
  uint8_t stepCrossed = 0;
  uint8_t active = 0;
  uint8_t empty = 1;
  uint8_t justLoaded = 0;
  uint8_t interpolate = 0;
  double defaultValue = 0.5;
  int32_t parameterId = -1;  // -1 = unbound
};

// Destroys and frees an array of lanes built in place by AutomationSet; lanes
// the set only shows (see AutomationSet::showSharedLanes) are left alone.
struct AutomationLaneArrayDeleter {
  int32_t count = 0;
  bool shared = false;
  void operator()(AutomationLane* lanes) const;
};

// kLanes lanes as resetAndBind makes them (fresh points, lane k bound to
// kLaneParameters[k], no event list), built once for the module and read-only
// (a write to them faults).
const AutomationLane* sharedDefaultLanes();

class AutomationSet {
 public:
  static constexpr int32_t kInitialLanes = 4;
  static constexpr int32_t kLanes = 15;
  // Parameter id of lane k in every set.
  static constexpr std::array<int32_t, kLanes> kLaneParameters{
      0, 2, 3, 4, 5, 6, 7, 8, 42, 45, 24, 19, 18, 20, 84};

  AutomationSet();
  // A set whose lanes keep their events in the shared `lists` (see
  // shareEventLists), with no lanes until resize or resetAndBind makes them:
  // the first lanes are not built only to be dropped.
  explicit AutomationSet(AutomationEvent* lists);
  AutomationSet(const AutomationSet&) = delete;
  AutomationSet& operator=(const AutomationSet&) = delete;

  // Only one set plays at a time, so the engine's sets share one event list
  // per lane index: the lanes resize() makes from now on keep their events
  // in `lists` (kLanes × kEvents entries, outliving the set) instead of
  // lists of their own. A set must drop its events when it stops playing.
  void shareEventLists(AutomationEvent* lists) { sharedEvents_ = lists; }

  // Frees the lanes and makes 15 fresh ones.
  void resize();
  // Shows `shared` (kLanes lanes as resetAndBind makes them, read-only and
  // outliving the set) in place of lanes of its own, which resize or
  // resetAndBind give it later. Nothing may write to the set meanwhile.
  void showSharedLanes(const AutomationLane* shared);
  bool sharesLanes() const { return lanes && lanes.get_deleter().shared; }
  // resize, reset every lane's points and bind lane k to kLaneParameters[k].
  void resetAndBind();
  // The lane, or null when i is outside 0..count-1.
  AutomationLane* getLane(int32_t i);
  const AutomationLane* getLane(int32_t i) const;
  // Every lane: position and beat counter := beats * speed reduced into one
  // lane length; currentPoint := the point at that position.
  void setPosition(double beats);
  // Runs every lane's clock over one block.
  void advance(int32_t frames);
  // AutomationLane::clear on every lane.
  void clear();

  // Drops the queued events of every lane.
  void dropEvents();

  int32_t count = 0;
  std::unique_ptr<AutomationLane[], AutomationLaneArrayDeleter> lanes;

 private:
  void makeLanes(int32_t n);
  AutomationEvent* sharedEvents_ = nullptr;
  std::unique_ptr<AutomationEvent[]> ownEvents_;  // when not shared
};

// N sets made with AutomationSet(lists), in place.
template <std::size_t N>
std::array<AutomationSet, N> makeSharingSets(AutomationEvent* lists) {
  return [lists]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<AutomationSet, N>{{((void)I, AutomationSet(lists))...}};
  }(std::make_index_sequence<N>{});
}

// What the editor is shown of one lane (payload of "UpdateSequencer").
struct LaneSnapshot {
  double values[32];
  double speed;
  uint8_t active;
  uint8_t empty;
  uint8_t pad0[2];
  int32_t position;  // currentPoint - 1
  uint8_t interpolate;
  uint8_t pad1[7];
};
static_assert(sizeof(LaneSnapshot) == 280);

struct SequencerSnapshot {
  LaneSnapshot lanes[AutomationSet::kLanes];
  int32_t reserved0;
  int32_t reserved1;
  int32_t refreshMode;  // 0 play head, 2 full
  int32_t pad;
};
static_assert(sizeof(SequencerSnapshot) == 4216);

// Fresh lane records: values 0.5, speed 1, inactive, empty, position 0.
void initSequencerSnapshot(LaneSnapshot* records);
