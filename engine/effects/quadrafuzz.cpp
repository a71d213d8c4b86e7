#include "engine/effects/quadrafuzz.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDesignRate = 44100.0;
constexpr float kSmallest = 1.17549435e-38f;  // 2^−126

double gainOf(float x) { return std::pow(10.0, (50.0 * x - 40.0) / 20.0); }

// Modified Bessel function of the first kind, order 0 (Abramowitz–Stegun
// polynomial approximations 9.8.1 and 9.8.2).
double besselI0(double x) {
  const double ax = std::fabs(x);
  if (ax < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return 1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 +
           t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
  }
  const double t = 3.75 / ax;
  return std::exp(ax) / std::sqrt(ax) *
         (0.39894228 + t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 +
          t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 +
          t * (-0.01647633 + t * 0.00392377))))))));
}

enum class Shape { LowPass, HighPass, BandPass };

void designBand(Quadrafuzz::Biquad& q, Shape shape, double freq, double rate) {
  const double w = freq / (rate / 2.0);
  q = Quadrafuzz::Biquad{};
  if (w >= 1.0) {
    // At or above Nyquist: a low-pass passes everything, the others nothing.
    q.b0 = shape == Shape::LowPass ? 1.0 : 0.0;
    return;
  }
  const double w0 = kPi * w;
  const double cs = std::cos(w0);
  if (shape == Shape::BandPass) {
    const double alpha = std::sin(w0) / (2.0 * 0.7071067811865476);
    const double a0 = 1.0 + alpha;
    q.b0 = alpha / a0;
    q.b1 = 0.0;
    q.b2 = -alpha / a0;
    q.a1 = -2.0 * cs / a0;
    q.a2 = (1.0 - alpha) / a0;
    return;
  }
  const double alpha = std::sin(w0) * 0.5 * std::pow(10.0, -0.03535533905932738);
  const double a0 = 1.0 + alpha;
  if (shape == Shape::LowPass) {
    q.b0 = (1.0 - cs) / 2.0 / a0;
    q.b1 = (1.0 - cs) / a0;
  } else {
    q.b0 = (1.0 + cs) / 2.0 / a0;
    q.b1 = -(1.0 + cs) / a0;
  }
  q.b2 = q.b0;
  q.a1 = -2.0 * cs / a0;
  q.a2 = (1.0 - alpha) / a0;
}

}  // namespace

void Quadrafuzz::Biquad::cutTail(const float* in, float* out, int32_t n, int32_t stride) {
  // A tail decaying below the smallest normal float after the input fell
  // silent is cut, so it neither lingers as denormals nor keeps the states
  // alive. The states themselves are tested: a tail that fell through the
  // float range between two checks would otherwise sink into double denormals
  // and stay there.
  if (n >= 2 && in[n - 1] == 0.0f && in[n - 2] == 0.0f && (y1 != 0.0 || y2 != 0.0) &&
      std::fabs(y1) < kSmallest && std::fabs(y2) < kSmallest) {
    for (int32_t i = n - 1; i >= 0 && std::fabs(out[i * stride]) < kSmallest; --i) out[i * stride] = 0.0f;
    y1 = y2 = 0.0;
  }
}

Quadrafuzz::Quadrafuzz() {
  settings_[1] = 0.8f;
  settings_[2] = 0.8f;
  settings_[3] = 0.0f;
  settings_[4] = 0.8f;
  settings_[5] = 0.6f;
  settings_[6] = 0.6f;
  settings_[7] = 0.4f;
  settings_[8] = 0.6f;
  for (int32_t b = 0; b < kBands; ++b) drive_[b] = settings_[5 + b];
  updateGains();
  setParameter(9, 1.0f);
}

void Quadrafuzz::updateGains() {
  inputGain_ = gainOf(settings_[1]) * gainOf(settings_[4]);
  wetGain_ = gainOf(settings_[2]);
  dryGain_ = gainOf(settings_[1]) * gainOf(settings_[3]);
}

void Quadrafuzz::setParameter(int32_t index, float x) {
  if (index < 0 || index > 9) return;
  settings_[index] = x;
  if (index == 0) {
    bypass_ = x > 0.5f;
  } else if (index <= 4) {
    updateGains();
  } else if (index <= 8) {
    drive_[index - 5] = x;
  } else {
    static constexpr int32_t kFactors[4] = {1, 2, 4, 8};
    const float scaled = x * 3.0f;
    const int32_t k = scaled >= 3.0f ? 3 : (scaled > 0.0f ? static_cast<int32_t>(scaled) : 0);
    factor_ = kFactors[k];
  }
}

void Quadrafuzz::setDrive(int32_t band, double x) {
  if (band >= 0 && band < kBands) setParameter(5 + band, static_cast<float>(x));
}

