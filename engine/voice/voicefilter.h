// VoiceFilter: the resonant four-pole low-pass of the synth voice, stepped
// once per sample. Its resonance follows a shaped table (65 entries of a
// nested sine) read with linear interpolation over the cutoff, and is reduced
// towards high key frequencies. At DC the filter passes its input unchanged.
#pragma once

#include <algorithm>
#include <array>

class VoiceFilter {
 public:
  static constexpr int kTableSize = 65;

  void reset() { y_ = s_ = spare_ = 0.0; }

  // cutoff 0.01..0.7 (clamped), resonance 0..1 (clamped), input x, key
  // frequency in Hz and sample rate (a rate <= 0 counts as 44,100). Returns
  // the new output.
  // Inline: the voice steps it in its sample loop.
  double tick(double cutoff, double resonance, double x, double key, double rate);

  double output() const { return y_; }

  // Sets states that have decayed below 1e-20 to 0, so that a silent filter
  // never computes with denormal numbers. Called once per block.
  void flushTiny();

  // The shared resonance table: entry i = sin(h sin(h sin(h sin(h i / 64))))
  // with h = 1.5707963265. Built when the module loads.
  static const std::array<double, kTableSize>& resonanceTable();

 private:
  static const std::array<double, kTableSize> kResonanceTable;

  double y_ = 0.0;
  double s_ = 0.0;
  double spare_ = 0.0;
};

inline double VoiceFilter::tick(double c, double r, double x, double f, double R) {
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
