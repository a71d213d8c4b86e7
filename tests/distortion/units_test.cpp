// The distortion units: their curve tables, transfer values at settled
// settings, the clipper, decimator and sine-fold cases, and what each does
// with silence.
#include "distortion/disto_test_util.h"
#include "engine/distortion/distortionstage.h"
#include "engine/distortion/distortionunits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using distotest::Noise;
using distotest::runInCalls;

constexpr double kPi = 3.14159265358979323846;

// ---- curve tables ------------------------------------------------------------

struct Row {
  int32_t entry;
  float value;
};

template <int32_t N>
void expectRowsAndMonotone(const ShapeTable<N>& t, const std::vector<Row>& rows, int direction,
                           const std::string& name) {
  for (const Row& r : rows) EXPECT_EQ(t.values[r.entry], r.value) << name << " entry " << r.entry;
  for (int32_t i = 1; i < N; ++i) {
    if (direction > 0) {
      ASSERT_GE(t.values[i], t.values[i - 1]) << name << " entry " << i;
    } else {
      ASSERT_LE(t.values[i], t.values[i - 1]) << name << " entry " << i;
    }
  }
}

TEST(DistortionTables, CurvesPassThroughTheirRowsAndAreMonotone) {
  auto clip = std::make_unique<ClipInferno>();
  expectRowsAndMonotone(clip->tableA(),
                        {{0, 0.0f}, {25, -0.397656f}, {50, -0.440992f}, {75, -0.476045f}, {99, -0.552156f}},
                        -1, "A");
  expectRowsAndMonotone(clip->tableBPlus(),
                        {{0, 0.00603015f}, {25, 0.307538f}, {50, 0.608403f}, {75, 0.770054f}, {99, 0.801341f}},
                        +1, "B+");
  expectRowsAndMonotone(clip->tableBMinus(),
                        {{0, 0.00603015f}, {25, 0.307537f}, {50, 0.590749f}, {75, 0.656518f}, {99, 0.674682f}},
                        +1, "B-");
  EXPECT_FLOAT_EQ(clip->tableA().xMin, 0.0f);
  EXPECT_FLOAT_EQ(clip->tableBPlus().xMin, 0.006f);
  EXPECT_FLOAT_EQ(clip->tableA().scale, 101.97f);
  EXPECT_EQ(clip->tableA().count, 100);

  auto fuzz = std::make_unique<Fuzz>();
  // Rows by input value: entry = (x + 5) × 200.
  expectRowsAndMonotone(fuzz->table(),
                        {{0, 142.154068f}, {286, 117.668007f}, {500, 96.824066f}, {1000, 42.092152f},
                         {1500, 33.161125f}, {2000, 30.311186f}},
                        -1, "Fuzz");
  EXPECT_EQ(fuzz->table().count, 2001);
}

TEST(DistortionTables, ImpliedPointsHold) {
  auto clip = std::make_unique<ClipInferno>();
  // |0| lies below x min 0.006 and extrapolates the first segment.
  EXPECT_NEAR(clip->tableBPlus().lookup(0.0), 0.0013, 1e-6);
  EXPECT_NEAR(clip->tableBMinus().lookup(0.0), 0.0013, 1e-6);
  // A silent fuzz stage feeds its table −3.571981 and subtracts
  // 117.70440740740739: the two cancel.
  auto fuzz = std::make_unique<Fuzz>();
  EXPECT_NEAR(fuzz->table().lookup(-3.571981), 117.70440740740739, 2e-6);
}

