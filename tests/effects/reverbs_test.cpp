// The three reverbs: line sizes and impulse positions, the size mappings, and
// the sound versions of the ECHOVERB's low-rate set-up.
#include "engine/effects/reverbs.h"
#include "fx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using fxtest::runStereo;
using fxtest::settle;

// ------------------------------------------------------------------ ECHOVERB

TEST(Reverb2, LineSizesAt44100) {
  Reverb2 r;
  // (int(0.75 × 44100) + 3) rounded down to a multiple of 256.
  EXPECT_EQ(r.echoSize(), 33024);
  EXPECT_EQ(r.stageSize(0), 512);
  EXPECT_EQ(r.stageSize(11), 7680);
  EXPECT_EQ(r.activeStages(), 12);
}

TEST(Reverb2, EchoTapsArrive928And1054SamplesLater) {
  auto r = std::make_unique<Reverb2>();
  r->setParameter(5, 0);      // no dry
  r->setParameter(6, 256);    // full wet
  r->setParameter(7, 0);      // no all-pass stage
  r->setParameter(4, 22050);  // low-pass wide open (coefficient 1)
  settle(*r);
  std::vector<float> l = fxtest::impulse(3000, 0), rr = fxtest::impulse(3000, 100);
  runStereo(*r, l, rr);
  EXPECT_EQ(fxtest::firstAbove(l, 1e-6f), 928);
  EXPECT_NEAR(l[928], 1.0f, 1e-4f);
  EXPECT_EQ(fxtest::firstAbove(rr, 1e-6f), 100 + 1054);
  EXPECT_NEAR(rr[100 + 1054], 1.0f, 1e-4f);
}

TEST(Reverb2, EchoLineSizeBoundsTheLeftTap) {
  auto r = std::make_unique<Reverb2>();
  r->setParameter(5, 0);
  r->setParameter(6, 256);
  r->setParameter(7, 0);
  r->setParameter(4, 22050);
  r->setParameter(0, 40000);  // beyond the line: held at its size
  settle(*r);
  std::vector<float> l = fxtest::impulse(40000), rr(40000, 0.0f);
  runStereo(*r, l, rr);
  EXPECT_EQ(fxtest::firstAbove(l, 1e-6f), 33023);
}

// With "rev2size" at 0 the all-passes are nearly transparent delays, so the
// main arrival is the echo plus the twelve stage delays: left stage k delays
// (k + 1) × 175 + k², right adds int(1.3k) (175 … 2,221 and 2,235).
TEST(Reverb2, AllPassStageDelays) {
  auto r = std::make_unique<Reverb2>();
  r->setSize(0.0);  // setting 3 = 1: c ≈ 0.001
  EXPECT_EQ(r->parameter(3), 1);
  r->setParameter(5, 0);
  r->setParameter(6, 256);
  r->setParameter(4, 22050);
  settle(*r);
  std::vector<float> l = fxtest::impulse(17000), rr = fxtest::impulse(17000);
  runStereo(*r, l, rr);
  EXPECT_EQ(fxtest::argMaxAbs(l), 928 + 14156);
  EXPECT_EQ(fxtest::argMaxAbs(rr), 1054 + 14237);
  EXPECT_GT(std::fabs(l[928 + 14156]), 0.99f);

  // One stage: the stage-0 path is 175 samples (left and right alike).
  r->setParameter(7, 1);
  r->setSize(1.0);
  r->clear();
  settle(*r);
  l = fxtest::impulse(2000);
  rr = fxtest::impulse(2000);
  runStereo(*r, l, rr);
  EXPECT_EQ(fxtest::firstAbove(l, 1e-6f), 928);
  EXPECT_EQ(fxtest::firstAbove(l, 1e-6f, 929), 928 + 175);
  EXPECT_EQ(fxtest::firstAbove(rr, 1e-6f, 1055), 1054 + 175);
}

TEST(Reverb2, SettingsStayInRange) {
  Reverb2 r;
  r.setParameter(7, 20);
  EXPECT_EQ(r.activeStages(), 12);
  r.setParameter(7, -3);
  EXPECT_EQ(r.activeStages(), 0);
  // The normalised setters: the parameter mappings, and −1 is not passed.
  r.setDry(1.0);
  EXPECT_EQ(r.parameter(5), 256);
  r.setWet(0.5);
  EXPECT_EQ(r.parameter(6), 128);
  r.setSize(0.9765625);
  EXPECT_EQ(r.parameter(3), 992);
  r.setFilter(0.68);
  EXPECT_EQ(r.parameter(4), 7056);
  r.setDry(-1.0 / 256.0);
  EXPECT_EQ(r.parameter(5), 256);
}

