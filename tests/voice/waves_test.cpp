// Wave slots, the choice of a wave (parameter 45), imported waves and their
// hand-over to the audio thread, and the 32-sample oscillator renders.
#include "voice/voice_rig.h"

#include "engine/voice/wavetable.h"

#include "dsp/spectrum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using voicetest::VoiceRig;

std::vector<float> sineCycle(double amp = 1.0) {
  std::vector<float> w(1024);
  for (int j = 0; j < 1024; ++j) w[j] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * j / 1024.0));
  return w;
}

std::vector<float> display(const TarvexSynth& e) {
  std::vector<float> w(1024);
  e.copyDisplayWave(w.data());
  return w;
}

TEST(Waves, SlotsHoldTheResourceWavesWithTheirGainsAndFlags) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  float wave[1024];
  for (int i = 0; i < 32; ++i) {
    const WaveSlot& s = e.waveSlots[i];
    ASSERT_TRUE(tvk3::voice::readWavetableWave(i, wave));
    EXPECT_TRUE(std::equal(s.samples.begin(), s.samples.end(), wave)) << i;
    EXPECT_EQ(s.index, i);
    EXPECT_TRUE(s.name.empty());
    EXPECT_EQ(s.gain, tvk3::voice::waveGainFor(i));
    EXPECT_EQ(s.squareVoice, (i == 1 || i == 25) ? 1 : 0) << i;
    ASSERT_NE(e.waveMipMaps[i], nullptr);
    EXPECT_TRUE(e.waveMipMaps[i]->table.isReady());
  }
  // From the start the main oscillator is on the wave parameter 45 names
  // (wave 0), so that setting 45 to its reported value changes nothing; the
  // first block takes it over from the built-in table.
  EXPECT_EQ(e.params[45], 0.0f);
  EXPECT_EQ(e.selectedWaveIndex(), 0);
  EXPECT_EQ(display(e), std::vector<float>(e.waveSlots[0].samples.begin(), e.waveSlots[0].samples.end()));
  EXPECT_EQ(e.oscillator.getSample(), &tvk3::voice::builtinSawTable());
  EXPECT_EQ(e.oscillator2.getSample(), &tvk3::voice::builtinSquareTable());
  rig.blockStart();
  EXPECT_EQ(e.oscillator.getSample(), &e.waveMipMaps[0]->table);
  EXPECT_EQ(e.waveGain, 1.0f);
  EXPECT_EQ(e.waveSquareVoice, 0);
  EXPECT_TRUE(takeFlag(e.waveformDue));
  e.setParameter(45, 0.0, false);
  EXPECT_EQ(e.pendingWave.load(), nullptr);
  EXPECT_FALSE(takeFlag(e.waveformDue));
}

TEST(Waves, Parameter45ChoosesTheNearestWave) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  struct Case {
    double value;
    int wave;
  };
  const Case cases[] = {{0.0, 0}, {1.0, 31}, {0.5, 16}, {5.0 / 31.0, 5}, {0.0161, 0}, {0.0162, 1}, {0.75, 23}};
  for (const Case& c : cases) {
    e.setParameter(45, c.value, false);
    EXPECT_EQ(e.selectedWaveIndex(), c.wave) << c.value;
    rig.blockStart();
    EXPECT_EQ(e.oscillator.getSample(), &e.waveMipMaps[c.wave]->table) << c.value;
    EXPECT_EQ(display(e), std::vector<float>(e.waveSlots[c.wave].samples.begin(), e.waveSlots[c.wave].samples.end()));
  }
  // Out-of-range values are held to the ends.
  e.selectWave(7.0f);
  EXPECT_EQ(e.selectedWaveIndex(), 31);
  e.selectWave(-2.0f);
  EXPECT_EQ(e.selectedWaveIndex(), 0);
}

TEST(Waves, ChoosingTheSameWaveAgainChangesNothing) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  e.setParameter(45, 0.5, false);
  EXPECT_TRUE(takeFlag(e.waveformDue));
  rig.blockStart();
  e.oscillator.setPlaybackPos(int64_t(1234) << 32);

  e.setParameter(45, 0.5, false);
  e.setParameter(45, 0.51, false);  // 15.81 rounds to 16 too
  EXPECT_FALSE(takeFlag(e.waveformDue));
  EXPECT_EQ(e.pendingWave.load(), nullptr);
  rig.blockStart();
  EXPECT_EQ(e.oscillator.getPlaybackPos(), int64_t(1234) << 32);  // not restarted

  // The tables are built once and shared by every engine.
  VoiceRig other(48000.0);
  EXPECT_EQ(other.engine->waveMipMaps, e.waveMipMaps);
}