void Quadrafuzz::design(int32_t factor) {
  const double rate = factor * kDesignRate;
  designBand(bands_[0], Shape::LowPass, 147.0, rate);
  designBand(bands_[1], Shape::BandPass, 587.0, rate);
  designBand(bands_[2], Shape::BandPass, 2490.0, rate);
  designBand(bands_[3], Shape::HighPass, 4980.0, rate);

  // Kaiser-windowed sinc (β = 6.4), normalised to unity gain.
  double h[kTaps];
  double sum = 0.0;
  const double i0Beta = besselI0(6.4);
  for (int32_t i = 0; i < kTaps; ++i) {
    const double a = (i - 32) * kPi * 0.5 / factor;
    h[i] = std::fabs(a) < 1e-9 ? 1.0 : std::sin(a) / a;
    const double r = (i - 31.5) / 31.5;
    h[i] *= besselI0(6.4 * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
    sum += h[i];
  }
  for (int32_t i = 0; i < kTaps; ++i) {
    down_[i] = h[i] / sum;
    up_[i] = factor * h[i] / sum;
  }
  // Tap k of output p reads summed sample p·F − k, which is entry
  // p − ceil(k / F) of phase (−k mod F) counted from the piece's start.
  const int32_t history = kTaps / factor;
  for (int32_t k = 0; k < kTaps; ++k) {
    const int32_t phase = (factor - k % factor) % factor;
    const int32_t lag = (k + factor - 1) / factor;
    downOffset_[k] = phase * kPhaseLength + history - lag;
  }
  designedFactor_ = factor;
  reset();
}

void Quadrafuzz::reset() {
  for (Biquad& b : bands_) b.clear();
  std::fill(std::begin(upLine_), std::end(upLine_), 0.0f);
  std::fill(std::begin(downPhases_), std::end(downPhases_), 0.0);
}

void Quadrafuzz::process8x(float* samples, int32_t count) {
  factor_ = 8;
  process(samples, count);
}

void Quadrafuzz::process(float* samples, int32_t count) {
  if (bypass_) return;  // in place: the input is the output
  if (designedFactor_ != factor_) design(factor_);
  for (int32_t done = 0; done < count; done += kPiece) {
    const int32_t n = std::min(kPiece, count - done);
    switch (designedFactor_) {
      case 1: processPiece<1>(samples + done, n); break;
      case 2: processPiece<2>(samples + done, n); break;
      case 4: processPiece<4>(samples + done, n); break;
      default: processPiece<8>(samples + done, n); break;
    }
  }
}

namespace {

// Two doubles side by side; each lane is computed exactly as a scalar would.
using Pair = double __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));
using Floats = float __attribute__((vector_size(16)));

inline Pair loadPair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

