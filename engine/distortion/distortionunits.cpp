// Overdrive, HotValve, Ultracrunch, BitReducer, RageClip, TableShaper and the
// shared building blocks. ClipInferno and Fuzz have files of their own.
#include "engine/distortion/distortionunits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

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

namespace {

// e^x for the saturator's arguments, to about 1e-14 relative: x = k·ln 2 + f
// with |f| <= ln 2 / 2, e^f from its Taylor series to the 12th power, 2^k
// put into the exponent. Arguments below −708 (and NaN) count as −708, about
// 2^−1022 (the curve then reads 0 to far below a float's resolution); above
// 709 they are held.
inline double saturatorExpInRange(double x);

inline double saturatorExp(double x) {
  return saturatorExpInRange(std::min(std::max(-708.0, x), 709.0));  // NaN gives −708
}

// The same for −708 <= x <= 709; free of branches, so that a loop over it
// can run on vector registers.
inline double saturatorExpInRange(double x) {
  constexpr double kLog2e = 1.4426950408889634;
  constexpr double kLn2Hi = 0.6931471803691238;  // ln 2 in two parts, exact k·kLn2Hi
  constexpr double kLn2Lo = 1.9082149292705877e-10;
  constexpr double kRound = 6755399441055744.0;  // 1.5·2^52: adding it rounds to an integer
  constexpr uint64_t kRoundBits = 0x4338000000000000ull;
  const double kk = x * kLog2e + kRound;  // k in the low mantissa bits
  const double k = kk - kRound;
  const double f = (x - k * kLn2Hi) - k * kLn2Lo;
  double p = 1.0 / 479001600.0;
  p = p * f + 1.0 / 39916800.0;
  p = p * f + 1.0 / 3628800.0;
  p = p * f + 1.0 / 362880.0;
  p = p * f + 1.0 / 40320.0;
  p = p * f + 1.0 / 5040.0;
  p = p * f + 1.0 / 720.0;
  p = p * f + 1.0 / 120.0;
  p = p * f + 1.0 / 24.0;
  p = p * f + 1.0 / 6.0;
  p = p * f + 0.5;
  p = p * f + 1.0;
  p = p * f + 1.0;
  uint64_t bits;
  std::memcpy(&bits, &kk, sizeof bits);
  bits = (bits - kRoundBits + 1023) << 52;  // 2^k
  double scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return p * scale;
}

}  // namespace

void HotValve::process(float* samples, int32_t count) {
  const float s = s_.step(p1_);
  level_ = static_cast<float>(1.0 - 0.375 * std::log10(100.0 * s + 1.0));
  const double target = 32.0 * s + 3.0;
  constexpr double kDbToLn = 0.11512925464970229;  // ln 10 / 20
  // m = 10^(gain / 20); the curve
  //   (e^t − e^(−v·r)) / ((e^(−r) + e^r)·v),  t = r·(1 − c), v = 1 + c, c = 0.25 / m
  // is e^(−c·r)·tanh(r) / v, with tanh(r) = (1 − e^(−2|r|)) / (1 + e^(−2|r|))
  // carrying the sign of r: two exponentials instead of four, and none of
  // them can overflow. The gain smoother settles on a value within a few
  // hundred samples; m and what follows from it are recomputed only when it
  // moves.
  constexpr int32_t kRun = 64;
  double r[kRun], x1[kRun], x2[kRun], g[kRun];
  // Settled: a step leaves the gain as it is (the same bits) and m belongs to
  // it, so the whole call runs with the same m.
  const double stepped = 0.99 * gainDb_ + 0.01 * target;
  const bool settled =
      std::bit_cast<uint64_t>(stepped) == std::bit_cast<uint64_t>(gainDb_) && gainDb_ == lastGainDb_;
  for (int32_t start = 0; start < count; start += kRun) {
    const int32_t n = std::min(kRun, count - start);
    if (settled) {
      const double m = lastM_, c = lastC_, scale = lastScale_;
      for (int32_t i = 0; i < n; ++i) {
        r[i] = samples[start + i] * m;
        x1[i] = std::min(std::max(-708.0, -2.0 * std::fabs(r[i])), 709.0);
        x2[i] = std::min(std::max(-708.0, -c * r[i]), 709.0);
        g[i] = scale;
      }
    }
    for (int32_t i = 0; i < n && !settled; ++i) {
      gainDb_ = 0.99 * gainDb_ + 0.01 * target;
      if (gainDb_ != lastGainDb_) {
        lastGainDb_ = gainDb_;
        lastM_ = saturatorExp(gainDb_ * kDbToLn);
        lastC_ = 0.25 / lastM_;
        lastScale_ = 0.76923076923076916 / (1.0 + lastC_);
      }
      r[i] = samples[start + i] * lastM_;
      x1[i] = std::min(std::max(-708.0, -2.0 * std::fabs(r[i])), 709.0);
      x2[i] = std::min(std::max(-708.0, -lastC_ * r[i]), 709.0);
      g[i] = lastScale_;
    }
    const float level = level_;
    for (int32_t i = 0; i < n; ++i) {
      const double e = saturatorExpInRange(x1[i]);
      const double th = std::copysign((1.0 - e) / (1.0 + e), r[i]);
      samples[start + i] = static_cast<float>(saturatorExpInRange(x2[i]) * th * g[i]) * level;
    }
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

namespace {

// Function-local statics are initialised thread-safely.
const float* shaperSine() {
  static const std::array<float, TableShaper::kSineSize + 256> sine = [] {
    std::array<float, TableShaper::kSineSize + 256> t{};
    for (int32_t i = 0; i < static_cast<int32_t>(t.size()); ++i)
      t[i] = static_cast<float>(std::sin(kTwoPi * i / TableShaper::kSineSize));
    return t;
  }();
  return sine.data();
}

}  // namespace

TableShaper::TableShaper() : sine_(shaperSine()) { setup(44100.0); }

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
