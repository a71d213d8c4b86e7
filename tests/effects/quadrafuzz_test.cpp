// The four-band fuzz: bypass, its linear response with all drives at 0, and
// silence after a signal, without denormal tails.
#include "engine/effects/quadrafuzz.h"
#include "fx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {
void run(Quadrafuzz& q, std::vector<float>& x, int block = 512) {
  for (size_t i = 0; i < x.size(); i += block)
    q.process8x(x.data() + i, static_cast<int>(std::min<size_t>(block, x.size() - i)));
}
}  // namespace

TEST(Quadrafuzz, DefaultsAndBypass) {
  auto q = std::make_unique<Quadrafuzz>();
  EXPECT_EQ(q->factor(), 8);
  EXPECT_NEAR(q->inputGain(), 1.0, 1e-6);
  EXPECT_NEAR(q->wetGain(), 1.0, 1e-6);
  EXPECT_NEAR(q->dryGain(), 0.01, 1e-8);

  q->setParameter(0, 1.0f);
  EXPECT_TRUE(q->bypassed());
  std::vector<float> x(1000);
  fxtest::Noise noise;
  noise.fill(x.data(), 1000);
  const std::vector<float> in = x;
  run(*q, x);
  EXPECT_EQ(x, in);
}

// With every drive at 0 the clippers are linear, y = x × 3 × 0.349066 / π ≈ x / 3
// per band: the whole unit is linear, and a constant passes the low band
// only, so it comes out at 1/3 plus the dry 0.01.
TEST(Quadrafuzz, ZeroDriveIsLinear) {
  auto q = std::make_unique<Quadrafuzz>();
  for (int b = 0; b < 4; ++b) q->setDrive(b, 0.0);
  std::vector<float> dc(44100, 0.1f);
  run(*q, dc);
  const double gain = 3.0 * 0.3490658654106988 / 3.14159274 + 0.01;
  EXPECT_NEAR(dc.back(), 0.1 * gain, 1e-6);

  // Homogeneity on noise: twice the input, twice the output.
  auto a = std::make_unique<Quadrafuzz>();
  auto b = std::make_unique<Quadrafuzz>();
  for (int k = 0; k < 4; ++k) {
    a->setDrive(k, 0.0);
    b->setDrive(k, 0.0);
  }
  std::vector<float> x(8192);
  fxtest::Noise noise;
  noise.fill(x.data(), 8192);
  std::vector<float> x2(x);
  for (float& v : x2) v *= 2.0f;
  run(*a, x);
  run(*b, x2);
  for (int i = 0; i < 8192; ++i) ASSERT_NEAR(x2[i], 2.0f * x[i], 1e-5f) << i;
}

TEST(Quadrafuzz, DriveSaturates) {
  auto q = std::make_unique<Quadrafuzz>();
  for (int b = 0; b < 4; ++b) q->setDrive(b, 1.0);
  std::vector<float> dc(8192, 0.5f);
  run(*q, dc);
  // k = 150: the low band sits near its ceiling 153 × 0.349 / (0.5 × 150 + π).
  const double band = 0.5 * 153 * 0.3490658654106988 / (0.5 * 150 + 3.14159274);
  EXPECT_NEAR(dc.back(), band + 0.005, 1e-3);
}

TEST(Quadrafuzz, SilenceAfterASignalBecomesExactZero) {
  auto q = std::make_unique<Quadrafuzz>();
  std::vector<float> x(44100);
  fxtest::Noise noise;
  noise.fill(x.data(), 44100);
  run(*q, x);
  std::vector<float> z(44100 * 10, 0.0f);
  run(*q, z);
  for (size_t i = z.size() - 4096; i < z.size(); ++i) ASSERT_EQ(z[i], 0.0f) << i;
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(q->band(b).y1, 0.0);
    EXPECT_EQ(q->band(b).y2, 0.0);
  }
}
