#include "engine/automation.h"

#include "engine/tarvexsynth.h"
#include "platform/dsp/pages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Lane values reach the parameters clamped to 0..1 (NaN counts as 0).
double clampUnit(double v) { return v > 1.0 ? 1.0 : (v >= 0.0 ? v : 0.0); }

bool isParameterId(int32_t id) { return id >= 0 && id < TarvexSynth::kNumParams; }

// `pos` reduced into 0 <= pos < span by whole lane lengths; 0 when it cannot be.
double reduceIntoLane(double pos, double span) {
  if (!(span > 0.0)) return 0.0;
  pos = std::fmod(pos, span);
  if (pos < 0.0) pos += span;
  if (!(pos >= 0.0 && pos < span)) pos = 0.0;  // NaN, or rounding at the edge
  return pos;
}

}  // namespace

// ============================== AutomationLane ===============================

AutomationLane::AutomationLane() : ownEvents(std::make_unique<AutomationEvent[]>(kEvents)) {
  events = ownEvents.get();
  resetPoints();
}

AutomationLane::AutomationLane(AutomationEvent* list) : events(list) { resetPoints(); }

void AutomationLane::resetPoints() {
  for (int32_t i = 0; i < kPoints; ++i) {
    AutomationPoint& p = points[i];
    p = AutomationPoint{};
    p.index = i;
    p.time = i * pointLength;
    p.value = 0.5;
    p.manualValue = defaultValue;
  }
}

void AutomationLane::setSpeed(double newSpeed) {
  double s = std::isnan(newSpeed) ? 1.0 : std::clamp(newSpeed, kMinSpeed, kMaxSpeed);
  const double old = speed;
  speed = s;
  if (s == old) return;
  // Re-phase from the lane's own start so that it keeps in step with it.
  position = reduceIntoLane(s * beatCounter, span());
  currentPoint = (pointLength > 0.0 && pointCount > 0)
                     ? static_cast<int32_t>(position / pointLength) % pointCount
                     : 0;
  dropEvents();
}

void AutomationLane::dropEvents() {
  writeIndex = 0;
  readIndex = 0;
  takeIndex = 0;
  overflow = 0;
}

void AutomationLane::clear() {
  active = 0;
  empty = 1;
  for (AutomationPoint& p : points) p.value = p.manualValue;
  // (Entries past the emptied list are never read; a shared list may hold
  // the playing set's events.)
  dropEvents();
}

int32_t AutomationLane::advance(int32_t frames, Crossing* log, int32_t capacity) {
  eventsQueued = 0;
  stepCrossed = 0;
  const int32_t n = std::min<int32_t>(pointCount, static_cast<int32_t>(points.size()));
  if (!(samplesPerBeat > 0.0) || !std::isfinite(samplesPerBeat) || n <= 0) return -1;
  const double inc = 1.0 / samplesPerBeat;
  const double len = span();
  if (currentPoint < 0) currentPoint = 0;
  if (writeIndex < 0 || writeIndex >= kEvents) dropEvents();

  // Events left from the previous block are due at once.
  for (int32_t e = std::max(takeIndex, 0); e < writeIndex; ++e) events[e].sampleOffset = 0;

  const double step = inc * speed;
  const double pointLen = pointLength;
  double pos = position;
  double beats = beatCounter;
  double ph = phase;
  int32_t logged = 0;
  int32_t j = 0;
  while (j < frames) {
    // Samples before the next wrap, point or step boundary only move the
    // clocks; the same additions as below, so the clocks stay bit for bit.
    const double pointTime = currentPoint < n ? points[currentPoint].time : len;
    const double limit = pointTime < len ? pointTime : len;
    while (j < frames && pos < limit && ph < pointLen) {
      pos += step;
      beats += inc;
      ph += inc;
      ++j;
    }
    if (j >= frames) break;

    if (pos >= len) {
      pos -= len;
      currentPoint = 0;
    }
    if (ph >= pointLen) {
      ph -= pointLen;
      stepCrossed = 1;
    }
    while (currentPoint < n && pos >= points[currentPoint].time) {
      AutomationPoint& pt = points[currentPoint];
      pt.sampleOffset = j;
      if (!empty) {
        int32_t next = writeIndex + 1;
        if (next >= kEvents) next = 0;
        if (next == readIndex) {
          overflow = 1;  // list full: the point still counts as passed
        } else {
          events[writeIndex] = AutomationEvent{pt.value, pt.index, j};
          writeIndex = next;
        }
      }
      if (logged >= 0 && logged < capacity)
        log[logged++] = Crossing{j, currentPoint};
      else
        logged = -1;
      ++currentPoint;
      eventsQueued = 1;
    }
    pos += step;
    beats += inc;
    ph += inc;
    ++j;
  }
  position = pos;
  beatCounter = beats;
  phase = ph;
  return logged;
}