TEST(DistortionTables, LookupClampsAndExtrapolatesBetweenMinusOneAndZero) {
  ShapeTable<3> t;
  t.xMin = 1.0f;
  t.scale = 2.0f;
  t.values = {10.0f, 20.0f, 40.0f};
  struct Case {
    double v;
    double expected;
  } cases[] = {
      {1.0, 10.0},   {1.25, 15.0},  {1.5, 20.0}, {1.75, 30.0},
      {2.0, 40.0},   {9.0, 40.0},                 // from the last point on: the last value
      {0.75, 5.0},   {0.6, 2.0},                  // position in (−1, 0): extrapolated
      {0.5, 10.0},   {-3.0, 10.0},                // position ≤ −1: the first value
      {std::numeric_limits<double>::quiet_NaN(), 10.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(t.lookup(c.v), c.expected, 1e-6) << c.v;
}

// ---- transfer values at settled settings ---------------------------------

// Feeds a constant until the unit's smoothers have settled; the last output.
template <class Unit>
float settledOutput(Unit& unit, float x) {
  std::vector<float> buf(64);
  for (int i = 0; i < 2000; ++i) {
    std::fill(buf.begin(), buf.end(), x);
    unit.process(buf.data(), 64);
  }
  return buf.back();
}

TEST(DistortionUnits, OverdriveAndHotValveTransferValues) {
  struct Case {
    const char* unit;
    double p1;
    float x;
    double expected;  // from the unit's formulas, worked out independently
  } cases[] = {
      {"Overdrive", 0.0, -1.0f, -0.9440608762859234}, {"Overdrive", 0.0, 0.1f, 0.10281851127866493},
      {"Overdrive", 0.0, 0.5f, 0.566436525771554},    {"Overdrive", 1.0, -0.5f, -0.30151949783000825},
      {"Overdrive", 1.0, 0.1f, 0.21842536415596023},  {"Overdrive", 1.0, 1.0f, 0.31622776601683794},
      {"HotValve", 0.0, -1.0f, -0.7452248258636358},  {"HotValve", 0.0, 0.1f, 0.08944431829765892},
      {"HotValve", 0.0, 0.5f, 0.3508640370182421},    {"HotValve", 1.0, -1.0f, -0.24424153845079177},
      {"HotValve", 1.0, 0.1f, 0.18551422246033877},   {"HotValve", 1.0, 1.0f, 0.14813998144578724},
  };
  for (const Case& c : cases) {
    float out;
    if (std::string(c.unit) == "Overdrive") {
      Overdrive od;  // mix (p2) 1.0 by default
      od.setParam1(c.p1);
      out = settledOutput(od, c.x);
    } else {
      HotValve hv;
      hv.setup(44100);
      hv.setParam1(c.p1);
      out = settledOutput(hv, c.x);
    }
    EXPECT_NEAR(out, c.expected, 2e-6 + 1e-5 * std::fabs(c.expected)) << c.unit << " p1 " << c.p1 << " x " << c.x;
  }
}

TEST(DistortionUnits, UltracrunchClipsAtItsLevelAndPassesHalfTheSignalBelow) {
  // p1 = 0: d = 1.331; the clip level b is 0.25 by default.
  Ultracrunch u;
  u.setParam1(0.0);
  const float in[] = {0.0f, 0.1f, -0.1f, 0.18f, -0.18f, 0.19f, -0.19f, 0.5f, -1.0f, 1.0f};
  const float expected[] = {0.0f, 0.05f, -0.05f, 0.09f, -0.09f, 0.125f, -0.125f, 0.125f, -0.125f, 0.125f};
  std::vector<float> buf(std::begin(in), std::end(in));
  u.process(buf.data(), static_cast<int32_t>(buf.size()));
  for (size_t i = 0; i < buf.size(); ++i) EXPECT_EQ(buf[i], expected[i]) << in[i];

  // p2 = 1: b = 0.6, so ±0.3 above 0.6 / 1.331.
  u.setParam2(1.0);
  float more[] = {0.45f, 0.46f, -0.46f};
  u.process(more, 3);
  EXPECT_EQ(more[0], 0.225f);
  EXPECT_EQ(more[1], 0.5f * 0.6f);
  EXPECT_EQ(more[2], -0.5f * 0.6f);
}

TEST(DistortionUnits, BitReducerHoldLengthAndMix) {
  Noise noise;
  const std::vector<float> in = noise.block(300);

  // p1 = 0: a hold of one sample gives the input back, whatever the mix.
  for (double mix : {0.0, 0.3, 0.5, 0.77, 1.0}) {
    BitReducer b;
    b.setParam1(0.0);
    b.setParam2(mix);
    EXPECT_EQ(b.holdLength(), 1);
    EXPECT_EQ(runInCalls(b, in, 64), in) << mix;
  }

  // p1 = 1: hold 25; the hold grid runs on across calls of any length.
  BitReducer b;
  b.setParam1(1.0);
  b.setParam2(0.75);
  EXPECT_EQ(b.holdLength(), 25);
  std::vector<float> out = in;
  const int32_t calls[] = {7, 13, 64, 1, 100, 115};
  int32_t at = 0;
  for (int32_t n : calls) {
    b.process(out.data() + at, n);
    at += n;
  }
  ASSERT_EQ(at, 300);
  EXPECT_EQ(b.counter(), 300);
  for (int32_t i = 0; i < 300; ++i) {
    const float held = in[static_cast<size_t>(i / 25 * 25)];
    EXPECT_NEAR(out[i], 0.25f * in[i] + 0.75f * held, 1e-6f) << i;
  }

  // Hold lengths from p1: truncated, never below one sample.
  struct Case {
    double p;
    int32_t hold;
  } cases[] = {{0.0, 1}, {0.0416, 1}, {0.5, 13}, {0.999, 24}, {1.0, 25}, {-0.5, 1},
               {std::numeric_limits<double>::quiet_NaN(), 1}};
  for (const Case& c : cases) {
    b.setParam1(c.p);
    EXPECT_EQ(b.holdLength(), c.hold) << c.p;
  }
}

TEST(DistortionUnits, BrutalBillFoldsThroughTheSineTable) {
  // p1 = 0: fold factor 0.125, level 1: out = sin(2π·x/8) of the low-cut
  // input (the first sample of a fresh unit has passed the three stages as
  // x·(1 − c)³), up to the table's step.
  const double c = 0.0017006749985739589;
  for (float x : {0.05f, -0.3f, 0.5f, 0.9f, -0.99f}) {
    TableShaper t;
    float s = x;
    t.process(&s, 1);
    const double filtered = x * std::pow(1.0 - c, 3);
    EXPECT_NEAR(s, std::sin(2.0 * kPi * filtered / 8.0), 4e-4) << x;
  }
  // Beyond full scale the low-cut output is clamped to ±1: a quarter of π.
  for (float x : {2.0f, -5.0f}) {
    TableShaper t;
    float s = x;
    t.process(&s, 1);
    EXPECT_EQ(s, x > 0 ? t.sineTable()[1024] : t.sineTable()[8192 - 1024]) << x;
    EXPECT_NEAR(s, x > 0 ? std::sqrt(0.5) : -std::sqrt(0.5), 1e-6);
  }
  // Full drive folds many times over at a fifth of the level.
  TableShaper t;
  t.setParam1(1.0);
  Noise noise;
  std::vector<float> buf = noise.block(44100);
  t.process(buf.data(), 44100);
  float peak = 0.0f;
  for (size_t i = 22050; i < buf.size(); ++i) peak = std::max(peak, std::fabs(buf[i]));
  EXPECT_LE(peak, 0.2f + 1e-6f);
  EXPECT_GT(peak, 0.15f);
}

// ---- silence ----------------------------------------------------------------

// Each unit at the rate its stage gives it, set up for 44.1 kHz, both
// parameters at 0.5, as one process call per piece.
struct UnitCase {
  std::string name;
  int32_t piece;  // 64, or 256 for a unit run at 4×
  std::function<std::function<void(float*, int32_t)>(DistortionStage&)> bind;
};

std::vector<UnitCase> unitCases() {
  using Fn = std::function<void(float*, int32_t)>;
  return {
      {"Overdrive", 64, [](DistortionStage& s) -> Fn { return [&s](float* p, int32_t n) { s.overdrive.process(p, n); }; }},
      {"ClipInferno", 256, [](DistortionStage& s) -> Fn { return [&s](float* p, int32_t n) { s.clipInferno.process(p, n); }; }},
      {"HotValve", 256, [](DistortionStage& s) -> Fn { return [&s](float* p, int32_t n) { s.hotValve.process(p, n); }; }},
      {"Ultracrunch", 256, [](DistortionStage& s) -> Fn { return [&s](float* p, int32_t n) { s.ultracrunch.process(p, n); }; }},
      {"BitReducer", 64, [](DistortionStage& s) -> Fn { return [&s](float* p, int32_t n) { s.bitReducer.process(p, n); }; }},
      {"Fuzz", 64, [](DistortionStage& s) -> Fn { return [&s](float* p, int32_t n) { s.fuzz.process(p, n); }; }},
      {"RageClip", 256, [](DistortionStage& s) -> Fn { return [&s](float* p, int32_t n) { s.rageClip.process(p, n); }; }},
      {"TableShaper", 64, [](DistortionStage& s) -> Fn { return [&s](float* p, int32_t n) { s.tableShaper.process(p, n); }; }},
  };
}

// Output of `seconds` of silence, optionally after one second of noise.
std::vector<float> silenceThrough(const UnitCase& uc, double seconds, bool noiseFirst) {
  auto stage = std::make_unique<DistortionStage>();
  stage->setup(44100.0);
  stage->setParam1(0.5);
  stage->setParam2(0.5);
  auto run = uc.bind(*stage);
  const int32_t perSecond = 44100 * (uc.piece / 64);
  std::vector<float> buf(static_cast<size_t>(uc.piece));
  if (noiseFirst) {
    Noise noise;
    for (int32_t i = 0; i < perSecond; i += uc.piece) {
      noise.fill(buf.data(), uc.piece);
      run(buf.data(), uc.piece);
    }
  }
  const int32_t total = static_cast<int32_t>(seconds * perSecond);
  std::vector<float> out;
  out.reserve(static_cast<size_t>(total));
  for (int32_t i = 0; i < total; i += uc.piece) {
    std::fill(buf.begin(), buf.end(), 0.0f);
    run(buf.data(), uc.piece);
    out.insert(out.end(), buf.begin(), buf.end());
  }
  return out;
}

TEST(DistortionUnits, SilenceInGivesSilenceOut) {
  for (const UnitCase& uc : unitCases()) {
    if (uc.name == "ClipInferno" || uc.name == "Fuzz") continue;
    const std::vector<float> out = silenceThrough(uc, 0.5, false);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << uc.name << " sample " << i;
  }
}

TEST(DistortionUnits, FuzzSettlesNearZeroAndClipInfernoToItsSmallConstant) {
  const std::vector<UnitCase> cases = unitCases();
  for (bool noiseFirst : {false, true}) {
    const std::vector<float> fuzz = silenceThrough(cases[5], 2.0, noiseFirst);
    for (size_t i = fuzz.size() - 4410; i < fuzz.size(); ++i) ASSERT_LE(std::fabs(fuzz[i]), 1e-6f) << i;

    // The B table at |0| (about 0.0013) times the output gain G of p2 = 0.5.
    // After a signal the circuit's slowly leaking integrator decides which
    // side of zero the last curve input lies, so the sign may be either.
    auto probe = std::make_unique<ClipInferno>();
    const double g = std::pow(10.0, (32.0 * static_cast<float>(0.45 - 0.2 * 0.5f) - 20.0) / 20.0);
    const double expected = probe->tableBPlus().lookup(0.0) * g;
    const std::vector<float> clip = silenceThrough(cases[1], 2.0, noiseFirst);
    for (size_t i = clip.size() - 4 * 4410; i < clip.size(); ++i) {
      ASSERT_NEAR(noiseFirst ? std::fabs(clip[i]) : clip[i], expected, 1e-7)
          << "noise first " << noiseFirst << " sample " << i;
      ASSERT_EQ(clip[i] > 0.0f, clip.back() > 0.0f) << i;
    }
  }
}

TEST(DistortionUnits, SilenceAfterNoiseLeavesNoSubnormalTail) {
  for (const UnitCase& uc : unitCases()) {
    const std::vector<float> out = silenceThrough(uc, 3.0, true);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_NE(std::fpclassify(out[i]), FP_SUBNORMAL) << uc.name << " sample " << i;
    if (uc.name != "ClipInferno") {
      EXPECT_EQ(out.back(), 0.0f) << uc.name;
    }
  }
}

}  // namespace
