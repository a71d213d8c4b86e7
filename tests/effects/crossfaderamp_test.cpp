// The de-click ramp: size from rate and length, the square-root weights, and
// a fade that starts exactly on the frozen copy and ends on the new signal.
#include "engine/crossfaderamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(CrossfadeRamp, SizeFollowsRateAndNothingRunsAfterRebuild) {
  CrossfadeRamp ramp;
  EXPECT_EQ(ramp.size(), 441);
  EXPECT_EQ(ramp.position(), 441);
  EXPECT_FALSE(ramp.running());
  EXPECT_EQ(ramp.table()[0], 0.0);
  EXPECT_DOUBLE_EQ(ramp.table()[110], std::sqrt(110.0 / 441.0));

  ramp.setRate(48000);
  ramp.rebuild();
  EXPECT_EQ(ramp.size(), 480);
  ramp.setRate(0);
  ramp.rebuild();  // a degenerate rate gives an empty, idle ramp
  EXPECT_EQ(ramp.size(), 0);
  float l[4] = {1, 2, 3, 4}, r[4] = {5, 6, 7, 8};
  ramp.arm(1.0f, 1.0f);
  ramp.apply(l, r, 4);
  EXPECT_EQ(l[3], 4.0f);
  EXPECT_EQ(r[0], 5.0f);
}

TEST(CrossfadeRamp, ArmedFadeStartsOnTheCopyAndEndsOnTheSignal) {
  CrossfadeRamp ramp;
  ramp.arm(0.5f, -0.25f);
  std::vector<float> left(1000, 0.1f), right(1000, 0.2f);
  ramp.apply(left.data(), right.data(), 1000);
  EXPECT_FLOAT_EQ(left[0], 0.5f);  // weight 0: the frozen last sample
  EXPECT_FLOAT_EQ(right[0], -0.25f);
  // Halfway the copy has fallen to ~half and the weight is sqrt(0.5).
  const double w = std::sqrt(220.0 / 441.0);
  EXPECT_NEAR(left[220], 0.5 * (1 - 220.0 / 441) * (1 - w) + 0.1 * w, 1e-6);
  // The fade covers size − 1 samples; after that the signal is untouched.
  EXPECT_NE(left[439], 0.1f);
  EXPECT_EQ(left[440], 0.1f);
  EXPECT_EQ(right[999], 0.2f);
  EXPECT_FALSE(ramp.running());
}

TEST(CrossfadeRamp, MonoBusAppliesOnceToTheSharedBuffer) {
  CrossfadeRamp ramp;
  ramp.arm(1.0f, 1.0f);
  std::vector<float> mono(500, 0.0f);
  ramp.apply(mono.data(), mono.data(), 500);
  EXPECT_FLOAT_EQ(mono[0], 1.0f);
  // Not faded twice: the same as one channel of a stereo fade.
  CrossfadeRamp ref;
  ref.arm(1.0f, 1.0f);
  std::vector<float> l(500, 0.0f), r(500, 0.0f);
  ref.apply(l.data(), r.data(), 500);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(mono[i], r[i]) << i;
}
