// Mip-mapped wave playback: the tables, the pitch and position contract the
// oscillators rely on, and band-limiting.
#include "platform/dsp/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/spectrum.h"

namespace {

using namespace tvk3::dsp;
using namespace dsptest;

constexpr long kTableLength = 32768;  // 32 cycles of 1024 samples
constexpr long kCycle = 1024;
constexpr int kGuard = 12;
constexpr double kRate = 44100.0;
constexpr std::int64_t kOne = std::int64_t{1} << 32;

std::unique_ptr<MipMapFlt> makeTable(const std::vector<float>& data) {
  auto mip = std::make_unique<MipMapFlt>();
  EXPECT_TRUE(mip->initSample(static_cast<long>(data.size()), kGuard, kGuard));
  EXPECT_TRUE(mip->fillSample(data.data(), static_cast<long>(data.size())));
  return mip;
}

// The oscillators' built-in saw: -1 rising by 2/1023 per sample, every cycle.
std::vector<float> naiveSaw() {
  std::vector<float> x(kTableLength);
  double v = -1.0;
  for (long i = 0; i < kTableLength; ++i) {
    if (i % kCycle == 0) v = -1.0;
    x[static_cast<std::size_t>(i)] = static_cast<float>(v);
    v += 2.0 / 1023.0;
  }
  return x;
}

std::vector<float> sineTable(double cyclesPerSample, long length = kTableLength) {
  std::vector<float> x(static_cast<std::size_t>(length));
  for (long i = 0; i < length; ++i) {
    x[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * kPi * cyclesPerSample * i));
  }
  return x;
}

long pitchFor(double freq) {
  return std::lround(std::log2(freq * kCycle / kRate) * ResamplerFlt::kPitchPerOctave);
}

// Renders n samples in the oscillators' 32-sample calls.
std::vector<float> render(ResamplerFlt& rs, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; i += 32) rs.interpolateBlock(out.data() + i, static_cast<long>(std::min<std::size_t>(32, n - i)));
  return out;
}

struct Player {
  InterpPack interp;
  std::unique_ptr<MipMapFlt> table;
  ResamplerFlt rs;
  explicit Player(const std::vector<float>& data) : table(makeTable(data)) {
    rs.setInterp(interp);
    rs.setSample(*table);
  }
};

// Level `l` of a complete table as a plain array.
std::vector<float> levelSamples(const MipMapFlt& mip, int l) {
  std::vector<float> x(static_cast<std::size_t>(mip.levelLength(l)));
  for (long i = 0; i < mip.levelLength(l); ++i) x[static_cast<std::size_t>(i)] = mip.sampleAt(l, i);
  return x;
}

// Reads around every sample of every level through the guards: what the
// interpolator sees must be the table's own samples, wrapped at its end.
// Returns the number of reads that differ.
long guardMismatches(const MipMapFlt& mip) {
  long bad = 0;
  for (int l = 0; l < mip.levelCount(); ++l) {
    const long n = mip.levelLength(l);
    const std::vector<float> x = levelSamples(mip, l);
    for (long i = 0; i < n; ++i) {
      const float* p = mip.levelAt(l, static_cast<unsigned long>(i));
      for (long g = -mip.guardBefore(); g < mip.guardAfter(); ++g) {
        if (std::memcmp(&p[g], &x[static_cast<std::size_t>(((i + g) % n + n) % n)], sizeof(float)) != 0) ++bad;
      }
    }
  }
  return bad;
}