AutomationLane::ClockState AutomationLane::clockState() const {
  return ClockState{position, beatCounter, phase, speed, samplesPerBeat, pointLength,
                    currentPoint, pointCount, static_cast<int64_t>(points.size())};
}

bool AutomationLane::clockEquals(const ClockState& state) const {
  const ClockState mine = clockState();
  return std::memcmp(&mine, &state, sizeof mine) == 0;
}

void AutomationLane::follow(const AutomationLane& leader, const Crossing* log, int32_t count) {
  // The steps of advance() that depend on this lane's own values and list.
  eventsQueued = 0;
  if (currentPoint < 0) currentPoint = 0;
  if (writeIndex < 0 || writeIndex >= kEvents) dropEvents();
  for (int32_t e = std::max(takeIndex, 0); e < writeIndex; ++e) events[e].sampleOffset = 0;
  for (int32_t c = 0; c < count; ++c) {
    AutomationPoint& pt = points[log[c].point];
    pt.sampleOffset = log[c].sample;
    if (!empty) {
      int32_t next = writeIndex + 1;
      if (next >= kEvents) next = 0;
      if (next == readIndex) {
        overflow = 1;
      } else {
        events[writeIndex] = AutomationEvent{pt.value, pt.index, log[c].sample};
        writeIndex = next;
      }
    }
    eventsQueued = 1;
  }
  // The clock ends where the leader's did.
  position = leader.position;
  beatCounter = leader.beatCounter;
  phase = leader.phase;
  currentPoint = leader.currentPoint;
  stepCrossed = leader.stepCrossed;
}

bool AutomationLane::takeEvent(int32_t sample, AutomationEvent& out) {
  const int32_t w = writeIndex;
  if (w <= 0 || w >= kEvents || takeIndex < 0 || takeIndex >= w) {
    // Nothing waiting, or the list was emptied from the other thread.
    if (takeIndex != 0 && takeIndex >= w) takeIndex = 0;
    return false;
  }
  const AutomationEvent& e = events[takeIndex];
  if (e.sampleOffset > sample) return false;
  out = e;
  if (++takeIndex >= w) {  // all delivered: the list is empty again
    takeIndex = 0;
    writeIndex = 0;
  }
  return true;
}

int32_t AutomationLane::pointInForce() const {
  const int32_t n = std::min<int32_t>(pointCount, static_cast<int32_t>(points.size()));
  if (n <= 0) return -1;
  if (currentPoint >= 1) return std::min(currentPoint - 1, n - 1);
  // No point passed since the lane was positioned: the one under the position.
  const int32_t p = pointLength > 0.0 ? static_cast<int32_t>(position / pointLength) : 0;
  return std::clamp(p, 0, n - 1);
}

// ============================== AutomationSet ================================

AutomationSet::AutomationSet() { makeLanes(kInitialLanes); }

AutomationSet::AutomationSet(AutomationEvent* lists) : sharedEvents_(lists) {}

void AutomationSet::makeLanes(int32_t n) {
  lanes.reset();
  count = 0;
  AutomationEvent* lists = sharedEvents_;
  if (!lists) {
    ownEvents_ = std::make_unique<AutomationEvent[]>(static_cast<size_t>(n) * AutomationLane::kEvents);
    lists = ownEvents_.get();
  } else {
    ownEvents_.reset();
  }
  // Lanes built in place, each on its own event list.
  const size_t bytes = sizeof(AutomationLane) * static_cast<size_t>(n);
  auto* raw = static_cast<AutomationLane*>(::operator new(bytes));
  tvk3::dsp::pages::prefault(raw, bytes);  // backed in one go, not lane by lane
  AutomationLaneArrayDeleter deleter;
  try {
    for (; deleter.count < n; ++deleter.count)
      new (raw + deleter.count) AutomationLane(lists + deleter.count * AutomationLane::kEvents);
  } catch (...) {
    deleter(raw);
    throw;
  }
  lanes = std::unique_ptr<AutomationLane[], AutomationLaneArrayDeleter>(raw, deleter);
  count = n;
}

