#include "engine/automation.h"

#include <cmath>
#include <cstring>

AutomationLane::AutomationLane() { resetPoints(); }

void AutomationLane::resetPoints() {
  points.assign(static_cast<size_t>(pointCount), AutomationPoint{});
  for (int32_t i = 0; i < pointCount; ++i) {
    points[i].index = i;
    points[i].time = i * pointLength;
    points[i].value = 0.5;
    points[i].manualValue = defaultValue;
  }
}

AutomationSet::AutomationSet()
    : count(kInitialLanes), lanes(std::make_unique<AutomationLane[]>(kInitialLanes)) {}

void AutomationSet::resize() {
  lanes.reset();
  lanes = std::make_unique<AutomationLane[]>(kLanes);
  count = kLanes;
}

void AutomationSet::resetAndBind() {
  resize();
  for (int32_t k = 0; k < count; ++k) {
    lanes[k].resetPoints();
    lanes[k].parameterId = kLaneParameters[k];
  }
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
    const double span = lane.pointCount * lane.pointLength;
    double pos = span > 0.0 ? std::fmod(beats * lane.speed, span) : 0.0;
    if (pos < 0.0) pos += span;    // a pre-roll position wraps into the lane
    if (!(pos >= 0.0 && pos < span)) pos = 0.0;  // NaN or rounding at the edge
    lane.position = pos;
    lane.beatCounter = pos;
    lane.currentPoint = lane.pointLength > 0.0 ? static_cast<int32_t>(pos / lane.pointLength) : 0;
  }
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
