// The modulated delays: impulse values of the stereo chorus and the flanger,
// the mono chorus's three voices, and the sound versions of the mono chorus's
// swing and the flanger's set-up and tap flush.
#include "engine/effects/chorusflanger.h"
#include "fx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using fxtest::runStereo;
using fxtest::settle;

// ------------------------------------------------------------------ ST CHORUS

// Depth 0 holds the delay at delay × rate / 2 = 0.002 × 22,050 = 44.1
// samples: the wet part of an impulse lands 0.9 / 0.1 on samples 44 and 45,
// scaled by the level g; the output gain is k = 1 − 0.25g.
TEST(Chorus4, ImpulseWithoutModulation) {
  auto c = std::make_unique<Chorus4>();
  c->setDepth(0.0);
  c->setDelay(0.0);
  c->setLevel(0.7);
  c->setSpread(0.0);
  c->init(44100);
  settle(*c);
  std::vector<float> l = fxtest::impulse(100), r(100, 0.0f);
  runStereo(*c, l, r);
  const float k = 1.0f - 0.25f * 0.7f;
  EXPECT_NEAR(l[0], k, 1e-5f);
  // The single-precision delay smoother settles within a few thousandths of
  // a sample of 44.1; the two taps always add up to the level.
  EXPECT_NEAR(l[44], 0.9f * 0.7f * k, 3e-3f);
  EXPECT_NEAR(l[45], 0.1f * 0.7f * k, 3e-3f);
  EXPECT_NEAR(l[44] + l[45], 0.7f * k, 1e-5f);
  EXPECT_EQ(fxtest::firstAbove(l, 1e-6f, 1), 44);
  EXPECT_EQ(fxtest::firstAbove(l, 1e-6f, 46), -1);
  EXPECT_EQ(fxtest::firstAbove(r, 1e-6f), -1);  // no spread, no crosstalk
}

// Level 0: k = 1 and the output is the dry input, spread by S.
TEST(Chorus4, LevelZeroPassesTheSpreadDryInput) {
  auto c = std::make_unique<Chorus4>();
  c->setLevel(0.0);
  c->setSpread(1.0);
  c->init(44100);
  settle(*c);
  std::vector<float> l(64, 0.5f), r(64, 0.1f);
  runStereo(*c, l, r);
  const float S = (1.0f + 1.05f) * (0.5f - 0.1f);
  EXPECT_NEAR(l[63], (0.6f + S) * 0.5f, 1e-5f);
  EXPECT_NEAR(r[63], (0.6f - S) * 0.5f, 1e-5f);
}

// ------------------------------------------------------------------ MONO CHORUS

// At 44.1 kHz: an LFO table of 147,000 entries (0.3 Hz), a swing of 352
// samples (8 ms) and three voices a third of a period apart; each voice is a
// windowed-sinc read at (sin + 1) × 176 + 2.5 samples, gain 0.7 × 0.85.
TEST(Chorus3, ThreeVoicesAtTheirLfoDelays) {
  auto c = std::make_unique<Chorus3>();
  EXPECT_EQ(c->lfoTableLength(), 147000);
  EXPECT_EQ(c->swing(), 352);
  const int settleLength = 44100;
  settle(*c, settleLength);
  const int start[3] = {0, 49000, 98000};
  for (int v = 0; v < 3; ++v) EXPECT_EQ(c->voicePosition(v), (start[v] + settleLength) % 147000);

  std::vector<float> l = fxtest::impulse(1000), r(1000, 0.0f);
  runStereo(*c, l, r);
  EXPECT_EQ(l, r);  // mono result on both channels
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(v);
    // The sample t at which the voice's delay equals t.
    double t = 200.0;
    for (int it = 0; it < 50; ++it)
      t = (std::sin(2 * M_PI * (start[v] + settleLength + t) / 147000.0) + 1.0) * 176.0 + 2.5;
    double sum = 0.0, moment = 0.0;
    for (int i = static_cast<int>(t) - 8; i <= static_cast<int>(t) + 8; ++i) {
      sum += l[i];
      moment += l[i] * i;
    }
    EXPECT_NEAR(sum, 0.7 * 0.85, 0.02);
    EXPECT_NEAR(moment / sum, t, 0.3);
  }
}

// The LFO table is trunc((sin(2πi/length) + 1) × swing × 64) − 786,432 with
// the library's sine, entry for entry, whatever the rate.
TEST(Chorus3, LfoTableFollowsTheLibrarySine) {
  for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 384000.0}) {
    SCOPED_TRACE(rate);
    auto c = std::make_unique<Chorus3>();
    c->setSampleRate(rate);
    const int32_t length = c->lfoTableLength();
    EXPECT_EQ(length, static_cast<int32_t>(rate / 0.3));
    long bad = 0;
    for (int32_t i = 0; i < length; ++i) {
      const double x = 6.283185307179586 * i / length;
      const auto want = static_cast<int32_t>((std::sin(x) + 1.0) * c->swing() * 0.5 * 128.0) - 786432;
      bad += c->lfoDelay(i) != want;
    }
    EXPECT_EQ(bad, 0);
  }
}

