// Small building blocks of the engine's block chain: the one-pole smoother
// used for the rate-dependent smoothing, the oscilloscope byte of a frame and
// the linear read-out of the 44.1 kHz low-rate render.
#pragma once

#include <cmath>
#include <cstdint>

// One-pole smoother: state <- coef * state + complement * target. The
// coefficient of a T ms smoother at rate R is exp(-2 pi / (R * T / 1000)),
// computed in single precision as the engine's smoothers always were.
struct OnePoleSmoother {
  float coef = 0.0f;
  float complement = 1.0f;
  float state = 0.0f;

  // Coefficient for `ms` milliseconds at `rate`; the state restarts from 0.
  void setTime(double ms, double rate) {
    setCoefficientOnly(ms, rate);
    state = 0.0f;
  }
  // Coefficient for `ms` milliseconds at `rate`; the state is kept.
  void setCoefficientOnly(double ms, double rate) {
    const float samples = static_cast<float>(rate) * static_cast<float>(ms) / 1000.0f;
    coef = std::exp(-6.2831855f / samples);
    complement = 1.0f - coef;
  }
  float step(float target) { return state = target * complement + state * coef; }
};

// One-pole DC blocker, a high-pass far below the audible range:
// y = x - x[n-1] + r * y[n-1] with r = exp(-2 pi fc / rate). In place.
struct DcBlocker {
  double r = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  void setCorner(double hz, double rate) { r = rate > 0.0 ? std::exp(-6.283185307179586 * hz / rate) : 0.0; }
  void reset() { x1 = y1 = 0.0; }
  void process(float* samples, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      const double x = samples[i];
      y1 = x - x1 + r * y1;
      x1 = x;
      samples[i] = static_cast<float>(y1);
    }
    // A tail that has died away ends in 0, not in subnormals.
    if (std::fabs(y1) < 1e-20) y1 = 0.0;
  }
};

// Oscilloscope byte of one frame: the mid signal (left + right, added in
// single precision) times 0.5 * 127, truncated toward zero and held to the
// range of a signed byte (a loud frame pins the trace instead of wrapping).
inline int8_t scopeByte(float left, float right) {
  const float mid = left + right;
  const double v = static_cast<double>(mid) * 0.5 * 127.0;
  if (!(v > -128.0)) return v != v ? 0 : -128;  // NaN draws the centre line
  if (v >= 127.0) return 127;
  return static_cast<int8_t>(static_cast<int32_t>(v));
}

// Reads `frames` host-rate samples out of `count` samples rendered at
// 44.1 kHz, `ratio` = 44100 / host rate apart, by linear interpolation. The
// first rendered sample lies `phase` (0 <= phase < 1) internal samples after
// host frame 0, and `previous` is the sample rendered just before it (the
// last of the previous block). Frame i takes p = i * ratio - phase,
// k = floor(p) and blends sample k and k + 1, sample -1 being `previous` (the
// last sample alone at the end of the render).
inline void readLowRate(const float* buf, int32_t count, double ratio, double phase, float previous, float* out,
                        int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    const double p = i * ratio - phase;
    int32_t k = static_cast<int32_t>(std::floor(p));
    if (k >= count) k = count - 1;
    if (k < -1 || count <= 0) {
      out[i] = 0.0f;
      continue;
    }
    const float a = k < 0 ? previous : buf[k];
    if (k + 1 < count)
      out[i] = static_cast<float>(a + (buf[k + 1] - a) * (p - k));
    else
      out[i] = a;
  }
}
