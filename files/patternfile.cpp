// Pattern block and lane record formats: reading and checking, and the
// helpers that turn records into patterns.
#include "files/patternfile.h"

#include "files/fileio.h"
#include "platform/utf8cut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Highest note kept by safeNote; 0 is a rest, so 1..60 are the playable notes.
constexpr int32_t kMaxNote = 60;

// The file name of a path: what follows its last '/' or '\'.
std::string_view fileNameOf(std::string_view path) {
  // Example: "C:\pats/bass.tvk3" gives "bass.tvk3"; a path with no separator comes back whole.
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

}  // namespace

// ---------------------------------------------------------------- values

double safeStepValue(double v) {
  // Infinities become 0.5 here too, not only NaN; only finite values are clamped.
  if (!std::isfinite(v)) return 0.5;
  // The float cast rounds to single precision, so 0.1 comes back as about 0.100000001490116.
  return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

// Takes int64 so callers can pass sums beyond the int32 range; 61 and -3 both become 0, a rest.
int32_t safeNote(int64_t note) { return (note >= 0 && note <= kMaxNote) ? static_cast<int32_t>(note) : 0; }

std::string patternNameFromPath(std::string_view path) {
  const std::string_view file = fileNameOf(path);
  // rfind keeps inner dots: "bass.line.tvk3" gives "bass.line", while "README" gives an empty
  // name.
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return {};
  return utf8::cut(file.substr(0, dot), 24);
}

std::string loadedPatternName(const std::string& stored, std::string_view path) {
  // Only the stored name "default" is replaced, and only when the file name has a '.'; an empty
  // path keeps the stored name.
  if (stored != "default" || fileNameOf(path).find('.') == std::string_view::npos) return stored;
  return patternNameFromPath(path);
}

void fillPatternFromSteps(Pattern& p, const StepRecord* steps, int32_t count) {
  p.length = count;
  for (int32_t i = 0; i < count; ++i) {
    const StepRecord& r = steps[i];
    PatternStep& s = p.steps[i];
    s.note = r.note;
    // A rest leaves lastNote as p already held it, so it keeps the note from the step's earlier
    // content.
    if (r.note != 0) s.lastNote = r.note;
    s.slide = r.slide;
    s.accent = r.accent;
    s.fineTune = r.fineTune;
    s.fineTime = r.fineTime;
    s.pan = r.pan;
    // Times always follow the plain grid, step i at i times kStepBeats, whatever fineTime holds.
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
  // The 19 header bytes: two flag bytes, int32 parameter id, float64 speed, interpolate byte,
  // int32 point count.
  const uint8_t* header = in.record(kHeaderBytes);
  if (!header) return false;
  RecordCursor c(header);
  hasData = c.u8();
  active = c.u8();
  const int32_t id = c.i32();
  speed = c.f64();
  interpolate = c.u8();
  pointCount = c.i32();
  // A bad id or speed is corrected, not refused; only the point count can refuse the record.
  parameterId = (id >= -1 && id < kPatternParamCount) ? id : -1;
  if (!(std::isfinite(speed) && speed >= AutomationLane::kMinSpeed && speed <= AutomationLane::kMaxSpeed))
    speed = 1.0;
  // The count is checked before the point bytes are requested, so at most 32 × 8 = 256 bytes fill
  // points.
  if (pointCount < 0 || pointCount > kMaxPoints) {
    in.fail();
    return false;
  }
  const uint8_t* values = in.record(8 * size_t(pointCount));
  if (!values) return false;
  RecordCursor v(values);
  for (int32_t i = 0; i < pointCount; ++i) {
    const double x = v.f64();
    // Infinities clamp to 0 or 1; only NaN becomes 0.5.
    points[i] = std::isnan(x) ? 0.5 : std::clamp(x, 0.0, 1.0);
  }
  return true;
}

bool LaneRecord::write(ByteWriter& out, const AutomationLane& lane) {
  // Each written record is 19 + 32 × 8 = 275 bytes; points past the 32nd are not written.
  if (lane.pointCount < kMaxPoints || lane.points.size() < size_t(kMaxPoints)) return false;
  ByteCursor c = out.room(kHeaderBytes + 8 * kMaxPoints);
  // hasData is stored as the inverse of the lane's empty flag, the same mapping applyTo uses in
  // reverse.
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
  // Both the lane's count and its vector size bound pointCount, since applyTo indexes lane.points
  // directly.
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
  // The 8 magic bytes, 1 version byte and the int8 step count make the 10 fixed bytes counted in
  // kMaxBytes.
  if (!in.expect(kMagic, sizeof kMagic) || !in.skip(1)) return false;  // version ignored
  int8_t s = 0;
  if (!in.i8(s)) return false;
  // The count is a signed byte, so a stored value above 127 reads as negative and is refused.
  if (s < 1 || s > Pattern::kMaxSteps) return false;
  stepCount = s;
  // 27 bytes per step: int8 note, slide and accent bytes, then three float64 values.
  const uint8_t* stepBytes = in.record(StepRecord::kBytes * size_t(stepCount));
  if (!stepBytes) return false;
  RecordCursor c(stepBytes);
  for (int32_t i = 0; i < stepCount; ++i) {
    StepRecord& r = steps[i];
    r.note = safeNote(c.i8());
    r.slide = c.u8() ? 1 : 0;
    r.accent = c.u8() ? 1 : 0;
    r.fineTune = safeStepValue(c.f64());
    r.fineTime = safeStepValue(c.f64());
    r.pan = safeStepValue(c.f64());
  }
  if (!in.i32(paramCount)) return false;
  // Each count is checked before record() asks for count times width bytes, so the request stays
  // bounded.
  if (paramCount < 0 || paramCount > kMaxParams) return false;
  const uint8_t* paramBytes = in.record(4 * size_t(paramCount));
  if (!paramBytes) return false;
  RecordCursor pc(paramBytes);
  for (int32_t k = 0; k < paramCount; ++k) params[k] = pc.f32();
  if (!in.i32(laneCount)) return false;
  if (laneCount < 0 || laneCount > kMaxLanes) return false;
  for (int32_t j = 0; j < laneCount; ++j)
    if (!lanes[j].read(in)) return false;
  int8_t m = 0;
  // The name length is a signed byte, so only 0..127 bytes pass, the kMaxNameBytes limit.
  if (!in.i8(m) || m < 0) return false;
  if (!in.text(size_t(m), name)) return false;
  // size runs from the magic to the end of the name, so it never exceeds kMaxBytes.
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
