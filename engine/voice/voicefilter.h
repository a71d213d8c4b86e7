// VoiceFilter: the resonant four-pole low-pass of the synth voice, stepped
// once per sample. Its resonance follows a shaped table (65 entries of a
// nested sine) read with linear interpolation over the cutoff, and is reduced
// towards high key frequencies. At DC the filter passes its input unchanged.
#pragma once

#include <array>

class VoiceFilter {
 public:
  static constexpr int kTableSize = 65;

  void reset() { y_ = s_ = spare_ = 0.0; }

  // cutoff 0.01..0.7 (clamped), resonance 0..1 (clamped), input x, key
  // frequency in Hz and sample rate (a rate <= 0 counts as 44,100). Returns
  // the new output.
  double tick(double cutoff, double resonance, double x, double key, double rate);

  double output() const { return y_; }

  // Sets states that have decayed below 1e-20 to 0, so that a silent filter
  // never computes with denormal numbers. Called once per block.
  void flushTiny();

  // The shared resonance table: entry i = sin(h sin(h sin(h sin(h i / 64))))
  // with h = 1.5707963265. Built when the module loads.
  static const std::array<double, kTableSize>& resonanceTable();

 private:
  double y_ = 0.0;
  double s_ = 0.0;
  double spare_ = 0.0;
};
