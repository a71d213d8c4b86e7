// Pattern block and lane record formats: reading and checking, and the
// helpers that turn records into patterns.
#include "files/patternfile.h"

#include "files/fileio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kMaxNote = 60;

// The file name of a path: what follows its last '/' or '\'.
std::string_view fileNameOf(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

}  // namespace

// ---------------------------------------------------------------- values

double safeStepValue(double v) {
  if (!std::isfinite(v)) return 0.5;
  return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

int32_t safeNote(int64_t note) { return (note >= 0 && note <= kMaxNote) ? static_cast<int32_t>(note) : 0; }

std::string patternNameFromPath(std::string_view path) {
  const std::string_view file = fileNameOf(path);
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(file.substr(0, std::min<size_t>(dot, 24)));
}

std::string loadedPatternName(const std::string& stored, std::string_view path) {
  if (stored != "default" || fileNameOf(path).find('.') == std::string_view::npos) return stored;
  return patternNameFromPath(path);
}

void fillPatternFromSteps(Pattern& p, const StepRecord* steps, int32_t count) {
  p.length = count;
  for (int32_t i = 0; i < count; ++i) {
    const StepRecord& r = steps[i];
    PatternStep& s = p.steps[i];
    s.note = r.note;
    if (r.note != 0) s.lastNote = r.note;
    s.slide = r.slide;
    s.accent = r.accent;
    s.fineTune = r.fineTune;
    s.fineTime = r.fineTime;
    s.pan = r.pan;
    s.time = i * Pattern::kStepBeats;
  }
  p.changed = 1;
}

std::unique_ptr<Pattern> patternFromSteps(const StepRecord* steps, int32_t count, std::string name) {
  auto p = std::make_unique<Pattern>(count);
  p->name = std::move(name);
  fillPatternFromSteps(*p, steps, count);
  return p;
}

// ------------------------------------------------------------ lane record

bool LaneRecord::read(ByteReader& in) {
  int32_t id = -1;
  in.u8(hasData);
  in.u8(active);
  in.i32(id);
  in.f64(speed);
  in.u8(interpolate);
  in.i32(pointCount);
  if (!in.ok()) return false;
  parameterId = (id >= -1 && id < kPatternParamCount) ? id : -1;
  if (!(std::isfinite(speed) && speed >= AutomationLane::kMinSpeed && speed <= AutomationLane::kMaxSpeed))
    speed = 1.0;
  if (pointCount < 0 || pointCount > kMaxPoints) {
    in.fail();
    return false;
  }
  for (int32_t i = 0; i < pointCount; ++i) {
    double v = 0.0;
    if (!in.f64(v)) return false;
    points[i] = std::isnan(v) ? 0.5 : std::clamp(v, 0.0, 1.0);
  }
  return true;
}

bool LaneRecord::write(ByteWriter& out, const AutomationLane& lane) {
  if (lane.pointCount < kMaxPoints || lane.points.size() < size_t(kMaxPoints)) return false;
  ByteCursor c = out.room(kHeaderBytes + 8 * kMaxPoints);
  c.u8(lane.empty ? 0 : 1);
  c.u8(lane.active ? 1 : 0);
  c.i32(lane.parameterId);
  c.f64(lane.speed);
  c.u8(lane.interpolate ? 1 : 0);
  c.i32(kMaxPoints);
  for (int32_t i = 0; i < kMaxPoints; ++i) c.f64(lane.points[i].value);
  return true;
}

bool LaneRecord::fits(const AutomationLane& lane) const {
  return pointCount <= lane.pointCount && size_t(pointCount) <= lane.points.size();
}

void LaneRecord::applyTo(AutomationLane& lane, bool markLoaded) const {
  // Points before the flags: a block running meanwhile never plays a lane
  // that is already marked as holding data with the old points.
  for (int32_t i = 0; i < pointCount; ++i) lane.points[i].value = points[i];
  lane.parameterId = parameterId;
  lane.setSpeed(speed);
  lane.interpolate = interpolate ? 1 : 0;
  if (markLoaded) lane.justLoaded = 1;
  lane.empty = hasData ? 0 : 1;
  lane.active = active ? 1 : 0;
}

// ----------------------------------------------------------- pattern block

bool PatternBlock::read(ByteReader& in) {
  const size_t start = in.position();
  if (!in.expect(kMagic, sizeof kMagic) || !in.skip(1)) return false;  // version ignored
  int8_t s = 0;
  if (!in.i8(s)) return false;
  if (s < 1 || s > Pattern::kMaxSteps) return false;
  stepCount = s;
  for (int32_t i = 0; i < stepCount; ++i) {
    StepRecord& r = steps[i];
    int8_t note = 0;
    in.i8(note);
    in.u8(r.slide);
    in.u8(r.accent);
    in.f64(r.fineTune);
    in.f64(r.fineTime);
    in.f64(r.pan);
    if (!in.ok()) return false;
    r.note = safeNote(note);
    r.slide = r.slide ? 1 : 0;
    r.accent = r.accent ? 1 : 0;
    r.fineTune = safeStepValue(r.fineTune);
    r.fineTime = safeStepValue(r.fineTime);
    r.pan = safeStepValue(r.pan);
  }
  if (!in.i32(paramCount)) return false;
  if (paramCount < 0 || paramCount > kMaxParams) return false;
  for (int32_t k = 0; k < paramCount; ++k)
    if (!in.f32(params[k])) return false;
  if (!in.i32(laneCount)) return false;
  if (laneCount < 0 || laneCount > kMaxLanes) return false;
  for (int32_t j = 0; j < laneCount; ++j)
    if (!lanes[j].read(in)) return false;
  int8_t m = 0;
  if (!in.i8(m) || m < 0) return false;
  if (!in.text(size_t(m), name)) return false;
  size = in.position() - start;
  return true;
}

bool PatternBlock::fits(const AutomationSet& set) const {
  if (laneCount > set.count) return false;
  for (int32_t j = 0; j < laneCount; ++j)
    if (!lanes[j].fits(set.lanes[j])) return false;
  return true;
}

// ------------------------------------------------- engine: block routines

// --------------------------------------------------- engine: file routines

// ------------------------------------------------ engine: "PatternImport"