// Where 8 ms exceeds the 2,048-sample line, the swing is held so that the
// deepest tap stays behind the newest sample: an impulse never comes out at
// once when no voice sits at a short delay.
TEST(Chorus3, SwingNeverWrapsOntoTheNewestSamples) {
  auto c = std::make_unique<Chorus3>();
  c->setSampleRate(384000.0);
  EXPECT_EQ(c->swing(), 2043);
  const int quarter = c->lfoTableLength() / 4;  // voice 0 at its deepest
  settle(*c, quarter);
  std::vector<float> l = fxtest::impulse(4096), r(4096, 0.0f);
  runStereo(*c, l, r);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(l[i], 0.0f) << i;
  EXPECT_GT(std::fabs(l[fxtest::argMaxAbs(l)]), 0.1f);
}

// ------------------------------------------------------------------ FLANGER

// Rate 0 rests the LFO at phase 0, where the delay is its maximum:
// 2000 × (0.725 × 0.1 + 0.275)² = 241.5 samples with depth 1. The wet signal
// (0.82 × dry/wet) is subtracted; the feedback coefficient is −0.95 × 0.9.
TEST(Flanger, ImpulseAtRestingPhase) {
  auto f = std::make_unique<Flanger>();
  f->setup(44100.0);
  f->setRate(0.0);
  settle(*f);
  EXPECT_EQ(f->phase(), 0.0f);
  std::vector<float> l = fxtest::impulse(1000), r(1000, 0.0f);
  runStereo(*f, l, r);
  const float dry = 1.0f - 0.47f, wet = 0.82f * 0.47f, fb = -0.95f * 0.9f;
  // The single-precision 40 ms smoothers settle within about 0.01 sample of
  // 241.5, so the halves are checked loosely and their sums exactly.
  EXPECT_NEAR(l[0], dry, 1e-4f);
  EXPECT_EQ(fxtest::firstAbove(l, 1e-6f, 1), 241);
  EXPECT_NEAR(l[241], -wet * 0.5f, 0.01f);
  EXPECT_NEAR(l[242], -wet * 0.5f, 0.01f);
  EXPECT_NEAR(l[241] + l[242], -wet, 1e-4f);
  // The feedback echo: one sample later per pass, spread 1/4, 1/2, 1/4.
  EXPECT_EQ(fxtest::firstAbove(l, 1e-6f, 243), 483);
  EXPECT_NEAR(l[483], -wet * 0.25f * fb, 0.01f);
  EXPECT_NEAR(l[484], -wet * 0.5f * fb, 0.01f);
  EXPECT_NEAR(l[485], -wet * 0.25f * fb, 0.01f);
  EXPECT_NEAR(l[483] + l[484] + l[485], -wet * fb, 1e-4f);
  EXPECT_EQ(fxtest::firstAbove(l, 1e-6f, 486), 725);
  EXPECT_EQ(fxtest::firstAbove(r, 0.0f), -1);
  EXPECT_EQ(f->phase(), 0.0f);
}

// A restored project keeps its flanger: set-up keeps the values given since
// construction and only never-given controls fall back to the fixed ones.
TEST(Flanger, SetUpKeepsGivenControls) {
  auto fresh = std::make_unique<Flanger>();
  auto given = std::make_unique<Flanger>();
  given->setRate(0.0);
  given->setDelay(0.5);
  given->setDryWet(1.0);
  fresh->setRate(0.0);  // the same except delay and dry/wet left at the fixed values
  given->setup(48000.0);
  fresh->setup(48000.0);
  settle(*given);
  settle(*fresh);
  std::vector<float> a = fxtest::impulse(2000), ar(2000, 0.0f);
  std::vector<float> b = fxtest::impulse(2000), br(2000, 0.0f);
  runStereo(*given, a, ar);
  runStereo(*fresh, b, br);
  // dry/wet 1: no dry signal; delay 0.5: 2000 × 0.6375² = 812.8 samples.
  EXPECT_NEAR(a[0], 0.0f, 1e-4f);
  EXPECT_EQ(fxtest::firstAbove(a, 1e-6f, 1), 812);
  EXPECT_NEAR(b[0], 0.53f, 1e-4f);
  EXPECT_EQ(fxtest::firstAbove(b, 1e-6f, 1), 241);
}

// Each channel's feedback tap is flushed on its own: a right-only signal keeps
// its feedback across block ends, and a died-away tap is set to 0.
TEST(Flanger, TapFlushPerChannel) {
  auto f = std::make_unique<Flanger>();
  f->setRate(0.0);
  settle(*f);
  std::vector<float> l(1000, 0.0f), r = fxtest::impulse(1000);
  runStereo(*f, l, r, 64);
  EXPECT_GT(std::fabs(r[484]), 0.1f);  // the first feedback echo on the right
  EXPECT_EQ(f->tap(0), 0.0f);

  std::vector<float> z(44100 * 20, 0.0f), z2(44100 * 20, 0.0f);
  runStereo(*f, z, z2);
  EXPECT_EQ(f->tap(1), 0.0f);
}
