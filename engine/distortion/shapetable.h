// ShapeTable: a tabulated transfer curve with linear interpolation, and the
// monotone cubic (PCHIP) fill that builds such curves from a few anchor
// points.
#pragma once

#include <array>
#include <cstdint>

template <int32_t N>
struct ShapeTable {
  static constexpr int32_t kCount = N;

  float xMin = 0.0f;
  float unused = 0.0f;  // kept for the table layout; the lookup never reads it
  float scale = 1.0f;   // points per unit of x
  int32_t count = N;
  std::array<float, N> values{};

  // Interpolated value at v. Below the first point the first value, from the
  // last point on the last value. A position between −1 and 0 truncates to
  // entry 0 and extrapolates along the first segment (negative fraction).
  double lookup(double v) const {
    const double position = (v - static_cast<double>(xMin)) * static_cast<double>(scale);
    if (!(position > -1.0)) return values[0];  // also a NaN input
    if (position >= static_cast<double>(count - 1)) return values[count - 1];
    const int32_t i = static_cast<int32_t>(position);
    const double f = position - i;
    return values[i] * (1.0 - f) + values[i + 1] * f;
  }

  // Entry position of an input (the lookup's position before truncation).
  double positionOf(double v) const {
    return (v - static_cast<double>(xMin)) * static_cast<double>(scale);
  }
};

// Fills out[0..count−1] with the monotone piecewise cubic (Fritsch–Carlson
// slopes with the usual shape-preserving end conditions) through the anchors
// (xs[k], ys[k]), xs ascending in entry units, xs[0] = 0 and
// xs[anchors − 1] = count − 1. The curve never overshoots between anchors, so
// monotone anchors give a monotone table.
void fillMonotoneCubic(float* out, int32_t count, const double* xs, const double* ys,
                       int32_t anchors);
