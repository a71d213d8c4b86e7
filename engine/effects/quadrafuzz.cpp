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

void Quadrafuzz::Biquad::run(const float* in, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const double x = in[i];
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    out[i] = static_cast<float>(y);
  }
  // A tail decaying below the smallest normal float after the input fell
  // silent is cut, so it neither lingers as denormals nor keeps the states
  // alive. The states themselves are tested: a tail that fell through the
  // float range between two checks would otherwise sink into double denormals
  // and stay there.
  if (n >= 2 && in[n - 1] == 0.0f && in[n - 2] == 0.0f && (y1 != 0.0 || y2 != 0.0) &&
      std::fabs(y1) < kSmallest && std::fabs(y2) < kSmallest) {
    for (int32_t i = n - 1; i >= 0 && std::fabs(out[i]) < kSmallest; --i) out[i] = 0.0f;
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
  designedFactor_ = factor;
  reset();
}

void Quadrafuzz::reset() {
  for (Biquad& b : bands_) b.clear();
  std::fill(std::begin(upRing_), std::end(upRing_), 0.0f);
  std::fill(std::begin(downRing_), std::end(downRing_), 0.0f);
  upIndex_ = 0;
  downIndex_ = 0;
}

void Quadrafuzz::process8x(float* samples, int32_t count) {
  factor_ = 8;
  process(samples, count);
}

void Quadrafuzz::process(float* samples, int32_t count) {
  if (bypass_) return;  // in place: the input is the output
  if (designedFactor_ != factor_) design(factor_);
  for (int32_t done = 0; done < count; done += kPiece)
    processPiece(samples + done, std::min(kPiece, count - done));
}

void Quadrafuzz::processPiece(float* samples, int32_t count) {
  constexpr int32_t mask = kTaps - 1;
  const int32_t F = designedFactor_;
  const int32_t upTaps = kTaps / F;
  const int32_t n = count * F;

  // Up-sample: every output phase starts at the newest input.
  for (int32_t p = 0; p < count; ++p) {
    upIndex_ = (upIndex_ + 1) & mask;
    upRing_[upIndex_] = static_cast<float>(samples[p] * inputGain_);
    for (int32_t j = 0; j < F; ++j) {
      double acc = 0.0;
      for (int32_t k = 0; k < upTaps; ++k) acc += upRing_[(upIndex_ - k) & mask] * up_[j + F * k];
      upBuffer_[p * F + j] = static_cast<float>(acc);
    }
  }

  // Four bands, each with its own soft clipper.
  for (int32_t b = 0; b < kBands; ++b) {
    float* out = bandBuffer_[b];
    bands_[b].run(upBuffer_, out, n);
    const float k = 150.0f * drive_[b];
    for (int32_t i = 0; i < n; ++i) {
      const float x = out[i];
      out[i] = static_cast<float>(x * (k + 3.0f) * 0.3490658654106988 / (std::fabs(x) * k + 3.14159274f));
    }
  }

  // Down-sample: one FIR output per input position, from the first of its
  // samples; the other samples only enter the FIR's ring.
  for (int32_t p = 0; p < count; ++p) {
    double fir = 0.0;
    for (int32_t j = 0; j < F; ++j) {
      const int32_t s = p * F + j;
      downIndex_ = (downIndex_ + 1) & mask;
      downRing_[downIndex_] = bandBuffer_[0][s] + bandBuffer_[1][s] + bandBuffer_[2][s] + bandBuffer_[3][s];
      if (j == 0) {
        for (int32_t k = 0; k < kTaps; ++k) fir += downRing_[(downIndex_ - k) & mask] * down_[k];
      }
    }
    samples[p] = static_cast<float>(wetGain_ * fir + dryGain_ * samples[p]);
  }
}
