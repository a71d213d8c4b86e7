// The voice's per-sample tick, for the renders that know the voice mode at
// compile time (the sequencer's and the MIDI In type's sample loops), so that
// the mode's choices fold away and the tick is inlined into the loop.
// TarvexSynth::voiceTick is the same for the mode the block set.
#pragma once

#include "engine/tarvexsynth.h"

#include <algorithm>
#include <cmath>

namespace tvk3::voice::tick {

inline constexpr double kTwoPi = 6.283185306;

// Amplitude follower: toward 1 while the gate is open, toward 0 after.
inline constexpr double kGateOpenRate = 0.8999999762;
inline constexpr double kGateClosedRate = 0.0040000002;

inline constexpr double kAmplitude = 0.2666666806;

}  // namespace tvk3::voice::tick

template <tvk3::voice::VoiceMode M>
inline double TarvexSynth::voiceTickAs(int32_t frame, bool gateOpen, bool gateClosesNow) {
  using tvk3::voice::VoiceMode;
  using namespace tvk3::voice::tick;
  tvk3::voice::VoiceState& s = voice;
  constexpr VoiceMode mode = M;
  constexpr bool lowRate = mode == VoiceMode::SequencerLowRate || mode == VoiceMode::MidiInLowRate;
  constexpr bool midiIn = mode == VoiceMode::MidiIn || mode == VoiceMode::MidiInLowRate;
  const double v = s.v;

  // Resonance amount (smoothed per sample only in the sequencer at the host rate).
  double q = s.blockResonance;
  if constexpr (mode == VoiceMode::Sequencer) {
    const float r = s.resonanceSmoother.state;
    if (!(r == s.resonanceFor)) {
      s.resonanceFor = r;
      s.resonanceOfState = tvk3::voice::resonanceAmount(r);
    }
    q = s.resonanceOfState;
  }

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
  s.filterEnv *= s.decayFactor;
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
    default: increment = s.phaseStep; break;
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
