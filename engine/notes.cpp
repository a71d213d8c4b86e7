// Notes around the sequencer: the pitch tables, the step start times with the
// groove, the press order of held keys and the step recorder, the slide
// length, the switch to a pattern that waited for the sync grid, the four
// sync types, the notes the host sends in each of them (pattern triggering,
// Arp transposition, the MIDI In voice), the internal start and the MIDI-out
// transposition change.
#include "engine/tarvexsynth.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

using tvk3::seq::SequencerState;

// Both tables are constant and built when the module loads, so no engine
// writes to them while another engine's audio thread reads them.
std::array<double, 61> makeNoteFrequencies() {
  std::array<double, 61> t{};
  for (int32_t n = 1; n <= 60; ++n) {
    const double hz = 440.0 * std::pow(2.0, (n + 47 - 69) / 12.0);
    t[n] = std::round(hz * 1000.0) / 1000.0;
  }
  return t;
}

std::array<float, 201> makeCentTable() {
  std::array<float, 201> t{};
  double c = 0.9438743126819565;  // 2^(-100/1200)
  for (float& ratio : t) {
    ratio = static_cast<float>(c);
    c *= 1.0005777895065548;  // 2^(1/1200)
  }
  return t;
}

const std::array<double, 61> kNoteFrequencies = makeNoteFrequencies();
const std::array<float, 201> kCentTable = makeCentTable();

constexpr int32_t kLowestArpKey = 36;
constexpr int32_t kHighestArpKey = 95;

bool playableKey(int32_t note) { return note >= kLowestArpKey && note <= kHighestArpKey; }

// The MIDI-out transposition of a value of parameter 36, in semitones.
int32_t midiOutTranspose(float value) { return static_cast<int32_t>(std::ceil(value * 48.0f) - 24.0f); }

// A newly pressed key gets the largest number held + 1: it is the most recent
// key, and the numbers stay small however keys are pressed.
int32_t nextOrder(const std::array<int32_t, 128>& orders) {
  return *std::max_element(orders.begin(), orders.end()) + 1;
}

bool anyHeld(const std::array<int32_t, 128>& orders) {
  return std::any_of(orders.begin(), orders.end(), [](int32_t o) { return o != 0; });
}

}  // namespace

namespace tvk3::seq {

const std::array<double, 61>& noteFrequencies() { return kNoteFrequencies; }
const std::array<float, 201>& centTable() { return kCentTable; }

double stepFrequency(int32_t note, int32_t transpose, double fineTune) {
  if (note == 0) return 0.0;
  const int32_t n = std::clamp(note + transpose, 1, 60);
  const double k = std::isfinite(fineTune) ? std::trunc(fineTune * 200.0) : 100.0;
  const int32_t cents = static_cast<int32_t>(std::clamp(k, 0.0, 200.0));
  return kNoteFrequencies[n] * static_cast<double>(kCentTable[cents]);
}

}  // namespace tvk3::seq

// ---- tables and set-up -------------------------------------------------------

// The tables are process-wide constants; these only make sure they exist.
void TarvexSynth::buildPitchTables() { (void)tvk3::seq::centTable(); }
void TarvexSynth::buildExp2Table() { (void)tvk3::voice::exp2Table(); }

void TarvexSynth::initSequencer() {
  buildExp2Table();
  buildPitchTables();
  seq = tvk3::seq::SequencerState{};
  seq.sentTranspose = midiOutTranspose(params[36]);
  stopping = 0;
  stopFade = 1.0;
  stopped = 1;
  restartRequest = 0;
}

void TarvexSynth::updateStepTimes() {
  stepLength = 0.25;
  auto apply = [this](Pattern& pattern, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
      pattern.steps[i].time = i * stepLength + ((i & 1) ? grooveOffset : 0.0);
  };
  if (Pattern* pattern = currentPattern.load())
    apply(*pattern, pattern->stepCount());
  // Reverse play keeps the groove on its own positions.
  if (reversePattern) apply(*reversePattern, Pattern::kMaxSteps);
}

void TarvexSynth::setSlideTime(float value) {
  const float cube = value * value * value * 60000.0f;
  slideSamples = static_cast<int32_t>(static_cast<double>(cube) + samplesPerStep);
}

// ---- held keys and the step recorder -------------------------------------------

