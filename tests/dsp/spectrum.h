// Small measuring tools for the DSP tests: FFT magnitude spectrum with a
// Blackman-Harris window, least-squares tone amplitude at a known frequency,
// and frequency from zero crossings.
#pragma once

#include "platform/dsp/fft.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace dsptest {

inline constexpr double kPi = std::numbers::pi;

// |X[k]| for k = 0 .. n/2 of n samples (n a power of two) under a 4-term
// Blackman-Harris window (side lobes below -92 dB, main lobe +-4 bins).
inline std::vector<double> magnitudeSpectrum(const float* x, std::size_t n) {
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    a[i] = x[i] * w;
  }
  tvk3::dsp::fft(a);
  std::vector<double> mag(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k) mag[k] = std::abs(a[k]);
  return mag;
}

// Amplitude of the sinusoid at `cyclesPerSample` in x: least-squares fit of
// cosine, sine and a constant, weighted with a Blackman-Harris window so that
// other strong tones do not leak into the estimate.
inline double toneAmplitude(const float* x, std::size_t n, double cyclesPerSample) {
  double m[3][4] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2.0 * kPi * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    const double ph = 2.0 * kPi * cyclesPerSample * static_cast<double>(i);
    const double b[3] = {std::cos(ph), std::sin(ph), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += w * b[r] * b[c];
      m[r][3] += w * b[r] * x[i];
    }
  }
  for (int p = 0; p < 3; ++p) {  // Gauss-Jordan on the 3x3 normal equations
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double f = m[r][p] / m[p][p];
      for (int c = p; c < 4; ++c) m[r][c] -= f * m[p][c];
    }
  }
  const double a = m[0][3] / m[0][0];
  const double b = m[1][3] / m[1][1];
  return std::hypot(a, b);
}

inline double toDb(double ratio) { return 20.0 * std::log10(ratio); }

// Frequency (cycles per sample) of a clean periodic signal from its rising
// zero crossings, located by linear interpolation.
inline double zeroCrossingFrequency(const float* x, std::size_t n) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) / (last - first) : 0.0;
}

}  // namespace dsptest