void AutomationLaneArrayDeleter::operator()(AutomationLane* p) const {
  if (!p || shared) return;
  for (int32_t i = count; i-- > 0;) p[i].~AutomationLane();
  ::operator delete(p);
}

void AutomationSet::resize() { makeLanes(kLanes); }

void AutomationSet::showSharedLanes(const AutomationLane* shared) {
  lanes.reset();
  ownEvents_.reset();
  count = 0;
  if (!shared) return;
  lanes = std::unique_ptr<AutomationLane[], AutomationLaneArrayDeleter>(const_cast<AutomationLane*>(shared),
                                                                        AutomationLaneArrayDeleter{0, true});
  count = kLanes;
}

const AutomationLane* sharedDefaultLanes() {
  // Built once (thread-safe), lanes owning nothing: no event list.
  static const tvk3::dsp::pages::ReadOnlyObjects<AutomationLane, AutomationSet::kLanes> shared(
      [](AutomationLane* at, int k) {
        new (at) AutomationLane(static_cast<AutomationEvent*>(nullptr));
        at->parameterId = AutomationSet::kLaneParameters[k];
      });
  return shared.get(0);
}

void AutomationSet::dropEvents() {
  for (int32_t k = 0; k < count; ++k) lanes[k].dropEvents();
}

void AutomationSet::resetAndBind() {
  resize();  // fresh lanes come with fresh points
  for (int32_t k = 0; k < count; ++k) lanes[k].parameterId = kLaneParameters[k];
}

AutomationLane* AutomationSet::getLane(int32_t i) {
  return (i >= 0 && i < count) ? &lanes[i] : nullptr;
}

const AutomationLane* AutomationSet::getLane(int32_t i) const {
  return (i >= 0 && i < count) ? &lanes[i] : nullptr;
}

void AutomationSet::setPosition(double beats) {
  for (int32_t k = 0; k < count; ++k) {
    AutomationLane& lane = lanes[k];
    const double pos = reduceIntoLane(beats * lane.speed, lane.span());  // pre-roll wraps
    lane.position = pos;
    lane.beatCounter = pos;
    lane.currentPoint = lane.pointLength > 0.0 ? static_cast<int32_t>(pos / lane.pointLength) : 0;
  }
}

void AutomationSet::advance(int32_t frames) {
  // Lanes whose clocks stand where the previous lane's stood (usually all of
  // them: they share speed, tempo and start) pass the same points at the
  // same samples; only the first of such a run steps its clock sample by
  // sample.
  constexpr int32_t kLog = 64;
  AutomationLane::Crossing log[kLog];
  int32_t logged = -1;
  const AutomationLane* leader = nullptr;
  AutomationLane::ClockState before{};
  for (int32_t k = 0; k < count; ++k) {
    AutomationLane& lane = lanes[k];
    if (leader && logged >= 0 && lane.clockEquals(before)) {
      lane.follow(*leader, log, logged);
      continue;
    }
    before = lane.clockState();
    leader = &lane;
    logged = lane.advance(frames, log, kLog);
  }
}

void AutomationSet::clear() {
  for (int32_t k = 0; k < count; ++k) lanes[k].clear();
}

void initSequencerSnapshot(LaneSnapshot* records) {
  for (int32_t k = 0; k < AutomationSet::kLanes; ++k) {
    LaneSnapshot& r = records[k];
    std::memset(&r, 0, sizeof r);
    for (double& v : r.values) v = 0.5;
    r.speed = 1.0;
    r.active = 0;
    r.empty = 1;
    r.position = 0;
    r.interpolate = 0;
  }
}

// ============================ Engine: lane state ==============================

int32_t TarvexSynth::selectedLane() const {
  return static_cast<int32_t>(std::round(params[47] * 14.0f));
}

void TarvexSynth::updateActiveLanes() {
  AutomationSet* previous = activeLanes;
  if (params[100] >= switchThreshold && currentIndex >= 0 && currentIndex < kNumPatterns) {
    AutomationSet* set = &patternLanes[currentIndex];
    set->setPosition(clockBeats);
    activeLanes = set;
  } else {
    activeLanes = &liveLanes;
  }
  // The sets share their event lists: one that stops playing leaves nothing
  // queued (what it had queued belongs to a position it no longer plays).
  if (previous && previous != activeLanes) previous->dropEvents();
  snapshotFullDue = 1;
}