void TarvexSynth::updateHeldNoteOrder(int32_t note, int32_t velocity, bool on) {
  if (note < 32 || note > 127) return;
  if (on) {
    heldOrder[note] = nextOrder(heldOrder);
    lastVelocity = velocity;
    return;
  }
  const int32_t old = heldOrder[note];
  if (old == 0) return;  // not held: nothing changes
  heldOrder[note] = 0;
  for (int32_t& o : heldOrder)
    if (o > old) --o;
}

void TarvexSynth::recordStep() {
  if (syncType == kArp || !playingStep) return;

  bool changed = false;
  if (bendUp && currentPattern.load()) {
    playingStep->slide = 1;
    changed = true;
  }
  if (bendDown) {
    playingStep->slide = 0;
    changed = true;
  }

  // The held keys in press order (ties: the lower note first).
  heldCount = 0;
  for (int32_t n = 0; n < 128; ++n) {
    const int32_t o = heldOrder[n];
    if (o == 0) continue;
    int32_t j = heldCount;
    while (j > 0 && heldOrder[heldByOrder[j]] > o) {
      heldByOrder[j + 1] = heldByOrder[j];
      --j;
    }
    heldByOrder[j + 1] = n;
    ++heldCount;
  }

  if (heldCount == 0) {
    heldCycle = 0;
    if (changed) patternDataDue = 1;
    return;
  }
  const int32_t k = heldCycle % heldCount;
  int32_t note = heldByOrder[k + 1] - 35;
  if (note < 0 || note >= 60) note = 0;
  if (note != 0) playingStep->lastNote = note;
  playingStep->note = note;
  playingStep->accent = lastVelocity > 82 ? 1 : 0;
  heldCycle = heldCycle < INT32_MAX ? heldCycle + 1 : 0;
  patternDataDue = 1;
}

// ---- pattern switch on the sync grid ---------------------------------------------

void TarvexSynth::applyPendingPattern() {
  if (!patternSwitchPending.load()) return;
  if (pendingPatternIndex == currentIndex) {
    patternSwitchPending = 0;
    patternDataDue = 1;
    return;
  }
  switchPatternFree();
}

// ---- sync types ------------------------------------------------------------------

void TarvexSynth::setSyncType(float value) {
  if (std::isnan(value)) return;
  const int32_t t = std::clamp(static_cast<int32_t>(std::clamp(value, 0.0f, 1.0f) * 3.0f), 0, 3);
  const int32_t old = syncType;
  if (t == old) return;

  switch (t) {
    case kHostSync:
      syncType = kHostSync;
      restartRequest = 1;
      break;
    case kInternal:
      if (old == kHostSync && hostPlaying)
        stopping = 1;  // the running sequence fades out
      else
        stopped = 1;
      internalPlaying = 0;
      syncType = kInternal;
      break;
    case kMidiIn:
      if (!stopped) stopping = 1;
      syncType = kMidiIn;
      seq.gate = 0;
      midiInHeldOrder.fill(0);
      break;
    default:
      if (!stopped) stopping = 1;
      syncType = kArp;
      arpHeldOrder.fill(0);
      break;
  }
  arpTranspose = 0;

  // The delay follows the tempo of the new clock between HostSync and Internal.
  const bool handOver = (old == kHostSync && t == kInternal) || (old == kInternal && t == kHostSync);
  if (handOver && internalTempo != tempo) {
    const double newTempo = t == kInternal ? internalTempo : tempo;
    const double rate = std::trunc(sampleRate);
    if (newTempo != 0.0 && rate != 0.0) delay.setTempo(newTempo, rate);
  }
  const double laneTempo = t == kInternal ? internalTempo : tempo;
  if (laneTempo > 0.0 && sampleRate > 0.0) setLaneSamplesPerBeat(sampleRate * 60.0 / laneTempo);

  if (old == kMidiIn) {
    fxDeclickDue = 1;
    voice.filter.reset();
  }
}

void TarvexSynth::startInternalPlay() {
  if (syncType != kInternal && syncType != kArp) return;
  // The clock itself restarts at the next block start (this may run on the UI
  // thread while a block renders).
  internalPlaying = 1;
  internalStartDue = 1;
}

