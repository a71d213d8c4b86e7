// Kaiser window, used to design the interpolation and decimation kernels.
#pragma once

#include <cmath>

namespace tvk3::dsp {

// Modified Bessel function of the first kind, order 0 (power series).
inline double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double h = 0.5 * x;
  for (int k = 1; k < 200; ++k) {
    const double f = h / k;
    term *= f * f;
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

// Window value at r in [-1, 1] (0 outside) for the shape parameter beta.
inline double kaiserWindow(double r, double beta) {
  if (r <= -1.0 || r >= 1.0) return 0.0;
  return besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
}

}  // namespace tvk3::dsp
