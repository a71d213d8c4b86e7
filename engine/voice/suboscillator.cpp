/*
 * Mixes an octave-down square into a stereo block in place. The constructor fixes the low-pass
 * coefficient and the dead band. init sets the rate-dependent level scale and the smoothing, and
 * clears the running state. process picks a path, runs the sample loop, then zeroes tiny states.
 * The loop copies every state into locals, updates them per sample and writes them back at its
 * end, so the state carries over from block to block.
 */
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
  // Each stage low-passes its input and subtracts that low-pass from it, so the three stages in
  // series remove DC and pass the faster content.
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
  // At 22,050 Hz this is 44,100 / 22,050 × 1.5 = 3; at 44,100 Hz it is 1.5.
  rateScale_ = 44100.0 / rate_ * 1.5;
  // Time constant 0.04 s: at 44,100 Hz the coefficient is exp(−2π / 1,764), about 0.9964.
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
  // Taken only when the buffers are distinct, both high-pass states match and both channels hold
  // the same samples. A mono bus (left == right) takes run<true>, which reads both samples before
  // writing either.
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
  // The states in locals: the buffers' stores cannot then touch them.
  const float g = g_, oneMinusG = oneMinusG_, threshold = threshold_, dry = dry_;
  const float smoothCoef = smoothCoef_, smoothGain = smoothGain_;
  const bool dcKiller = dcKiller_;
  float in1 = in1_, in2 = in2_, out1 = out1_, out2 = out2_, sign = sign_, flip = flip_, smooth = smoothState_;
  double hl[3] = {highPass_[0][0], highPass_[0][1], highPass_[0][2]};
  double hr[3] = {highPass_[1][0], highPass_[1][1], highPass_[1][2]};
  for (int32_t i = 0; i < count; ++i) {
    const float l = left[i];
    const float r = right[i];

    in1 = g * (l + r) + oneMinusG * in1;
    in2 = oneMinusG * in2 + g * in1;
    // Three-level detector: inside the ±threshold dead band w is 0, and 0 never counts as a
    // crossing below.
    const float w = in2 > threshold ? 1.0f : (in2 < -threshold ? -1.0f : 0.0f);

    smooth = smoothCoef * smooth + smoothGain * target;

    const bool crossed = w * sign < 0.0f;
    // The flip-flop toggles only on crossings from positive to negative, which is every second
    // crossing, so the square runs at half the rate.
    if (crossed && sign > 0.0f) flip = -flip;

    out1 = g * (w * flip) + oneMinusG * out1;
    out2 = oneMinusG * out2 + g * out1;

    const float add = smooth * out2;
    double outL = l * dry + add;
    if (dcKiller) outL = killDc(hl, outL);
    left[i] = static_cast<float>(outL);
    if constexpr (Both) {
      double outR = r * dry + add;
      if (dcKiller) outR = killDc(hr, outR);
      right[i] = static_cast<float>(outR);
    }

    if (crossed) sign = -sign;
  }
  in1_ = in1;
  in2_ = in2;
  out1_ = out1;
  out2_ = out2;
  sign_ = sign;
  flip_ = flip;
  smoothState_ = smooth;
  for (int k = 0; k < 3; ++k) {
    highPass_[0][k] = hl[k];
    // The one-channel path copies the left states to the right, so they stay equal for the next
    // block's check.
    highPass_[1][k] = Both ? hr[k] : hl[k];
  }
}
