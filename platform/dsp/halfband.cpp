/*
 * Designs and runs the polyphase half-band filters. The designer turns the transition into the
 * elliptic selectivity k and nome q, takes an odd order from the attenuation and q, and evaluates
 * one pole series per coefficient. HalfbandStage deals the coefficients alternately to its two
 * all-pass paths, and the 2x classes run both paths on each sample. The 4x classes chain two such
 * stages, both built from two designs computed once and shared. When the path lengths match the
 * compiled constants, a block runs through unrolled register copies of the stages; otherwise it
 * runs the generic per-sample loop.
 */
#include "platform/dsp/halfband.h"

#include <cmath>
#include <numbers>

namespace tvk3::dsp {

namespace {

constexpr double kPi = std::numbers::pi;

// Keeping transition strictly between 0 and 0.5 puts the tan argument in ellipticParams between 0
// and pi/4, so k lies in (0, 1) and sqrt(1 - k*k) stays real.
bool validDesign(double attenuationDb, double transition) {
  return std::isfinite(attenuationDb) && attenuationDb > 0.0 && attenuationDb < 1000.0 &&
         std::isfinite(transition) && transition > 0.0 && transition < 0.5;
}

// Elliptic parameters of a half-band filter with the given transition band:
// the selectivity k and the nome q of its complementary modulus.
void ellipticParams(double transition, double& k, double& q) {
  const double t = std::tan((1.0 - 2.0 * transition) * kPi / 4.0);
  k = t * t;
  const double kp = std::sqrt(1.0 - k * k);
  const double skp = std::sqrt(kp);
  const double e = 0.5 * (1.0 - skp) / (1.0 + skp);
  const double e4 = e * e * e * e;
  q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + e4 * 150.0)));
}

// The order is the smallest whose elliptic bound reaches the attenuation. Both logarithms are
// negative, so the quotient is positive. For 69 dB, a is about 1.26e-7.
int orderFor(double attenuationDb, double q) {
  const double a = std::pow(10.0, -attenuationDb / 10.0);
  const double ratio = a / (1.0 - a);
  int order = static_cast<int>(std::ceil(std::log(ratio * ratio / 16.0) / std::log(q)));
  // The coefficient count (order - 1) / 2 assumes an odd order; the floor of 3 gives at least one
  // coefficient.
  if (order % 2 == 0) ++order;
  if (order < 3) order = 3;
  return order;
}

// Series of the elliptic pole formula for pole c (1-based) of a filter of the
// given order; both series converge fast because q < 0.18 for any transition
// below 0.5.
double poleNumerator(double q, int order, int c) {
  double acc = 0.0;
  double sign = 1.0;
  for (int m = 0; m < 64; ++m) {
    const double term = std::pow(q, m * (m + 1)) * std::sin((2 * m + 1) * c * kPi / order);
    acc += sign * term;
    sign = -sign;
    // Stops once a term no longer changes a double sum; 64 terms is only an upper bound.
    if (std::fabs(term) < 1e-100) break;
  }
  return acc * std::pow(q, 0.25);
}

double poleDenominator(double q, int order, int c) {
  double acc = 0.5;
  double sign = -1.0;
  for (int m = 1; m < 64; ++m) {
    const double term = std::pow(q, m * m) * std::cos(2 * m * c * kPi / order);
    acc += sign * term;
    sign = -sign;
    if (std::fabs(term) < 1e-100) break;
  }
  return acc;
}

}  // namespace

// Returns 0 for out-of-range arguments, which computeCoefCount and design carry on as zero
// coefficients.
int HalfbandDesigner::computeOrder(double attenuationDb, double transition) {
  if (!validDesign(attenuationDb, transition)) return 0;
  double k = 0.0;
  double q = 0.0;
  ellipticParams(transition, k, q);
  return orderFor(attenuationDb, q);
}

int HalfbandDesigner::computeCoefCount(double attenuationDb, double transition) {
  const int order = computeOrder(attenuationDb, transition);
  return order > 0 ? (order - 1) / 2 : 0;
}

