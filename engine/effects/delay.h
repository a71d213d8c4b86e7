// The stereo echo at the end of the engine's chain: two delay lines, free or
// tempo-synchronised time, ping-pong panning, a filter in the feedback path,
// a fade-out when switched off and de-click crossfades when its time or its
// ping-pong mode changes.
//
// Positions and sample counters are 64-bit, so the unit runs for as long as
// the host keeps it running (32-bit counters would wrap after ~13.5 hours).
#pragma once

#include "engine/crossfaderamp.h"
#include "platform/dsp/zeroed_buffer.h"

#include <cstdint>
#include <vector>

// One delay line of 131,072 samples. A change of delay time does not jump:
// the read head plays the old material at 1.5× (shorter) or 0.5× (longer)
// speed until it reaches its new place, then settles with a 10 ms crossfade.
class DelayLine {
 public:
  static constexpr int32_t kSize = 131072;  // a power of two
  static constexpr int64_t kMask = kSize - 1;

  DelayLine();

  // Sets the delay the read head moves to (held at kSize − 1).
  void setDelay(int32_t samples);
  // One sample out; call once per sample, before `write`.
  // (Inline: the delay reads both lines every sample.)
  float read();
  // One sample in.
  void write(float x);
  // Starts a 10 ms fade-in of what is written.
  void startWriteFadeIn();
  // Zeroes the buffer (positions are kept).
  void clear();
  void release();
  // Touches the line's memory once, off the audio thread (see ZeroedBuffer).
  void prepare() { buffer_.prepare(); }

  int32_t currentDelay() const { return current_; }
  int32_t targetDelay() const { return target_; }
  double speed() const { return speed_; }
  int64_t writeIndex() const { return write_; }

 private:
  tvk3::dsp::ZeroedBuffer<float> buffer_;
  int32_t current_ = 22050;
  int32_t target_ = 22050;
  int64_t write_ = 0;
  double readPos_ = kSize - 22050;  // absolute; masked when used
  double speed_ = 1.0;
  int64_t ideal_ = kSize - 22050;   // where the read head belongs
  CrossfadeRamp jumpRamp_;
  CrossfadeRamp writeRamp_;
};

// The four-pole low-pass in the feedback path (low-pass mode). All floats.
class LadderFilter {
 public:
  float step(float x, float cutoff, float resonance);
  void reset();

 private:
  float r_ = 0, p_ = 0, k_ = 0;
  float px_ = 0;                        // previous (noisy, fed-back) input
  float y1_ = 0, y2_ = 0, y3_ = 0, y4_ = 0;
  float py1_ = 0, py2_ = 0, py3_ = 0, py4_ = 0;
  // A tiny anti-denormal noise: the C runtime's rand recurrence, per filter.
  uint32_t noise_ = 1;
};

class Delay {
 public:
  static constexpr int32_t kMinLength = 176;

  Delay();

  // Parameter 15 (≥ 0.5), called by the engine at the start of every block.
  // Off fades the echoes out over 20 ms and then clears the lines; on cancels
  // such a fade (clearing the lines at once) and fades the writing in.
  void setOn(bool on);
  // Parameters 15 and 16: tempo sync on or off; re-applies the stored time.
  void setSynced(bool synced);
  // Parameter 17.
  void setPingPong(bool on);
  // Parameter 18 (0..1): free, 0..2 beats; synced, one of 1/8, 1/4, 1/3, 1/2,
  // 2/3, 1, 4/3, 2 beats.
  void setTime(float x);
  // Parameter 19.
  void setVolume(float x) { volume_ = x; }
  // Parameter 20 (limited per block by the filter mode: 0.85 unfiltered,
  // 0.975 high-pass, no limit low-pass).
  void setFeedback(float x) { feedback_ = x; }
  // Parameter 21: 0.5 no filter, below a low-pass, above a high-pass.
  void setFilter(float x);

  // Sample-rate set-up: integer rate, samples per beat (when the tempo is
  // known), the 8 ms smoothers, then the stored time is re-applied.
  void setSampleRate(double rate);
  // Tempo change: when both are non-zero, samples per beat := rate × 60 / bpm,
  // integer rate := trunc(rate), tempo := bpm; the stored time is re-applied
  // in any case.
  void setTempo(double bpm, double rate);
  // Applies a delay length in samples (at least 176) to both lines.
  void setDelayLength(int32_t samples);