TEST(MipMapFlt, LevelsHalveDownToTheMinimumAndGuardsWrap) {
  const std::vector<float> saw = naiveSaw();
  const auto mip = makeTable(saw);
  ASSERT_TRUE(mip->isReady());
  ASSERT_EQ(mip->levelCount(), 12);
  for (int l = 0; l < mip->levelCount(); ++l) {
    SCOPED_TRACE(l);
    EXPECT_EQ(mip->levelLength(l), kTableLength >> l);
    // 32 copies of one cycle: each level keeps one copy.
    EXPECT_EQ(mip->levelKept(l), std::max(1L, kCycle >> l));
  }
  EXPECT_EQ(levelSamples(*mip, 0), saw);
  EXPECT_EQ(guardMismatches(*mip), 0);
  // Lengths that cannot be halved give fewer levels; a tiny table still works.
  MipMapFlt odd;
  ASSERT_TRUE(odd.initSample(3 * 1000, 0, 0));
  EXPECT_EQ(odd.levelCount(), 4);  // 3000, 1500, 750, 375
  MipMapFlt one;
  ASSERT_TRUE(one.initSample(1, 0, 0));
  const float v = 0.25f;
  EXPECT_TRUE(one.fillSample(&v, 1));
  EXPECT_EQ(one.levelAt(0, 0)[-5], 0.25f);
  EXPECT_EQ(one.levelAt(0, 0)[5], 0.25f);
}

