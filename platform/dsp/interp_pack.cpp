#include "platform/dsp/interp_pack.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "platform/dsp/kaiser.h"

namespace tvk3::dsp {

namespace {

constexpr double kBeta = 9.0;

// Windowed sinc centred on 0, zero outside |x| < kTaps / 2; i0Beta is
// besselI0(kBeta), the window's scale.
double kernel(double x, double i0Beta) {
  constexpr double half = InterpPack::kTaps / 2;
  if (std::fabs(x) >= half) return 0.0;
  const double px = std::numbers::pi * x;
  const double sinc = x == 0.0 ? 1.0 : std::sin(px) / px;
  const double r = x / half;
  return sinc * (besselI0(kBeta * std::sqrt(1.0 - r * r)) / i0Beta);
}

}  // namespace

InterpPack::InterpPack() {
  // Every tap of every row lies a whole number j of 1/kPhases from the
  // centre, |j| <= kTaps / 2 * kPhases, and the kernel is even: each value is
  // computed once.
  constexpr int kSpan = kTaps / 2 * kPhases;
  const double i0Beta = besselI0(kBeta);
  std::vector<double> values(kSpan + 1);
  for (int j = 0; j <= kSpan; ++j) values[static_cast<std::size_t>(j)] = kernel(static_cast<double>(j) / kPhases, i0Beta);
  // Row for phase m / kPhases (m = 0 .. kPhases), scaled to a sum of 1 so a
  // constant passes unchanged whatever the phase.
  auto kernelRow = [&](int m, double (&row)[kTaps]) {
    double sum = 0.0;
    for (int k = 0; k < kTaps; ++k) {
      row[k] = values[static_cast<std::size_t>(std::abs((k - kGuardBefore) * kPhases - m))];
      sum += row[k];
    }
    for (double& v : row) v /= sum;
  };
  double cur[kTaps];
  double next[kTaps];
  kernelRow(0, cur);
  for (int m = 0; m < kPhases; ++m) {
    kernelRow(m + 1, next);
    for (int k = 0; k < kTaps; ++k) {
      rows_[m].c[k] = static_cast<float>(cur[k]);
      rows_[m].d[k] = static_cast<float>(next[k] - cur[k]);
      cur[k] = next[k];
    }
  }
}

}  // namespace tvk3::dsp