  // Adds the echoes to the block in place. channels 1: buffers[0] only;
  // channels 2: buffers[0] left, buffers[1] right (they may be the same
  // buffer on a mono bus).
  void process(float** buffers, int32_t count, int32_t channels);

  // Frees the lines; the unit is silent afterwards.
  void release();

  bool on() const { return on_; }
  bool fading() const { return fading_; }
  bool synced() const { return synced_; }
  bool pingPong() const { return pingPong_; }
  float timeSetting() const { return timeSetting_; }
  float feedback() const { return feedback_; }
  int32_t delayLength() const { return delayLength_; }
  int32_t filterMode() const { return filterMode_; }
  double samplesPerBeat() const { return samplesPerBeat_; }
  int32_t sampleRate() const { return sampleRate_; }
  const DelayLine& line(int i) const { return i == 0 ? left_ : right_; }

 private:
  struct Smoother {
    float a = 0, b = 1, state = 0;
    void setCoefficient(float coef) {
      a = coef;
      b = 1.0f - coef;
    }
    float step(float target) { return state = a * state + b * target; }
  };

  void clearLines();
  void flushStates();

  int32_t delayLength_ = 22050;
  int32_t sampleRate_ = 44100;
  double tempo_ = 120.0;
  double samplesPerBeat_ = 22050.0;

  float feedback_ = 0.0f;
  float volume_ = 0.0f;
  Smoother feedbackSmoother_;
  Smoother volumeSmoother_;

  bool on_ = false;
  bool synced_ = false;
  float filterSetting_ = 0.5f;
  int32_t filterMode_ = 0;  // 0 off, 1 low-pass, 2 high-pass
  double highPassCoef_ = 0.0068027;
  float lowPassSetting_ = 1.0f;
  float timeSetting_ = 0.5f;

  bool pingPong_ = false;
  bool pingPongSide_ = false;
  double panFade_ = 0.0;

  double highPass_[2][3] = {};
  LadderFilter ladder_[2];

  DelayLine left_;
  DelayLine right_;

  bool fading_ = false;
  int32_t fadePos_ = 0;
  int32_t fadeLength_;
  std::vector<double> fadeTable_;

  double lastLeft_ = 0.0;
  double lastRight_ = 0.0;
  CrossfadeRamp pingPongRamp_;
};

// Every sample of the delay, in its loop.
inline float DelayLine::read() {
  if (buffer_.data() == nullptr) return 0.0f;
  // Positions are compared unmasked, so the end of a jump is found wherever
  // the heads are in the ring.
  const int64_t cur = static_cast<int64_t>(readPos_);
  if ((speed_ < 1.0 && cur <= ideal_) || (speed_ > 1.0 && cur >= ideal_ && current_ != target_)) {
    const float v = buffer_[cur & kMask];
    const int32_t n = jumpRamp_.size();
    float* copy = jumpRamp_.copy(0);
    for (int32_t i = 0; i < n; ++i) copy[i] = v - static_cast<float>(i) * v / static_cast<float>(n);
    speed_ = 1.0;
    jumpRamp_.setPosition(0);
    current_ = target_;
    readPos_ = static_cast<double>(ideal_);
  }
  float out = buffer_[cur & kMask];
  const int32_t i = jumpRamp_.position();
  if (i < jumpRamp_.size()) {
    const double w = jumpRamp_.table()[i];
    out = static_cast<float>(jumpRamp_.copy(0)[i] * (1.0 - w) + out * w);
    jumpRamp_.setPosition(i + 1);
  }
  ++ideal_;
  readPos_ += speed_;
  return out;
}

inline float LadderFilter::step(float x, float f, float res) {
  const float q = 1.0f - f;
  p_ = f + 0.8f * f * q;
  k_ = 2.0f * p_ - 1.0f;
  r_ = ((5.6f * q * q + (1.0f - q)) * (0.5f * q) + 1.0f) * (0.89f * res);

  noise_ = noise_ * 214013u + 2531011u;
  const float noise = static_cast<float>((noise_ >> 16) & 0x7fffu) * 1e-14f;
  const float in = x + noise - r_ * y4_;

  py1_ = y1_;
  py2_ = y2_;
  py3_ = y3_;
  py4_ = y4_;
  y1_ = (in + px_) * p_ - k_ * y1_;
  y2_ = (y1_ + py1_) * p_ - k_ * y2_;
  y3_ = (y2_ + py2_) * p_ - k_ * y3_;
  y4_ = (y3_ + py3_) * p_ - k_ * y4_;
  px_ = in;
  return y4_;
}
