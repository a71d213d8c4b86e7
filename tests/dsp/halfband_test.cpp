// Half-band polyphase filters: coefficient design and the 4x up/down-samplers
// that surround the distortion stage.
#include "platform/dsp/halfband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/spectrum.h"

namespace {

using namespace tvk3::dsp;
using namespace dsptest;

// Host rate; the 4x stages run at 4 * 44100 = 176400 Hz.
constexpr double kHostRate = 44100.0;

std::vector<float> sine(double freq, double rate, std::size_t n, double amp = 0.5) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(amp * std::sin(2.0 * kPi * freq * static_cast<double>(i) / rate));
  }
  return x;
}

// One reference design: attenuation in dB, a transition width, and the coefficients the designer
// must return for them.
struct DesignCase {
  double attenuation;
  double transition;
  std::vector<double> coefs;
};

// Each case checks that computeCoefCount and design agree on the size, and that every value is
// within 1e-9. The narrow 0.01 transition needs 8 coefficients; the wide 0.2 transition needs only
// 3.
TEST(HalfbandDesigner, GivesTheReferenceCoefficients) {
  const DesignCase cases[] = {
      {69.0, 0.01, {0.077115079832416, 0.265968526521095, 0.482070625061047, 0.665104153263496,
                    0.796820471331580, 0.884101508550616, 0.941251427774047, 0.982005414188608}},
      {69.0, 0.2, {0.081430023176616, 0.315659840216661, 0.709770800102485}},
  };
  for (const DesignCase& c : cases) {
    // Both cases use 69 dB, so the transition width alone tells a failing case apart.
    SCOPED_TRACE(c.transition);
    EXPECT_EQ(HalfbandDesigner::computeCoefCount(c.attenuation, c.transition),
              static_cast<int>(c.coefs.size()));
    const std::vector<double> got = HalfbandDesigner::design(c.attenuation, c.transition);
    ASSERT_EQ(got.size(), c.coefs.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.coefs[i], 1e-9) << i;
  }
}

TEST(HalfbandDesigner, OrderIsOddAndAtLeastThreeAndBadArgumentsGiveNothing) {
  // The grid reaches 1 dB and a width of 0.49, so even trivial designs must still give an odd
  // order of at least 3.
  for (double tw : {0.001, 0.01, 0.1, 0.3, 0.49}) {
    for (double att : {1.0, 20.0, 69.0, 140.0}) {
      const int order = HalfbandDesigner::computeOrder(att, tw);
      EXPECT_GE(order, 3);
      EXPECT_EQ(order % 2, 1);
    }
  }
  // The -1 sentinels let the last check prove that refused calls wrote nothing.
  double coefs[4] = {-1.0, -1.0, -1.0, -1.0};
  // A width of 0 and a width of 0.5 are both refused, so valid widths lie strictly between them.
  EXPECT_EQ(HalfbandDesigner::computeCoefs(coefs, 4, 69.0, 0.0), 0);
  EXPECT_EQ(HalfbandDesigner::computeCoefs(coefs, 4, 69.0, 0.5), 0);
  EXPECT_EQ(HalfbandDesigner::computeCoefs(coefs, 4, -3.0, 0.1), 0);
  EXPECT_EQ(HalfbandDesigner::computeCoefs(coefs, 4, NAN, 0.1), 0);
  // 8 coefficients do not fit into 4.
  EXPECT_EQ(HalfbandDesigner::computeCoefs(coefs, 4, 69.0, 0.01), 0);
  // coefs[0] is still -1, so no refused call left partial output, including the one whose buffer
  // was too small.
  EXPECT_EQ(coefs[0], -1.0);
}

TEST(Upsampler4x, ImagesOfA10kHzSineStayBelowMinus69dB) {
  constexpr std::size_t n = 16384;  // host-rate samples
  const std::vector<float> in = sine(10000.0, kHostRate, n);
  std::vector<float> out(4 * n);
  Upsampler4x up;
  // Each 64-sample block writes 256 outputs at offset 4*i, so out becomes one contiguous run of 4n
  // = 65536 samples.
  for (std::size_t i = 0; i < n; i += 64) up.process(out.data() + 4 * i, in.data() + i, 64);

  const double rate = 4 * kHostRate;
  // Skipping 4096 outputs (1024 host samples) keeps the filter start-up out of the fit; 4096 +
  // 32768 still fits inside 65536.
  const float* settled = out.data() + 4096;
  constexpr std::size_t m = 32768;
  // The frequency is in cycles per sample at the 4x rate: 10000 / 176400 ≈ 0.0567. An amplitude of
  // 0.5 means unity gain through the interpolation.
  const double fundamental = toneAmplitude(settled, m, 10000.0 / rate);
  EXPECT_NEAR(fundamental, 0.5, 1e-4);
  // The images of a 10 kHz tone sit at k*44100 ± 10000, that is 34100, 54100 and 78100 Hz. Each
  // must be at least 69 dB below the tone, the designed attenuation.
  for (double image : {kHostRate - 10000.0, kHostRate + 10000.0, 2 * kHostRate - 10000.0}) {
    EXPECT_LE(toDb(toneAmplitude(settled, m, image / rate) / fundamental), -69.0) << image;
  }
  // Nothing else anywhere in the spectrum either.
  const std::vector<double> mag = magnitudeSpectrum(settled, m);
  // round(10000 / 176400 * 32768) = round(1857.6) = 1858.
  const auto peakBin = static_cast<std::size_t>(std::lround(10000.0 / rate * m));
  const double peak = mag[peakBin];
  for (std::size_t k = 0; k < mag.size(); ++k) {
    // This skips ±6 bins around the tone, which covers the window's ±4-bin main lobe with some
    // margin. Writing k + 6 >= peakBin avoids subtracting from an unsigned value.
    if (k + 6 >= peakBin && k <= peakBin + 6) continue;
    // ASSERT stops at the first bad bin, so a broken filter reports one bin instead of thousands.
    ASSERT_LE(toDb(mag[k] / peak), -69.0) << "bin " << k << " (" << k * rate / m << " Hz)";
  }
}

