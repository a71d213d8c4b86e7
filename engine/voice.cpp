// The monophonic voice: set-up, the per-block inputs and the per-sample tick
// that turns the oscillators into the dry instrument signal, plus the
// sub-oscillator's place in the block chain. The sequencer (or the MIDI In
// render) drives it: it starts notes and accents, decides the gate, and calls
// the tick once per sample.
#include "engine/tarvexsynth.h"

#include <algorithm>
#include <cmath>

using tvk3::voice::VoiceMode;
using tvk3::voice::VoiceState;

namespace {

constexpr double kTwoPi = 6.283185306;

// Amplitude follower: toward 1 while the gate is open, toward 0 after.
constexpr double kGateOpenRate = 0.8999999762;
constexpr double kGateClosedRate = 0.0040000002;

constexpr double kAmplitude = 0.2666666806;

bool isLowRate(VoiceMode mode) { return mode == VoiceMode::SequencerLowRate || mode == VoiceMode::MidiInLowRate; }
bool isMidiIn(VoiceMode mode) { return mode == VoiceMode::MidiIn || mode == VoiceMode::MidiInLowRate; }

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
  VoiceState& s = voice;
  const VoiceMode mode = s.mode;
  const bool lowRate = isLowRate(mode);
  const bool midiIn = isMidiIn(mode);
  const double v = s.v;

  // Resonance amount (smoothed per sample only in the sequencer at the host rate).
  const double q = mode == VoiceMode::Sequencer ? tvk3::voice::resonanceAmount(s.resonanceSmoother.state)
                                                : s.blockResonance;

  // Slow drift of the cutoff, deeper on accented steps.
  if (s.accent)
    s.pitchDrift += (-1.75 - s.pitchDrift) * 9.000000136e-5 * v;
  else
    s.pitchDrift += (-1.0 - s.pitchDrift) * 8.199999684e-6 * v;

  // Amplitude follower of the gate.
  const double ampTarget = gateOpen ? 1.0 : 0.0;
  const double ampRate = gateOpen ? kGateOpenRate : kGateClosedRate;
  if (!midiIn) s.ampFollower += (ampTarget - s.ampFollower) * ampRate * v;

  // Note level.
  s.noteLevel += (0.0 - s.noteLevel) * 9.9999997e-6 * v;
  if (s.noteLevel < 0.5) s.noteLevel = 0.5;

  // Envelopes.
  if (s.accentEnv1 > 0.0)
    s.accentEnv1 -= v * 4.444444494e-4;
  else
    s.accentEnv1 = 0.0;
  s.accentFollower1 += (s.accentEnv1 - s.accentFollower1) * 0.00144000002 * v;
  if (s.accentEnv2 > 0.0) s.accentEnv2 -= v * 1.500000007e-4;
  s.accentFollower2 += (s.accentEnv2 - s.accentFollower2) * 0.0299999993 * v;
  s.filterEnv *= s.decay * 0.0005000000237 + 0.9994999766;
  const double cutoff = mode == VoiceMode::Sequencer || mode == VoiceMode::MidiIn
                            ? static_cast<double>(s.cutoffSmoother.step(static_cast<float>(s.cutoffBase)))
                            : s.cutoffBase;

  // Cutoff factor from the exponential table, 1/32 octave per step.
  const double drift = midiIn ? 0.0 : s.pitchDrift;
  const double x = (drift - 2.0 * s.envMod + s.envMod * s.filterEnv + s.accentAmount * s.accentFollower1 + 8.0) * 32.0;
  double g = 0.0;
  if (x > -1.0 && x < 513.0) {
    const auto& T = tvk3::voice::exp2Table();
    const int k = static_cast<int>(x);
    const double next = k < 512 ? T[k + 1] : T[512];
    g = T[k] + (next - T[k]) * (x - k);
  }

  // Naive oscillator phase.
  const double pitchFrequency = midiIn ? s.keyFrequency : s.frequency;
  double increment;
  switch (mode) {
    case VoiceMode::SequencerLowRate: increment = 3.5618964319727894e-5; break;
    case VoiceMode::MidiInLowRate: increment = 3.561896366612114e-5; break;
    default: increment = kTwoPi / (s.rate * 4.0); break;
  }
  s.phase += increment * pitchFrequency * static_cast<double>(s.tuneFactor);
  if (s.phase > kTwoPi) {
    s.phase -= kTwoPi;
    if (s.phase > kTwoPi) s.phase = std::fmod(s.phase, kTwoPi);
  }

  // The gate closing in this sample gives the follower one more step.
  if (gateClosesNow && !midiIn) s.ampFollower += (ampTarget - s.ampFollower) * ampRate;

  // Oscillator value.
  const bool square = s.squareVoice != 0;
  double o = square ? (s.phase > 3.141592653 ? 0.5 : -0.5) : (kTwoPi - s.phase) * 0.1591549431217746;
  if (!lowRate && sampleRate >= 22050.0) {
    const bool inside = frame >= 0 && static_cast<size_t>(frame) < oscBuffer.size();
    o = inside ? static_cast<double>(oscBuffer[frame]) * waveGain * 0.5 : 0.0;
    if (params[43] != 0.0f && inside) o += static_cast<double>(osc2Buffer[frame]) * 0.5 * params[42];
  }

  // Slew; a rest lets the signal decay to silence.
  const double target = s.frequency == 0.0 ? 0.0 : o;
  const double slewRate = square && target >= 0.0 ? 0.125 : 0.6999999881;
  s.slew += (target - s.slew) * v * slewRate;

  // "Legacy" high-pass.
  double input = s.slew;
  if (params[34] != 0.0f) {
    const double c = v * 0.0068026999943;
    s.highPass[0] += (input - s.highPass[0]) * c;
    const double h1 = input - s.highPass[0];
    s.highPass[1] += (h1 - s.highPass[1]) * c;
    const double h2 = h1 - s.highPass[1];
    s.highPass[2] += (h2 - s.highPass[2]) * c;
    const double h3 = h2 - s.highPass[2];
    input = std::clamp(h3, -1.0, 1.0);
  }
  if (!midiIn) input *= s.ampFollower;

  // Filter with accent-dependent resonance and make-up gain.
  const double r = s.accentFollower2 * 0.0399999991 * s.accentAmount + q;
  const double rOut = square ? r : r * 1.1000000238;
  const double resonance = square ? r * 0.992 : rOut * 0.9;
  double y = s.filter.tick(cutoff * g, resonance, input, v * pitchFrequency, s.rate);
  y *= (1.0 - rOut) * 1.5 + 1.0;

  // Accent level and amplitude.
  const double accentTarget = 1.0 + 3.0 * s.accentFollower2;
  const double accentLevel = mode == VoiceMode::Sequencer
                                 ? static_cast<double>(s.accentSmoother.step(static_cast<float>(accentTarget)))
                                 : accentTarget;
  double m = accentLevel * kAmplitude;
  if (!(midiIn && !square)) m *= s.noteLevel;
  if (!square) m *= 1.5;

  const double out = tvk3::voice::softClip(m * y);
  s.lastOutput = out;
  return out;
}