void TarvexSynth::setLaneSamplesPerBeat(double samples) {
  if (!(samples > 0.0) || !std::isfinite(samples)) return;
  auto apply = [samples](AutomationSet& set) {
    for (int32_t k = 0; k < set.count; ++k) set.lanes[k].samplesPerBeat = samples;
  };
  apply(liveLanes);  // the clipboard set is not updated
  for (AutomationSet& set : patternLanes) apply(set);
}

void TarvexSynth::positionAllLanes(double beats) {
  liveLanes.setPosition(beats);
  for (AutomationSet& set : patternLanes) set.setPosition(beats);
}

void TarvexSynth::stopAllLanes() {
  auto stop = [](AutomationSet& set) {
    for (int32_t k = 0; k < set.count; ++k) {
      set.lanes[k].dropEvents();
      set.lanes[k].currentPoint = 0;
    }
  };
  stop(liveLanes);
  for (AutomationSet& set : patternLanes) stop(set);
}

// ============================ Engine: playback ===============================

void TarvexSynth::advanceLanes(int32_t frames) {
  AutomationSet* set = activeLanes;
  if (!set) return;
  set->advance(frames);
  const AutomationLane* first = set->getLane(0);
  if (first && first->stepCrossed) snapshotDue = 1;
}

void TarvexSynth::refreshLaneMasks(const AutomationSet* set) {
  laneMaskSet = set;
  lanePendingMask = 0;
  laneActiveMask = 0;
  if (!set) return;
  const int32_t n = std::min(set->count, kNumLanes);
  for (int32_t k = 0; k < n; ++k) {
    const AutomationLane& lane = set->lanes[k];
    // A lane with an empty list (both indices 0) has nothing to deliver and
    // takeEvent would change nothing on it.
    if (lane.writeIndex != 0 || lane.takeIndex != 0) lanePendingMask |= 1u << k;
    if (lane.active && isParameterId(lane.parameterId)) laneActiveMask |= 1u << k;
  }
}

bool TarvexSynth::deliverLaneEventsNow(int32_t sample) {
  AutomationSet* set = activeLanes;
  if (!set) return false;
  if (sample == 0 || set != laneMaskSet) refreshLaneMasks(set);
  bool cutoff = false;
  for (uint32_t mask = lanePendingMask; mask != 0; mask &= mask - 1) {
    const int32_t k = __builtin_ctz(mask);
    AutomationLane& lane = set->lanes[k];
    AutomationEvent e;
    const bool taken = lane.takeEvent(sample, e);
    if (lane.writeIndex == 0 && lane.takeIndex == 0) lanePendingMask &= ~(1u << k);
    if (!taken) continue;
    laneValues[k] = e.value;
    const int32_t id = lane.parameterId;
    if (!lane.active || !isParameterId(id) || touchedDuringGesture[id].load()) continue;
    setParameter(id, clampUnit(e.value), true);
    if (id == 3) cutoff = true;
  }
  return cutoff;
}

void TarvexSynth::recordLaneGesturesNow() {
  AutomationSet* set = activeLanes;
  if (!set) return;
  if (set != laneMaskSet) refreshLaneMasks(set);
  bool wrote = false;
  for (uint32_t mask = laneActiveMask; mask != 0; mask &= mask - 1) {
    AutomationLane& lane = set->lanes[__builtin_ctz(mask)];
    const int32_t id = lane.parameterId;
    if (!lane.active || !isParameterId(id) || !touchedDuringGesture[id].load()) continue;
    const int32_t point = lane.pointInForce();
    if (point < 0) continue;
    lane.points[point].value = getParameter(id);
    wrote = true;
  }
  if (wrote) snapshotFullDue = 1;
}

void TarvexSynth::interpolateLanesNow(int32_t sample) {
  const int32_t interval = laneInterpInterval;
  if (interval <= 0 || sample % interval != 0) return;
  AutomationSet* set = activeLanes;
  if (!set) return;
  if (set != laneMaskSet) refreshLaneMasks(set);
  for (uint32_t mask = laneActiveMask; mask != 0; mask &= mask - 1) {
    const int32_t k = __builtin_ctz(mask);
    AutomationLane& lane = set->lanes[k];
    const int32_t id = lane.parameterId;
    // The cutoff and the wave choice always step from value to value.
    if (!lane.active || !lane.interpolate || !isParameterId(id) || id == 3 || id == 45) continue;
    const int32_t points = std::min<int32_t>(lane.pointCount, static_cast<int32_t>(lane.points.size()));
    if (points <= 0) continue;
    // Ramp from the point in force toward the next one over one point. Past
    // the last point (before the lane wraps) the next one is point 0.
    int32_t next = lane.currentPoint;
    if (next < 0 || next >= points) next = 0;
    int32_t prev = lane.currentPoint - 1;
    if (prev < 0 || prev >= points) prev = points - 1;
    const double samplesPerPoint = lane.samplesPerBeat * 4.0 / lane.speed / points;
    if (!(samplesPerPoint > 0.0) || !std::isfinite(samplesPerPoint)) continue;
    const double slope = (lane.points[next].value - lane.points[prev].value) / samplesPerPoint;
    const double v = clampUnit(laneValues[k] + slope * interval);
    laneValues[k] = v;
    if (!touchedDuringGesture[id].load()) setParameter(id, v, true);
  }
}

