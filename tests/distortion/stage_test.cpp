// The distortion stage: pieces of 64 samples, dispatch to the units at the
// host rate or through the shared 4× samplers, the engine's mono copy, the
// set-up, and a minute of full-scale noise through every type.
#include "distortion/disto_test_util.h"
#include "engine/distortion/distortionstage.h"
#include "engine/tarvexsynth.h"
#include "platform/dsp/halfband.h"
#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using distotest::Noise;

// What the stage must do, written out with units of a second stage and a
// separate sampler pair: pieces of 64 and the remainder; types 1, 2, 3 and 6
// up-sampled into 4n samples for their unit and down-sampled back.
class ReferenceChain {
 public:
  ReferenceChain() { units->setup(44100.0); }
  void process(float* samples, int32_t frames, int32_t type) {
    for (int32_t at = 0; at < frames; at += 64) {
      const int32_t n = std::min(64, frames - at);
      float* p = samples + at;
      const bool over = type == 1 || type == 2 || type == 3 || type == 6;
      float* s = p;
      int32_t count = n;
      if (over) {
        up.process(work, p, n);
        s = work;
        count = 4 * n;
        pieceSizes.push_back(count);
      }
      switch (type) {
        case 0: units->overdrive.process(s, count); break;
        case 1: units->clipInferno.drive(s, count); units->clipInferno.saturate(s, count); break;
        case 2: units->hotValve.process(s, count); break;
        case 3: units->ultracrunch.process(s, count); break;
        case 4: units->bitReducer.process(s, count); break;
        case 5: units->fuzz.process(s, count); break;
        case 6: units->rageClip.process(s, count); break;
        case 7: units->tableShaper.process(s, count); break;
        default: break;
      }
      if (over) down.process(p, work, n);
    }
  }
  std::unique_ptr<DistortionStage> units = std::make_unique<DistortionStage>();
  tvk3::dsp::Upsampler4x up;
  tvk3::dsp::Downsampler4x down;
  float work[256] = {};
  std::vector<int32_t> pieceSizes;
};

TEST(DistortionStage, DispatchesPiecesToEachUnitAtItsRate) {
  auto stage = std::make_unique<DistortionStage>();
  stage->setup(44100.0);
  ReferenceChain ref;
  for (DistortionStage* s : {stage.get(), ref.units.get()}) {
    s->setParam1(0.7);
    s->setParam2(0.3);
  }
  Noise noise;
  // Blocks of 130 frames (pieces 64, 64, 2) and other lengths, with type
  // changes in between: the units and the sampler states carry on.
  const int32_t types[] = {0, 1, 1, 2, 3, 7, 4, 5, 6, 1, 7, 0, 6, 3};
  const int32_t lengths[] = {130, 130, 64, 1, 200, 130, 63, 130, 130, 5, 256, 65, 130, 130};
  for (size_t b = 0; b < std::size(types); ++b) {
    std::vector<float> block = noise.block(lengths[b]);
    std::vector<float> expected = block;
    stage->process(block.data(), lengths[b], types[b]);
    ref.process(expected.data(), lengths[b], types[b]);
    ASSERT_EQ(block, expected) << "block " << b << " type " << types[b];
  }
  // The oversampled units saw 4× pieces: 256 for 64 samples, 8 for 2.
  EXPECT_EQ(ref.pieceSizes[0], 256);
  EXPECT_EQ(ref.pieceSizes[1], 256);
  EXPECT_EQ(ref.pieceSizes[2], 8);

  EXPECT_TRUE(stage->runsOversampled(DistortionStage::kClipInferno));
  EXPECT_TRUE(stage->runsOversampled(DistortionStage::kRageClip));
  EXPECT_FALSE(stage->runsOversampled(DistortionStage::kBrutalBill));
  EXPECT_FALSE(stage->runsOversampled(DistortionStage::kTurboFuzz));
}

TEST(DistortionStage, PieceLengthIsAudibleThroughPerCallSmoothing) {
  // The Overdrive's smoothers step once per call: 130 frames as 64, 64, 2
  // differ from one call of 130, so the piece split above is a real check.
  Noise noise;
  const std::vector<float> in = noise.block(130);
  auto stage = std::make_unique<DistortionStage>();
  stage->setParam1(1.0);
  std::vector<float> viaStage = in;
  stage->process(viaStage.data(), 130, DistortionStage::kOverdrive);
  Overdrive whole;
  whole.setParam1(1.0);
  std::vector<float> oneCall = in;
  whole.process(oneCall.data(), 130);
  EXPECT_NE(viaStage, oneCall);
}

TEST(DistortionStage, TypesOutsideTheListPassTheSignal) {
  auto stage = std::make_unique<DistortionStage>();
  Noise noise;
  for (int32_t type : {-1, 8, 9, 100}) {
    const std::vector<float> in = noise.block(200);
    std::vector<float> out = in;
    stage->process(out.data(), 200, type);
    EXPECT_EQ(out, in) << type;
  }
}

