// Fuzz ("TurboFuzz"): input filter and three nonlinear stages.
#include "engine/distortion/distortionunits.h"

#include <cmath>

namespace {

// The circuit's coefficients scale with this fixed 44.1 kHz design rate instead of the host rate,
// so the fuzz keeps its 44.1 kHz tuning at any host rate; it also enters the first stage's gain
// squared.
constexpr double kQ = 44100.0;  // the circuit runs with its design rate
constexpr double kTiny = 1e-30;

// Input filter: D_k = ((P·α_k + β_k)·P + γ_k)·Q + δ_k,
// N_k = (S − 1)·((μ_k·P + ν_k)·P·Q + ρ_k).
constexpr double kAlpha[6] = {-6.250673553311089e-05,  6.227999973871504e-05,
                              0.00012138357938059679,  -0.00012093757772708877,
                              -5.887910288327219e-05,  5.865983702416001e-05};
constexpr double kBeta[6] = {5.859678684923507e-05,   -5.8311165531848e-05,
                             -0.00011370056159487569, 0.00011313678537064472,
                             5.5106033781426906e-05,  -5.4827878874583016e-05};
constexpr double kGamma[6] = {3.913371463140153e-06, -3.96540299899099e-06,
                              -7.689652585264858e-06, 7.794140641466314e-06,
                              3.776281122124685e-06, -3.828737642475307e-06};
constexpr double kDelta[6] = {2.4440278174203298e-09, 1.2220139087101701e-08,
                              2.4440278174203299e-08, 2.4440278174203299e-08,
                              1.2220139087101701e-08, 2.4440278174203298e-09};
constexpr double kMu[6] = {7.487049654421276e-15,   -1.1694114803485515e-14,
                           -6.5599690107140644e-15, 1.4974099308842536e-14,
                           -9.270806437071966e-16,  -3.2799845053570437e-15};
constexpr double kNu[6] = {4.982431811236389e-13,  -4.940361159745746e-13,
                           -1.0049004925454043e-12, 9.964863622472758e-13,
                           5.066573114217674e-13,  -5.024502462727031e-13};
constexpr double kRho[6] = {-2.2303869580222512e-08, 2.2301546335914067e-08,
                            4.460773916044485e-08,   -4.460309267182796e-08,
                            -2.2303869580222512e-08, 2.2301546335914067e-08};

constexpr double kStageGain = 0.93028479253239138;
constexpr double kTableInputOffset = -3.571981;
constexpr double kStageOffset = 117.70440740740739;

// Rows of the shaping table (entry, value); the curve between them is a
// monotone cubic. Entry 285 is placed so that a silent stage (table input
// exactly kTableInputOffset) gives exactly its offset back: the offsets cancel.
constexpr double kRowEntries[] = {0.0, 285.0, 286.0, 500.0, 1000.0, 1500.0, 2000.0};
// Entry 1 is overwritten by buildTable; the zero here is never used.
constexpr double kRowValues[] = {142.154068, 0.0 /* derived */, 117.668007, 96.824066,
                                 42.092152,  33.161125,         30.311186};

inline void flushTiny(double& v) {
  // States below 1e-30 are zeroed so a silent input does not leave them decaying through subnormal
  // numbers.
  if (std::fabs(v) < kTiny) v = 0.0;
}

}  // namespace

Fuzz::Fuzz() {
  // Each cotangent of a fixed angle gives one filter's pair: fa_ and fc_ for the stages' feedback
  // term, ya_ and yb_ for their output section.
  const double t1 = 1.0 / std::tan(0.0061264618641433607);
  fa_ = 0.027 / (t1 + 1.0);
  fc_ = -(1.0 - t1) / (t1 + 1.0);
  const double t2 = 1.0 / std::tan(0.0022083757882377228);
  ya_ = t2 * 0.025 / (t2 + 1.0);
  yb_ = (1.0 - t2) / (t2 + 1.0);
  buildTable();
  reset();
}