// At 11,025 Hz the size formula gives 0 for the first all-passes; they are held
// at 256 samples, and the low-pass coefficient (which would be 4) at 1.
TEST(Reverb2, LowRateSetUpIsSound) {
  auto r = std::make_unique<Reverb2>();
  r->setSampleRate(11025);
  EXPECT_EQ(r->echoSize(), 8192);
  EXPECT_EQ(r->stageSize(0), 256);
  EXPECT_EQ(r->stageSize(1), 256);
  r->setParameter(4, 22050);
  r->setParameter(5, 0);
  r->setParameter(6, 256);
  r->setParameter(7, 0);
  settle(*r, 11025);
  // With a coefficient of 1 the echo passes unchanged: no ringing.
  std::vector<float> l = fxtest::impulse(1000), rr(1000, 0.0f);
  runStereo(*r, l, rr);
  const int at = static_cast<int>(929 * 0.25) - 1;
  EXPECT_EQ(fxtest::firstAbove(l, 1e-6f), at);
  EXPECT_NEAR(l[at], 1.0f, 1e-4f);
  EXPECT_LT(std::fabs(l[at + 1]), 1e-6f);
}

// ------------------------------------------------------------------ SYNTHVERB

TEST(Reverb1, FirstReflectionsAtTheShortestCombs) {
  auto r = std::make_unique<Reverb1>();
  r->setDry(0.0);
  settle(*r, 100);
  std::vector<float> l = fxtest::impulse(3000), rr(3000, 0.0f);
  runStereo(*r, l, rr);
  // Width 1: each side hears only its own combs, the shortest being 1116
  // (left) and 1139 (right) samples, whatever the rate.
  EXPECT_EQ(fxtest::firstAbove(l, 0.0f), 1116);
  EXPECT_EQ(fxtest::firstAbove(rr, 0.0f), 1139);
  // The input gain 0.015 times wet 0.6 (each all-pass passes −x at once).
  EXPECT_NEAR(l[1116], 0.015f * 0.6f, 1e-7f);
}

TEST(Reverb1, DryAndMuteReturnToSilence) {
  auto r = std::make_unique<Reverb1>();
  r->setDry(1.0);
  std::vector<float> l(5000), rr(5000);
  fxtest::Noise noise;
  noise.fill(l.data(), 5000);
  noise.fill(rr.data(), 5000);
  runStereo(*r, l, rr);
  r->mute();
  r->setDry(0.0);
  std::vector<float> z(5000, 0.0f), z2(5000, 0.0f);
  runStereo(*r, z, z2);
  EXPECT_EQ(fxtest::firstAbove(z, 0.0f), -1);
  EXPECT_EQ(fxtest::firstAbove(z2, 0.0f), -1);
}

// ------------------------------------------------------------------ REVERB

TEST(Reverb3, SizeMapping) {
  Reverb3 r;
  r.setSize(1.0);
  EXPECT_DOUBLE_EQ(r.sizeFactor(), 0.99);
  EXPECT_NEAR(r.combFeedback(), 0.944, 5e-4);
  r.setSize(0.0);
  EXPECT_NEAR(r.sizeFactor(), 0.0, 1e-12);
}

// Size decides the tail: at 0 the combs do not recirculate and the response
// dies with the lines; at 1 it rings on for seconds.
TEST(Reverb3, SizeDecidesTheTail) {
  for (double size : {0.0, 1.0}) {
    SCOPED_TRACE(size);
    auto r = std::make_unique<Reverb3>();
    r->setDry(0.0);
    r->setWet(1.0);
    r->setSize(size);
    settle(*r, 4410);
    std::vector<float> l = fxtest::impulse(44100), rr = fxtest::impulse(44100);
    runStereo(*r, l, rr);
    double early = 0.0, late = 0.0;
    for (int i = 0; i < 4410; ++i) early += double(l[i]) * l[i];
    for (int i = 22050; i < 44100; ++i) late += double(l[i]) * l[i];
    EXPECT_GT(early, 1e-6);
    if (size == 0.0)
      EXPECT_LT(late, early * 1e-8);
    else
      EXPECT_GT(late, early * 1e-3);
  }
}

TEST(Reverb3, NetworkFollowsTheRate) {
  Reverb3 r;
  const int32_t comb44 = r.combLength(0);
  r.setup(88200.0);
  EXPECT_NEAR(r.combLength(0), 2 * comb44, 4);
  // Left comb 0 carries the 1.008 factor, right comb 0 does not.
  EXPECT_GT(r.combLength(0), r.combLength(4));
  // Left all-passes are 1.05 × the right ones.
  EXPECT_GT(r.allPassLength(0), r.allPassLength(5));
  r.setup(8000.0);
  for (int s = 0; s < 10; ++s) EXPECT_GE(r.allPassLength(s), 3);
}