template <int32_t F>
void Quadrafuzz::processPiece(float* samples, int32_t count) {
  constexpr int32_t upTaps = kTaps / F;
  constexpr int32_t history = kTaps / F;
  const int32_t n = count * F;

  // Up-sample: every output phase starts at the newest input, and sums its
  // taps from the newest input back.
  float* line = upLine_ + kUpHistory;
  for (int32_t p = 0; p < count; ++p) line[p] = static_cast<float>(samples[p] * inputGain_);
  for (int32_t p = 0; p < count; ++p) {
    double acc[F] = {};
    for (int32_t k = 0; k < upTaps; ++k) {
      const double x = line[p - k];
      const double* c = up_ + F * k;
      for (int32_t j = 0; j < F; ++j) acc[j] += x * c[j];
    }
    for (int32_t j = 0; j < F; ++j) upBuffer_[p * F + j] = static_cast<float>(acc[j]);
  }
  std::memmove(upLine_, upLine_ + count, sizeof(float) * kUpHistory);

  // Four bands from the same input, side by side, each with its own soft
  // clipper after its filter.
  {
    Biquad& q0 = bands_[0];
    Biquad& q1 = bands_[1];
    Biquad& q2 = bands_[2];
    Biquad& q3 = bands_[3];
    const Pair b0a = {q0.b0, q1.b0}, b1a = {q0.b1, q1.b1}, b2a = {q0.b2, q1.b2}, a1a = {q0.a1, q1.a1},
               a2a = {q0.a2, q1.a2};
    const Pair b0b = {q2.b0, q3.b0}, b1b = {q2.b1, q3.b1}, b2b = {q2.b2, q3.b2}, a1b = {q2.a1, q3.a1},
               a2b = {q2.a2, q3.a2};
    Pair x1a = {q0.x1, q1.x1}, x2a = {q0.x2, q1.x2}, y1a = {q0.y1, q1.y1}, y2a = {q0.y2, q1.y2};
    Pair x1b = {q2.x1, q3.x1}, x2b = {q2.x2, q3.x2}, y1b = {q2.y1, q3.y1}, y2b = {q2.y2, q3.y2};
    float* pa = bandPairs_[0];
    float* pb = bandPairs_[1];
    for (int32_t i = 0; i < n; ++i) {
      const double xs = upBuffer_[i];
      const Pair x = {xs, xs};
      const Pair ya = b0a * x + b1a * x1a + b2a * x2a - a1a * y1a - a2a * y2a;
      const Pair yb = b0b * x + b1b * x1b + b2b * x2b - a1b * y1b - a2b * y2b;
      x2a = x1a;
      x1a = x;
      y2a = y1a;
      y1a = ya;
      x2b = x1b;
      x1b = x;
      y2b = y1b;
      y1b = yb;
      const FloatPair fa = __builtin_convertvector(ya, FloatPair);
      const FloatPair fb = __builtin_convertvector(yb, FloatPair);
      std::memcpy(pa + 2 * i, &fa, sizeof fa);
      std::memcpy(pb + 2 * i, &fb, sizeof fb);
    }
    q0.x1 = x1a[0], q1.x1 = x1a[1], q0.x2 = x2a[0], q1.x2 = x2a[1];
    q0.y1 = y1a[0], q1.y1 = y1a[1], q0.y2 = y2a[0], q1.y2 = y2a[1];
    q2.x1 = x1b[0], q3.x1 = x1b[1], q2.x2 = x2b[0], q3.x2 = x2b[1];
    q2.y1 = y1b[0], q3.y1 = y1b[1], q2.y2 = y2b[0], q3.y2 = y2b[1];
  }
  for (int32_t b = 0; b < kBands; ++b) bands_[b].cutTail(upBuffer_, bandPairs_[b / 2] + b % 2, n, 2);
  for (int32_t pair = 0; pair < 2; ++pair) {
    float* out = bandPairs_[pair];
    const float k0 = 150.0f * drive_[2 * pair];
    const float k1 = 150.0f * drive_[2 * pair + 1];
    auto clip = [](float x, float k) {
      return static_cast<float>(x * (k + 3.0f) * 0.3490658654106988 / (std::fabs(x) * k + 3.14159274f));
    };
    for (int32_t i = 0; i < 2 * n; i += 2) {
      out[i] = clip(out[i], k0);
      out[i + 1] = clip(out[i + 1], k1);
    }
  }

  // The bands summed, held apart by phase after the last piece's newest.
  {
    const float* pa = bandPairs_[0];
    const float* pb = bandPairs_[1];
    // Four samples at a time: the bands' values side by side, summed lane by
    // lane in the same order.
    auto sum4 = [&](int32_t i) {
      Floats a0, a1, b0, b1;
      std::memcpy(&a0, pa + 2 * i, sizeof a0);
      std::memcpy(&a1, pa + 2 * i + 4, sizeof a1);
      std::memcpy(&b0, pb + 2 * i, sizeof b0);
      std::memcpy(&b1, pb + 2 * i + 4, sizeof b1);
      return ((__builtin_shufflevector(a0, a1, 0, 2, 4, 6) + __builtin_shufflevector(a0, a1, 1, 3, 5, 7)) +
              __builtin_shufflevector(b0, b1, 0, 2, 4, 6)) + __builtin_shufflevector(b0, b1, 1, 3, 5, 7);
    };
    if constexpr (F % 4 == 0) {
      for (int32_t p = 0; p < count; ++p) {
        for (int32_t j = 0; j < F; j += 4) {
          const Floats v = sum4(p * F + j);
          for (int32_t m = 0; m < 4; ++m) downPhases_[(j + m) * kPhaseLength + history + p] = v[m];
        }
      }
    } else {
      for (int32_t p = 0; p < count; ++p) {
        for (int32_t j = 0; j < F; ++j) {
          const int32_t i = 2 * (p * F + j);
          downPhases_[j * kPhaseLength + history + p] = ((pa[i] + pa[i + 1]) + pb[i]) + pb[i + 1];
        }
      }
    }
  }

  // Down-sample: one FIR output per input position, from the first of its
  // samples, summed tap by tap from the newest; sixteen outputs side by side.
  int32_t p = 0;
  for (; p + 16 <= count; p += 16) {
    Pair f[8] = {};
    for (int32_t k = 0; k < kTaps; ++k) {
      const double* x = downPhases_ + downOffset_[k] + p;
      const Pair c = {down_[k], down_[k]};
      for (int32_t m = 0; m < 8; ++m) f[m] += loadPair(x + 2 * m) * c;
    }
    for (int32_t m = 0; m < 16; ++m)
      samples[p + m] = static_cast<float>(wetGain_ * f[m / 2][m % 2] + dryGain_ * samples[p + m]);
  }
  for (; p < count; ++p) {
    double fir = 0.0;
    for (int32_t k = 0; k < kTaps; ++k) fir += downPhases_[downOffset_[k] + p] * down_[k];
    samples[p] = static_cast<float>(wetGain_ * fir + dryGain_ * samples[p]);
  }
  for (int32_t r = 0; r < F; ++r) {
    double* phase = downPhases_ + r * kPhaseLength;
    std::memmove(phase, phase + count, sizeof(double) * history);
  }
}
