// The oscillator waves embedded as the "WAVETABLE" resource.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/os/resources.h"

namespace {

// 32 waves × 1024 samples × 2 bytes = 65536, the resource size that SetUp requires.
constexpr int kWaves = 32;
constexpr int kLength = 1024;

class Wavetable : public ::testing::Test {
 protected:
  void SetUp() override {
    const tvk3::os::Resource* r = tvk3::os::findResource("WAVETABLE", "RCDATA");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->size, 65536u);
    for (std::size_t i = 0; i < r->size; i += 2) {
      // Decodes little-endian signed 16-bit samples with the low byte first, then scales by
      // 1/32768 into [-1, 1).
      const auto s = static_cast<std::int16_t>(r->data[i] | (r->data[i + 1] << 8));
      samples_.push_back(static_cast<float>(s / 32768.0));
    }
  }
  // Wave i is samples [i*1024, (i+1)*1024); i must be between 0 and 31.
  std::vector<float> wave(int i) const {
    return {samples_.begin() + i * kLength, samples_.begin() + (i + 1) * kLength};
  }
  static float peak(const std::vector<float>& w) {
    float p = 0.0f;
    for (float v : w) p = std::max(p, std::fabs(v));
    return p;
  }
  // Share of samples within 20% of the peak: high for square shapes.
  static double plateauShare(const std::vector<float>& w) {
    // For example, a wave with a peak of 1 counts every sample whose magnitude is at least 0.8.
    const float p = peak(w);
    return static_cast<double>(std::count_if(w.begin(), w.end(), [p](float v) { return std::fabs(v) >= 0.8f * p; })) /
           static_cast<double>(w.size());
  }

  std::vector<float> samples_;
};

TEST_F(Wavetable, EveryWaveIsAudibleCentredAndDistinct) {
  for (int i = 0; i < kWaves; ++i) {
    SCOPED_TRACE(i);
    const std::vector<float> w = wave(i);
    EXPECT_GT(peak(w), 0.5f);
    double mean = 0.0;
    for (float v : w) mean += v;
    // A mean within 1e-3 of zero means the wave carries no DC offset.
    EXPECT_NEAR(mean / kLength, 0.0, 1e-3);
    // Comparing against every earlier wave makes all 32 waves pairwise distinct.
    for (int j = 0; j < i; ++j) EXPECT_NE(w, wave(j)) << j;
  }
}

TEST_F(Wavetable, Wave0IsARisingSawOfPeakAbout079) {
  const std::vector<float> w = wave(0);
  EXPECT_NEAR(peak(w), 0.79f, 0.01f);
  int rising = 0;
  for (int i = 1; i < kLength; ++i) rising += w[static_cast<std::size_t>(i)] > w[static_cast<std::size_t>(i - 1)] ? 1 : 0;
  // More than 921 of the 1023 steps must rise, which leaves room for the wrap back to the start.
  EXPECT_GT(rising, kLength * 9 / 10);
  // It ramps from about -0.79 at the start of the cycle to about +0.79.
  EXPECT_LT(w[16], -0.6f);
  EXPECT_GT(w[kLength - 16], 0.6f);
}

TEST_F(Wavetable, Wave11IsAFullScaleSquare) {
  const std::vector<float> w = wave(11);
  EXPECT_GE(peak(w), 0.99f);
  const auto high = std::count_if(w.begin(), w.end(), [](float v) { return v > 0.95f; });
  const auto low = std::count_if(w.begin(), w.end(), [](float v) { return v < -0.95f; });
  // Each level must hold for more than 460 of the 1024 samples.
  EXPECT_GT(high, kLength * 45 / 100);
  EXPECT_GT(low, kLength * 45 / 100);
}

TEST_F(Wavetable, SquareVoiceWavesAreSquareLike) {
  for (int i : {1, 9, 11, 25}) {
    SCOPED_TRACE(i);
    EXPECT_GT(plateauShare(wave(i)), 0.7);
  }
  EXPECT_LT(plateauShare(wave(0)), 0.3);  // a saw is not
}

TEST_F(Wavetable, Wave9HasOnlyOddHarmonics) {
  // Odd harmonics only: the second half-cycle mirrors the first.
  const std::vector<float> w = wave(9);
  for (int i = 0; i < kLength / 2; ++i) {
    // Odd harmonics give w[i+512] = -w[i], which is checked here within 1e-4.
    ASSERT_NEAR(w[static_cast<std::size_t>(i + kLength / 2)], -w[static_cast<std::size_t>(i)], 1e-4f) << i;
  }
}

}  // namespace
