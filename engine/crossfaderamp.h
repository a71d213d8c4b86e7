// CrossfadeRamp: a short square-root fade with two frozen copy buffers.
//
// Used wherever a discontinuity is smoothed over by crossfading from a
// decaying copy of the old signal to the new one: the delay's read-head jumps,
// its write fade-in and its ping-pong switch, and the engine's block-level
// de-click fades. The table has `size` = floor(length × rate / 1000) entries,
// entry i = sqrt(i / size), so entry 0 is 0: the first faded sample is the
// copy. After a rebuild the position equals the size (no fade running); a fade
// starts by filling the copies and setting the position to 0.
//
// `rebuild` allocates and runs on the set-up thread; everything else may run
// on the audio thread.
#pragma once

#include <cstdint>
#include <vector>

class CrossfadeRamp {
 public:
  CrossfadeRamp();  // 44,100 Hz, 10 ms, rebuilt

  // Rate and length take effect at the next rebuild.
  void setRate(double rate) { rate_ = rate; }
  void setLengthMs(double ms) { lengthMs_ = ms; }
  double rate() const { return rate_; }
  double lengthMs() const { return lengthMs_; }

  // Reallocates the table and the copies for the current rate and length;
  // no fade is running afterwards.
  void rebuild();
  // Frees the table and the copies (size 0; nothing fades until a rebuild).
  void release();

  int32_t size() const { return size_; }
  int32_t position() const { return position_; }
  void setPosition(int32_t p) { position_ = p; }
  // True while the fade still has a sample to apply (position < size − 1).
  bool running() const { return position_ < size_ - 1; }

  const double* table() const { return table_.data(); }
  float* copy(int channel) { return channel == 0 ? copyLeft_.data() : copyRight_.data(); }

  // Freezes a pair of straight ramps falling from (left, right) towards 0 —
  // each entry the previous one less value / size, in single precision — and
  // starts the fade. This is how the engine arms its de-click fades.
  void arm(float left, float right);

  // Applies the running fade to a stereo block in place; `right` may equal
  // `left` (a mono bus), in which case both copies are mixed from the same
  // input and the right result is the one stored.
  void apply(float* left, float* right, int32_t count);

 private:
  double rate_ = 44100.0;
  double lengthMs_ = 10.0;
  int32_t position_ = 0;
  int32_t size_ = 0;
  std::vector<double> table_;
  std::vector<float> copyLeft_;
  std::vector<float> copyRight_;
};
