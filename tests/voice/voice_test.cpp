// The voice's per-sample synthesis driven as the sequencer drives it: pitch
// at different rates, silence in rests, envelopes that keep their durations,
// accents, the low-rate and MIDI In variants, and the set-up of its smoothers.
#include "voice/voice_rig.h"

#include "dsp/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tvk3::voice::VoiceMode;
using voicetest::cents;
using voicetest::rms;
using voicetest::VoiceRig;

// A plain, dark voice: lowest cutoff, no env mod, resonance or accent, so the
// output is close to the oscillator's fundamental.
void plainVoice(TarvexSynth& e) {
  for (int id : {3, 4, 5, 7}) e.setParameter(id, 0.0, false);
}

// A note at voice frequency 440 Hz sounds two octaves lower (110 Hz) at every
// rate, with the wavetable oscillator and with the naive low-rate one.
TEST(Voice, ANoteHasTheSamePitchAtEveryRate) {
  struct Case {
    double rate;
    double wave;  // parameter 45, or -1 for the built-in saw
  };
  std::vector<double> measured;
  for (const Case& c : {Case{44100.0, 0.0}, Case{96000.0, 0.0}, Case{48000.0, 11.0 / 31.0}, Case{96000.0, -1.0},
                        Case{16000.0, 0.0}}) {
    VoiceRig rig(c.rate);
    TarvexSynth& e = *rig.engine;
    plainVoice(e);
    if (c.wave >= 0.0) e.setParameter(45, c.wave, false);
    e.voiceStartNote(440.0);
    e.voice.pitchDrift = -1.0;  // at its resting value: the cutoff stays put while we measure
    // The low-rate voice renders at 44,100 Hz.
    const double renderRate = c.rate < 22050.0 ? 44100.0 : c.rate;
    const auto out = rig.render(static_cast<int64_t>(renderRate * 1.5), true);
    const size_t skip = static_cast<size_t>(renderRate * 0.5);
    ASSERT_GT(rms(out.data() + skip, out.size() - skip), 1e-3) << c.rate;
    // Crossings of the first difference: the naive saw of the low-rate voice
    // runs from 1 to 0, and its slowly falling offset must not bias them.
    std::vector<float> diff(out.size() - skip);
    for (size_t i = 0; i < diff.size(); ++i) diff[i] = out[skip + i] - out[skip + i - 1];
    const double f = dsptest::zeroCrossingFrequency(diff.data(), diff.size()) * renderRate;
    EXPECT_NEAR(cents(f, 110.0), 0.0, 0.1) << "rate " << c.rate << " wave " << c.wave << ": " << f << " Hz";
    measured.push_back(f);
  }
  EXPECT_NEAR(cents(measured[0], measured[1]), 0.0, 0.1);
}

// A rest sets the frequency to 0 and closes the gate: the signal decays to
// silence and stays there, while the wavetable oscillator keeps its pitch.
TEST(Voice, IsSilentDuringRests) {
  for (double rate : {44100.0, 96000.0, 11025.0}) {
    VoiceRig rig(rate);
    TarvexSynth& e = *rig.engine;
    e.setParameter(45, 0.0, false);
    e.voiceStartNote(220.0);
    const double renderRate = rate < 22050.0 ? 44100.0 : rate;
    const auto note = rig.render(static_cast<int64_t>(renderRate * 0.3), true);
    const double level = rms(note.data() + note.size() / 2, note.size() / 2);
    ASSERT_GT(level, 0.01) << rate;
    const long pitch = e.oscillator.getPitch();

    e.voiceStartNote(0.0);
    const auto rest = rig.render(static_cast<int64_t>(renderRate * 0.6), false);
    const size_t tail = static_cast<size_t>(renderRate * 0.2);
    EXPECT_LT(rms(rest.data() + rest.size() - tail, tail), level * 1e-4) << rate;
    EXPECT_EQ(e.oscillator.getPitch(), pitch) << rate;
  }
}

// Rates scaled by v = 44,100 / rate keep their durations; the filter envelope
// decays per sample, so twice as fast in time at twice the rate.
TEST(Voice, EnvelopesKeepTheirDurationsButTheFilterEnvelopeDoesNot) {
  struct Snapshot {
    double amp, level, accent1, accent2, filterEnv;
  };
  auto run = [](double rate, int64_t samples) {
    VoiceRig rig(rate);
    TarvexSynth& e = *rig.engine;
    e.voiceStartNote(220.0);
    e.voice.accent = 1;
    e.voiceStartAccent();
    rig.render(samples, true, samples / 2);
    const auto& v = e.voice;
    return Snapshot{v.ampFollower, v.noteLevel, v.accentFollower1, v.accentFollower2, v.filterEnv};
  };
  const int64_t n = 2205;  // 50 ms at 44.1 kHz
  const Snapshot a = run(44100.0, n);
  const Snapshot b = run(88200.0, 2 * n);
  EXPECT_NEAR(b.amp / a.amp, 1.0, 0.02);
  EXPECT_NEAR(b.level / a.level, 1.0, 0.001);
  EXPECT_NEAR(b.accent1 / a.accent1, 1.0, 0.01);
  EXPECT_NEAR(b.accent2 / a.accent2, 1.0, 0.01);
  // 4 × f^(2n) at 88.2 kHz against 4 × f^n at 44.1 kHz.
  EXPECT_NEAR(b.filterEnv, a.filterEnv * a.filterEnv / 4.0, 1e-9);
}

