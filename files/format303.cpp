// ".303" pattern files: the writer, the reader and the engine routines around
// them.
#include "files/format303.h"

#include "files/bytes.h"
#include "files/fileio.h"
#include "platform/os/debug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

bool validSlot(int32_t slot) { return slot >= 0 && slot < TarvexSynth::kNumPatterns; }

// Fine values of a step as the file stores them: kept exactly, unless they are
// not numbers (0.5) or lie outside 0..1 (clamped).
double safeFineValue(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.5; }

// "Disto Select": the type t = round(7 v) written as the other instrument's
// five-position value.
constexpr float kDistortionOut[8] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.5f, 0.25f, 0.75f};

}  // namespace

// ------------------------------------------------------------------ reading

bool File303::read(const uint8_t* bytes, size_t size) {
  ByteReader in(bytes, size);
  if (!in.expect(kMagic, sizeof kMagic)) return false;
  int8_t s = 0;
  in.i8(version);
  in.i8(s);
  if (!in.ok() || s < 1 || s > Pattern::kMaxSteps) return false;
  stepCount = s;
  for (int32_t i = 0; i < stepCount; ++i) {
    int8_t note = 0;
    uint8_t slide = 0, accent = 0;
    in.i8(note);
    in.u8(slide);
    in.u8(accent);
    steps[i].note = safeNote(note);
    steps[i].slide = slide ? 1 : 0;
    steps[i].accent = accent ? 1 : 0;
  }
  int8_t m = 0;
  if (!in.i8(m) || m < 0) return false;
  if (!in.text(size_t(m), name)) return false;
  uint8_t n = 0;
  if (!in.u8(n) || n > kParamCount) return false;
  paramCount = n;
  for (int32_t k = 0; k < paramCount; ++k) in.f32(params[k]);
  if (version >= 2) {
    for (int32_t i = 0; i < stepCount; ++i) {
      double v[3] = {0.5, 0.5, 0.5};
      for (double& x : v) in.f64(x);
      steps[i].fineTune = safeFineValue(v[0]);
      steps[i].fineTime = safeFineValue(v[1]);
      steps[i].pan = safeFineValue(v[2]);
    }
  }
  if (version >= 3) in.f32(legacy);
  return in.ok();
}

float File303::legacyFlag() const {
  if (version <= 1) return 1.0f;
  if (version == 2) return 0.0f;
  return legacy != 0.0f ? 1.0f : 0.0f;  // NaN counts as non-zero
}

bool TarvexSynth::import303Bytes(const uint8_t* bytes, size_t size, int32_t index, const std::string& path) {
  if (index < -1 || index >= kNumPatterns) return false;
  const int32_t slot = index == -1 ? currentIndex : index;
  if (!validSlot(slot) || !bank->getPattern(slot)) return false;
  auto file = std::make_unique<File303>();
  if (!file->read(bytes, size)) return false;
  RecordingPause pause(*this);
  apply303File(*file, slot, path);
  return true;
}

bool TarvexSynth::import303File(const std::string& path, int32_t index) {
  std::vector<uint8_t> bytes;
  if (!readFileHead(path, File303::kMaxBytes, bytes) || bytes.empty()) return false;
  return import303Bytes(bytes.data(), bytes.size(), index, path);
}

void TarvexSynth::apply303File(const File303& file, int32_t slot, const std::string& path) {
  installImportedPattern(slot, patternFromSteps(file.steps.data(), file.stepCount, loadedPatternName(file.name, path)));
  bank->changed = 1;

  // Parameters: stored into the target's set and applied when it is the
  // current pattern ("MultiParamPattern" on), else applied live.
  const bool multi = params[99] >= 0.5f;
  const bool current = slot == currentIndex;
  auto applyValue = [&](int32_t id, float v, bool storeAlways) {
    if (multi) {
      if (storeAlways || perPatternFlag[id]) patternParams[slot][id] = v;
      if (current) setParameter(id, v, false);
    } else {
      setParameter(id, v, false);
    }
  };

  beginPatternParamsWrite();
  for (int32_t k = 0; k < file.paramCount; ++k) {
    float v = file.params[k];
    if (!(v >= 0.0f && v <= 1.0f)) {
      tvk3::os::debugPrint("Tvk3::import303 file > invalid param value 0<>1 %f\n", static_cast<double>(v));
      v = 0.0f;
    }
    if (k == 23) {
      if (file.version == 2)
        v = v * 1.25f * 0.625f;
      else if (file.version < 4)
        v *= 0.625f;
    }
    // The step count comes from the file's steps (stored with the pattern
    // above), not from a "Nb Step" value that may not match them.
    if (k == 10) continue;
    if (k == 11 || k == 14 || k == 26 || k == 27 || k == 28) continue;
    if (!(v >= 0.0f && v <= 1.0f)) continue;
    if (k == 1) {
      // Two waves in the other instrument: saw and square, waves 0 and 1 here.
      applyValue(45, v < 0.5f ? 0.0f : 1.0f / 31.0f, true);
      continue;
    }
    applyValue(k, v, false);
  }
  applyValue(34, file.legacyFlag(), false);
  endPatternParamsWrite();
}

namespace Tvk3 {
bool import303(TarvexSynth& engine, const std::string& path, int32_t index) {
  return engine.import303File(path, index);
}
}  // namespace Tvk3

// ------------------------------------------------------------------ writing

bool TarvexSynth::export303File(const std::string& path, int32_t index) {
  if (path.empty() || index < -1 || index >= kNumPatterns) return false;
  const int32_t slot = index == -1 ? currentIndex : index;
  if (!validSlot(slot)) return false;
  Pattern* p = bank->getPattern(slot);
  if (!p) return false;

  std::string name = patternNameFromPath(path);
  if (name == "userdefault") name = p->name;
  if (name.size() > File303::kMaxNameBytes) name.resize(File303::kMaxNameBytes);

  std::vector<uint8_t> bytes;
  bytes.reserve(File303::kMaxBytes);
  ByteWriter w(bytes);
  w.bytes(File303::kMagic, sizeof File303::kMagic);
  w.i8(File303::kVersion);
  const int32_t length = std::clamp(p->length, 1, Pattern::kMaxSteps);
  w.i8(static_cast<int8_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    const PatternStep& s = p->steps[i];
    w.i8(static_cast<int8_t>(s.note));
    w.u8(s.slide ? 1 : 0);
    w.u8(s.accent ? 1 : 0);
  }
  w.shortText(name, File303::kMaxNameBytes);

  const auto& values = params[99] >= 0.5f ? patternParams[slot] : params;
  w.i8(static_cast<int8_t>(File303::kParamCount));
  for (int32_t k = 0; k < File303::kParamCount; ++k) {
    float v = values[k];
    if (k == 1) {
      const int32_t wave = static_cast<int32_t>(std::lround(31.0 * params[45]));
      v = static_cast<float>(wave % 2);
    } else if (k == 16) {
      v = v >= 0.5f ? 1.0f : 0.0f;
    } else if (k == 23) {
      const int32_t t = std::clamp(static_cast<int32_t>(std::lround(7.0 * v)), 0, 7);
      v = kDistortionOut[t];
    }
    w.f32(v);
  }
  for (int32_t i = 0; i < length; ++i) {
    const PatternStep& s = p->steps[i];
    w.f64(s.fineTune);
    w.f64(s.fineTime);
    w.f64(s.pan);
  }
  w.f32(params[34]);

  if (!replaceFile(path, bytes)) return false;
  if (slot == currentIndex && p->name != name) {
    p->name = name;
    patternDataDue = 1;
  }
  return true;
}
