// The voice's small DSP blocks on their own: voice filter, sub-oscillator,
// soft clip, the exponential table and the wave table reader.
#include "engine/voice/suboscillator.h"
#include "engine/voice/voicefilter.h"
#include "engine/voice/voicestate.h"
#include "engine/voice/wavetable.h"
#include "platform/os/resources.h"

#include "dsp/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// Deterministic noise in [-1, 1).
struct Noise {
  uint32_t x = 0x12345678u;
  float next() {
    // A xorshift generator with shifts 13, 17 and 5; the seed must be nonzero, because a state of
    // 0 stays 0.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // x lies in [0, 2^32), so dividing by 2^31 gives [0, 2) and subtracting 1 gives [-1, 1); for
    // example, x = 2^31 maps to 0.
    return static_cast<float>(x) / 2147483648.0f - 1.0f;
  }
};

float peakAbs(const float* x, size_t n) {
  float p = 0.0f;
  // Returns 0 when n is 0.
  for (size_t i = 0; i < n; ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

// ---- VoiceFilter ----------------------------------------------------------

TEST(VoiceFilter, PassesDcUnchangedAtAnyCutoffResonanceAndRate) {
  struct Case {
    double cutoff, resonance, key, rate;
  };
  const Case cases[] = {
      {0.01, 0.0, 110.0, 44100.0}, {0.1, 0.5, 110.0, 44100.0}, {0.7, 1.0, 440.0, 44100.0},
      {0.04, 1.0, 55.0, 96000.0},  {0.3, 0.25, 220.0, 22050.0},
  };
  for (const Case& c : cases) {
    VoiceFilter f;
    double y = 0.0;
    // With a constant input of 0.5, 400,000 ticks give even the slowest setting time to settle, so
    // the last output must equal the input.
    for (int i = 0; i < 400000; ++i) y = f.tick(c.cutoff, c.resonance, 0.5, c.key, c.rate);
    EXPECT_NEAR(y, 0.5, 1e-6) << "cutoff " << c.cutoff << " resonance " << c.resonance << " rate " << c.rate;
  }
}

TEST(VoiceFilter, CutoffIsHeldTo001Through07) {
  struct Case {
    double given, same;
  };
  // The limits are the single-precision 0.01 and 0.7.
  const double lo = 0.01f, hi = 0.7f;
  // Values below, above and far outside the range, and NaN, must each behave like the limit given
  // with them. ASSERT_EQ demands bit-identical outputs from the two filters, so the limiting must
  // happen before any arithmetic on the cutoff.
  for (const Case& c : {Case{0.0, lo}, Case{-3.0, lo}, Case{0.9, hi}, Case{5.0, hi},
                        Case{std::numeric_limits<double>::quiet_NaN(), lo}}) {
    VoiceFilter a, b;
    Noise noise;
    for (int i = 0; i < 2000; ++i) {
      const double x = noise.next();
      // Both filters get the same noise sample on each tick.
      ASSERT_EQ(a.tick(c.given, 0.6, x, 110.0, 44100.0), b.tick(c.same, 0.6, x, 110.0, 44100.0))
          << "cutoff " << c.given << " sample " << i;
    }
  }
}

TEST(VoiceFilter, FullResonanceRingsButDecays) {
  // Noise through the most resonant setting stays finite.
  VoiceFilter f;
  Noise noise;
  // The run is one second of noise at 44.1 kHz with a 30 Hz key.
  for (int i = 0; i < 44100; ++i) ASSERT_TRUE(std::isfinite(f.tick(0.7, 1.0, noise.next(), 30.0, 44100.0)));
  f.reset();
  EXPECT_EQ(f.output(), 0.0);

  // An impulse rings: it still sounds after 20 ms, and has died after 2 s;
  // the per-block flush then takes the state to exactly 0.
  for (double cutoff : {0.01, 0.1, 0.7}) {
    VoiceFilter ring;
    // The run is two seconds at 44.1 kHz, with a unit impulse at sample 0 only.
    std::vector<float> out(88200);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<float>(ring.tick(cutoff, 1.0, i == 0 ? 1.0 : 0.0, 30.0, 44100.0));
    // Samples 882 through 1322 cover 20 to 30 ms.
    EXPECT_GT(peakAbs(out.data() + 882, 441), 1e-6) << cutoff;
    // Samples 80,000 through 88,199 cover the last 186 ms.
    EXPECT_LT(peakAbs(out.data() + 80000, 8200), 1e-12) << cutoff;
    for (int i = 0; i < 20000; ++i) ring.tick(cutoff, 1.0, 0.0, 30.0, 44100.0);
    // The extra 20,000 silent ticks leave only a tiny residue, which flushTiny must take to
    // exactly 0.
    ring.flushTiny();
    EXPECT_EQ(ring.output(), 0.0) << cutoff;
  }
}

TEST(VoiceFilter, ResonanceTableRunsFromZeroToOne) {
  const auto& t = VoiceFilter::resonanceTable();
  EXPECT_EQ(t[0], 0.0);
  // The table must reach 1 at index 64 and never fall anywhere along its length.
  EXPECT_NEAR(t[64], 1.0, 1e-12);
  for (int i = 1; i < VoiceFilter::kTableSize; ++i) EXPECT_GE(t[i], t[i - 1]) << i;
}

// ---- SubOscillator --------------------------------------------------------

// Stereo sine block, the same on both channels.
void sine(std::vector<float>& l, std::vector<float>& r, double freq, double amp, double rate) {
  // Both channels get the same value, with sample i at phase 2π·freq·i/rate.
  for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = static_cast<float>(amp * std::sin(2.0 * kPi * freq * i / rate));
}

TEST(SubOscillator, VolumeZeroAddsNothing) {
  SubOscillator sub;
  sub.init(44100.0);
  sub.setVolume(0.0f);
  std::vector<float> l(4096), r(4096);
  sine(l, r, 220.0, 0.5, 44100.0);
  const std::vector<float> in = l;
  sub.process(l.data(), r.data(), 4096);
  EXPECT_EQ(l, in);
  EXPECT_EQ(r, in);
}

TEST(SubOscillator, AddsASquareAnOctaveBelowTheInput) {
  SubOscillator sub;
  sub.init(44100.0);
  sub.setVolume(1.0f);
  // At volume 1 the level is 0.69.
  EXPECT_FLOAT_EQ(sub.level(), 0.69f);
  const size_t n = 44100;
  std::vector<float> l(n), r(n);
  sine(l, r, 220.0, 0.5, 44100.0);
  const std::vector<float> in = l;
  sub.process(l.data(), r.data(), static_cast<int32_t>(n));
  std::vector<float> added(n);
  for (size_t i = 0; i < n; ++i) {
    added[i] = l[i] - in[i];
    ASSERT_EQ(l[i], r[i]);
  }
  // The first 4,410 samples (100 ms) are skipped to leave out the start. Multiplying the crossing
  // rate by 44,100 gives Hz, so a 220 Hz input must yield 110 Hz.
  const double f = dsptest::zeroCrossingFrequency(added.data() + 4410, n - 4410) * 44100.0;
  EXPECT_NEAR(f, 110.0, 0.1);
}

TEST(SubOscillator, InputWithinTheDeadBandGivesNothing) {
  SubOscillator sub;
  sub.init(44100.0);
  sub.setVolume(1.0f);
  std::vector<float> l(8192), r(8192);
  // The peak of L + R is 2 × 0.0004 = 0.0008.
  sine(l, r, 110.0, 0.0004, 44100.0);  // L + R stays within ±0.001
  const std::vector<float> in = l;
  sub.process(l.data(), r.data(), 8192);
  EXPECT_EQ(l, in);
}

// The level follows 44,100 / rate × 1.5: the same square is half as loud at
// twice the rate.
TEST(SubOscillator, LevelScalesWithTheRate) {
  for (double rate : {44100.0, 88200.0}) {
    SubOscillator sub;
    sub.init(rate);
    sub.setVolume(1.0f);
    const size_t n = static_cast<size_t>(rate);
    std::vector<float> l(n), r(n);
    sine(l, r, 20.0, 0.5, rate);
    const std::vector<float> in = l;
    sub.process(l.data(), r.data(), static_cast<int32_t>(n));
    double peak = 0.0;
    for (size_t i = n / 2; i < n; ++i) peak = std::max(peak, std::fabs(static_cast<double>(l[i]) - in[i]));
    // For example, at 44,100 Hz the expected peak is 0.69 × 1.5 = 1.035 ± 0.01; at 88,200 Hz it is
    // 0.5175 ± 0.005.
    EXPECT_NEAR(peak, 0.69 * 1.5 * 44100.0 / rate, 0.01 * 44100.0 / rate) << rate;
  }
}

TEST(SubOscillator, DcKillerRemovesAnOffsetAndWorksOnAMonoBuffer) {
  SubOscillator sub;
  sub.init(44100.0);
  EXPECT_TRUE(sub.setDcKiller(true));
  // setDcKiller returns false when the setting is already on.
  EXPECT_FALSE(sub.setDcKiller(true));
  std::vector<float> mono(44100, 0.3f);
  // Passing the same pointer for both channels is the mono case.
  sub.process(mono.data(), mono.data(), 44100);
  EXPECT_LT(std::fabs(mono.back()), 1e-4);
  // The first output is 0.3 × 0.999³ ≈ 0.29910.
  EXPECT_NEAR(mono.front(), 0.3f * 0.999f * 0.999f * 0.999f, 1e-6);
}

// ---- Soft clip, exponential table ------------------------------------------

TEST(VoiceCurves, SoftClipPassesZeroNearUnitySlopeAndSaturates) {
  using tvk3::voice::softClip;
  // This ratio, about 1.0048, is the exact value that huge and infinite inputs must give.
  const double limit = 0.88080249764587 / 0.876604976262445;
  EXPECT_EQ(softClip(0.0), 0.0);
  EXPECT_NEAR(softClip(1e-6) / 1e-6, 0.9983, 1e-4);
  EXPECT_NEAR(softClip(1e6), 1.0048, 1e-4);
  EXPECT_NEAR(softClip(-1e6), -1.0048, 1e-4);
  EXPECT_EQ(softClip(1e300), limit);
  EXPECT_EQ(softClip(-std::numeric_limits<double>::infinity()), -limit);
  // Monotonic and odd through the working range; never beyond ±1.005.
  double prev = softClip(-4.0);
  // In steps of 0.01 over [-4, 4], the output must rise strictly and be exactly odd.
  for (double x = -4.0 + 0.01; x <= 4.0; x += 0.01) {
    const double y = softClip(x);
    ASSERT_GT(y, prev) << x;
    ASSERT_EQ(y, -softClip(-x)) << x;
    prev = y;
  }
  // x grows geometrically from 0 to 10⁴, so both small and very large inputs are tested.
  for (double x = 0.0; x < 1e4; x = x * 1.01 + 0.01) ASSERT_LT(std::fabs(softClip(x)), 1.005) << x;
}

TEST(VoiceCurves, Exp2TableSpansMinus8To8Octaves) {
  const auto& t = tvk3::voice::exp2Table();
  // Entry i holds 2^(i/32 − 8), with 32 entries per octave: 0 → 1/256, 256 → 1, 288 → 2, 512 →
  // 256.
  EXPECT_EQ(t[0], 1.0 / 256.0);
  EXPECT_EQ(t[256], 1.0);
  EXPECT_EQ(t[288], 2.0);
  EXPECT_EQ(t[512], 256.0);
  EXPECT_NEAR(t[16], std::exp2(16.0 / 32.0 - 8.0), 1e-7);
}

// ---- Wave table reader -----------------------------------------------------

TEST(WavetableReader, ReadsWaveIAtByte2048TimesI) {
  const tvk3::os::Resource* r = tvk3::os::findResource("WAVETABLE", "DATA");
  ASSERT_NE(r, nullptr);
  // The resource is 32 waves × 1,024 samples × 2 bytes.
  ASSERT_EQ(r->size, 65536u);
  float wave[1024];
  for (int i : {0, 1, 17, 31}) {
    ASSERT_TRUE(tvk3::voice::readWavetableWave(i, wave)) << i;
    for (int j : {0, 1, 511, 1023}) {
      const unsigned char* p = r->data + 2048 * i + 2 * j;
      // Each sample is a little-endian signed 16-bit value, scaled by 1/32768.
      const auto s = static_cast<int16_t>(p[0] | (p[1] << 8));
      EXPECT_EQ(wave[j], static_cast<float>(s / 32768.0)) << i << " " << j;
    }
  }
  float untouched[1024];
  std::fill(std::begin(untouched), std::end(untouched), 7.0f);
  // Indices outside 0..31 return false and leave the buffer as it was; its first value is still 7.
  EXPECT_FALSE(tvk3::voice::readWavetableWave(-1, untouched));
  EXPECT_FALSE(tvk3::voice::readWavetableWave(32, untouched));
  EXPECT_EQ(untouched[0], 7.0f);
}

TEST(WavetableReader, GainsAndSquareVoiceFlags) {
  const float gains[32] = {1, 1, 1.15f, 1, 1, 1, 1, 0.7f, 1, 0.8f, 1, 0.75f, 1, 0.85f, 1, 1,
                           1, 1, 1,     1, 1, 1, 1, 0.7f, 1, 1,    1, 1,     1, 1,     0.85f, 0.9f};
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(tvk3::voice::waveGainFor(i), gains[i]) << i;
    // Only waves 1 and 25 are square voices.
    EXPECT_EQ(tvk3::voice::isSquareVoiceWave(i), i == 1 || i == 25) << i;
  }
}

}  // namespace