TEST(Waves, HandOverTakesTheWavesGainAndCharacter) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  struct Case {
    int wave;
    float gain;
    uint8_t square;
  };
  for (const Case& c : {Case{2, 1.15f, 0}, Case{1, 1.0f, 1}, Case{11, 0.75f, 0}, Case{25, 1.0f, 1}, Case{31, 0.9f, 0}}) {
    const float before = e.waveGain;
    e.selectWave(static_cast<float>(c.wave / 31.0));
    EXPECT_EQ(e.waveGain, before);  // only at the next block start
    e.oscillator.setPitch(12345);
    e.oscillator.setPlaybackPos(int64_t(99) << 32);
    rig.blockStart();
    EXPECT_EQ(e.waveGain, c.gain) << c.wave;
    EXPECT_EQ(e.waveSquareVoice, c.square) << c.wave;
    EXPECT_EQ(e.oscillator.getPitch(), 0);
    EXPECT_EQ(e.oscillator.getPlaybackPos(), 0);
    e.voiceBeginBlock(tvk3::voice::VoiceMode::Sequencer);
    EXPECT_EQ(e.voice.squareVoice, c.square);
  }
}

TEST(Waves, ImportReplacesThePlayingWaveOnly) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  e.selectWave(2.0f / 31.0f);
  rig.blockStart();
  takeFlag(e.waveformDue);

  // Refused input changes nothing.
  const std::vector<float> sine = sineCycle(0.5);
  EXPECT_FALSE(e.importWavetable(nullptr, 1024));
  EXPECT_FALSE(e.importWavetable(sine.data(), 1000));
  EXPECT_FALSE(takeFlag(e.waveformDue));
  EXPECT_EQ(e.pendingWave.load(), nullptr);
  EXPECT_EQ(e.importedWaveCount(), 0u);

  ASSERT_TRUE(e.importWavetable(sine.data(), 1024));
  EXPECT_TRUE(takeFlag(e.waveformDue));
  EXPECT_EQ(display(e), sine);
  rig.blockStart();
  const auto* imported = e.oscillator.getSample();
  EXPECT_NE(imported, &e.waveMipMaps[2]->table);
  EXPECT_EQ(e.waveGain, 1.15f);  // the chosen slot's gain stays
  EXPECT_EQ(e.selectedWaveIndex(), 2);

  // It plays a sine of amplitude 0.5 × 1.35 at a quarter of the frequency.
  e.voice.frequency = 1000.0;
  std::vector<float> out;
  for (int b = 0; b < 16; ++b) {
    e.voiceBeginBlock(tvk3::voice::VoiceMode::Sequencer);
    for (int i = 0; i < 512; i += 32) e.renderOscillatorsAhead(512);
    out.insert(out.end(), e.oscBuffer.begin(), e.oscBuffer.end());
  }
  EXPECT_NEAR(dsptest::toneAmplitude(out.data() + 1024, 4096, 250.0 / 44100.0), 0.675, 0.005);
  EXPECT_NEAR(dsptest::zeroCrossingFrequency(out.data() + 1024, 4096) * 44100.0, 250.0, 0.05);

  // Choosing the same slot keeps the import; another one and back brings the
  // resource wave again, and the slot itself never changed.
  e.selectWave(2.0f / 31.0f);
  rig.blockStart();
  EXPECT_EQ(e.oscillator.getSample(), imported);
  e.selectWave(3.0f / 31.0f);
  e.selectWave(2.0f / 31.0f);
  rig.blockStart();
  EXPECT_EQ(e.oscillator.getSample(), &e.waveMipMaps[2]->table);
  float wave2[1024];
  tvk3::voice::readWavetableWave(2, wave2);
  EXPECT_TRUE(std::equal(e.waveSlots[2].samples.begin(), e.waveSlots[2].samples.end(), wave2));
}

// A replaced import stays alive until the audio thread has passed two block
// starts, so a block that still plays it never reads freed memory; an import
// replaced before any block took it goes at once.
TEST(Waves, ReplacedImportsAreFreedOnlyWhenNoBlockCanReachThem) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  e.voice.frequency = 440.0;
  const std::vector<float> a = sineCycle(0.3), b = sineCycle(0.6), c = sineCycle(0.9);

  ASSERT_TRUE(e.importWavetable(a.data(), 1024));
  rig.blockStart();  // the audio thread plays A
  ASSERT_TRUE(e.importWavetable(b.data(), 1024));
  e.releaseRetiredWaves();
  EXPECT_EQ(e.importedWaveCount(), 2u);
  e.renderOscillator(32);  // still A (under the sanitizer: no use after free)
  rig.blockStart();        // takes B; the block that started before may still read A
  e.releaseRetiredWaves();
  EXPECT_EQ(e.importedWaveCount(), 2u);
  rig.blockStart();
  e.releaseRetiredWaves();
  EXPECT_EQ(e.importedWaveCount(), 1u);
  e.renderOscillator(32);

  // C replaces B; D replaces C before any block took C: C goes at once.
  ASSERT_TRUE(e.importWavetable(c.data(), 1024));
  ASSERT_TRUE(e.importWavetable(a.data(), 1024));
  EXPECT_EQ(e.importedWaveCount(), 2u);  // B (still playing) and D
  rig.blockStart();
  rig.blockStart();
  e.releaseRetiredWaves();
  EXPECT_EQ(e.importedWaveCount(), 1u);
  EXPECT_EQ(display(e), a);
}