void Fuzz::buildTable() {
  // Inputs −5..5 map onto entries 0..2000 at 200 entries per unit.
  table_.xMin = -5.0f;
  table_.unused = 0.0f;
  table_.scale = 200.0f;
  table_.count = kTablePoints;
  double ys[7];
  for (int k = 0; k < 7; ++k) ys[k] = kRowValues[k];
  // The table input kTableInputOffset falls at (−3.571981 + 5) × 200 ≈ 285.6038, between entries
  // 285 and 286, so f ≈ 0.6038.
  const double position = table_.positionOf(kTableInputOffset);
  const double f = position - std::floor(position);
  // The value at entry 286 is read back as the float the table will hold, so the solve below
  // matches what lookup blends.
  const double next = static_cast<float>(kRowValues[2]);
  // Solves v285·(1 − f) + v286·f = kStageOffset for v285, giving about 117.76 (between 142.15 and
  // 117.67, so the anchors stay monotone).
  ys[1] = (kStageOffset - next * f) / (1.0 - f);
  fillMonotoneCubic(table_.values.data(), table_.count, kRowEntries, ys, 7);
}

void Fuzz::reset() {
  P_ = 0.0;
  S_ = 0.0;
  for (double& w : w_) w = 0.0;
  for (Stage& s : stages_) s = Stage{};
}

double Fuzz::runStage(Stage& st, double in, double k) const {
  // A first-order section on (in + previous in), then a second-order recursion whose 1, 2, 1
  // numerator is applied when the table input is formed.
  const double z1 = (in + st.in1) * k - 0.86056958506478287 * st.z1;
  const double z2 = z1 - (1.8405051250752198 * st.z2a + 0.86129424393186271 * st.z2b);
  // Feedback from this stage's previous two table outputs through a one-pole section.
  const double fb = (st.o1 + st.o2) * fa_ + fc_ * st.fb1;
  const double o =
      table_.lookup((z2 + 2.0 * st.z2a + st.z2b) * 0.92544984225177063 + fb + kTableInputOffset) -
      kStageOffset;
  // Output section works on the change of the table output (o − o1), so a constant table output
  // gives no output.
  const double y = ya_ * (o - st.o1) - yb_ * st.y1;
  st.in1 = in;
  st.z1 = z1;
  // z2b must take the old z2a before z2a is overwritten.
  st.z2b = st.z2a;
  st.z2a = z2;
  st.o2 = st.o1;
  st.o1 = o;
  st.fb1 = fb;
  st.y1 = y;
  return y;
}

void Fuzz::process(float* samples, int32_t count) {
  const double drive = drive_;
  const double control = control_;
  for (int32_t i = 0; i < count; ++i) {
    // Both smoothers move 0.7 % of the way per sample (about 143 samples to 63 %); S_ heads for 1
    // − control_ = 0.1.
    P_ = 0.993 * P_ + 0.007 * (1.0 - drive);
    S_ = 0.993 * S_ + 0.007 * (1.0 - control);

    double D[6];
    // Denominator coefficients D[k], quadratic in the smoothed P_, recomputed every sample.
    for (int k = 0; k < 6; ++k) D[k] = ((P_ * kAlpha[k] + kBeta[k]) * P_ + kGamma[k]) * kQ + kDelta[k];
    double feedback = 0.0;
    for (int k = 1; k < 6; ++k) feedback += D[k] * w_[k];
    // Direct form II: the new node value is the input minus the weighted older node values,
    // normalised by D[0].
    w_[0] = samples[i] - feedback / D[0];
    double u = 0.0;
    for (int k = 0; k < 6; ++k) u += (S_ - 1.0) * ((kMu[k] * P_ + kNu[k]) * P_ * kQ + kRho[k]) * w_[k];
    u /= D[0];
    // Shift after use, so w_[1..5] hold the previous five node values for the next sample.
    for (int k = 5; k > 0; --k) w_[k] = w_[k - 1];

    // Only the first stage takes the kQ² factor; the other two run at kStageGain alone.
    double y = runStage(stages_[0], u, kQ * kQ * kStageGain);
    y = runStage(stages_[1], y, kStageGain);
    y = runStage(stages_[2], y, kStageGain);
    samples[i] = static_cast<float>(y);
  }
  for (double& w : w_) flushTiny(w);
  for (Stage& st : stages_) {
    flushTiny(st.in1);
    flushTiny(st.z1);
    flushTiny(st.z2a);
    flushTiny(st.z2b);
    flushTiny(st.fb1);
    flushTiny(st.y1);
  }
}