TEST(DistortionStage, SetupClearsTheSamplers) {
  // After a signal, the samplers ring out into the following silence unless
  // a set-up came between; then silence in gives exactly silence out.
  auto ringing = [](bool setupFirst) {
    auto copy = std::make_unique<DistortionStage>();
    copy->setup(44100.0);
    std::vector<float> b = Noise().block(512);
    copy->process(b.data(), 512, DistortionStage::kUltracrunch);
    if (setupFirst) copy->setup(48000.0);
    std::vector<float> zeros(512, 0.0f);
    copy->process(zeros.data(), 512, DistortionStage::kUltracrunch);
    return std::any_of(zeros.begin(), zeros.end(), [](float v) { return v != 0.0f; });
  };
  EXPECT_TRUE(ringing(false));
  EXPECT_FALSE(ringing(true));
}

TEST(DistortionStage, EveryTypeStaysFiniteAndBoundedOverAMinuteOfNoise) {
  // Bounds: what each unit can give at its own rate, with headroom for the
  // down-sampler's ringing on clipped 4× signals and for smoother transients.
  const float bounds[DistortionStage::kTypes] = {1.5f, 1.5f, 2.0f, 1.2f, 1.0f, 1.5f, 1.0f, 1.0f};
  const double settings[][2] = {{0.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}, {1.0, 0.0}, {0.5, 0.5}};
  constexpr int32_t kBlock = 512;
  constexpr int32_t kBlocksPerSetting = 12 * 44100 / kBlock;  // 12 s each, 60 s in all
  for (int32_t type = 0; type < DistortionStage::kTypes; ++type) {
    auto stage = std::make_unique<DistortionStage>();
    stage->setup(44100.0);
    Noise noise(777u + static_cast<uint32_t>(type));
    std::vector<float> buf(kBlock);
    float peak = 0.0f;
    bool finite = true;
    for (const auto& s : settings) {
      stage->setParam1(s[0]);
      stage->setParam2(s[1]);
      for (int32_t b = 0; b < kBlocksPerSetting; ++b) {
        noise.fill(buf.data(), kBlock);
        stage->process(buf.data(), kBlock, type);
        for (float v : buf) {
          finite = finite && std::isfinite(v);
          peak = std::max(peak, std::fabs(v));
        }
      }
    }
    EXPECT_TRUE(finite) << "type " << type;
    EXPECT_LE(peak, bounds[type]) << "type " << type;
    EXPECT_GT(peak, 0.01f) << "type " << type;
  }
}

// ---- in the engine -------------------------------------------------------------

class DistortionEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { tvk3::os::Settings::useMemoryBackend(); }
  void TearDown() override { tvk3::os::Settings::reset(); }
};

TEST_F(DistortionEngineTest, DistortsTheLeftChannelAndCopiesItRight) {
  auto engine = std::make_unique<TarvexSynth>();
  auto probe = std::make_unique<DistortionStage>();
  probe->overdrive.setParam2(0.5);  // the engine's start value of parameter 25
  probe->clipInferno.setParam2(0.5);

  Noise noise;
  for (int32_t type : {0, 1, 4}) {
    engine->distortionType = type;
    std::vector<float> left = noise.block(200);
    std::vector<float> right(200, 0.25f);
    std::vector<float> expected = left;
    probe->process(expected.data(), 200, type);
    float* channels[2] = {left.data(), right.data()};
    engine->processDistortion(channels, 200);
    EXPECT_EQ(left, expected) << type;
    EXPECT_EQ(right, expected) << type;
  }

  // A mono bus: both pointers name one buffer.
  engine->distortion.setParam2(0.8);
  probe->setParam2(0.8);
  engine->distortionType = 3;
  std::vector<float> mono = noise.block(100);
  std::vector<float> expected = mono;
  probe->process(expected.data(), 100, 3);
  float* channels[2] = {mono.data(), mono.data()};
  engine->processDistortion(channels, 100);
  EXPECT_EQ(mono, expected);
}

TEST_F(DistortionEngineTest, ParametersTwentyThreeToTwentyFiveReachTheStage) {
  auto engine = std::make_unique<TarvexSynth>();
  engine->setup(44100.0, 512);
  engine->setParameter(22, 1.0, false);
  engine->setParameter(23, 4.0 / 7.0, false);  // "Bit Reducer"
  engine->setParameter(24, 1.0, false);        // hold 25
  engine->setParameter(25, 1.0, false);        // only the held sample
  EXPECT_EQ(engine->distortionType, DistortionStage::kBitReducer);
  EXPECT_EQ(engine->distortion.bitReducer.holdLength(), 25);

  Noise noise;
  const std::vector<float> in = noise.block(130);
  std::vector<float> left = in, right(130, 0.0f);
  float* channels[2] = {left.data(), right.data()};
  engine->processDistortion(channels, 130);
  for (int32_t i = 0; i < 130; ++i) EXPECT_EQ(left[i], in[static_cast<size_t>(i / 25 * 25)]) << i;
  EXPECT_EQ(right, left);
}

}  // namespace
