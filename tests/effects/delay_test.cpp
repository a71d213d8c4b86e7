// The delay: echo positions for free and synced times, the read head's
// speed-change glide, the feedback limits per filter mode, the switch-off
// fade and mono behaviour.
#include "engine/effects/delay.h"
#include "fx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A delay as the engine sets it up at 44.1 kHz / 120 BPM, switched on, with
// unit volume, no feedback and no filter.
std::unique_ptr<Delay> makeDelay(bool synced, float time, double bpm = 120.0) {
  auto d = std::make_unique<Delay>();
  d->setVolume(1.0f);
  d->setFeedback(0.0f);
  d->setFilter(0.5f);
  d->setSynced(synced);
  d->setTempo(bpm, 44100.0);
  d->setSampleRate(44100.0);
  d->setTime(time);
  d->setOn(true);
  return d;
}

// Runs the delay over whole buffers (stereo when `right` is given).
void run(Delay& d, std::vector<float>& left, std::vector<float>* right = nullptr, int block = 512) {
  const int n = static_cast<int>(left.size());
  for (int i = 0; i < n; i += block) {
    const int m = std::min(block, n - i);
    float* ch[2] = {left.data() + i, right ? right->data() + i : left.data() + i};
    d.process(ch, m, right ? 2 : 1);
  }
}

// Lets the read heads reach their place and the smoothers settle.
void settle(Delay& d, int samples = 300000) {
  std::vector<float> silence(samples, 0.0f);
  run(d, silence);
}

}  // namespace

struct LengthCase {
  bool synced;
  float time;
  double bpm;
  int32_t length;  // the delay length
  int32_t echo;    // where the echo of an impulse arrives
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << (c.synced ? "synced " : "free ") << c.time << " at " << c.bpm << " BPM";
}

class DelayLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(DelayLength, EchoArrivesAtTheDelayLength) {
  const LengthCase c = GetParam();
  auto d = makeDelay(c.synced, c.time, c.bpm);
  EXPECT_EQ(d->delayLength(), c.length);
  settle(*d);
  std::vector<float> x = fxtest::impulse(c.echo + 100);
  run(*d, x);
  EXPECT_EQ(x[0], 1.0f);  // the dry signal passes
  EXPECT_EQ(fxtest::firstAbove(x, 1e-6f, 1), c.echo);
  EXPECT_NEAR(x[c.echo], 1.0f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Delay, DelayLength,
    ::testing::Values(LengthCase{true, 1.0f, 120.0, 44100, 44100},   // two beats
                      LengthCase{true, 0.0f, 120.0, 2756, 2756},     // an eighth of a beat
                      LengthCase{true, 0.5f, 120.0, 11025, 11025},   // int(3.5) → half a beat
                      LengthCase{false, 0.0f, 120.0, 176, 176},      // the minimum
                      LengthCase{false, 0.25f, 120.0, 11025, 11025},
                      // 2 × 88,200 samples: the lines hold 131,071 at most.
                      LengthCase{false, 1.0f, 30.0, 176400, 131071}),
    [](const ::testing::TestParamInfo<LengthCase>& info) {
      const LengthCase& c = info.param;
      return std::string(c.synced ? "synced_" : "free_") + std::to_string(static_cast<int>(c.time * 100)) +
             "_bpm" + std::to_string(static_cast<int>(c.bpm));
    });

TEST(Delay, SyncedTimeIsQuantisedAndFollowsTheTempo) {
  auto d = makeDelay(true, 0.8f);  // int(5.6) = 5 → one beat
  EXPECT_FLOAT_EQ(d->timeSetting(), 5.0f / 7.0f);
  EXPECT_EQ(d->delayLength(), 22050);
  d->setTempo(60.0, 44100.0);
  EXPECT_EQ(d->delayLength(), 44100);
  d->setSampleRate(48000.0);
  EXPECT_EQ(d->delayLength(), 48000);
  d->setSynced(false);  // re-applies the stored (quantised) time freely
  EXPECT_EQ(d->delayLength(), static_cast<int32_t>(5.0f / 7.0f * 48000.0 * 2.0));
}

// The read head glides at 1.5× towards a shorter time and at 0.5× towards a
// longer one, then settles with a 10 ms crossfade onto the exact position.
TEST(DelayLine, ReadHeadGlidesThenSettles) {
  for (int32_t target : {11025, 33075}) {
    SCOPED_TRACE(target);
    DelayLine line;
    float t = 0.0f;
    for (int i = 0; i < 40000; ++i, t += 1.0f) {
      line.read();
      line.write(t);
    }
    line.setDelay(target);
    const double speed = target < 22050 ? 1.5 : 0.5;
    EXPECT_EQ(line.speed(), speed);
    // Glide: the read value advances by `speed` per sample on average.
    const float first = line.read();
    line.write(t);
    t += 1.0f;
    float last = first;
    int steps = 1;
    for (; steps < 100000 && line.speed() != 1.0; ++steps, t += 1.0f) {
      last = line.read();
      line.write(t);
    }
    EXPECT_NEAR(steps, 2 * std::abs(target - 22050), 1);
    EXPECT_NEAR((last - first) / (steps - 2), speed, 1e-3);
    EXPECT_EQ(line.currentDelay(), target);
    // After the crossfade the head reads exactly `target` samples back.
    for (int i = 0; i < 441; ++i, t += 1.0f) {
      line.read();
      line.write(t);
    }
    for (int i = 0; i < 10; ++i, t += 1.0f) {
      EXPECT_EQ(line.read(), t - static_cast<float>(target));
      line.write(t);
    }
  }
}

TEST(Delay, FeedbackIsLimitedPerFilterMode) {
  // No filter: held at 0.85, so each echo is 0.85 of the one before.
  auto d = makeDelay(false, 0.0f);  // 176 samples
  d->setFeedback(1.0f);
  settle(*d);
  EXPECT_FLOAT_EQ(d->feedback(), 0.85f);
  std::vector<float> x = fxtest::impulse(1000);
  run(*d, x);
  EXPECT_NEAR(x[176], 1.0f, 1e-5f);
  EXPECT_NEAR(x[352], 0.85f, 1e-5f);
  EXPECT_NEAR(x[528], 0.85f * 0.85f, 1e-5f);

  // High-pass: held at 0.975, and the fed-back signal is clamped to ±1.
  d->setFilter(1.0f);
  d->setFeedback(1.0f);
  settle(*d);
  EXPECT_FLOAT_EQ(d->feedback(), 0.975f);
  x = fxtest::impulse(1000, 0, 4.0f);
  run(*d, x);
  EXPECT_NEAR(x[176], 1.0f, 1e-5f);

  // Low-pass: no limit.
  d->setFilter(0.2f);
  d->setFeedback(1.0f);
  settle(*d, 1000);
  EXPECT_FLOAT_EQ(d->feedback(), 1.0f);
}

TEST(Delay, SwitchingOffFadesTheEchoesOverTwentyMilliseconds) {
  auto d = makeDelay(false, 0.0f);
  d->setFeedback(0.8f);
  settle(*d);
  std::vector<float> x(44100);
  fxtest::Noise noise;
  noise.fill(x.data(), 44100);
  run(*d, x);

  d->setOn(false);
  std::vector<float> tail(4000, 0.0f);
  run(*d, tail);
  EXPECT_GT(std::fabs(tail[0]) + std::fabs(tail[1]) + std::fabs(tail[2]), 0.0f);
  EXPECT_LT(std::fabs(tail[870]), 0.05f);
  for (int i = 882; i < 4000; ++i) ASSERT_EQ(tail[i], 0.0f) << i;
  EXPECT_FALSE(d->fading());

  // The lines were cleared: switched on again, nothing old comes back.
  d->setOn(true);
  std::vector<float> after(2000, 0.0f);
  run(*d, after);
  EXPECT_EQ(fxtest::firstAbove(after, 0.0f), -1);
}

TEST(Delay, SwitchingOnDuringTheFadeClearsTheLinesAtOnce) {
  auto d = makeDelay(false, 0.0f);
  d->setFeedback(0.8f);
  settle(*d);
  std::vector<float> x(20000);
  fxtest::Noise noise;
  noise.fill(x.data(), 20000);
  run(*d, x);
  d->setOn(false);
  std::vector<float> tail(100, 0.0f);
  run(*d, tail);
  EXPECT_TRUE(d->fading());
  d->setOn(true);
  EXPECT_FALSE(d->fading());
  std::vector<float> after(2000, 0.0f);
  run(*d, after);
  EXPECT_EQ(fxtest::firstAbove(after, 0.0f), -1);
}

TEST(Delay, PingPongAlternatesSidesInStereoAndChangesNothingInMono) {
  // Stereo: the left line's echo alternates between the channels, switching
  // side each delay length with a 10 ms glide.
  auto d = makeDelay(false, 0.25f);  // 11,025 samples
  d->setPingPong(true);
  d->setFeedback(0.5f);
  settle(*d);
  std::vector<float> l = fxtest::impulse(50000), r(50000, 0.0f);
  run(*d, l, &r);
  const float a1 = std::fabs(l[11025]) + std::fabs(r[11025]);
  const float a2 = std::fabs(l[22050]) + std::fabs(r[22050]);
  EXPECT_GT(a1, 0.1f);
  EXPECT_GT(a2, 0.05f);
  const bool firstLeft = std::fabs(l[11025]) > std::fabs(r[11025]);
  const bool secondLeft = std::fabs(l[22050]) > std::fabs(r[22050]);
  EXPECT_NE(firstLeft, secondLeft);

  // Mono: the same output with and without ping-pong, even while toggling.
  auto a = makeDelay(false, 0.1f);
  auto b = makeDelay(false, 0.1f);
  a->setFeedback(0.6f);
  b->setFeedback(0.6f);
  b->setPingPong(true);
  fxtest::Noise noise;
  std::vector<float> xa(100000);
  noise.fill(xa.data(), 100000);
  std::vector<float> xb = xa;
  for (int i = 0; i < 100000; i += 500) {
    float* ca[1] = {xa.data() + i};
    float* cb[1] = {xb.data() + i};
    if (i % 5000 == 0) b->setPingPong(!b->pingPong());
    a->process(ca, 500, 1);
    b->process(cb, 500, 1);
  }
  EXPECT_EQ(xa, xb);
}
