// Overdrive, HotValve, Ultracrunch, BitReducer, RageClip, TableShaper and the
// shared building blocks. ClipInferno and Fuzz have files of their own.
#include "engine/distortion/distortionunits.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPiF = 6.28318530717958647692f;
constexpr double kTwoPi = 6.28318530717958647692;
constexpr double kTiny = 1e-30;

inline void flushTiny(double& v) {
  if (std::fabs(v) < kTiny) v = 0.0;
}

}  // namespace

// ---- building blocks ------------------------------------------------------

BlockSmoother::BlockSmoother() { setTime(44100.0, 0.004); }

void BlockSmoother::setTime(double rate, double seconds) {
  a = std::exp(-kTwoPiF / (static_cast<float>(rate) * static_cast<float>(seconds)));
  b = 1.0f - a;
  s = 0.0f;
}

void BlockSmoother::flush() {
  if (std::fabs(s) < static_cast<float>(kTiny)) s = 0.0f;
}

void HighPassChain::flush() {
  flushTiny(h1);
  flushTiny(h2);
  flushTiny(h3);
}

// ---- Overdrive ------------------------------------------------------------

void Overdrive::process(float* samples, int32_t count) {
  const float s1 = s1_.step(p1_);
  const float s2 = s2_.step(p2_);
  const float A = 19.0f * s1 + 1.0f;
  const float C = s2;  // the mix
  const float B = A - 1.0f;
  const float W = s2 * s2;
  const double v = 0.001 * std::pow(10.0, -static_cast<double>(A) / 40.0);
  for (int32_t i = 0; i < count; ++i) {
    const double x = samples[i];
    d_ = 0.999 * d_ + v;
    const double q = std::fabs(x * C);
    samples[i] = static_cast<float>(((q + A) * d_ / (x * x * W + q * B + 1.0) * C + (1.0 - C)) * x);
  }
  s1_.flush();
  s2_.flush();
}

// ---- HotValve -------------------------------------------------------------

void HotValve::setup(int32_t rate) {
  const double r = rate > 0 ? rate : 44100;
  s_.setTime(oversampled ? 4.0 * r : r, 0.004);
}

void HotValve::process(float* samples, int32_t count) {
  const float s = s_.step(p1_);
  level_ = static_cast<float>(1.0 - 0.375 * std::log10(100.0 * s + 1.0));
  const double target = 32.0 * s + 3.0;
  for (int32_t i = 0; i < count; ++i) {
    gainDb_ = 0.99 * gainDb_ + 0.01 * target;
    const double m = std::pow(10.0, gainDb_ / 20.0);
    const double r = samples[i] * m;
    const double v = 1.0 + 0.25 / m;
    const double t = r * (1.0 - 0.25 / m);
    // (e^t − e^(−v·r)) / ((e^(−r) + e^r)·v), numerator and denominator scaled
    // by e^(−|r|) so that a large drive cannot overflow them into inf / inf.
    const double a = std::fabs(r);
    const double num = std::exp(t - a) - std::exp(-v * r - a);
    const double den = (std::exp(-r - a) + std::exp(r - a)) * v;
    samples[i] = static_cast<float>(num / den * 0.76923076923076916) * level_;
  }
  s_.flush();
}

// ---- Ultracrunch ----------------------------------------------------------

void Ultracrunch::process(float* samples, int32_t count) {
  const float d = k_ * k_ * k_ * 1000.0f;
  for (int32_t i = 0; i < count; ++i) {
    const float x = samples[i];
    float y = x;
    if (x * d > b_) {
      y = b_;
    } else if (x * d < -b_) {
      y = -b_;
    }
    samples[i] = y * level_;
  }
}

// ---- BitReducer -----------------------------------------------------------

void BitReducer::setParam1(double p) {
  const double n = 24.0 * p + 1.0;
  // Truncated; a hold below one sample (or no number at all) holds one.
  hold_ = n >= 1.0 ? static_cast<int32_t>(std::min(n, 25.0)) : 1;
}

void BitReducer::process(float* samples, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const float x = samples[i];
    if (counter_ % hold_ == 0) held_ = x;
    // In double precision, so that held = x gives x and m = 1 gives the
    // held sample exactly once rounded back to float.
    const double m = mix_;
    samples[i] = static_cast<float>((1.0 - m) * x + m * held_);
    ++counter_;
  }
}

// ---- RageClip -------------------------------------------------------------

void RageClip::setup(double rate) {
  rate_ = rate > 0.0 ? rate : 44100.0;
  s_.setTime(rate_, 0.04);
  highPass_.clear();
}

void RageClip::process(float* samples, int32_t count) {
  const double c = (44100.0 / (oversampled ? 4.0 * rate_ : rate_)) * c0_;
  for (int32_t i = 0; i < count; ++i) {
    const float s = s_.step(p1_);
    const double x = std::clamp(highPass_.run(samples[i], c), -1.0, 1.0);
    const double y = static_cast<float>(x) * std::max(4.0f, 100.0f * s);
    const double g = std::fabs(y);
    const double y2 = y * y;
    double out = ((0.88080249764587004 * g + 0.94035019259366903) * y2 + 2.42262961841169 * g +
                  2.3930417877395702) * y /
                 (std::fabs(0.87660497626244505 * y * g + y) * (y2 + 2.3643179090766799) +
                  2.3970725142343499);
    out = std::clamp(out, -0.8, 0.8);
    samples[i] = static_cast<float>(out) * level_;
  }
  s_.flush();
  highPass_.flush();
}

// ---- TableShaper ----------------------------------------------------------

TableShaper::TableShaper() {
  buildCurves();
  setup(44100.0);
}

void TableShaper::buildCurves() {
  for (int32_t i = 0; i < static_cast<int32_t>(sine_.size()); ++i)
    sine_[i] = static_cast<float>(std::sin(kTwoPi * i / kSineSize));
}

void TableShaper::setup(double rate) {
  rate_ = rate > 0.0 ? rate : 44100.0;
  s_.setTime(rate_, 0.04);
  rateRatio_ = 44100.0 / (oversampled ? 4.0 * rate_ : rate_);
}

void TableShaper::process(float* samples, int32_t count) {
  const double c = c0_ * rateRatio_;
  for (int32_t i = 0; i < count; ++i) {
    const float s = s_.step(p1_);
    const float spread = 256.0f * s;
    const float fold = foldFactor_ * std::clamp(spread * spread / 512.0f + 1.0f, 1.0f, 128.0f);
    const float level = std::max(0.2f, 1.0f - std::log10(16.0f * s + 1.0f));
    const float x = static_cast<float>(std::clamp(highPass_.run(samples[i], c), -1.0, 1.0));
    const int32_t index = static_cast<int32_t>(std::roundf(x * fold * 8192.0f)) & (kSineSize - 1);
    samples[i] = level * sine_[index];
  }
  s_.flush();
  highPass_.flush();
}