int HalfbandDesigner::computeCoefs(double* coefs, int maxCoefs, double attenuationDb,
                                   double transition) {
  if (coefs == nullptr || !validDesign(attenuationDb, transition)) return 0;
  double k = 0.0;
  double q = 0.0;
  ellipticParams(transition, k, q);
  // Calls ellipticParams and orderFor directly rather than computeOrder, so the same k serves the
  // pole formula below.
  const int order = orderFor(attenuationDb, q);
  const int count = (order - 1) / 2;
  // Nothing is written when the count does not fit: the caller's buffer stays as it was.
  if (count > maxCoefs) return 0;
  for (int i = 0; i < count; ++i) {
    const int c = i + 1;
    const double ww = poleNumerator(q, order, c) / poleDenominator(q, order, c);
    const double wwsq = ww * ww;
    const double x = std::sqrt((1.0 - wwsq * k) * (1.0 - wwsq / k)) / (1.0 + wwsq);
    // Maps each pole to an all-pass coefficient a of (a + z^-2) / (1 + a z^-2).
    coefs[i] = (1.0 - x) / (1.0 + x);
  }
  return count;
}

std::vector<double> HalfbandDesigner::design(double attenuationDb, double transition) {
  std::vector<double> coefs(static_cast<std::size_t>(computeCoefCount(attenuationDb, transition)));
  if (!coefs.empty()) {
    // computeCoefs cannot refuse here, because the buffer is exactly computeCoefCount long.
    computeCoefs(coefs.data(), static_cast<int>(coefs.size()), attenuationDb, transition);
  }
  return coefs;
}

bool HalfbandStage::setCoefs(const double* coefs, int count) {
  // Returns before any member is touched, so a refused set keeps the previous coefficients and
  // states.
  if (coefs == nullptr || count < 1 || count > kHalfbandMaxCoefs) return false;
  count_ = count;
  n0_ = 0;
  n1_ = 0;
  // The split is alternating. Eight coefficients give paths of 4 and 4; three give 2 and 1.
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      coefs0_[n0_++] = coefs[i];
    } else {
      coefs1_[n1_++] = coefs[i];
    }
  }
  clear();
  return true;
}

void HalfbandStage::clear() {
  for (double& s : state0_) s = 0.0;
  for (double& s : state1_) s = 0.0;
}

void HalfbandStage::flushTinyStates() {
  // The states past a path's sections are never written: they stay 0.
  constexpr double kTiny = 1e-20;
  // Uses <= because runPath also writes s[n], the path output, so a path of n sections has n + 1
  // states.
  for (int i = 0; i <= n0_; ++i) {
    if (std::fabs(state0_[i]) < kTiny) state0_[i] = 0.0;
  }
  for (int i = 0; i <= n1_; ++i) {
    if (std::fabs(state1_[i]) < kTiny) state1_[i] = 0.0;
  }
}

void Upsampler2x::process(float* out2n, const float* in, int n) {
  for (int i = 0; i < n; ++i) {
    double a = 0.0;
    double b = 0.0;
    processSample(in[i], a, b);
    out2n[2 * i] = static_cast<float>(a);
    out2n[2 * i + 1] = static_cast<float>(b);
  }
  flushTinyStates();
}

void Downsampler2x::process(float* out, const float* in2n, int n) {
  for (int i = 0; i < n; ++i) {
    // The first sample of each pair goes through path 1 and the second through path 0, matching
    // H(z) = 1/2 (A0(z^2) + z^-1 A1(z^2)).
    out[i] = static_cast<float>(processSample(in2n[2 * i], in2n[2 * i + 1]));
  }
  flushTinyStates();
}

namespace {

// The oversamplers' two designs, steep and gentle, computed once for the
// module (every oversampler uses the same ones).
struct Design {
  double coefs[kHalfbandMaxCoefs];
  int count;
  explicit Design(double transition)
      : count(HalfbandDesigner::computeCoefs(coefs, kHalfbandMaxCoefs, kOversamplerAttenuationDb, transition)) {}
};

void designStage(HalfbandStage& stage, double transition) {
  // Function-local statics are built on first use only. A transition not exactly equal to the
  // steep constant selects the gentle design.
  static const Design steep(kOversamplerTransitionSteep);
  static const Design gentle(kOversamplerTransitionGentle);
  const Design& d = transition == kOversamplerTransitionSteep ? steep : gentle;
  stage.setCoefs(d.coefs, d.count);
}

}  // namespace

