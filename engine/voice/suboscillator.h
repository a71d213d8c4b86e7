// SubOscillator: adds a square one octave below the played signal to both
// output channels. It low-passes the input, follows its zero crossings (with a
// dead band of ±0.001 in which it stays silent), halves their rate with a
// flip-flop and smooths the resulting square with two one-pole stages. Its
// level is scaled by 44,100 / rate × 1.5, so it is louder at lower rates. An
// optional DC killer (three one-pole high-passes per channel) follows.
#pragma once

#include <cstdint>

class SubOscillator {
 public:
  static constexpr float kLevelFactor = 0.69f;

  SubOscillator();

  // Sets the rate (<= 0 counts as 44,100) and clears the running state.
  void init(double rate);

  // Volume v (0..1): the output level becomes 0.69 × v (0 silences it).
  void setVolume(float v);
  float volume() const { return volume_; }
  float level() const { return level_; }

  // DC killer switch; true when the state changed.
  bool setDcKiller(bool on);
  bool dcKiller() const { return dcKiller_; }

  // Adds the sub-oscillator to a stereo block in place. `right` may equal
  // `left` (a mono bus).
  void process(float* left, float* right, int32_t count);

 private:
  // Both = false: the channels are the same bits and so are the two
  // high-passes, so the left is computed and copied to the right.
  template <bool Both>
  void run(float* left, float* right, int32_t count);

  // Fixed shaping: smoothing exponent 0.6, threshold exponent 0.
  float g_;          // 10^(2 × 0.6 − 3)
  float oneMinusG_;
  float threshold_;  // 10^(3 × 0 − 3)

  float volume_ = 0.0f;
  float level_ = 0.0f;
  double rate_ = 44100.0;
  double rateScale_ = 1.5;  // 44,100 / rate × 1.5

  float in1_ = 0.0f, in2_ = 0.0f;    // input low-pass
  float out1_ = 0.0f, out2_ = 0.0f;  // output low-pass
  float sign_ = 1.0f;                // tracked sign of the input
  float flip_ = 1.0f;                // octave flip-flop
  float dry_ = 1.0f;

  float smoothCoef_ = 0.0f;  // exp(−2π / (rate × 0.04))
  float smoothGain_ = 0.0f;  // 1 − smoothCoef_
  float smoothState_ = 0.0f;

  bool dcKiller_ = false;
  double highPass_[2][3] = {};
};
