// Sample-rate set-up and the block chain at engine level: buffer sizes and
// coefficients, refused set-ups, blocks longer than the set-up maximum, the
// fade-in of the output volume, the oscilloscope byte, the low-rate read-out,
// the tempo follow and the de-click ramps.
#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

class BlockChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvk3::os::Settings::useMemoryBackend();
    e = std::make_unique<TarvexSynth>();
  }
  void TearDown() override {
    e.reset();
    tvk3::os::Settings::reset();
  }
  void block(int32_t frames, float fill = 0.0f) {
    const size_t n = static_cast<size_t>(std::max(frames, 1));
    left.assign(n, fill);
    right.assign(n, fill);
    float* ch[2] = {left.data(), right.data()};
    e->beginAudioBlock();
    e->processBlock(ch, frames);
  }

  std::unique_ptr<TarvexSynth> e;
  std::vector<float> left, right;
};

TEST_F(BlockChainTest, SetUpSizesTheBuffersForTheRate) {
  e->setup(11025.0, 512);
  EXPECT_EQ(e->lowRateCapacity, 2048);
  EXPECT_EQ(e->lowRateBuffer.size(), 2048u);
  EXPECT_EQ(e->panGains[0].size(), 512u);
  EXPECT_EQ(e->panGains[1].size(), 512u);
  EXPECT_EQ(e->rackRamp.size(), 110);  // 10 ms
  EXPECT_EQ(e->distortionSwitchRamp.size(), 110);

  // 20 ms output smoother at 48 kHz: exp(-2 pi / 960).
  e->setup(48000.0, 512);
  EXPECT_NEAR(e->outputVolumeSmoother.coef, 0.993476, 1e-6);
  EXPECT_EQ(e->outputVolumeSmoother.state, 0.0f);
  EXPECT_EQ(e->rackRamp.size(), 480);
  // Lanes follow the tempo in use (120 BPM).
  EXPECT_DOUBLE_EQ(e->liveLanes.lanes[3].samplesPerBeat, 24000.0);
  EXPECT_DOUBLE_EQ(e->patternLanes[17].lanes[0].samplesPerBeat, 24000.0);
  EXPECT_DOUBLE_EQ(e->delay.samplesPerBeat(), 24000.0);

  // The same set-up again keeps the buffers and restarts the volume fade.
  const double* gains = e->panGains[0].data();
  e->outputVolumeSmoother.state = 0.7f;
  e->setup(48000.0, 512);
  EXPECT_EQ(e->panGains[0].data(), gains);
  EXPECT_EQ(e->outputVolumeSmoother.state, 0.0f);

  // A tempo of 0 outside Internal leaves the lanes' samples per beat.
  e->tempo = 0.0;
  e->setup(96000.0, 64);
  EXPECT_DOUBLE_EQ(e->liveLanes.lanes[3].samplesPerBeat, 24000.0);
  EXPECT_EQ(e->panGains[0].size(), 64u);
}

TEST_F(BlockChainTest, SetUpsNoHostPassesKeepThePreviousOne) {
  e->setup(48000.0, 300);
  const double bad[] = {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 1e12};
  for (double rate : bad) {
    e->setup(rate, 128);
    EXPECT_EQ(e->sampleRate, 48000.0) << rate;
    EXPECT_EQ(e->maxBlockSize, 300) << rate;
  }
  e->setup(44100.0, 0);
  e->setup(44100.0, -5);
  EXPECT_EQ(e->sampleRate, 48000.0);
  EXPECT_EQ(e->maxBlockSize, 300);
  EXPECT_EQ(e->panGains[0].size(), 300u);
}

TEST_F(BlockChainTest, LongBlocksAreRenderedInPiecesNotLeftAsGarbage) {
  e->setup(44100.0, 256);
  block(1000, std::numeric_limits<float>::quiet_NaN());
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(left[i], 0.0f) << i;
    ASSERT_EQ(right[i], 0.0f) << i;
  }
  // The transport is as the processor wrote it afterwards.
  EXPECT_EQ(e->transport.projectTimeSamples, 0);

  // A note-off deferred to this block lands in the first piece's middle; a
  // 0-frame block produces nothing and keeps the last output frame.
  e->pendingNoteOff[60] = 1;
  e->sounding[60] = 1;
  e->lastOutputLeft = 0.25;
  block(0);
  EXPECT_EQ(e->lastOutputLeft, 0.25);
  ASSERT_EQ(e->midiOutQueue.writeCount, 1);
  EXPECT_EQ(e->midiOutQueue.events[0].status(), 0x80);
  EXPECT_EQ(e->sounding[60], 0);
  e->midiOutQueue.clear();
}

