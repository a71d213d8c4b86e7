// Band-limited interpolation of a sampled signal at a fractional position: a
// 24-tap Kaiser-windowed sinc (cut-off at the table's Nyquist frequency,
// beta 9: flat within 0.03 dB up to 0.4 of the table rate, images above 0.62
// of it about 90 dB down). The kernel is tabulated for 256 fractional
// phases and interpolated linearly between them. One pack is read-only after
// construction and can be shared by any number of resamplers.
#pragma once

#include <cstdint>

namespace tvk3::dsp {

class InterpPack {
 public:
  static constexpr int kTaps = 24;
  // Samples the kernel reads before and after the base sample: it reads
  // x[-kGuardBefore] .. x[kGuardAfter].
  static constexpr int kGuardBefore = kTaps / 2 - 1;
  static constexpr int kGuardAfter = kTaps / 2;

  InterpPack();

  // Value at base + frac / 2^32, where x points to the base sample.
  float interpolate(const float* x, std::uint32_t frac) const {
    const std::uint32_t row = frac >> (32 - kPhaseBits);
    const float t = static_cast<float>(frac & kPhaseFracMask) * kPhaseFracScale;
    const Row& r = rows_[row];
    const float* s = x - kGuardBefore;
    // Eight independent partial sums let the compiler use vector registers.
    float acc[8] = {};
    for (int k = 0; k < kTaps; k += 8) {
      for (int j = 0; j < 8; ++j) acc[j] += (r.c[k + j] + t * r.d[k + j]) * s[k + j];
    }
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
  }

 private:
  static constexpr int kPhaseBits = 8;
  static constexpr int kPhases = 1 << kPhaseBits;
  static constexpr std::uint32_t kPhaseFracMask = (1u << (32 - kPhaseBits)) - 1u;
  static constexpr float kPhaseFracScale = 1.0f / static_cast<float>(1u << (32 - kPhaseBits));

  // Kernel for phase m / kPhases (c) and its difference to the next phase (d).
  struct Row {
    float c[kTaps];
    float d[kTaps];
  };
  Row rows_[kPhases];
};

}  // namespace tvk3::dsp