// Every tone lies above the host Nyquist of 22050 Hz, so any remainder would fold into the audio
// band. At amplitude 1.0 the output peak reads directly as attenuation.
TEST(Downsampler4x, RejectsWhatWouldFoldIntoTheHostBand) {
  const double rate = 4 * kHostRate;
  for (double freq : {23000.0, 30000.0, 44100.0, 60000.0, 80000.0}) {
    SCOPED_TRACE(freq);
    constexpr std::size_t n = 8192;  // host-rate samples
    const std::vector<float> in = sine(freq, rate, 4 * n, 1.0);
    std::vector<float> out(n);
    Downsampler4x down;
    // Each output consumes 4 inputs, so a 64-sample output block reads 256 input samples.
    for (std::size_t i = 0; i < n; i += 64) down.process(out.data() + i, in.data() + 4 * i, 64);
    double peak = 0.0;
    for (std::size_t i = 2048; i < n; ++i) peak = std::max(peak, std::fabs(static_cast<double>(out[i])));
    EXPECT_LE(toDb(peak), -69.0);
  }
}

TEST(Oversampler4x, RoundTripKeepsTheMagnitudeAcrossTheBand) {
  for (double freq : {100.0, 1000.0, 5000.0, 10000.0, 15000.0, 20000.0, 21000.0, 21500.0}) {
    SCOPED_TRACE(freq);
    constexpr std::size_t n = 32768;
    const std::vector<float> in = sine(freq, kHostRate, n);
    // wide holds one block only. The upsampler's output goes straight into the downsampler, and
    // both keep their filter states between calls.
    std::vector<float> wide(4 * 64);
    std::vector<float> out(n);
    Upsampler4x up;
    Downsampler4x down;
    for (std::size_t i = 0; i < n; i += 64) {
      up.process(wide.data(), in.data() + i, 64);
      down.process(out.data() + i, wide.data(), 64);
    }
    constexpr std::size_t settle = 8192;
    // The fit solves for cosine and sine together, so the chain's delay cancels and only the gain
    // ratio remains. Reaching 21500 Hz within 1e-4 dB requires a flat passband almost up to
    // Nyquist.
    const double gain = toneAmplitude(out.data() + settle, n - settle, freq / kHostRate) /
                        toneAmplitude(in.data() + settle, n - settle, freq / kHostRate);
    EXPECT_NEAR(toDb(gain), 0.0, 1e-4);
  }
}

TEST(Oversampler4x, ConstantSettlesToItself) {
  Upsampler4x up;
  Downsampler4x down;
  std::vector<float> in(64, 1.0f);
  std::vector<float> wide(256);
  std::vector<float> out(64);
  for (int block = 0; block < 200; ++block) {
    up.process(wide.data(), in.data(), 64);
    down.process(out.data(), wide.data(), 64);
  }
  // Checking wide as well shows that the upsampler alone settles to unity DC gain on all four
  // phases.
  for (float v : wide) EXPECT_NEAR(v, 1.0, 1e-9);
  for (float v : out) EXPECT_NEAR(v, 1.0, 1e-9);
}

TEST(Oversampler4x, AfterClearSilenceGivesExactSilenceAndDecayNeverGoesSubnormal) {
  Upsampler4x up;
  Downsampler4x down;
  std::vector<float> in = sine(3000.0, kHostRate, 64, 0.9);
  std::vector<float> wide(256);
  std::vector<float> out(64);
  // One block of a 0.9 sine loads both filter states.
  up.process(wide.data(), in.data(), 64);
  down.process(out.data(), wide.data(), 64);

  // An impulse response left to decay: the states must reach exact zero
  // without passing through subnormal values.
  std::vector<float> zeros(64, 0.0f);
  for (int block = 0; block < 4000; ++block) {
    up.process(wide.data(), zeros.data(), 64);
    down.process(out.data(), wide.data(), 64);
    // Asserting with the block index shows where the first subnormal value appears.
    for (float v : wide) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << block;
    for (float v : out) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << block;
  }
  // After 4000 silent blocks the decay must have reached exact zero.
  for (float v : out) EXPECT_EQ(v, 0.0f);

  up.process(wide.data(), in.data(), 64);
  down.process(out.data(), wide.data(), 64);
  // After the states are loaded again, clear must empty them, so the next silent block gives exact
  // zeros everywhere.
  up.clear();
  down.clear();
  up.process(wide.data(), zeros.data(), 64);
  down.process(out.data(), wide.data(), 64);
  for (float v : wide) EXPECT_EQ(v, 0.0f);
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(Downsampler4x, WorksInPlace) {
  const std::vector<float> in = sine(1000.0, 4 * kHostRate, 256);
  std::vector<float> buf = in;
  std::vector<float> expected(64);
  Downsampler4x a;
  Downsampler4x b;
  a.process(expected.data(), in.data(), 64);
  // The in-place run must match the result from a separate buffer bit for bit, even though outputs
  // overwrite input samples as processing goes on.
  b.process(buf.data(), buf.data(), 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(buf[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]);
}

}  // namespace
