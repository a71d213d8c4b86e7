// State of the step sequencer and of the note input around it: the clock that
// the render loops advance sample by sample, the playing steps, gate, glide
// and pan of the sequenced voice, the host-transport bookkeeping, and the
// voice state of the MIDI In type. The tables shared by every engine (note
// frequencies and fine-tune ratios) are built when the module loads.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

struct PatternStep;

namespace tvk3::seq {

// Frequency in Hz of step note n (0 = rest, 1..60 = MIDI note n + 47),
// rounded to three decimals: entry 1 = 130.813, 22 = 440.0, 60 = 3951.066.
const std::array<double, 61>& noteFrequencies();
// Fine-tune ratios: entry k = 2^((k - 100) / 1200), -100 .. +100 cents.
const std::array<float, 201>& centTable();

// Frequency of a step's note with the Arp transposition and its fine tune:
// the note clamped to 1..60 after transposition (a rest stays 0), times the
// fine-tune ratio trunc(fineTune * 200) clamped to 0..200.
double stepFrequency(int32_t note, int32_t transpose, double fineTune);

// Fade of the step-pan gains at a gliding step: the held gains fall in a
// straight line from the last gains to 0 while the new gains come in with
// square-root weights over 10 ms.
struct PanRamp {
  int32_t length = 0;
  int32_t position = 0;
  float heldLeft = 0.0f;
  float heldRight = 0.0f;
  float stepLeft = 0.0f;
  float stepRight = 0.0f;

  void arm(double rate, double lastLeft, double lastRight) {
    length = static_cast<int32_t>(std::floor(rate * 0.01));
    position = 0;
    heldLeft = static_cast<float>(lastLeft);
    heldRight = static_cast<float>(lastRight);
    stepLeft = length > 0 ? heldLeft / static_cast<float>(length) : 0.0f;
    stepRight = length > 0 ? heldRight / static_cast<float>(length) : 0.0f;
  }
  bool running() const { return position < length - 1; }
  // Crossfades one frame's gains and moves on.
  void apply(double& left, double& right) {
    const double w = std::sqrt(static_cast<double>(position) / length);
    left = heldLeft * (1.0 - w) + left * w;
    right = heldRight * (1.0 - w) + right * w;
    heldLeft -= stepLeft;
    heldRight -= stepRight;
    ++position;
  }
};

struct SequencerState {
  // ---- clock ----
  double position = 0.0;        // beats since the pattern start
  double samplePosition = 0.0;  // samples since the pattern restart (sync grid)
  int64_t hostSamplePosition = 0;  // cycle clock, in render samples
  double blockBeats = 0.0;         // the host's musical position at block start
  double blockSamplesPerBeat = 22050.0;  // step clock of this block
  double unitSamplesPerBeat = 22050.0;   // unscaled, in render samples
  double syncPeriod = 88200.0;           // pattern-sync grid in samples
  double blockRate = 44100.0;            // render rate of this block
  double factor = 1.0;                   // speed factor of this block
  double lastRate = 44100.0;             // values kept when a block brings none
  double lastHostTempo = 120.0;
  uint8_t skipBlock = 0;  // negative musical position: the block stays silent
  uint8_t lowRate = 0;    // this block renders at 44,100 Hz for a low host rate
  int32_t blockFrames = 0;  // host frames of the block

  // ---- steps ----
  PatternStep* nextStep = nullptr;
  PatternStep* previousStep = nullptr;
  int32_t lastMidiNote = -1;
  int32_t samplesSinceStepStart = 0;
  uint8_t gateClosed = 1;
  uint8_t slideIntoNext = 0;
  uint8_t accent = 0;
  int32_t glideActive = 0;
  double glideMultiplier = 1.0;

  // ---- step pan ----
  float stepPan = 0.5f;
  double lastPanLeft = 1.0;
  double lastPanRight = 1.0;
  PanRamp panRamp;

  // ---- host transport ----
  uint8_t cycleActive = 0;
  uint8_t resyncAtStep = 0;
  int64_t previousProjectSamples = 0;
  int32_t previousFrames = 0;

  // ---- MIDI-out transposition the sounding notes were sent with ----
  int32_t sentTranspose = 0;

  // ---- the voice in sync type MIDI In ----
  uint8_t voiceActive = 0;
  uint8_t gate = 0;
  uint8_t releasing = 0;
  double releaseFade = 1.0;
  double clickOffset = 0.0;
  double clickStep = 0.0;
  double midiGlideMultiplier = 1.0;
  int32_t glideSamples = 0;  // samples glided since the glide started
  int32_t samplesSinceNoteStart = 0;
};

}  // namespace tvk3::seq