// A table keeps one repeat only when every later sample is the same bit for
// bit (non-finite samples count as 0) and its length is a power of two; the
// samples read back are always the ones given, whatever is kept and however
// the table was filled.
TEST(MipMapFlt, KeepsOneRepeatOnlyWhenTheTableRepeatsExactly) {
  const std::vector<float> saw = naiveSaw();
  struct Case {
    const char* name;
    long length;
    long piece;   // samples per fillSample call
    long change;  // first sample changed to `value` (-1: none)
    long stride;  // and every stride samples after it (0: only that one)
    float value;
    long repeat;  // shortest length / 2^k the samples repeat with
    long kept;    // samples level 0 keeps
  };
  const Case cases[] = {
      {"whole", kTableLength, kTableLength, -1, 0, 0.0f, kCycle, kCycle},
      {"in cycles", kTableLength, kCycle, -1, 0, 0.0f, kCycle, kCycle},
      {"in odd pieces", kTableLength, 1000, -1, 0, 0.0f, kCycle, kCycle},
      {"NaN where the cycle has 0", kTableLength, 777, 20 * kCycle + 511, 0, NAN, kCycle, kCycle},
      {"-0 where the cycle has +0", kTableLength, 777, 20 * kCycle + 511, 0, -0.0f, kTableLength, kTableLength},
      {"last sample off", kTableLength, kCycle, kTableLength - 1, 0, 0.5f, kTableLength, kTableLength},
      {"every second copy off", kTableLength, 1000, kCycle + 3, 2 * kCycle, 0.5f, 2 * kCycle, 2 * kCycle},
      {"length not a power of two", 3 * kCycle, 1000, -1, 0, 0.0f, 3 * kCycle, 3 * kCycle},
      {"two halves alike", 6 * kCycle, 1000, -1, 0, 0.0f, 3 * kCycle, 6 * kCycle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> data(static_cast<std::size_t>(c.length));
    // The saw's cycle with an exact zero at sample 511.
    for (long i = 0; i < c.length; ++i)
      data[static_cast<std::size_t>(i)] = i % kCycle == 511 ? 0.0f : saw[static_cast<std::size_t>(i % kCycle)];
    for (long i = c.change; i >= 0 && i < c.length; i += c.stride > 0 ? c.stride : c.length)
      data[static_cast<std::size_t>(i)] = c.value;
    MipMapFlt mip;
    ASSERT_TRUE(mip.initSample(c.length, kGuard, kGuard));
    for (long at = 0; at < c.length; at += c.piece) mip.fillSample(data.data() + at, std::min(c.piece, c.length - at));
    ASSERT_TRUE(mip.isReady());
    EXPECT_EQ(mip.levelKept(0), c.kept);
    for (float& x : data) x = std::isfinite(x) ? x : 0.0f;
    const std::vector<float> level0 = levelSamples(mip, 0);
    EXPECT_EQ(std::memcmp(level0.data(), data.data(), sizeof(float) * data.size()), 0);
    EXPECT_EQ(guardMismatches(mip), 0);
    // Every level repeats as the table does (halved with the length while
    // that is even).
    long repeat = c.repeat;
    for (int l = 1; l < mip.levelCount(); ++l) {
      if (repeat % 2 == 0) repeat /= 2;
      const std::vector<float> x = levelSamples(mip, l);
      long bad = 0;
      for (std::size_t i = static_cast<std::size_t>(repeat); i < x.size(); ++i)
        bad += std::memcmp(&x[i], &x[i - static_cast<std::size_t>(repeat)], sizeof(float)) != 0;
      EXPECT_EQ(bad, 0) << "level " << l;
    }
  }
}

TEST(MipMapFlt, LevelFilterPassesTheLowBandAndRemovesWhatWouldFold) {
  // 0.18 of level 0's rate stays (0.36 of level 1's); 0.3 would fold. Whole
  // numbers of cycles per table keep the signals periodic.
  const auto keep = makeTable(sineTable(std::round(0.18 * kTableLength) / kTableLength));
  const auto drop = makeTable(sineTable(std::round(0.30 * kTableLength) / kTableLength));
  const double f1 = 2.0 * std::round(0.18 * kTableLength) / kTableLength;
  const std::vector<float> kept = levelSamples(*keep, 1);
  EXPECT_NEAR(toneAmplitude(kept.data(), kept.size(), f1), 1.0, 1e-4);
  double peak = 0.0;
  for (long i = 0; i < drop->levelLength(1); ++i) peak = std::max(peak, std::fabs(double{drop->sampleAt(1, i)}));
  EXPECT_LE(toDb(peak), -90.0);
}

TEST(MipMapFlt, BadArgumentsAndBadSamplesAreRefused) {
  MipMapFlt mip;
  EXPECT_FALSE(mip.initSample(0, 12, 12));
  EXPECT_FALSE(mip.initSample(-5, 12, 12));
  EXPECT_FALSE(mip.initSample(1024, -1, 12));
  EXPECT_FALSE(mip.initSample(MipMapFlt::kMaxLength + 1, 12, 12));
  EXPECT_FALSE(mip.isReady());
  const float x[2] = {1.0f, 2.0f};
  EXPECT_FALSE(mip.fillSample(x, 2));  // not initialised

  // Filled in pieces; NaN and infinity are stored as 0; extra samples are ignored.
  ASSERT_TRUE(mip.initSample(64, 12, 12));
  std::vector<float> data(64, 0.5f);
  data[3] = NAN;
  data[40] = INFINITY;
  EXPECT_FALSE(mip.fillSample(data.data(), 30));
  EXPECT_FALSE(mip.isReady());
  EXPECT_TRUE(mip.fillSample(data.data() + 30, 100));
  EXPECT_TRUE(mip.isReady());
  EXPECT_EQ(mip.sampleAt(0, 3), 0.0f);
  EXPECT_EQ(mip.sampleAt(0, 40), 0.0f);
  for (int l = 0; l < mip.levelCount(); ++l) {
    for (long i = 0; i < mip.levelLength(l); ++i) EXPECT_TRUE(std::isfinite(mip.sampleAt(l, i)));
  }
}

TEST(ResamplerFlt, PositionAdvancesByTheStepOfThePitch) {
  Player p(naiveSaw());
  struct Case {
    long pitch;
    std::int64_t stepPerSample;  // 32.32
  };
  const Case cases[] = {
      {0, kOne},                            // one table sample per output sample
      {65536, 2 * kOne},                    // an octave up doubles the step
      {-65536, kOne / 2},                   //
      {3 * 65536, 8 * kOne},                //
      {32768, std::llround(std::sqrt(2.0) * kOne / 2) * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    p.rs.setPitch(c.pitch);
    EXPECT_EQ(p.rs.getPitch(), c.pitch);
    p.rs.setPlaybackPos(0);
    render(p.rs, 1000);
    const std::int64_t end = std::int64_t{kTableLength} * kOne;
    EXPECT_EQ(p.rs.getPlaybackPos(), (1000 * c.stepPerSample) % end);
  }
}

TEST(ResamplerFlt, PlaysTheRequestedFrequencyWithinOneCent) {
  Player p(sineTable(1.0 / kCycle));
  for (double octaves : {-3.2, -1.0, 0.0, 0.37, 1.0, 2.5, 4.0, 6.86, 8.3}) {
    SCOPED_TRACE(octaves);
    const long pitch = std::lround(octaves * 65536);
    p.rs.setPitch(pitch);
    p.rs.setPlaybackPos(0);
    p.rs.clearBuffers();
    const std::vector<float> out = render(p.rs, 65536);
    const double expected = std::exp2(pitch / 65536.0) / kCycle;
    const double measured = zeroCrossingFrequency(out.data() + 1024, out.size() - 1024);
    EXPECT_NEAR(1200.0 * std::log2(measured / expected), 0.0, 1.0);
    EXPECT_NEAR(toneAmplitude(out.data() + 1024, out.size() - 1024, expected), 1.0, 2e-3);
  }
}

// Any component of the output that is not a harmonic of the played frequency
// is aliasing. maxHz limits the search (the band edge can hold weak folded
// components from the output filter's transition band).
double worstAliasDb(const std::vector<float>& out, double f0Hz, double maxHz) {
  constexpr std::size_t n = 65536;
  const std::vector<double> mag = magnitudeSpectrum(out.data() + out.size() - n, n);
  const double binHz = kRate / n;
  const auto f0Bin = static_cast<std::size_t>(std::lround(f0Hz / binHz));
  const double fundamental = *std::max_element(mag.begin() + static_cast<long>(f0Bin) - 2, mag.begin() + static_cast<long>(f0Bin) + 3);
  double worst = -400.0;
  for (std::size_t k = 8; k < mag.size() && k * binHz <= maxHz; ++k) {
    const double h = k * binHz / f0Hz;
    const double distHz = std::fabs(h - std::round(h)) * f0Hz;
    if (distHz <= 8 * binHz) continue;
    worst = std::max(worst, toDb(mag[k] / fundamental));
  }
  return worst;
}

TEST(ResamplerFlt, SawAt5kHzHasNoAliasingAboveMinus60dB) {
  Player p(naiveSaw());
  const long pitch = pitchFor(5000.0);
  p.rs.setPitch(pitch);
  const double f0 = std::exp2(pitch / 65536.0) / kCycle * kRate;
  const std::vector<float> out = render(p.rs, 65536 + 4096);
  EXPECT_LE(worstAliasDb(out, f0, kRate / 2), -60.0);
}

TEST(ResamplerFlt, AliasingStaysLowAcrossPitches) {
  Player p(naiveSaw());
  for (double freq : {55.0, 220.0, 1000.0, 2750.0, 4100.0, 8000.0, 12000.0}) {
    SCOPED_TRACE(freq);
    const long pitch = pitchFor(freq);
    p.rs.setPitch(pitch);
    const double f0 = std::exp2(pitch / 65536.0) / kCycle * kRate;
    const std::vector<float> out = render(p.rs, 65536 + 4096);
    EXPECT_LE(worstAliasDb(out, f0, 20000.0), -60.0);
  }
}

// Largest sample difference between renders at two pitches from the same
// position and filter state.
float maxDifference(long pitchA, long pitchB) {
  Player a(naiveSaw());
  Player b(naiveSaw());
  a.rs.setPitch(pitchA);
  b.rs.setPitch(pitchB);
  a.rs.setPlaybackPos(12345 * kOne);
  b.rs.setPlaybackPos(12345 * kOne);
  const std::vector<float> x = render(a.rs, 256);
  const std::vector<float> y = render(b.rs, 256);
  float worst = 0.0f;
  for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(x[i] - y[i]));
  return worst;
}

TEST(ResamplerFlt, CrossingAMipLevelDoesNotJump) {
  // One pitch unit across a level boundary changes the output no more than
  // one pitch unit elsewhere (where only the slightly different step acts).
  for (long octave : {1L, 4L, 7L}) {
    SCOPED_TRACE(octave);
    const long boundary = octave * 65536;
    const float across = maxDifference(boundary - 1, boundary);
    const float inside = maxDifference(boundary + 1, boundary + 2);
    EXPECT_LE(across, 1.5f * inside + 1e-4f);
  }
}

TEST(ResamplerFlt, ConstantPassesAtAnyPitch) {
  Player p(std::vector<float>(kTableLength, 0.5f));
  for (long pitch : {-20L * 65536, -65536L, 0L, 40000L, 5L * 65536 + 60000, 11L * 65536, 24L * 65536}) {
    SCOPED_TRACE(pitch);
    p.rs.setPitch(pitch);
    p.rs.clearBuffers();
    const std::vector<float> out = render(p.rs, 2048);
    for (std::size_t i = 1024; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.5f, 1e-5) << i;
  }
}

TEST(ResamplerFlt, AnyPositionAndPitchStaysInsideTheTable) {
  Player p(naiveSaw());
  const std::int64_t end = std::int64_t{kTableLength} * kOne;
  const std::int64_t positions[] = {0, end - 1, end, end + 5 * kOne + 7, -1, -end - 3, INT64_MAX, INT64_MIN};
  for (std::int64_t pos : positions) {
    p.rs.setPlaybackPos(pos);
    const std::int64_t got = p.rs.getPlaybackPos();
    EXPECT_GE(got, 0);
    EXPECT_LT(got, end);
    EXPECT_EQ(((pos % end) + end) % end, got);
  }
  // Extreme pitches beyond the range are clamped and keep reading inside the
  // table (the sanitizer build checks the reads).
  for (long pitch : {-1000L * 65536, -24L * 65536, 9L * 65536 + 1, 24L * 65536, 1000L * 65536}) {
    SCOPED_TRACE(pitch);
    p.rs.setPitch(pitch);
    EXPECT_LE(std::abs(p.rs.getPitch()), 24L * 65536);
    for (std::int64_t pos : positions) {
      p.rs.setPlaybackPos(pos);
      const std::vector<float> out = render(p.rs, 96);
      for (float v : out) ASSERT_TRUE(std::isfinite(v));
      EXPECT_LT(p.rs.getPlaybackPos(), end);
    }
  }
}

TEST(ResamplerFlt, SilentWithoutACompleteTable) {
  InterpPack interp;
  ResamplerFlt rs;
  std::vector<float> out(32, 1.0f);
  rs.interpolateBlock(out.data(), 32);  // neither table nor interpolator
  for (float v : out) EXPECT_EQ(v, 0.0f);

  rs.setInterp(interp);
  MipMapFlt partial;
  ASSERT_TRUE(partial.initSample(kTableLength, kGuard, kGuard));
  const std::vector<float> saw = naiveSaw();
  partial.fillSample(saw.data(), 100);
  rs.setSample(partial);
  std::fill(out.begin(), out.end(), 1.0f);
  rs.interpolateBlock(out.data(), 32);
  for (float v : out) EXPECT_EQ(v, 0.0f);

  // Once complete it plays; a table set up again with another length is
  // followed, with the position wrapped into it.
  partial.fillSample(saw.data() + 100, kTableLength - 100);
  rs.setPlaybackPos(30000 * kOne);
  rs.interpolateBlock(out.data(), 32);
  EXPECT_NE(out[31], 0.0f);
  ASSERT_TRUE(partial.initSample(kCycle, kGuard, kGuard));
  partial.fillSample(saw.data(), kCycle);
  rs.interpolateBlock(out.data(), 32);
  EXPECT_LT(rs.getPlaybackPos(), std::int64_t{kCycle} * kOne);

  rs.removeSample();
  rs.interpolateBlock(out.data(), 32);
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

}  // namespace