// The UI thread imports and chooses waves while the audio thread takes them
// and renders; under the sanitizer this shows any read of a freed wave.
TEST(Waves, ImportsWhileTheAudioThreadPlays) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  e.voice.frequency = 2000.0;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    while (!done.load()) {
      rig.blockStart();
      e.voiceBeginBlock(tvk3::voice::VoiceMode::Sequencer);
      for (int i = 0; i < 512; i += 32) e.renderOscillatorsAhead(512);
    }
  });
  for (int k = 0; k < 40; ++k) {
    const std::vector<float> w = sineCycle(0.1 + k * 0.02);
    ASSERT_TRUE(e.importWavetable(w.data(), 1024));
    if (k % 3 == 0) e.selectWave(static_cast<float>(k % 32) / 31.0f);
    e.releaseRetiredWaves();
  }
  done = true;
  audio.join();
  rig.blockStart();
  rig.blockStart();
  e.releaseRetiredWaves();
  EXPECT_LE(e.importedWaveCount(), 1u);
}

// ---- Oscillator renders ------------------------------------------------------

TEST(Oscillators, NothingRendersBelow22050Hz) {
  VoiceRig rig(16000.0);
  TarvexSynth& e = *rig.engine;
  std::fill(e.oscBuffer.begin(), e.oscBuffer.end(), 9.0f);
  std::fill(e.osc2Buffer.begin(), e.osc2Buffer.end(), 9.0f);
  e.voice.frequency = 440.0;
  e.renderOscillator(32);
  e.renderOscillator2(32);
  EXPECT_EQ(e.oscBuffer[0], 9.0f);
  EXPECT_EQ(e.osc2Buffer[31], 9.0f);
  EXPECT_EQ(e.oscWriteIndex, 0);
  EXPECT_EQ(e.osc2WriteIndex, 0);
}

TEST(Oscillators, PitchFollowsFrequencyTuningAndRate) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  const auto expected = [](double f, double rate, double tuning) {
    return static_cast<long>(std::trunc(std::log2(f * 0.25 / (rate / 1024.0)) * 65536.0 +
                                        static_cast<double>((2.0f * static_cast<float>(tuning) - 1.0f) * 65536.0f)));
  };
  e.voice.frequency = 440.0;
  e.renderOscillator(32);
  e.renderOscillator2(32);
  EXPECT_EQ(e.oscillator.getPitch(), expected(440.0, 44100.0, 0.5));
  EXPECT_EQ(e.oscillator2.getPitch(), expected(440.0, 44100.0 * 2.01, 0.5));
  EXPECT_EQ(e.oscWriteIndex, 32);

  // A rest or a negative frequency keeps the pitch; a write index past the
  // buffer's end renders nothing more but still advances.
  const long held = e.oscillator.getPitch();
  for (double f : {0.0, -5.0}) {
    e.voice.frequency = f;
    e.renderOscillator(32);
    EXPECT_EQ(e.oscillator.getPitch(), held) << f;
  }
  e.oscWriteIndex = 500;
  e.renderOscillator(32);
  EXPECT_EQ(e.oscWriteIndex, 532);

  // 30 kHz is held to 22,050 Hz, in the voice's frequency too.
  e.voice.frequency = 30000.0;
  e.renderOscillator(16);
  EXPECT_EQ(e.voice.frequency, 22050.0);
  EXPECT_EQ(e.oscillator.getPitch(), expected(22050.0, 44100.0, 0.5));

  // Tuning at 1.0 is one octave up; pitch bend multiplies the frequency.
  e.params[2] = 1.0f;
  e.voice.frequency = 440.0;
  e.renderOscillator(32);
  EXPECT_EQ(e.oscillator.getPitch(), expected(440.0, 44100.0, 1.0));
  EXPECT_EQ(e.oscillator.getPitch() - 65536, expected(440.0, 44100.0, 0.5));
  e.params[2] = 0.5f;
  e.pitchBendFactor = 2.0;
  e.renderOscillator(32);
  EXPECT_EQ(e.oscillator.getPitch(), expected(880.0, 44100.0, 0.5));
}

TEST(Oscillators, PositionStaysNearTheMiddleInTheSamePhaseAndRetrigRestarts) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  e.voice.frequency = 440.0;
  const int64_t frac = 0x80000000LL;
  e.oscillator.setPlaybackPos((int64_t(20000) << 32) | frac);
  e.renderOscillator(0);
  EXPECT_EQ(e.oscillator.getPlaybackPos(), (int64_t(16384 + 20000 % 1024) << 32) | frac);
  e.oscillator.setPlaybackPos(int64_t(16384) << 32);
  e.renderOscillator(0);
  EXPECT_EQ(e.oscillator.getPlaybackPos(), int64_t(16384) << 32);

  e.renderOscillator2(32);
  e.restartOscillators();
  EXPECT_EQ(e.oscillator.getPlaybackPos(), 0);
  EXPECT_EQ(e.oscillator2.getPlaybackPos(), 0);
}

}  // namespace
