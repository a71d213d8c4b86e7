// ClipInferno: drive stage and circuit model.
#include "engine/distortion/distortionunits.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr double kTiny = 1e-30;
constexpr double kT = 44100.0;  // the circuit runs with its design rate
constexpr double kR0 = 3.9192399049881199e-05;
constexpr double kOut = 0.059382422802850401;

inline void flushTiny(double& v) {
  if (std::fabs(v) < kTiny) v = 0.0;
}

// The tables' rows; the curves between them are monotone cubics.
constexpr double kRowEntries[] = {0.0, 25.0, 50.0, 75.0, 99.0};
constexpr double kRowsA[] = {0.0, -0.397656, -0.440992, -0.476045, -0.552156};
constexpr double kRowsBPlus[] = {0.00603015, 0.307538, 0.608403, 0.770054, 0.801341};
constexpr double kRowsBMinus[] = {0.00603015, 0.307537, 0.590749, 0.656518, 0.674682};

// Value the B tables give at |0| (a lookup below x min extrapolates the first
// segment): the small constant the circuit settles to on silence.
constexpr double kBAtZero = 0.0013;

void setTableFrame(ClipInferno::Table& t, float xMin) {
  t.xMin = xMin;
  t.unused = 0.0f;
  t.scale = 101.97f;
  t.count = ClipInferno::kTablePoints;
}

// A B table: its rows plus entry 1, placed so that a lookup at 0 gives
// kBAtZero.
void fillB(ClipInferno::Table& t, const double* rows) {
  setTableFrame(t, 0.006f);
  const double f = t.positionOf(0.0);  // between −1 and 0: entry 0, fraction f
  const double v0 = static_cast<float>(rows[0]);
  const double v1 = (kBAtZero - v0 * (1.0 - f)) / f;
  const double xs[] = {0.0, 1.0, 25.0, 50.0, 75.0, 99.0};
  const double ys[] = {rows[0], v1, rows[1], rows[2], rows[3], rows[4]};
  fillMonotoneCubic(t.values.data(), t.count, xs, ys, 6);
}

}  // namespace

ClipInferno::ClipInferno() {
  buildTables();
  reset();
}

void ClipInferno::buildTables() {
  setTableFrame(tableA_, 0.0f);
  fillMonotoneCubic(tableA_.values.data(), tableA_.count, kRowEntries, kRowsA, 5);
  fillB(tableBPlus_, kRowsBPlus);
  fillB(tableBMinus_, kRowsBMinus);
}

void ClipInferno::setup(int32_t rate) {
  rate_ = rate > 0 ? rate : 44100;
  s1_.setTime(4.0 * rate_, 0.004);
  s2_.setTime(4.0 * rate_, 0.004);
}

void ClipInferno::reset() {
  highPass_.clear();
  const double t2 = kT * kT;
  k136_ = 0.8433408300428958;
  k152_ = 6.8208386989352305e-08 - t2 * 8.6768092682727995e-10;
  k168_ = 1.1846463462940695;
  k184_ = -0.7697603331553252;
  k192_ = 0.00082923965357684201 - t2 * 7.2973089514762096e-11;
  k208_ = 1.095880362452828;
  k240_ = 0.804528311900251;
  k248_ = -0.804528311900251;
  k272_ = 0.91874796376781;
  k288_ = -0.9999951753867531;
  k296_ = 0.0041454;
  k320_ = 0.05350095357567101;
  k328_ = 0.9023598644364358;
  k368_ = -0.91874796376781;
  k376_ = 1.088435160816422;
  k408_ = t2 / 0.84413378146845353;
  R_ = O_ = J_ = 0.0;
  w1_ = w2_ = f1_ = 0.0;
  a2_ = a4_ = a5a_ = a5b_ = 0.0;
  g2_ = 0.0;
}

double ClipInferno::shapeA(double v) const {
  const double a = std::fabs(v);
  const double y = std::fabs(tableA_.lookup(a / (a + 3.0)));
  return v > 0.0 ? -y : y;  // the sign of −v
}

double ClipInferno::shapeB(double v) const {
  return v >= 0.0 ? tableBPlus_.lookup(v) : -tableBMinus_.lookup(-v);
}

