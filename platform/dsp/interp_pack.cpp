#include "platform/dsp/interp_pack.h"

#include <cmath>
#include <numbers>

#include "platform/dsp/kaiser.h"

namespace tvk3::dsp {

namespace {

constexpr double kBeta = 9.0;

// Windowed sinc centred on 0, zero outside |x| < kTaps / 2.
double kernel(double x) {
  constexpr double half = InterpPack::kTaps / 2;
  if (std::fabs(x) >= half) return 0.0;
  const double px = std::numbers::pi * x;
  const double sinc = x == 0.0 ? 1.0 : std::sin(px) / px;
  return sinc * kaiserWindow(x / half, kBeta);
}

// Kernel for the given phase, scaled to a sum of 1 so a constant passes
// unchanged whatever the phase.
void kernelRow(double phase, double (&row)[InterpPack::kTaps]) {
  double sum = 0.0;
  for (int k = 0; k < InterpPack::kTaps; ++k) {
    row[k] = kernel(static_cast<double>(k - InterpPack::kGuardBefore) - phase);
    sum += row[k];
  }
  for (double& v : row) v /= sum;
}

}  // namespace

InterpPack::InterpPack() {
  double cur[kTaps];
  double next[kTaps];
  kernelRow(0.0, cur);
  for (int m = 0; m < kPhases; ++m) {
    kernelRow(static_cast<double>(m + 1) / kPhases, next);
    for (int k = 0; k < kTaps; ++k) {
      rows_[m].c[k] = static_cast<float>(cur[k]);
      rows_[m].d[k] = static_cast<float>(next[k] - cur[k]);
      cur[k] = next[k];
    }
  }
}

}  // namespace tvk3::dsp