void TarvexSynth::serveInternalStart() {
  if (!internalStartDue.load(std::memory_order_relaxed) || !takeFlag(internalStartDue)) return;
  // A stop that came after the start request wins.
  if (!internalPlaying || (syncType != kInternal && syncType != kArp)) return;
  stopping = 0;
  stopped = 0;
  stopFade = 1.0;
  seq.samplePosition = 0.0;
  seq.position = 0.0;
  playingStepIndex = 0;
  playingStep = nullptr;
  seq.nextStep = nullptr;
  seq.previousStep = nullptr;
  clockBeats = 0.0;
  positionAllLanes(0.0);
}

void TarvexSynth::setMidiOutTranspose(float value) {
  (void)value;  // read from parameter 36 when the request is served
  midiOutTransposeDue = 1;
}

void TarvexSynth::serveMidiOutTranspose() {
  if (!midiOutTransposeDue.load(std::memory_order_relaxed) || !takeFlag(midiOutTransposeDue)) return;
  const int32_t oldT = seq.sentTranspose;
  const int32_t newT = midiOutTranspose(params[36]);
  if (oldT == newT) return;
  seq.sentTranspose = newT;
  // The processor adds the new transposition to every note it sends: each
  // note-off is written so that it leaves at the pitch its note started at.
  for (int32_t k = 0; k < 128; ++k) {
    if (!sounding[k]) continue;
    sounding[k] = 0;
    pendingNoteOff[k] = 0;
    const int32_t note = std::clamp(k + oldT - newT, 0, 127);
    midiOutQueue.append(MidiOutEvent::make(0x80, note, 0, 0));
  }
}

// ---- the note-ons at one sample (a statistic for tests) ---------------------------

namespace {
std::atomic<int32_t> gMostNoteOnsAtOneSample{0};
}  // namespace

namespace tvk3 {

int32_t mostNoteOnsAtOneSample(bool reset) {
  return reset ? gMostNoteOnsAtOneSample.exchange(0, std::memory_order_relaxed)
               : gMostNoteOnsAtOneSample.load(std::memory_order_relaxed);
}

void noteMostNoteOnsAtOneSample(int32_t count) {
  int32_t was = gMostNoteOnsAtOneSample.load(std::memory_order_relaxed);
  while (count > was && !gMostNoteOnsAtOneSample.compare_exchange_weak(was, count, std::memory_order_relaxed)) {
  }
}

}  // namespace tvk3

// ---- notes from the host ----------------------------------------------------------

void TarvexSynth::triggerPatternByNote(int32_t note) {
  if (note < 0 || note >= 32 || params[91] >= 0.5f) return;
  setParameter(14, note / 31.0, false);
  patternTriggerOut = note;
}

int32_t TarvexSynth::mostRecentKey(const std::array<int32_t, 128>& orders) const {
  int32_t key = -1;
  int32_t best = 0;
  for (int32_t n = 0; n < 128; ++n) {
    if (orders[n] > best) {
      best = orders[n];
      key = n;
    }
  }
  return key;
}

void TarvexSynth::noteOn(int32_t note, int32_t velocity, int32_t offset) {
  if (note < 0 || note > 127) return;
  switch (syncType) {
    case kMidiIn: {
      const MidiNoteEvent e{1, note, offset, velocity};
      midiInRing.append(e);
      midiNoteEvents.push(e);
      // Low keys still choose patterns (and with them the per-pattern
      // sound and lanes).
      triggerPatternByNote(note);
      break;
    }
    case kHostSync:
      updateHeldNoteOrder(note, velocity, true);
      triggerPatternByNote(note);
      break;
    case kArp:
      triggerPatternByNote(note);
      if (!playableKey(note)) break;
      arpTranspose = note - 60;
      if (!anyHeld(arpHeldOrder)) startInternalPlay();
      arpHeldOrder[note - 35] = nextOrder(arpHeldOrder);
      break;
    default:
      break;
  }
}

void TarvexSynth::noteOff(int32_t note, int32_t velocity, int32_t offset) {
  if (note < 0 || note > 127) return;
  switch (syncType) {
    case kMidiIn: {
      const MidiNoteEvent e{2, note, offset, velocity};
      // A key neither held as the block began nor pressed in it since: the
      // release finds nothing to end, and takes no place in the ring.
      if (midiInHeldOrder[note] != 0 || midiInRing.wasPressed(note)) midiInRing.append(e);
      midiNoteEvents.push(e);
      break;
    }
    case kHostSync:
      updateHeldNoteOrder(note, velocity, false);
      break;
    case kArp: {
      if (!playableKey(note) || arpHeldOrder[note - 35] == 0) break;
      arpHeldOrder[note - 35] = 0;
      const int32_t recent = mostRecentKey(arpHeldOrder);
      if (recent < 0) {
        stopping = 1;  // the pattern fades out
        internalPlaying = 0;
      } else {
        arpTranspose = recent + 35 - 60;
      }
      break;
    }
    default:
      break;
  }
}

