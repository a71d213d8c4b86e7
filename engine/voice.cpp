// The monophonic voice: set-up, the per-block inputs and the per-sample tick
// that turns the oscillators into the dry instrument signal, plus the
// sub-oscillator's place in the block chain. The sequencer (or the MIDI In
// render) drives it: it starts notes and accents, decides the gate, and calls
// the tick once per sample.
#include "engine/tarvexsynth.h"
#include "engine/voicetick.h"

#include <algorithm>
#include <cmath>

using tvk3::voice::VoiceMode;
using tvk3::voice::VoiceState;

namespace {

bool isLowRate(VoiceMode mode) { return mode == VoiceMode::SequencerLowRate || mode == VoiceMode::MidiInLowRate; }

// States that decay toward 0 are set to 0 once they fall below 1e-20, so that
// a long rest never computes with denormal numbers.
inline void flushTiny(double& x) {
  if (std::fabs(x) < 1e-20) x = 0.0;
}
inline void flushTiny(float& x) {
  if (std::fabs(x) < 1e-20f) x = 0.0f;
}

}  // namespace

void TarvexSynth::initVoice() {
  // Function-local static: built thread-safely on first use, kept until the
  // process ends.
  static const tvk3::dsp::InterpPack sharedInterpPack;
  interpPack = &sharedInterpPack;
  voice.filter.reset();
  setupVoice(sampleRate, maxBlockSize, true);
  buildDefaultWaveTables();
}

void TarvexSynth::setupVoice(double rate, int32_t maxBlock, bool blockChanged) {
  const size_t n = static_cast<size_t>(std::max(maxBlock, 0));
  if (blockChanged || oscBuffer.size() != n) {
    oscBuffer.assign(n, 0.0f);
    osc2Buffer.assign(n, 0.0f);
  }
  oscWriteIndex = 0;
  osc2WriteIndex = 0;
  voice.resonanceSmoother.setTime(10.0, rate);
  voice.accentSmoother.setTime(15.0, rate);
  voice.cutoffSmoother.setTime(40.0 + 210.0 * params[89], rate);
  subOscillator.init(rate);
}

void TarvexSynth::setCutoffSmoothing(float value) {
  voice.cutoffSmoother.setCoefficientOnly(210.0 * value + 40.0, sampleRate);
}

void TarvexSynth::voiceBeginBlock(VoiceMode mode) {
  VoiceState& s = voice;
  s.mode = mode;
  s.rate = isLowRate(mode) || !(sampleRate > 0.0) ? 44100.0 : sampleRate;
  s.v = 44100.0 / s.rate;
  s.tuneExponent = 2.0 * static_cast<double>(params[2]) - 1.0;
  s.tuneFactor = std::pow(2.0f, static_cast<float>(s.tuneExponent));
  s.envMod = params[5];
  s.decay = params[6];
  s.decayFactor = s.decay * 0.0005000000237 + 0.9994999766;
  s.phaseStep = tvk3::voice::tick::kTwoPi / (s.rate * 4.0);
  s.accentAmount = static_cast<double>(params[7]) * 0.65;
  updateCutoffBase();
  s.squareVoice = isLowRate(mode) ? (params[1] != 0.0f ? 1 : 0) : waveSquareVoice;
  s.blockResonance = tvk3::voice::resonanceAmount(params[4]);
  s.keyFrequency = s.frequency * pitchBendFactor;
  oscWriteIndex = 0;
  osc2WriteIndex = 0;

  s.filter.flushTiny();
  for (double* x : {&s.slew, &s.highPass[0], &s.highPass[1], &s.highPass[2], &s.ampFollower, &s.accentFollower1,
                    &s.accentFollower2, &s.filterEnv})
    flushTiny(*x);
  flushTiny(s.resonanceSmoother.state);
  flushTiny(s.cutoffSmoother.state);
}

void TarvexSynth::updateCutoffBase() {
  const float inner = std::pow(2.0f, params[3] * 0.5f) - 1.0f;
  const float outer = std::pow(2.0f, inner * 0.8f) - 0.987f;
  voice.cutoffBase = static_cast<double>(outer) + voice.frequency / voice.rate * 0.33;
}

void TarvexSynth::voiceSmoothResonance() {
  if (voice.mode == VoiceMode::Sequencer) voice.resonanceSmoother.step(params[4]);
}

void TarvexSynth::voiceStartNote(double frequency) {
  VoiceState& s = voice;
  s.frequency = frequency;
  s.phase = 0.0;
  s.filterEnv = 4.0;
  s.pitchDrift = 0.0;
  s.noteLevel = 1.0;
}

void TarvexSynth::voiceStartAccent() {
  VoiceState& s = voice;
  s.accentEnv2 = 0.6;
  s.accentFollower1 = std::min(s.accentFollower1, 2.0);
  s.accentEnv1 = s.accentFollower1 + 2.0;
}

void TarvexSynth::voiceClearStates() {
  voice.filter.reset();
  voice.slew = 0.0;
  for (double& h : voice.highPass) h = 0.0;
}

double TarvexSynth::voiceTick(int32_t frame, bool gateOpen, bool gateClosesNow) {
  switch (voice.mode) {
    case VoiceMode::Sequencer: return voiceTickAs<VoiceMode::Sequencer>(frame, gateOpen, gateClosesNow);
    case VoiceMode::SequencerLowRate:
      return voiceTickAs<VoiceMode::SequencerLowRate>(frame, gateOpen, gateClosesNow);
    case VoiceMode::MidiIn: return voiceTickAs<VoiceMode::MidiIn>(frame, gateOpen, gateClosesNow);
    default: return voiceTickAs<VoiceMode::MidiInLowRate>(frame, gateOpen, gateClosesNow);
  }
}
