#include "engine/voice/voicefilter.h"

#include <algorithm>
#include <cmath>

namespace {

std::array<double, VoiceFilter::kTableSize> makeResonanceTable() {
  constexpr double h = 1.5707963265;
  std::array<double, VoiceFilter::kTableSize> t{};
  for (int i = 0; i < VoiceFilter::kTableSize; ++i)
    t[i] = std::sin(h * std::sin(h * std::sin(h * std::sin(h * i / 64.0))));
  return t;
}

// Built at load time, before any engine exists, and read-only afterwards.
const std::array<double, VoiceFilter::kTableSize> kResonanceTable = makeResonanceTable();

}  // namespace

const std::array<double, VoiceFilter::kTableSize>& VoiceFilter::resonanceTable() { return kResonanceTable; }

double VoiceFilter::tick(double c, double r, double x, double f, double R) {
  if (!(R > 0.0)) R = 44100.0;
  double k = 44100.0 / R;
  if (k > 1.2) k = 1.0;

  // (A NaN cutoff counts as the lowest one, so the table read stays inside.)
  if (!(c >= 0.0099999997764825821)) c = 0.0099999997764825821;
  if (c > 0.69999998807907104) c = 0.69999998807907104;
  const double g = 64.0 * c;
  const int n = static_cast<int>(g);
  const double T = kResonanceTable[n] + (kResonanceTable[n + 1] - kResonanceTable[n]) * (g - n);

  const double o = f / R;
  const double rho = std::clamp(r, 0.0, 1.0) * (0.9649999737739563 - 0.97500002384185791 * o);
  const double w = 0.41999998688697815 * o + 0.023000000044703484;
  double q = (rho + T * w) * 1.0099999904632568;
  if (c < 0.05000000074505806) q *= 2.0 * c + 0.89999997615814209;

  const double v = (1.0 - q) / k;
  const double e = k * c;
  const double m = v * k * e;

  const double u = (x - s_ * v * k - y_) * e + s_;
  const double p1 = u - u * m;
  const double p2 = p1 - p1 * m;
  const double p3 = p2 - p2 * m;

  spare_ = -p3 * v;
  s_ = spare_ * e + p3;
  y_ = y_ + u * e + p1 * e + p2 * e + p3 * e + s_ * e;
  return y_;
}

void VoiceFilter::flushTiny() {
  for (double* x : {&y_, &s_, &spare_})
    if (std::fabs(*x) < 1e-20) *x = 0.0;
}