// ---- the voice in sync type MIDI In ---------------------------------------------------

// Glides the voice toward key `note` over the slide length.
void TarvexSynth::glideMidiInVoice(int32_t note) {
  const double target = tvk3::seq::noteFrequencies()[note - 35];
  const double current = voice.frequency;
  if (!(current > 0.0) || slideSamples <= 0) {
    voice.frequency = target;
    seq.midiGlideMultiplier = 1.0;
    return;
  }
  const double t = 2.0 * static_cast<double>(params[2]) - 1.0;
  const float to = std::pow(2.0f, static_cast<float>(std::log2(target) + t));
  const float from = std::pow(2.0f, static_cast<float>(std::log2(current) + t));
  seq.midiGlideMultiplier = std::exp(std::log(static_cast<double>(to) / from) / slideSamples);
  seq.glideSamples = 0;
}

void TarvexSynth::voiceNoteOn(int32_t note, int32_t velocity) {
  if (syncType != kMidiIn || note < 0 || note > 127) return;
  const int32_t threshold = static_cast<int32_t>(std::ceil(params[35] * 107.0f)) + 10;
  const bool accented = velocity > threshold;
  tvk3::voice::VoiceState& v = voice;

  bool legato = false;
  for (int32_t n = 0; n < 128; ++n)
    if (n != note && midiInHeldOrder[n] != 0) legato = true;

  if (legato) {
    seq.samplesSinceNoteStart = 0;
    if (accented) {
      v.accentFollower1 = 0.0;
      v.accentEnv1 = 2.0;
      v.accentEnv2 = 0.6;
    }
    if (!playableKey(note)) return;
    glideMidiInVoice(note);
  } else {
    // A key the voice does not play (a pattern key, say) leaves a release
    // under way alone: ending it would keep the released note sounding.
    if (!playableKey(note)) return;
    if (seq.releasing) {
      seq.releaseFade = 1.0;
      seq.releasing = 0;
      v.filter.reset();
      seq.clickOffset = v.lastOutput;
      seq.clickStep = v.lastOutput / 110.0;
    }
    v.phase = 0.0;
    oscillator.setPlaybackPos(0);
    if (params[43] != 0.0f) oscillator2.setPlaybackPos(0);
    seq.midiGlideMultiplier = 1.0;
    v.filterEnv = 4.0;
    seq.samplesSinceNoteStart = 0;
    v.frequency = tvk3::seq::noteFrequencies()[note - 35];
    if (accented) {
      if (params[39] == 0.0f) v.accentFollower1 = 0.0;
      v.accentEnv1 = std::min(v.accentFollower1 + 2.0, 5.0);
      v.accentEnv2 = 0.6;
    }
    seq.gate = 1;
    seq.releaseFade = 1.0;
    seq.voiceActive = 1;
  }
  midiInHeldOrder[note] = nextOrder(midiInHeldOrder);
}

void TarvexSynth::voiceNoteOff(int32_t note, int32_t velocity) {
  if (syncType != kMidiIn || note < 0 || note > 127) return;
  if (midiInHeldOrder[note] == 0) return;  // not held: nothing changes
  midiInHeldOrder[note] = 0;
  tvk3::voice::VoiceState& v = voice;

  const int32_t recent = mostRecentKey(midiInHeldOrder);
  if (recent < 0) {
    seq.releasing = 1;
    seq.glideSamples = 0;
    // The released note keeps its pitch while it fades.
    seq.midiGlideMultiplier = 1.0;
    return;
  }
  seq.samplesSinceNoteStart = 0;
  if (velocity > 82) {
    v.accentEnv1 = std::min(v.accentFollower1 + 2.0, 5.0);
    v.accentEnv2 = 0.6;
  }
  if (playableKey(recent)) glideMidiInVoice(recent);
}
