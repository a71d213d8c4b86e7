// State of the monophonic voice and the small pieces of its per-sample
// synthesis that stand on their own (tables, smoother, soft clip).
//
// The voice turns the oscillators' output into the dry instrument signal:
// slew, optional "Legacy" high-pass, the four-pole VoiceFilter with an
// exponential cutoff envelope, accent envelopes and a slow drift, accent
// dependent amplitude and a soft clip. Per-sample rates are multiplied by
// v = 44,100 / rate so that durations do not depend on the sample rate; the
// filter envelope is the exception (its factor applies per sample).
#pragma once

#include "engine/blockchain.h"
#include "engine/voice/voicefilter.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tvk3::voice {

// Which render drives the voice; they differ in rate, oscillator source,
// smoothers and amplitude.
enum class VoiceMode : uint8_t {
  Sequencer,         // the step sequencer at the host rate (>= 22,050 Hz)
  SequencerLowRate,  // the step sequencer at 44,100 Hz for host rates below 22,050
  MidiIn,            // notes from MIDI In at the host rate
  MidiInLowRate,     // notes from MIDI In at 44,100 Hz
};

// 2^(i / 32 − 8) for i = 0..512 (2^−8 .. 2^8 in 1/32 octave), each a
// single-precision power of 2 widened to double. Built when the module loads.
extern const std::array<double, 513> kExp2Table;
inline const std::array<double, 513>& exp2Table() { return kExp2Table; }

// Resonance amount of a resonance value r (0..1): 0.25 .. 1.0.
inline double resonanceAmount(double r) { return (std::sin(r * 1.5707963265) * 75.0 + 25.0) / 100.0; }

// The voice's output curve: passes 0 with slope 0.9983 and saturates near
// ±1.0048.
inline double softClip(double x) {
  constexpr double kLimit = 0.88080249764587 / 0.876604976262445;
  const double ax = std::fabs(x);
  if (ax > 1e30) return x > 0.0 ? kLimit : -kLimit;  // the limit, without overflow
  const double x2 = x * x;
  return ((ax * 0.88080249764587 + 0.940350192593669) * x2 + ax * 2.42262961841169 + 2.39304178773957) * x /
         (std::fabs(x + 0.876604976262445 * x * ax) * (x2 + 2.36431790907668) + 2.39707251423435);
}

// The voice's state. Per-block values are taken by TarvexSynth::voiceBeginBlock.
struct VoiceState {
  // ---- note ----
  double frequency = 0.0;   // Hz of the playing note; 0 = rest
  double phase = 0.0;       // naive oscillator phase, 0..2π
  double pitchDrift = 0.0;  // drifts toward −1.75 (accented) or −1.0
  double ampFollower = 0.0;  // toward 1 while the gate is open, 0 when closed
  double noteLevel = 0.0;    // 1 at a new note, decays, held at >= 0.5
  double accentEnv1 = 0.0;
  double accentFollower1 = 0.0;
  double accentEnv2 = 0.0;
  double accentFollower2 = 0.0;
  double filterEnv = 0.0;  // 4 at a new note, × the decay factor per sample
  double slew = 0.0;
  double highPass[3] = {};
  uint8_t accent = 0;  // the playing step is accented (drift target)
  VoiceFilter filter;

  // ---- smoothers (coefficients set up with the rate) ----
  OnePoleSmoother resonanceSmoother;  // 10 ms, toward parameter 4
  OnePoleSmoother cutoffSmoother;     // 40 + 210 × parameter 89 ms, toward the cutoff base
  OnePoleSmoother accentSmoother;     // 15 ms, toward the accent level
  // The resonance amount of the smoother's last state: recomputed only when
  // the state moves (NaN: none yet).
  float resonanceFor = std::numeric_limits<float>::quiet_NaN();
  double resonanceOfState = 0.25;

  // ---- per block ----
  VoiceMode mode = VoiceMode::Sequencer;
  double rate = 44100.0;
  double v = 1.0;             // 44,100 / rate
  double tuneExponent = 0.0;  // 2 × tuning − 1 (octaves)
  float tuneFactor = 1.0f;    // 2^tuneExponent
  double envMod = 0.0;
  double decay = 0.0;
  double accentAmount = 0.0;     // accent × 0.65
  double cutoffBase = 0.0;
  double blockResonance = 0.25;  // the renders without the resonance smoother
  double phaseStep = 6.283185306 / (44100.0 * 4.0);  // 2π / (4 × rate): naive phase per Hz, host rate
  double decayFactor = 0.9994999766;                  // the filter envelope's factor per sample
  double keyFrequency = 0.0;     // MIDI In: frequency × pitch bend at block start
  uint8_t squareVoice = 0;

  double lastOutput = 0.0;  // the last soft-clipped sample
};

}  // namespace tvk3::voice