void ClipInferno::drive(float* samples, int32_t count) {
  const float s = s1_.step(p1_);
  const double g = std::max(4.0f, static_cast<float>(100.0 * s * 0.32));
  const double c = (44100.0 / runRate()) * static_cast<float>(0.025 * tone_ + 0.001700675);
  for (int32_t i = 0; i < count; ++i) {
    double x = std::clamp(highPass_.run(samples[i], c), -1.0, 1.0) * g;
    x = std::clamp(x, -0.8, 0.8);
    samples[i] = static_cast<float>(x * driveLevel_);
  }
  s1_.flush();
  highPass_.flush();
}

template <bool Settled>
void ClipInferno::saturateRun(float* samples, int32_t count, double eR, double eO, double eJ) {
  // Settled: the followers stay as they are, and what depends on them alone
  // is computed once.
  double R = R_, O = O_, J = J_;
  double w1 = w1_, w2 = w2_, f1 = f1_, a2 = a2_, a4 = a4_, a5a = a5a_, a5b = a5b_, g2 = g2_;
  for (int32_t i = 0; i < count; ++i) {
    const double x = samples[i];
    if constexpr (!Settled) {
      R = 0.993 * R + eR;
      O = 0.993 * O + eO;
    }

    const double w = x - (w2 * k184_ + w1 * k192_) * k208_;
    const double wf = w * k240_ + w1 * 0.00082923965357684201 + w2 * k248_;
    const double a = (500000.0 * O + 5700.0) * k296_;
    const double A2 = ((a + 1.0) * wf + (1.0 - a) * f1) * k320_ + k328_ * a2;
    const double u = k208_ * wf;

    const double B = 0.75 * O + 0.5;
    const double r = kR0 * R;
    const double C = -9.2680065673288896e-10 * B;
    const double D = (kR0 - r) * kT + kOut;

    const double A4 = -(shapeA(A2 - u) + a4 * k288_ - u);
    const double A5 = (A4 * k272_ + a4 * k368_) * k376_ - (a5b * k136_ + a5a * k152_) * k168_;
    const double G1 = shapeB((a5a * B * 1.85360131346578e-09 + A5 * C + a5b * C) * k408_);

    if constexpr (!Settled) J = 0.993 * J + eJ;
    const double G2 = G1 - ((r - kR0) * kT + kOut) * g2 / D;
    samples[i] = static_cast<float>((G2 + g2) * J / D * kOut);

    w2 = w1;
    w1 = w;
    f1 = wf;
    a2 = A2;
    a4 = A4;
    a5b = a5a;
    a5a = A5;
    g2 = G2;
  }
  w1_ = w1;
  w2_ = w2;
  f1_ = f1;
  a2_ = a2;
  a4_ = a4;
  a5a_ = a5a;
  a5b_ = a5b;
  g2_ = g2;
  R_ = R;
  O_ = O;
  J_ = J;
}

void ClipInferno::saturate(float* samples, int32_t count) {
  const float c2 = s2_.step(p2_);
  const float lv = static_cast<float>(0.45 - 0.2 * p2_);
  const double G = std::pow(10.0, (32.0 * lv - 20.0) / 20.0);
  const double eR = 0.007;
  const double eO = static_cast<float>(0.3 * c2) * 0.007;
  const double eJ = 0.007 * G;

  // The three level followers settle on a value a step no longer moves (the
  // same bits); from there the circuit's coefficients hold for the block.
  auto settles = [](double x, double e) {
    return std::bit_cast<uint64_t>(0.993 * x + e) == std::bit_cast<uint64_t>(x);
  };
  if (settles(R_, eR) && settles(O_, eO) && settles(J_, eJ))
    saturateRun<true>(samples, count, eR, eO, eJ);
  else
    saturateRun<false>(samples, count, eR, eO, eJ);
  s2_.flush();
  flushTiny(w1_);
  flushTiny(w2_);
  flushTiny(f1_);
  flushTiny(a2_);
  flushTiny(a4_);
  flushTiny(a5a_);
  flushTiny(a5b_);
  flushTiny(g2_);
}
