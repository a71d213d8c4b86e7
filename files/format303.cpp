// ".303" pattern files: the reader (the engine writes them, see
// engine/formatio.cpp).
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

// Fine values of a step as the file stores them: kept exactly, unless they are
// not numbers (0.5) or lie outside 0..1 (clamped).
double safeFineValue(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.5; }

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

// ------------------------------------------------------------------ writing
