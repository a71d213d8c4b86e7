#include "engine/voice/suboscillator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kDenormal = 1e-10f;

inline void flush(float& x) {
  if (std::fabs(x) < kDenormal) x = 0.0f;
}

// Three cascaded one-pole high-passes (coefficient 0.001).
inline double killDc(double (&lp)[3], double x) {
  for (double& s : lp) {
    s += 0.001 * (x - s);
    x -= s;
  }
  return x;
}

}  // namespace

SubOscillator::SubOscillator()
    : g_(std::pow(10.0f, 2.0f * 0.6f - 3.0f)),
      oneMinusG_(1.0f - g_),
      threshold_(std::pow(10.0f, 3.0f * 0.0f - 3.0f)) {
  init(44100.0);
}

void SubOscillator::init(double rate) {
  rate_ = rate > 0.0 ? rate : 44100.0;
  rateScale_ = 44100.0 / rate_ * 1.5;
  smoothCoef_ = static_cast<float>(std::exp(-2.0 * 3.141592653589793 / (rate_ * 0.04)));
  smoothGain_ = 1.0f - smoothCoef_;
  smoothState_ = 0.0f;
  in1_ = in2_ = out1_ = out2_ = 0.0f;
  sign_ = 1.0f;
  flip_ = 1.0f;
  for (auto& channel : highPass_)
    for (double& s : channel) s = 0.0;
}

void SubOscillator::setVolume(float v) {
  volume_ = v;
  level_ = kLevelFactor * v;
}

bool SubOscillator::setDcKiller(bool on) {
  const bool changed = on != dcKiller_;
  dcKiller_ = on;
  return changed;
}

void SubOscillator::process(float* left, float* right, int32_t count) {
  if (left == nullptr || right == nullptr) return;
  const size_t bytes = sizeof(float) * static_cast<size_t>(std::max(count, 0));
  if (left != right && std::memcmp(highPass_[0], highPass_[1], sizeof highPass_[0]) == 0 &&
      std::memcmp(left, right, bytes) == 0) {
    run<false>(left, right, count);
    std::memcpy(right, left, bytes);
  } else {
    run<true>(left, right, count);
  }
  flush(in1_);
  flush(in2_);
  flush(out1_);
  flush(out2_);
  // Also the level and the high-passes, which otherwise decay into denormal
  // numbers once the sub-oscillator or its input fall silent.
  if (std::fabs(smoothState_) < 1e-20f) smoothState_ = 0.0f;
  for (auto& channel : highPass_)
    for (double& s : channel)
      if (std::fabs(s) < 1e-20) s = 0.0;
}

template <bool Both>
void SubOscillator::run(float* left, float* right, int32_t count) {
  const float target = static_cast<float>(level_ * rateScale_);
  for (int32_t i = 0; i < count; ++i) {
    const float l = left[i];
    const float r = right[i];

    in1_ = g_ * (l + r) + oneMinusG_ * in1_;
    in2_ = oneMinusG_ * in2_ + g_ * in1_;
    const float w = in2_ > threshold_ ? 1.0f : (in2_ < -threshold_ ? -1.0f : 0.0f);

    smoothState_ = smoothCoef_ * smoothState_ + smoothGain_ * target;

    const bool crossed = w * sign_ < 0.0f;
    if (crossed && sign_ > 0.0f) flip_ = -flip_;

    out1_ = g_ * (w * flip_) + oneMinusG_ * out1_;
    out2_ = oneMinusG_ * out2_ + g_ * out1_;

    const float add = smoothState_ * out2_;
    double outL = l * dry_ + add;
    if (dcKiller_) outL = killDc(highPass_[0], outL);
    left[i] = static_cast<float>(outL);
    if constexpr (Both) {
      double outR = r * dry_ + add;
      if (dcKiller_) outR = killDc(highPass_[1], outR);
      right[i] = static_cast<float>(outR);
    }

    if (crossed) sign_ = -sign_;
  }
  if constexpr (!Both) {
    for (int k = 0; k < 3; ++k) highPass_[1][k] = highPass_[0][k];
  }
}
