// Pattern block and lane record formats, the own pattern file, the
// "PatternImport" payload and the engine routines around them.
#include "files/patternfile.h"

#include "files/fileio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kMaxNote = 60;

// The bank slot a block routine addresses: the current pattern for -1.
int32_t targetSlot(const TarvexSynth& e, int32_t index) {
  return index == -1 ? e.currentIndex : index;
}

bool validSlot(int32_t slot) { return slot >= 0 && slot < TarvexSynth::kNumPatterns; }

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

std::unique_ptr<Pattern> patternFromSteps(const StepRecord* steps, int32_t count, std::string name) {
  auto p = std::make_unique<Pattern>(count);
  p->name = std::move(name);
  for (int32_t i = 0; i < count; ++i) {
    const StepRecord& r = steps[i];
    PatternStep& s = p->steps[i];
    s.note = r.note;
    if (r.note != 0) s.lastNote = r.note;
    s.slide = r.slide;
    s.accent = r.accent;
    s.fineTune = r.fineTune;
    s.fineTime = r.fineTime;
    s.pan = r.pan;
    s.time = i * Pattern::kStepBeats;
  }
  p->changed = 1;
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
  parameterId = (id >= -1 && id < TarvexSynth::kNumParams) ? id : -1;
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
  out.u8(lane.empty ? 0 : 1);
  out.u8(lane.active ? 1 : 0);
  out.i32(lane.parameterId);
  out.f64(lane.speed);
  out.u8(lane.interpolate ? 1 : 0);
  out.i32(kMaxPoints);
  for (int32_t i = 0; i < kMaxPoints; ++i) out.f64(lane.points[i].value);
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

int32_t TarvexSynth::writePatternBlock(std::vector<uint8_t>& bytes, int32_t index,
                                       const std::string& name) {
  const int32_t slot = targetSlot(*this, index);
  if (index < -1 || !validSlot(slot)) return 0;
  const Pattern* p = bank->getPattern(slot);
  if (!p) return 0;

  std::vector<uint8_t> block;
  block.reserve(PatternBlock::kMaxBytes);
  ByteWriter w(block);
  w.bytes(PatternBlock::kMagic, sizeof PatternBlock::kMagic);
  w.u8(PatternBlock::kVersion);
  const int32_t length = std::clamp(p->length, 1, Pattern::kMaxSteps);
  w.i8(static_cast<int8_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    const PatternStep& s = p->steps[i];
    w.i8(static_cast<int8_t>(s.note));
    w.u8(s.slide ? 1 : 0);
    w.u8(s.accent ? 1 : 0);
    w.f64(s.fineTune);
    w.f64(s.fineTime);
    w.f64(s.pan);
  }

  const auto& values = params[99] >= 0.5f ? patternParams[slot] : params;
  w.i32(kNumParams);
  for (int32_t k = 0; k < kNumParams; ++k) w.f32(values[k]);

  const AutomationSet& lanes = (params[100] < 0.5f && !name.empty()) ? liveLanes : patternLanes[slot];
  w.i32(lanes.count);
  for (int32_t j = 0; j < lanes.count; ++j)
    if (!LaneRecord::write(w, lanes.lanes[j])) return 0;

  std::string_view text = name.empty() ? std::string_view(p->name) : name;
  if (text.empty()) text = "Empty";
  w.shortText(text, PatternBlock::kMaxNameBytes);

  bytes.insert(bytes.end(), block.begin(), block.end());
  return static_cast<int32_t>(bytes.size());
}

int32_t TarvexSynth::readPatternBlock(const uint8_t* bytes, size_t size, int32_t index,
                                      const std::string& path) {
  if (index < -1 || index >= kNumPatterns) return 0;
  const int32_t slot = targetSlot(*this, index);
  if (!validSlot(slot)) return 0;
  auto block = std::make_unique<PatternBlock>();
  ByteReader in(bytes, size);
  if (!block->read(in)) return 0;
  const bool fromFile = !path.empty();
  AutomationSet& lanes = (params[100] >= 0.5f || !fromFile) ? patternLanes[slot] : liveLanes;
  if (!block->fits(lanes)) return 0;
  applyPatternBlock(*block, slot, path);
  return static_cast<int32_t>(block->size);
}

void TarvexSynth::applyPatternBlock(const PatternBlock& block, int32_t slot, const std::string& path) {
  const bool fromFile = !path.empty();

  // Parameter values: only per-pattern parameters with values inside 0..1.
  const bool multiParam = params[99] >= 0.5f;
  if (!fromFile || multiParam) beginPatternParamsWrite();
  for (int32_t k = 0; k < block.paramCount; ++k) {
    const float f = block.params[k];
    if (!(f >= 0.0f && f <= 1.0f) || !perPatternFlag[k]) continue;
    if (!fromFile) {
      patternParams[slot][k] = f;
    } else if (multiParam) {
      patternParams[slot][k] = f;
      if (slot == currentIndex) setParameter(k, f, false);
    } else {
      setParameter(k, f, false);
    }
  }
  if (!fromFile || multiParam) endPatternParamsWrite();

  AutomationSet& lanes = (params[100] >= 0.5f || !fromFile) ? patternLanes[slot] : liveLanes;
  for (int32_t j = 0; j < block.laneCount; ++j) block.lanes[j].applyTo(lanes.lanes[j], !fromFile);

  installPattern(slot, patternFromSteps(block.steps.data(), block.stepCount, loadedPatternName(block.name, path)));
  bank->changed = 1;
}

void TarvexSynth::beginPatternParamsWrite() {
  patternParamsWrites.fetch_add(1, std::memory_order_acq_rel);
  std::atomic_thread_fence(std::memory_order_release);
}

void TarvexSynth::endPatternParamsWrite() {
  patternParamsWrites.fetch_add(1, std::memory_order_release);
}

bool TarvexSynth::copyPatternParams(int32_t slot, std::array<float, kNumParams>& out) const {
  if (!validSlot(slot)) return false;
  const uint32_t before = patternParamsWrites.load(std::memory_order_acquire);
  if (before & 1u) return false;
  out = patternParams[slot];
  std::atomic_thread_fence(std::memory_order_acquire);
  return patternParamsWrites.load(std::memory_order_relaxed) == before;
}

// --------------------------------------------------- engine: file routines

bool TarvexSynth::savePatternFile(const std::string& path, int32_t index) {
  if (path.empty()) return false;
  const int32_t slot = targetSlot(*this, index);
  if (index < -1 || !validSlot(slot)) return false;
  Pattern* p = bank->getPattern(slot);
  if (!p) return false;

  std::string name = patternNameFromPath(path);
  if (name == "userdefault")
    name = p->name;
  else if (name.empty())
    name = "empty";

  std::vector<uint8_t> bytes;
  if (writePatternBlock(bytes, index, name) == 0) return false;
  if (!replaceFile(path, bytes)) return false;

  if (slot == currentIndex && p->name != name) {
    p->name = name;
    patternDataDue = 1;
  }
  return true;
}

bool TarvexSynth::loadPatternBytes(const uint8_t* bytes, size_t size, int32_t index, const std::string& path) {
  RecordingPause pause(*this);
  return readPatternBlock(bytes, size, index, path) > 0;
}

bool TarvexSynth::loadPatternFile(const std::string& path, int32_t index) {
  std::vector<uint8_t> bytes;
  if (!readFileHead(path, PatternBlock::kMaxBytes, bytes) || bytes.empty()) return false;
  return loadPatternBytes(bytes.data(), bytes.size(), index, path);
}

// ------------------------------------------------ engine: "PatternImport"

bool TarvexSynth::applyImportedPattern(const uint8_t* data, size_t size) {
  if (!data || size < kPatternDataBlockBytes) return false;
  ByteReader in(data, kPatternDataBlockBytes);
  int32_t index = 0, steps = 0;
  in.i32(index);
  in.i32(steps);
  in.skip(8);  // reserved, play position
  if (!in.ok() || index < -1 || index >= kNumPatterns || steps < 1 || steps > Pattern::kMaxSteps) return false;
  const int32_t slot = targetSlot(*this, index);
  if (!validSlot(slot)) return false;

  std::array<StepRecord, Pattern::kMaxSteps> records{};
  for (StepRecord& r : records) {
    int32_t note = 0;
    uint8_t slide = 0, accent = 0;
    double time = 0.0, fineTime = 0.5, fineTune = 0.5, pan = 0.5;
    in.i32(note);
    in.u8(slide);
    in.u8(accent);
    in.skip(2);
    in.f64(time);  // the engine's own step times are used instead
    in.f64(fineTime);
    in.f64(fineTune);
    in.f64(pan);
    r.note = safeNote(note);
    r.slide = slide ? 1 : 0;
    r.accent = accent ? 1 : 0;
    r.fineTune = safeStepValue(fineTune);
    r.fineTime = safeStepValue(fineTime);
    r.pan = safeStepValue(pan);
  }
  std::string name;
  in.text(32, name);
  if (!in.ok()) return false;
  installImportedPattern(slot, patternFromSteps(records.data(), steps, name.empty() ? "Default" : name));
  bank->changed = 1;
  return true;
}
