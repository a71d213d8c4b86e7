// The eight distortion units. Each works in place on a mono piece of float
// samples; the distortion stage calls one of them per piece of at most 64
// samples (256 when it runs the unit at four times the host rate).
//
// Parameters arrive normalised (0..1): p1 is parameter 24 "Disto Param1",
// p2 parameter 25 "Disto Param2". Coefficients and filter states are doubles
// unless a float is named. Smoothers stepped "per call" advance once per
// process call, so their speed depends on the piece length.
//
// States that can decay towards zero are set to zero at the end of each call
// once they fall below 1e-30, so that a silent input never leaves them
// crawling through subnormal numbers. Nothing here allocates after
// construction.
#pragma once

#include "engine/distortion/shapetable.h"

#include <array>
#include <cstdint>

// One-pole smoother in single precision: s ← a·s + (1 − a)·target.
struct BlockSmoother {
  float a = 0.0f;
  float b = 1.0f;
  float s = 0.0f;

  BlockSmoother();  // 4 ms at 44.1 kHz
  // a = exp(−2π / (rate × seconds)) in single precision; the state := 0.
  void setTime(double rate, double seconds);
  float step(float target) {
    s = a * s + b * target;
    return s;
  }
  void flush();
};

// Three cascaded one-pole high-pass stages sharing one coefficient.
struct HighPassChain {
  double h1 = 0.0;
  double h2 = 0.0;
  double h3 = 0.0;

  double run(double x, double c) {
    h1 += c * (x - h1);
    x -= h1;
    h2 += c * (x - h2);
    x -= h2;
    h3 += c * (x - h3);
    x -= h3;
    return x;
  }
  void clear() { h1 = h2 = h3 = 0.0; }
  void flush();
};

// Type 0 "Overdrive": a soft saturator with dry/wet mix (always at 1×).
// p1 drive, p2 mix.
class Overdrive {
 public:
  void setParam1(double p) { p1_ = static_cast<float>(p); }
  void setParam2(double p) { p2_ = static_cast<float>(p); }
  void process(float* samples, int32_t count);

 private:
  float p1_ = 0.0f;
  float p2_ = 1.0f;
  BlockSmoother s1_;  // 44.1 kHz, 4 ms whatever the host rate
  BlockSmoother s2_;
  double d_ = 0.0;  // output-gain smoother
};

// Type 1 "Clip Inferno": a clipping drive stage followed by a circuit model
// (designed at 44.1 kHz, run at 4× the host rate as it is). p1 drive, p2 tone
// and level.
class ClipInferno {
 public:
  static constexpr int32_t kTablePoints = 100;
  using Table = ShapeTable<kTablePoints>;

  ClipInferno();
  void setParam1(double p) { p1_ = static_cast<float>(p); }
  void setParam2(double p) { p2_ = static_cast<float>(p); }
  // Host rate (truncated to an integer; not positive counts as 44,100) and
  // the two 4 ms smoothers at the rate the unit runs at.
  void setup(int32_t rate);
  // Clears the high-pass chain and the circuit states, loads the constants.
  void reset();
  void drive(float* samples, int32_t count);
  void saturate(float* samples, int32_t count);
  void process(float* samples, int32_t count) {
    drive(samples, count);
    saturate(samples, count);
  }

  int32_t runRate() const { return oversampled ? 4 * rate_ : rate_; }

  const Table& tableA() const { return tableA_; }
  const Table& tableBPlus() const { return tableBPlus_; }
  const Table& tableBMinus() const { return tableBMinus_; }

  const bool oversampled = true;

 private:
  void buildTables();
  template <bool Settled>
  void saturateRun(float* samples, int32_t count, double eR, double eO, double eJ);
  double shapeA(double v) const;
  double shapeB(double v) const;

  int32_t rate_ = 44100;
  float p1_ = 0.0f;
  float p2_ = 0.0f;
  float driveLevel_ = 0.25f;
  float tone_ = 0.25f;
  HighPassChain highPass_;
  BlockSmoother s1_;
  BlockSmoother s2_;

  // Circuit constants.
  double k136_ = 0, k152_ = 0, k168_ = 0, k184_ = 0, k192_ = 0, k208_ = 0, k240_ = 0,
         k248_ = 0, k272_ = 0, k288_ = 0, k296_ = 0, k320_ = 0, k328_ = 0, k368_ = 0,
         k376_ = 0, k408_ = 0;

  // Circuit states.
  double R_ = 0, O_ = 0, J_ = 0;
  double w1_ = 0, w2_ = 0;    // input node, previous two values
  double f1_ = 0;             // filtered node, previous value
  double a2_ = 0, a4_ = 0;    // nodes A2, A4, previous values
  double a5a_ = 0, a5b_ = 0;  // node A5, previous two values
  double g2_ = 0;             // output node, previous value

  Table tableA_;
  Table tableBPlus_;
  Table tableBMinus_;
};

