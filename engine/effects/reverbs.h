// The three reverbs of the effect rack:
//   Reverb3  "REVERB"    — modulated comb network with band-limiting filters,
//   Reverb2  "ECHOVERB"  — a stereo echo feeding a chain of all-passes,
//   Reverb1  "SYNTHVERB" — the classic eight-comb, four-all-pass room.
// Each processes a stereo block in place. On a mono bus the two pointers are
// the same buffer: every sample reads both inputs before it writes.
// All memory is allocated by the constructors and the rate set-ups.
#pragma once

#include "platform/dsp/zeroed_buffer.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

// ------------------------------------------------------------------ Reverb3

class Reverb3 {
 public:
  Reverb3();  // set up for 44,100 Hz

  // Rebuilds the network for a sample rate (a rate ≤ 0 counts as 44,100) from
  // the stored settings and sets the smoothers. Allocates: set-up thread only.
  void setup(double rate);
  // Touches the lines' memory once, off the audio thread (see ZeroedBuffer).
  void prepare() { lines_.prepare(); }
  // Zeroes every line and filter state.
  void clear();

  // Parameters 107..111, normalised 0..1.
  void setDry(double p);       // gain (20^p − 1) / 19
  void setWet(double p);       // gain (20^p − 1) / 19
  void setSize(double p);      // B = 0.99 × (1 − (20^(1−p) − 1) / 19)
  void setLowCut(double p);    // first section's cutoff (20^p − 1) / 19
  void setHighCut(double p);   // second section's cutoff (20^p − 1) / 19

  void processSample(float& left, float& right);
  void process(float* left, float* right, int32_t count);

  // Read-only views for meters and tests.
  double sizeFactor() const { return size_; }
  double combFeedback() const { return 0.954 * size_; }
  double lfoOutput(int comb) const;        // comb 0..7 (left 0..3, right 4..7)
  int32_t combLength(int comb) const;
  int32_t allPassLength(int stage) const;  // stage 0..9 (left 0..4, right 5..9)

 private:
  // Bounded random LFO: a triangle of random period smoothed by a one-pole.
  struct RandomLfo {
    double phase = 0.0;
    double slope = 1.0 / 22188.0;
    double output = 0.0;
    uint32_t seed = 1;
    double step();
  };
  struct CombLine {
    // In lines_, followed by a copy of itself (every write goes to both), so
    // that a read up to one length back needs no wrap.
    std::span<float> line;
    int32_t w = 0;
    float previous = 0.0f;
    RandomLfo lfo;
  };
  struct AllPass {
    std::span<float> line;  // in lines_
    int32_t i = 0;
  };
  // Two-stage low-pass; coefficients recomputed only when the cutoff moves.
  struct Section {
    double cutoff = -1.0;
    double k = 0.0, p = 0.0;
    double in1 = 0.0, a = 0.0, a1 = 0.0, b = 0.0;
    void setCutoff(double v, double ratio);
    double step(double in);
    void clear() { in1 = a = a1 = b = 0.0; }
  };

  void applySettings();

  double rate_ = 0.0;
  double ratio_ = 1.0;
  // settings
  double dryTarget_ = 1.0;
  double wetTarget_;
  double sizeSetting_ = 0.66;
  double lowCutSetting_ = 0.85;
  double highCutSetting_ = 0.15;
  double width_ = 1.0;
  float drySmooth_ = 0.0f, wetSmooth_ = 0.0f;
  float smoothA_ = 0.0f, smoothB_ = 1.0f;
  uint32_t noiseSeed_ = 1;
  // network
  float preDelay_ = 0.0f;
  Section sections_[2];
  tvk3::dsp::ZeroedBuffer<float> lines_;  // every comb's and all-pass's line
  CombLine combs_[8];
  AllPass allPasses_[10];
  double size_ = 0.0;     // B
  double lowCut_ = 0.0;   // first section's cutoff value
  double highCut_ = 0.0;  // second section's cutoff value
};

// ------------------------------------------------------------------ Reverb2

// The stereo echo line of the ECHOVERB.
class CCombFilter {
 public:
  virtual ~CCombFilter();
  tvk3::dsp::ZeroedBuffer<float> left, right;
  int32_t write = 0;
  int32_t tapLeft = 0;
  int32_t tapRight = 0;
  int32_t size = 0;
};