TEST_F(BlockChainTest, OutputFadesInOverAbout20Milliseconds) {
  e->setup(48000.0, 4096);
  // Mono: one smoother step per frame.
  std::vector<float> ones(2000, 1.0f);
  float* mono[2] = {ones.data(), ones.data()};
  e->applyOutputVolume(mono, 2000);
  EXPECT_LT(ones[0], 0.01f);
  EXPECT_LT(ones[47], 0.35f);   // 1 ms
  EXPECT_GT(ones[959], 0.99f);  // 20 ms
  EXPECT_NEAR(ones[1999], 1.0f, 1e-4);

  // Stereo: two steps per frame, so it gets there about twice as fast.
  e->setup(48000.0, 4096);
  std::vector<float> l(1000, 1.0f), r(1000, 1.0f);
  float* stereo[2] = {l.data(), r.data()};
  e->applyOutputVolume(stereo, 1000);
  EXPECT_GT(l[479], 0.99f);  // 10 ms
  EXPECT_GT(r[0], l[0]);

  // The volume parameter is the target.
  e->setParameter(0, 0.5, false);
  std::vector<float> more(4000, 1.0f);
  float* m[2] = {more.data(), more.data()};
  e->applyOutputVolume(m, 4000);
  EXPECT_NEAR(more[3999], 0.5f, 1e-4);
}

TEST(ScopeByte, MidSignalSaturatesInsteadOfWrapping) {
  const struct {
    float l, r;
    int8_t expected;
  } cases[] = {
      {0.0f, 0.0f, 0},     {1.0f, 1.0f, 127},   {-1.0f, -1.0f, -127}, {0.5f, 0.0f, 31},
      {-0.5f, 0.0f, -31},  {2.0f, 2.0f, 127},   {-2.0f, -2.0f, -128}, {1.0f, 0.02f, 64},
      {50.0f, 0.0f, 127},  {-1e30f, 0.0f, -128}, {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0},
      {std::numeric_limits<float>::infinity(), 0.0f, 127},
  };
  for (const auto& c : cases) EXPECT_EQ(scopeByte(c.l, c.r), c.expected) << c.l << " " << c.r;
  // A mono bus passes the sample itself, times 127.
  EXPECT_EQ(scopeByte(0.5f, 0.5f), 63);
}

TEST_F(BlockChainTest, TheScopeRingFillsAndDropsWhileNobodyReads) {
  e->setup(44100.0, 4096);
  for (int b = 0; b < 5; ++b) block(4096);
  EXPECT_EQ(e->scopeRing.available(), ScopeRing::kSize - 1);
  EXPECT_EQ(e->scopeRing.overflow.load(), 1);
  std::vector<int8_t> sink(1000);
  EXPECT_EQ(e->scopeRing.read(sink.data(), 1000), 1000);
  block(64);
  EXPECT_EQ(e->scopeRing.available(), ScopeRing::kSize - 1000 - 1 + 64);
}

TEST(LowRate, HostFramesReadThe44kRenderLinearly) {
  // 11,025 Hz, 100 frames: 400 samples rendered, frame i reads sample 4i.
  const double ratio = 44100.0 / 11025.0;
  const int32_t n = static_cast<int32_t>(std::ceil(100 * ratio));
  ASSERT_EQ(n, 400);
  std::vector<float> buf(n), out(100);
  for (int32_t k = 0; k < n; ++k) buf[k] = static_cast<float>(k);
  readLowRate(buf.data(), n, ratio, 0.0, 0.0f, out.data(), 100);
  for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(out[i], 4.0f * i) << i;

  // A fractional ratio blends neighbours; the last frame may read the last
  // sample alone.
  const double r2 = 44100.0 / 16000.0;  // 2.75625
  std::vector<float> out2(3);
  readLowRate(buf.data(), 9, r2, 0.0, 0.0f, out2.data(), 3);
  EXPECT_FLOAT_EQ(out2[1], 2.75625f);
  EXPECT_FLOAT_EQ(out2[2], 5.5125f);
  std::vector<float> tail(1);
  readLowRate(buf.data() + 10, 1, 3.0, 0.0, 0.0f, tail.data(), 1);
  EXPECT_EQ(tail[0], 10.0f);

  // A render starting half a sample after frame 0 blends the previous
  // block's last sample into frame 0 and stays half a sample behind.
  std::vector<float> shifted(3);
  readLowRate(buf.data(), 9, r2, 0.5, -1.0f, shifted.data(), 3);
  EXPECT_FLOAT_EQ(shifted[0], -0.5f);
  EXPECT_FLOAT_EQ(shifted[1], 2.25625f);
  EXPECT_FLOAT_EQ(shifted[2], 5.0125f);
}

