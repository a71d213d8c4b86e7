/*
 * Builds the float tables that ShapeTable::lookup reads: a piecewise cubic Hermite curve through a
 * few anchors at entry positions, with slopes chosen so each segment stays within its anchors'
 * values. Secants and interior slopes are computed first, the two end slopes are clipped, then
 * every entry is evaluated in one forward pass.
 */
#include "engine/distortion/shapetable.h"

#include <cmath>
#include <vector>

namespace {

// Returns −1, 0 or 1, so a zero slope compares unequal to any nonzero secant.
double sign(double v) { return (v > 0.0) - (v < 0.0); }

// Slope at an end point from the two nearest segments, clipped so that the
// end segment stays monotone.
double endSlope(double h0, double h1, double d0, double d1) {
  double m = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
  // An end slope pointing against the first secant would overshoot, so it becomes flat.
  if (sign(m) != sign(d0)) {
    m = 0.0;
  } else if (sign(d0) != sign(d1) && std::fabs(m) > 3.0 * std::fabs(d0)) {
    m = 3.0 * d0;
  }
  return m;
}

}  // namespace

void fillMonotoneCubic(float* out, int32_t count, const double* xs, const double* ys,
                       int32_t anchors) {
  if (count <= 0 || anchors <= 0) return;
  if (anchors == 1) {
    for (int32_t i = 0; i < count; ++i) out[i] = static_cast<float>(ys[0]);
    return;
  }
  const int32_t segments = anchors - 1;
  std::vector<double> h(segments), d(segments), m(anchors);
  for (int32_t k = 0; k < segments; ++k) {
    h[k] = xs[k + 1] - xs[k];
    d[k] = (ys[k + 1] - ys[k]) / h[k];
  }
  // With two anchors the curve is the straight line between them.
  if (segments == 1) {
    m[0] = m[1] = d[0];
  } else {
    for (int32_t k = 1; k < segments; ++k) {
      // A flat or turning secant pair gives a zero slope, so the curve never overshoots there.
      if (d[k - 1] * d[k] <= 0.0) {
        m[k] = 0.0;
      } else {
        // Weighted harmonic mean of the neighbouring secants.
        const double w1 = 2.0 * h[k] + h[k - 1];
        const double w2 = h[k] + 2.0 * h[k - 1];
        m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
      }
    }
    m[0] = endSlope(h[0], h[1], d[0], d[1]);
    m[segments] = endSlope(h[segments - 1], h[segments - 2], d[segments - 1], d[segments - 2]);
  }

  int32_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double x = i;
    while (k < segments - 1 && x > xs[k + 1]) ++k;
    // For example entry 300 with anchors 286 and 500 gives t = 14 / 214 ≈ 0.065.
    const double t = (x - xs[k]) / h[k];
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
    const double h10 = t3 - 2.0 * t2 + t;
    const double h01 = -2.0 * t3 + 3.0 * t2;
    const double h11 = t3 - t2;
    out[i] = static_cast<float>(h00 * ys[k] + h10 * h[k] * m[k] + h01 * ys[k + 1] +
                                h11 * h[k] * m[k + 1]);
  }
}