TEST(Voice, NotesAndAccentsStartTheirEnvelopes) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  auto& v = e.voice;
  v.phase = 1.0;
  v.pitchDrift = -0.7;
  v.noteLevel = 0.6;
  e.voiceStartNote(330.0);
  EXPECT_EQ(v.frequency, 330.0);
  EXPECT_EQ(v.phase, 0.0);
  EXPECT_EQ(v.filterEnv, 4.0);
  EXPECT_EQ(v.pitchDrift, 0.0);
  EXPECT_EQ(v.noteLevel, 1.0);

  struct Case {
    double follower, env1, follower1;
  };
  for (const Case& c : {Case{3.0, 4.0, 2.0}, Case{0.5, 2.5, 0.5}}) {
    v.accentFollower1 = c.follower;
    e.voiceStartAccent();
    EXPECT_EQ(v.accentEnv1, c.env1);
    EXPECT_EQ(v.accentFollower1, c.follower1);
    EXPECT_EQ(v.accentEnv2, 0.6);
  }

  // The note level decays but is held at 0.5.
  rig.render(44100 * 3, true);
  EXPECT_EQ(v.noteLevel, 0.5);

  // Stopping clears the filter, slew and high-pass states.
  e.setParameter(34, 1.0, false);
  rig.render(1000, true);
  e.voiceClearStates();
  EXPECT_EQ(v.filter.output(), 0.0);
  EXPECT_EQ(v.slew, 0.0);
  EXPECT_EQ(v.highPass[0] + v.highPass[1] + v.highPass[2], 0.0);
}

// In MIDI In mode the naive oscillator takes frequency × pitch bend once per
// block; the sequencer's voice follows a glide every sample.
TEST(Voice, MidiInPitchChangesOncePerBlock) {
  VoiceRig rig(16000.0);
  TarvexSynth& e = *rig.engine;
  auto phaseStep = [&e] {
    const double before = e.voice.phase;
    e.voiceTick(0, true, false);
    return e.voice.phase - before;
  };
  e.voiceStartNote(220.0);
  e.pitchBendFactor = 1.5;
  e.voiceBeginBlock(VoiceMode::MidiInLowRate);
  const double first = phaseStep();
  EXPECT_NEAR(first, 3.561896366612114e-5 * 220.0 * 1.5, 1e-15);
  e.voice.frequency = 440.0;
  EXPECT_NEAR(phaseStep(), first, 1e-15);
  e.voiceBeginBlock(VoiceMode::MidiInLowRate);
  EXPECT_NEAR(phaseStep(), 2.0 * first, 1e-15);

  e.voiceBeginBlock(VoiceMode::SequencerLowRate);
  e.voice.frequency = 220.0;
  EXPECT_NEAR(phaseStep(), 3.5618964319727894e-5 * 220.0, 1e-15);
}

TEST(Voice, SetUpSizesTheBuffersAndRestartsTheSmoothers) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  e.voice.resonanceSmoother.state = 0.4f;
  e.voice.cutoffSmoother.state = 0.4f;
  e.voice.accentSmoother.state = 0.4f;
  e.setup(48000.0, 1024);
  EXPECT_EQ(e.oscBuffer.size(), 1024u);
  EXPECT_EQ(e.osc2Buffer.size(), 1024u);
  EXPECT_EQ(e.voice.resonanceSmoother.state, 0.0f);
  EXPECT_EQ(e.voice.cutoffSmoother.state, 0.0f);
  EXPECT_EQ(e.voice.accentSmoother.state, 0.0f);
  EXPECT_NEAR(e.voice.resonanceSmoother.coef, std::exp(-2.0 * 3.14159265358979 / 480.0), 1e-6);
  EXPECT_NEAR(e.voice.accentSmoother.coef, std::exp(-2.0 * 3.14159265358979 / 720.0), 1e-6);

  // Parameter 89 sets the cutoff smoother's time (40..250 ms) and keeps its state.
  e.voice.cutoffSmoother.state = 0.25f;
  e.setParameter(89, 1.0, false);
  EXPECT_NEAR(e.voice.cutoffSmoother.coef, std::exp(-2.0 * 3.14159265358979 / (0.25 * 48000.0)), 1e-6);
  EXPECT_EQ(e.voice.cutoffSmoother.state, 0.25f);
}

// Parameters 42 and 43: the "SIN" sub-oscillator sounds only while 43 is 0;
// "SQUARE" silences it whatever 42 says (the voice mixes its square instead).
TEST(Voice, SubOscillatorParameters) {
  VoiceRig rig(44100.0);
  TarvexSynth& e = *rig.engine;
  EXPECT_EQ(e.subOscillator.level(), 0.0f);
  e.setParameter(42, 0.8, false);
  EXPECT_FLOAT_EQ(e.subOscillator.level(), 0.69f * 0.8f);
  e.setParameter(43, 1.0, false);
  EXPECT_EQ(e.subOscillator.level(), 0.0f);
  e.setParameter(42, 0.5, false);
  EXPECT_EQ(e.subOscillator.level(), 0.0f);
  e.setParameter(43, 0.0, false);
  EXPECT_FLOAT_EQ(e.subOscillator.level(), 0.69f * 0.5f);
  EXPECT_TRUE(e.subOscillator.dcKiller());  // parameter 135 at construction
}

}  // namespace