// Type 2 "Hot Valve": a valve-like exponential saturator (4×). p1 drive.
class HotValve {
 public:
  void setParam1(double p) { p1_ = static_cast<float>(p); }
  // The 4 ms smoother at the rate the unit runs at (4× when oversampled).
  void setup(int32_t rate);
  void process(float* samples, int32_t count);

  const bool oversampled = true;

 private:
  float level_ = 1.0f;
  float p1_ = 0.0f;
  BlockSmoother s_;
  double gainDb_ = 0.0;
  // m, 0.25 / m and the output scale for the gain last seen.
  double lastGainDb_ = -1.0;
  double lastM_ = 0.0, lastC_ = 0.0, lastScale_ = 0.0;
};

// Type 3 "Ultracrunch": a hard clipper (4×). p1 pre-gain, p2 clip level.
class Ultracrunch {
 public:
  void setParam1(double p) { k_ = static_cast<float>(0.3 * p + 0.11); }
  void setParam2(double p) { b_ = static_cast<float>(0.4 * p + 0.2); }
  void process(float* samples, int32_t count);

  const bool oversampled = true;

 private:
  float k_ = 0.11f;
  float b_ = 0.25f;
  float level_ = 0.5f;
};

// Type 4 "Bit Reducer": a sample-and-hold decimator mixed with the input
// (always at 1×). p1 hold length 1..25, p2 mix.
class BitReducer {
 public:
  void setParam1(double p);
  void setParam2(double p) { mix_ = static_cast<float>(p); }
  void process(float* samples, int32_t count);

  int32_t holdLength() const { return hold_; }
  int64_t counter() const { return counter_; }

 private:
  int64_t counter_ = 0;  // counts up for ever
  int32_t hold_ = 1;
  float held_ = 0.0f;
  float mix_ = 0.5f;
};

// Type 5 "TurboFuzz": a circuit model designed at 44.1 kHz (run at the host
// rate as it is): a fifth-order input filter set by the drive, then three
// nonlinear stages through one shaping table. p1 drive.
class Fuzz {
 public:
  static constexpr int32_t kTablePoints = 2001;
  using Table = ShapeTable<kTablePoints>;

  Fuzz();
  virtual void process(float* samples, int32_t count);
  // Clears every state (the coefficients are fixed).
  virtual void reset();
  virtual ~Fuzz() = default;
  Fuzz(const Fuzz&) = delete;
  Fuzz& operator=(const Fuzz&) = delete;

  void setParam1(double p) { drive_ = static_cast<float>(0.92 * p); }
  float drive() const { return drive_; }
  const Table& table() const { return table_; }

 private:
  struct Stage {
    double in1 = 0, z1 = 0, z2a = 0, z2b = 0, o1 = 0, o2 = 0, fb1 = 0, y1 = 0;
  };
  double runStage(Stage& st, double in, double k) const;
  void buildTable();

  float drive_ = 0.5f;
  float control_ = 0.9f;
  double P_ = 0.0;
  double S_ = 0.0;
  double w_[6] = {};  // w[1..5]: previous values of the input node
  Stage stages_[3];
  double fa_ = 0, fc_ = 0, ya_ = 0, yb_ = 0;  // stage filter coefficients
  Table table_;
};

// Type 6 "RageClip": low cut, drive into a rational soft clipper, then a hard
// clip (4×). p1 drive, p2 low-cut corner.
class RageClip {
 public:
  void setParam1(double p) { p1_ = static_cast<float>(p); }
  void setParam2(double p) { c0_ = 0.025 * p + 0.001700675; }
  // Host rate (not positive counts as 44,100): the 40 ms smoother at that
  // rate; the high-pass states are cleared.
  void setup(double rate);
  void process(float* samples, int32_t count);

  const bool oversampled = true;

 private:
  double rate_ = 44100.0;
  float level_ = 0.25f;
  float p1_ = 0.5f;
  double c0_ = 0.0035756751894950867;
  BlockSmoother s_;
  HighPassChain highPass_;
};

// Type 7 "Brutal Bill": low cut, then a sine fold through a one-period sine
// table (at the host rate). p1 drive (fold depth), p2 low-cut corner.
class TableShaper {
 public:
  static constexpr int32_t kSineSize = 8192;

  TableShaper();
  void setParam1(double p) { p1_ = static_cast<float>(p); }
  void setParam2(double p) { c0_ = static_cast<float>(0.025 * p + 0.001700675); }
  // Host rate (not positive counts as 44,100): the 40 ms smoother and the
  // low-cut rate ratio. The low-cut corner set by p2 is kept.
  void setup(double rate);
  void process(float* samples, int32_t count);

  const float* sineTable() const { return sine_; }

  const bool oversampled = false;

 private:
  double rate_ = 44100.0;
  float p1_ = 0.0f;
  BlockSmoother s_;
  HighPassChain highPass_;
  double c0_ = 0.0017006749985739589;
  double rateRatio_ = 1.0;
  float foldFactor_ = 0.125f;
  // One period and a little more (kSineSize + 256 entries), the same for
  // every instance: built once per process, then only read.
  const float* sine_;
};