TEST_F(BlockChainTest, TheDelayAndLanesFollowTheHostTempo) {
  e->setup(44100.0, 256);
  e->transport.tempo = 140.0;
  block(64);
  EXPECT_DOUBLE_EQ(e->tempo, 140.0);
  EXPECT_DOUBLE_EQ(e->delay.samplesPerBeat(), 44100.0 * 60.0 / 140.0);
  EXPECT_DOUBLE_EQ(e->liveLanes.lanes[0].samplesPerBeat, 44100.0 * 60.0 / 140.0);

  // In Internal the engine tempo still follows, the delay does not.
  e->syncType = TarvexSynth::kInternal;
  e->transport.tempo = 90.0;
  block(64);
  EXPECT_DOUBLE_EQ(e->tempo, 90.0);
  EXPECT_DOUBLE_EQ(e->delay.samplesPerBeat(), 44100.0 * 60.0 / 140.0);
  // ... and switching back does not re-run it until the host tempo changes.
  e->syncType = TarvexSynth::kHostSync;
  block(64);
  EXPECT_DOUBLE_EQ(e->delay.samplesPerBeat(), 44100.0 * 60.0 / 140.0);
}

TEST_F(BlockChainTest, DeclickRampsArmFromTheLastOutputFrame) {
  e->setup(44100.0, 256);
  // Switch and type change in one block: only the switch ramp runs.
  e->setParameter(22, 1.0, false);
  e->setParameter(23, 0.5, false);
  e->lastOutputLeft = 0.5;
  e->lastOutputRight = -0.5;
  block(1);
  EXPECT_TRUE(e->distortionSwitchRamp.running());
  EXPECT_EQ(e->distortionSwitchRamp.position(), 1);
  EXPECT_FALSE(e->distortionTypeRamp.running());
  EXPECT_EQ(e->distortionResetDue.load(), 0);
  EXPECT_EQ(e->distortionFadeDue.load(), 0);
  EXPECT_FLOAT_EQ(e->distortionSwitchRamp.copy(0)[0], 0.5f);
  EXPECT_FLOAT_EQ(e->distortionSwitchRamp.copy(1)[0], -0.5f);

  // A type change alone arms the type ramp.
  e->setParameter(23, 0.0, false);
  block(1);
  EXPECT_TRUE(e->distortionTypeRamp.running());

  // A rack change arms the rack ramp at the next block.
  block(256);  // any earlier rack fade (10 ms) has run out
  block(256);
  EXPECT_FALSE(e->rackRamp.running());
  e->setParameter(102, 3.0 / 7.0, false);
  block(1);
  EXPECT_TRUE(e->rackRamp.running());
  EXPECT_EQ(e->fxDeclickDue.load(), 0);
}

TEST_F(BlockChainTest, EveryEffectSlotRunsFiniteAtEveryRate) {
  for (double rate : {11025.0, 22050.0, 44100.0, 96000.0}) {
    e->setup(rate, 128);
    e->setParameter(15, 1.0, false);
    e->setParameter(22, 1.0, false);
    for (int32_t type = 1; type <= 7; ++type) {
      e->setParameter(101, type / 7.0, false);
      e->setParameter(102, (type % 7 + 1) / 7.0, false);
      e->setParameter(103, ((type + 1) % 7 + 1) / 7.0, false);
      for (int b = 0; b < 4; ++b) {
        for (int32_t channels : {2, 1}) {
          e->outputChannels = channels;
          block(128);
          for (int i = 0; i < 128; ++i) ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << rate;
        }
      }
    }
  }
}

}  // namespace