Upsampler4x::Upsampler4x() {
  designStage(stage1_, kOversamplerTransitionSteep);
  designStage(stage2_, kOversamplerTransitionGentle);
}

void Upsampler4x::clear() {
  stage1_.clear();
  stage2_.clear();
}

namespace {

// Path lengths of the steep and the gentle design.
constexpr int kSteep0 = 4, kSteep1 = 4, kGentle0 = 2, kGentle1 = 1;

}  // namespace

void Upsampler4x::process(float* out4n, const float* in, int n) {
  if (stage1_.hasPaths(kSteep0, kSteep1) && stage2_.hasPaths(kGentle0, kGentle1)) {
    static_assert(kSteep0 == kSteep1);
    HalfbandStage::FixedPair<kSteep0> s1(stage1_);
    HalfbandStage::Fixed<kGentle0, kGentle1> s2(stage2_);
    for (int i = 0; i < n; ++i) {
      const double x = in[i];
      // Both lanes get the same input, so lane 0 is path 0 and lane 1 is path 1 of x, as in
      // Upsampler2x::processSample.
      const auto ab = s1.paths(x, x);
      const double a = ab[0];
      const double b = ab[1];
      float* o = out4n + 4 * i;
      o[0] = static_cast<float>(s2.path0(a));
      o[1] = static_cast<float>(s2.path1(a));
      o[2] = static_cast<float>(s2.path0(b));
      o[3] = static_cast<float>(s2.path1(b));
    }
    // The states go back before endBlock. Otherwise the flush would act on stale states, and the
    // next block would restart from the previous block's state.
    s1.store(stage1_);
    s2.store(stage2_);
    stage1_.endBlock();
    stage2_.endBlock();
    return;
  }
  for (int i = 0; i < n; ++i) {
    double a = 0.0;
    double b = 0.0;
    stage1_.processSample(in[i], a, b);
    double o0 = 0.0;
    double o1 = 0.0;
    double o2 = 0.0;
    double o3 = 0.0;
    stage2_.processSample(a, o0, o1);
    stage2_.processSample(b, o2, o3);
    float* o = out4n + 4 * i;
    o[0] = static_cast<float>(o0);
    o[1] = static_cast<float>(o1);
    o[2] = static_cast<float>(o2);
    o[3] = static_cast<float>(o3);
  }
  stage1_.endBlock();
  stage2_.endBlock();
}

Downsampler4x::Downsampler4x() {
  designStage(stage1_, kOversamplerTransitionGentle);
  designStage(stage2_, kOversamplerTransitionSteep);
}

void Downsampler4x::clear() {
  stage1_.clear();
  stage2_.clear();
}

void Downsampler4x::process(float* out, const float* in4n, int n) {
  if (stage1_.hasPaths(kGentle0, kGentle1) && stage2_.hasPaths(kSteep0, kSteep1)) {
    HalfbandStage::Fixed<kGentle0, kGentle1> s1(stage1_);
    HalfbandStage::FixedPair<kSteep0> s2(stage2_);
    for (int i = 0; i < n; ++i) {
      const float* x = in4n + 4 * i;
      // Same pairing as Downsampler2x::processSample(x[0], x[1]): path 0 takes the second sample
      // and path 1 the first.
      const double a = 0.5 * (s1.path0(x[1]) + s1.path1(x[0]));
      const double b = 0.5 * (s1.path0(x[3]) + s1.path1(x[2]));
      // Argument order (b, a) puts the second 2x sample on path 0 and the first on path 1, as
      // stage2_.processSample(a, b) does.
      const auto y = s2.paths(b, a);
      out[i] = static_cast<float>(0.5 * (y[0] + y[1]));
    }
    s1.store(stage1_);
    s2.store(stage2_);
    stage1_.endBlock();
    stage2_.endBlock();
    return;
  }
  for (int i = 0; i < n; ++i) {
    const float* x = in4n + 4 * i;
    const double a = stage1_.processSample(x[0], x[1]);
    const double b = stage1_.processSample(x[2], x[3]);
    out[i] = static_cast<float>(stage2_.processSample(a, b));
  }
  stage1_.endBlock();
  stage2_.endBlock();
}

}  // namespace tvk3::dsp
