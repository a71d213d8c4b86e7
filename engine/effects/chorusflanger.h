// The modulated-delay effects of the rack:
//   Chorus4  "ST CHORUS"   — two lines, quadrature sine LFO, stereo spread;
//   Chorus3  "MONO CHORUS" — three voices over the left input, mono result;
//   Flanger  "FLANGER"     — parabolic LFO, negative feedback.
// Each processes a stereo block in place; on a mono bus the two pointers are
// the same buffer, and every sample reads both inputs before it writes.
// All memory is allocated by the constructors and the rate set-ups; the
// resets that a slot change triggers (Chorus4::init, Chorus3::clear) only
// clear.
#pragma once

#include "platform/dsp/zeroed_buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

// ------------------------------------------------------------------ Chorus4

class Chorus4 {
 public:
  static constexpr int32_t kTableSize = 65536;

  Chorus4();  // tables and lines allocated, initialised for 44,100 Hz

  // Rate (clamped to 1..192000), zeroed lines, LFO phase 0, 20 ms smoothers
  // from 0. Allocates nothing.
  void init(int32_t sampleRate);
  // Touches the lines' memory once, in the set-up before processing.
  void prepare() {
    lineLeft_.prepare();
    lineRight_.prepare();
  }

  // Parameters 120..124, normalised 0..1.
  void setLevel(double p);   // level = p
  void setDelay(double p);   // float(p² × 0.15) + 0.002 s
  void setRate(double p);    // 10·p Hz
  void setDepth(double p);   // depth = p
  void setSpread(double p);  // spread = p

  void process(float* left, float* right, int32_t count);

 private:
  struct Smoother {
    float a = 0.0f, b = 1.0f, state = 0.0f;
    float step(float target) { return state = a * state + b * target; }
  };
  float lfo(float phase) const;
  // init without touching the lines.
  void configure(int32_t sampleRate);

  double sampleRate_ = 44100.0;
  int32_t fs_ = 44100;
  float invFs_ = 1.0f / 44100.0f;
  float delayScale_ = 22050.0f;
  const float* sine_;  // kTableSize entries, shared by every instance
  tvk3::dsp::ZeroedBuffer<float> lineLeft_;
  tvk3::dsp::ZeroedBuffer<float> lineRight_;
  uint16_t write_ = 0;
  float phase_ = 0.0f;
  double rate_ = 3.0;
  double depth_ = 0.12;
  double delay_ = 0.026;
  double level_ = 0.7;
  float spread_ = 0.0f;
  float delaySmooth_ = 0.026f;
  Smoother depthSmoother_, levelSmoother_, spreadSmoother_;
};

// ------------------------------------------------------------------ Chorus3

class Chorus3 {
 public:
  static constexpr int32_t kLineSize = 2048;
  static constexpr int32_t kVoices = 3;

  Chorus3();  // set up for 44,100 Hz

  // Interpolation table, LFO table and line for a rate (≤ 0 counts as
  // 44,100), then `update`. Allocates: set-up thread only.
  void setSampleRate(double rate);
  // Rebuilds the LFO table and restarts the voices a period/voices apart.
  void update();
  // Input smoother to 0, line zeroed.
  void clear();

  // Left input only; the mono result replaces both channels.
  void process(float* left, float* right, int32_t count);

  int32_t lfoTableLength() const { return length_; }
  // Fixed-point delay of LFO table entry i (0 .. lfoTableLength - 1).
  int32_t lfoDelay(int32_t i) const { return lfo_[i]; }
  int32_t swing() const { return swing_; }
  int32_t voicePosition(int32_t v) const { return position_[v]; }

 private:
  double rate_ = 44100.0;
  // Fixed settings.
  double swingMs_ = 8.0;
  float gain_ = 0.7f;
  double frequency_ = 0.3;
  static constexpr double kLowestFrequency = 0.29;

  // Fixed-point delays (1/128 sample) over one LFO period, shared with every
  // instance at the same rate; read-only.
  std::shared_ptr<const std::vector<int32_t>> table_;
  const int32_t* lfo_ = nullptr;
  int32_t capacity_ = 1;  // longest period the rate allows
  int32_t length_ = 1;
  int32_t swing_ = 0;
  int32_t position_[kVoices] = {};
  std::vector<float> line_;
  int32_t write_ = 0;
  float interpolation_[5][128] = {};
  float inputGain_ = 0.0f;
  float inputA_ = 0.0f;
};

// ------------------------------------------------------------------ Flanger

class Flanger {
 public:
  static constexpr int32_t kLineSize = 2048;

  Flanger();  // set up for 44,100 Hz

  // Rate set-up: 40 ms smoothers from 0, lines zeroed, phase, taps and write
  // index reset, then `update`. The controls are kept: those never set hold
  // their fixed defaults (rate 0.2, delay 0.1, dry/wet 0.47, feedback 0.9,
  // depth 1.0), the others the value last given, so a restored project keeps
  // its flanger. Allocates nothing after the first call.
  void setup(double rate);
  // Derived values from the controls.
  void update();

  // Parameters 129..133, normalised 0..1; each is followed by `update`.
  void setDryWet(double p);
  void setDelay(double p);
  void setRate(double p);
  void setDepth(double p);
  void setFeedback(double p);

  void process(float* left, float* right, int32_t count);

  float phase() const { return phase_; }
  float tap(int channel) const { return channel == 0 ? tapLeft_ : tapRight_; }

 private:
  struct Smoother {
    float a = 0.0f, b = 1.0f, state = 0.0f;
    float target = 0.0f;
    float step() { return state = a * state + b * target; }
  };

  double rate_ = 0.0;
  float rateSetting_ = 0.2f;
  float delaySetting_ = 0.1f;
  float dryWet_ = 0.47f;
  float feedbackSetting_ = 0.9f;
  float depth_ = 1.0f;

  Smoother increment_, sweep_, minDelay_, feedback_, dry_, wet_;
  float phase_ = 0.0f;
  std::vector<float> lineLeft_;
  std::vector<float> lineRight_;
  int32_t write_ = 0;
  float tapLeft_ = 0.0f;
  float tapRight_ = 0.0f;
};