// ====================== Engine: recording and editing =========================

void TarvexSynth::setLaneStepValue(int32_t step, double value) {
  AutomationSet* set = activeLanes;
  AutomationLane* lane = set ? set->getLane(selectedLane()) : nullptr;
  // A point the lane does not have is refused, and the lane is left as it was.
  if (!lane || step < 0 || step >= lane->pointCount || step >= static_cast<int32_t>(lane->points.size())) return;
  lane->points[step].value = value;
  lane->active = 1;
  lane->empty = 0;
  snapshotFullDue = 1;
}

void TarvexSynth::recordLaneValue(int32_t laneIndex, double value) {
  AutomationSet* set = activeLanes;
  AutomationLane* lane = set ? set->getLane(laneIndex) : nullptr;
  if (!lane) return;
  const int32_t point = lane->pointInForce();
  if (point >= 0) lane->points[point].value = value;
  lane->active = 1;
  lane->empty = 0;
  snapshotFullDue = 1;
}

void TarvexSynth::overrideLane(int32_t laneIndex) {
  AutomationSet* set = activeLanes;
  AutomationLane* lane = set ? set->getLane(laneIndex) : nullptr;
  if (!lane) return;
  if (!lane->justLoaded) lane->active = 0;
  lane->justLoaded = 0;
  snapshotFullDue = 1;
}

void TarvexSynth::setAutomationRecall(float value) {
  AutomationSet* set = activeLanes;
  if (value == 0.0f && set) {  // list entry "ON"
    for (int32_t k = 0; k < set->count; ++k)
      if (!set->lanes[k].empty) set->lanes[k].active = 1;
  }
  snapshotFullDue = 1;
}

void TarvexSynth::restoreLaneParameter(const AutomationLane& lane) {
  const int32_t id = lane.parameterId;
  if (!isParameterId(id)) return;
  const uint8_t recording = recordAutomation.exchange(0);
  setParameter(id, lastKnobValues[id], false);
  recordAutomation = recording;
}

void TarvexSynth::clearCurrentAutomation() {
  AutomationSet* set = activeLanes;
  if (!set) return;
  set->clear();
  for (int32_t k = 0; k < set->count; ++k) restoreLaneParameter(set->lanes[k]);
  snapshotFullDue = 1;
}

void TarvexSynth::resetLane(int32_t laneIndex) {
  AutomationSet* set = activeLanes;
  AutomationLane* lane = set ? set->getLane(laneIndex) : nullptr;
  if (!lane) return;
  lane->clear();
  snapshotFullDue = 1;
  restoreLaneParameter(*lane);
}

void TarvexSynth::clearPatternAutomation(int32_t index) {
  if (params[100] < switchThreshold) {
    clearCurrentAutomation();
    return;
  }
  if (index < 0 || index >= kNumPatterns) return;
  patternLanes[index].clear();
  if (index == currentIndex) clearCurrentAutomation();
}

void TarvexSynth::setSelectedLaneInterpolate(double value) {
  AutomationSet* set = activeLanes;
  if (AutomationLane* lane = set ? set->getLane(selectedLane()) : nullptr)
    lane->interpolate = value >= 0.5 ? 1 : 0;
  snapshotFullDue = 1;
}

void TarvexSynth::setSelectedLaneSpeed(int32_t speedIndex) {
  if (speedIndex < 0 || speedIndex >= 6) return;
  AutomationSet* set = activeLanes;
  AutomationLane* lane = set ? set->getLane(selectedLane()) : nullptr;
  if (!lane) return;
  lane->setSpeed(AutomationLane::kSpeeds[speedIndex]);
  snapshotFullDue = 1;
}