// One all-pass stage of the ECHOVERB (left and right share a write index).
class CAllPass {
 public:
  virtual ~CAllPass();
  void clear();
  tvk3::dsp::ZeroedBuffer<float> left, right;
  int32_t write = 0;
  int32_t readLeft = 0;
  int32_t readRight = 0;
  int32_t size = 0;
  float lastLeft = 0.0f;
  float lastRight = 0.0f;
};

// One-pole low-pass with a smoothed coefficient (50 ms at 44.1 kHz).
class CLowpass {
 public:
  virtual ~CLowpass();
  float step(float in) {
    coefficient = kSmooth * coefficient + (1.0 - kSmooth) * target;
    state += coefficient * (in - state);
    return static_cast<float>(state);
  }
  static inline const double kSmooth = std::exp(-0.0028495171573013067);
  double target = 0.0;
  double coefficient = 0.0;
  double state = 0.0;
};

class Reverb2 {
 public:
  static constexpr int32_t kStages = 12;
  static constexpr int32_t kSettings = 8;

  Reverb2();  // set up for 44,100 Hz with the default settings
  virtual ~Reverb2();
  // Spacing of the all-pass stages (setting 2).
  virtual void setDelay(int32_t spacing);

  // Reallocates and zeroes every buffer for a rate (≤ 0 counts as 44,100),
  // then applies the eight settings in order. Set-up thread only.
  void setSampleRate(int32_t rate);
  // Zeroes the echo and all-pass lines and the low-pass states.
  void clear();
  // Touches the lines' memory once, in the set-up before processing (they
  // are made zeroed without being written).
  void prepare();
  // Settings: 0 left echo tap, 1 right tap offset, 2 all-pass spacing,
  // 3 all-pass gain (÷1024), 4 low-pass cutoff in Hz, 5 dry (÷256),
  // 6 wet (÷256), 7 active all-pass stages (0..12).
  void setParameter(int32_t index, int32_t value);
  int32_t parameter(int32_t index) const;

  // Parameters 112..115 (normalised), mapped to settings 5, 6, 3 and 4.
  void setDry(double p);
  void setWet(double p);
  void setSize(double p);
  void setFilter(double p);

  void process(float* left, float* right, int32_t count);

  int32_t echoSize() const { return echo_.size; }
  int32_t stageSize(int32_t k) const { return stages_[k].size; }
  int32_t activeStages() const { return active_; }

 private:
  struct Smoother {
    float a = 0.0f, b = 1.0f, state = 0.0f;
    float step(float target) { return state = a * state + b * target; }
  };

  CCombFilter echo_;
  CAllPass stages_[kStages];
  CLowpass lowpass_[2];
  int32_t settings_[kSettings] = {929, 126, 175, 1001, 7059, 256, 128, 12};
  int32_t active_ = 0;
  Smoother dry_, wet_, gain_;
  int32_t rate_ = 44100;
  double ratio_ = 1.0;
};

// ------------------------------------------------------------------ Reverb1

class Reverb1 {
 public:
  static constexpr int kCombs = 8;
  static constexpr int kAllPasses = 4;

  Reverb1();
  // Zeroes every buffer.
  void mute();
  // Touches the lines' memory once, off the audio thread (see ZeroedBuffer).
  void prepare() { lines_.prepare(); }
  // Recomputes the derived values from the settings.
  void update();

  // Parameters 116..119, normalised 0..1.
  void setDry(double p);       // dry = p
  void setWet(double p);       // wet = p
  void setRoomSize(double p);  // 0.28·p + 0.7
  void setDamping(double p);   // 0.4·p

  // In place when the output pointers equal the inputs.
  void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
               int32_t count);
  void process(float* left, float* right, int32_t count) { process(left, right, left, right, count); }

 private:
  struct Comb {
    std::span<float> line;  // in lines_
    int32_t i = 0;
    float store = 0.0f;
  };
  struct AllPass {
    std::span<float> line;  // in lines_
    int32_t i = 0;
  };

  tvk3::dsp::ZeroedBuffer<float> lines_;  // every comb's and all-pass's line
  Comb combs_[2][kCombs];
  AllPass allPasses_[2][kAllPasses];
  float gain_ = 0.015f;
  float roomSize_ = 0.84f;
  float damping_ = 0.2f;
  float wet_ = 0.6f;
  float dry_ = 0.5f;
  float width_ = 1.0f;
  float wet1_ = 0.0f, wet2_ = 0.0f;
  float feedback_ = 0.0f, damp1_ = 0.0f, damp2_ = 1.0f;
};