void TarvexSynth::copyAutomationSet(const AutomationSet& source, AutomationSet& destination) {
  if (tempo > 0.0 && sampleRate > 0.0) {
    const double samples = sampleRate * 60.0 / tempo;
    for (int32_t k = 0; k < destination.count; ++k) destination.lanes[k].samplesPerBeat = samples;
  }
  const int32_t lanes = std::min(source.count, destination.count);
  for (int32_t k = 0; k < lanes; ++k) {
    const AutomationLane& from = source.lanes[k];
    AutomationLane& to = destination.lanes[k];
    to.empty = from.empty;
    to.active = from.active;
    to.interpolate = from.interpolate;
    to.setSpeed(from.speed);
    const size_t points = std::min(from.points.size(), to.points.size());
    for (size_t i = 0; i < points; ++i) to.points[i].value = from.points[i].value;
  }
  destination.setPosition(clockBeats);
}

// ========================= Engine: snapshot ==================================

SequencerSnapshot& TarvexSynth::buildSequencerSnapshot() {
  const AutomationSet* set = activeLanes;
  if (!set) return sequencerSnapshot;
  const int32_t n = std::min(set->count, kNumLanes);
  for (int32_t k = 0; k < n; ++k) {
    const AutomationLane& lane = set->lanes[k];
    LaneSnapshot& r = sequencerSnapshot.lanes[k];
    r.speed = lane.speed;
    r.active = lane.active;
    r.empty = lane.empty;
    r.position = lane.currentPoint - 1;
    r.interpolate = lane.interpolate;
    const int32_t points = std::min<int32_t>({lane.pointCount, 32, static_cast<int32_t>(lane.points.size())});
    for (int32_t i = 0; i < points; ++i) r.values[i] = lane.points[i].value;
  }
  sequencerSnapshot.reserved0 = 0;
  sequencerSnapshot.reserved1 = 0;
  return sequencerSnapshot;
}

// ===================== Engine: per-pattern parameter sets =====================

namespace {
// Parameters with one value for every pattern; all others are held per pattern.
bool isGlobalParameter(int32_t id) {
  return id == 11 || id == 14 || (id >= 26 && id <= 33) || (id >= 35 && id <= 41) ||
         (id >= 46 && id <= 83) || (id >= 85 && id <= 87) || (id >= 92 && id <= 100) ||
         id == 134;
}
}  // namespace

void TarvexSynth::initPatternParameterSets() {
  for (auto& set : patternParams) set = params;
  for (int32_t id = 0; id < kNumParams; ++id) perPatternFlag[id] = isGlobalParameter(id) ? 0 : 1;
  for (int32_t i = 0; i < kNumPatterns; ++i) {
    AutomationSet& set = patternLanes[i];
    // Sets that may be written before the owner builds the others: the
    // active one (knob overrides) and the current pattern's (the user's
    // default pattern is loaded into it).
    if (sharePatternData_ && &set != activeLanes && i != currentIndex) {
      set.showSharedLanes(sharedDefaultLanes());
      patternDataOwned_.store(false, std::memory_order_relaxed);
    } else {
      set.resetAndBind();
    }
  }
  if (bank && bank->showsAnyShared()) patternDataOwned_.store(false, std::memory_order_relaxed);
  sharePatternData_ = false;
}

void TarvexSynth::ownPatternData() {
  if (patternDataOwned()) return;
  // Nothing wrote the shared sets and patterns: fresh lanes, and copies of
  // the patterns, are what they showed.
  for (AutomationSet& set : patternLanes)
    if (set.sharesLanes()) set.resetAndBind();
  if (bank)
    for (int32_t i = 0; i < kNumPatterns; ++i) bank->ownPattern(i);
  patternDataOwned_.store(true, std::memory_order_release);
}

void TarvexSynth::applyPatternParameters() {
  if (currentIndex < 0 || currentIndex >= kNumPatterns) return;
  Pattern* pattern = bank ? bank->getPattern(currentIndex) : nullptr;
  const uint8_t recording = recordAutomation.exchange(0);
  if (pattern) pattern->applyingParameters = 1;
  // A consistent copy when no loader is writing the sets at this moment;
  // otherwise the values as they stand (each one is whole).
  std::array<float, kNumParams> values;
  if (!copyPatternParams(currentIndex, values)) values = patternParams[currentIndex];
  for (int32_t id = 0; id < kNumParams; ++id)
    if (perPatternFlag[id]) setParameter(id, values[id], false);
  if (pattern) pattern->applyingParameters = 0;
  recordAutomation = recording;
  syncParamDue = 1;
  cutoffRefreshDue = 1;
  snapshotFullDue = 1;
}
