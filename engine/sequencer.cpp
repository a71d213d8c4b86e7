// The step sequencer's clock and step playback, run sample by sample inside
// the voice render of every block: it follows the host transport (start,
// stop, relocation, cycle) or its own clock, switches patterns on the sync
// grid, starts each step at its time with gate, accent, slide and pan, queues
// its notes for the MIDI output, plays the automation lanes and calls the
// voice for every sample. The MIDI In type plays the voice from the host's
// notes instead. Nothing here allocates, locks or calls the system.
#include "engine/tarvexsynth.h"
#include "engine/voicetick.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using tvk3::voice::VoiceMode;

namespace {

constexpr double kStopFadeStep = 0.0022675736961451248;  // 1/441 per sample
constexpr double kLowRate = 44100.0;

int32_t stepsOf(const Pattern* pattern) {
  return pattern ? pattern->stepCount() : 0;
}

bool usable(double x) { return std::isfinite(x) && x > 0.0; }

// trunc(x) as int64, for sample positions far beyond any song's length too.
int64_t toSamples(double x) {
  if (!(x > -9.0e18 && x < 9.0e18)) return x > 0.0 ? INT64_MAX / 2 : 0;
  return static_cast<int64_t>(x);
}

int32_t saturatingIncrement(int32_t x) { return x < INT32_MAX ? x + 1 : x; }

// The step to go on from when the pattern was made shorter than the
// position and the position wrapped to `position`: the first step whose start
// lies ahead, or within this sample's advance of `sampleBeats`. Steps whose
// starts have passed are skipped, as after a relocation, so that none starts
// late and the pattern stays on its beat. Past the last start: the length
// (step 0 follows at the pattern's end).
int32_t stepAfterJump(const Pattern& pattern, double position, double sampleBeats) {
  const int32_t count = pattern.stepCount();
  for (int32_t j = 0; j < count; ++j) {
    const PatternStep& step = pattern.steps[j];
    const double start = std::max(step.time + (step.fineTime - 0.5) * 0.25, 0.0);
    if (start > position - sampleBeats) return j;
  }
  return count;
}

}  // namespace

// ---- call sites in the block chain ------------------------------------------------

// Block-start request 8, before the deferred note-offs: the MIDI-out
// transposition request, then the host's position, rate and tempo.
void TarvexSynth::sequencerBlockStart(int32_t frames, bool lowRate) {
  serveMidiOutTranspose();
  const TransportCopy& t = transport;
  seq.blockFrames = frames;
  seq.lowRate = lowRate ? 1 : 0;
  seq.skipBlock = 0;
  if (frames <= 0) {
    seq.skipBlock = 1;  // nothing to render, and no frame count to remember
    return;
  }

  // A rate or tempo that is not a positive number keeps the last block's.
  if (usable(t.sampleRate)) seq.lastRate = t.sampleRate;
  if (usable(t.tempo)) seq.lastHostTempo = t.tempo;
  const double rate = lowRate ? kLowRate : seq.lastRate;
  const double hostTempo = seq.lastHostTempo;
  seq.blockRate = rate;
  seq.factor = lowRate ? 1.0 : laneSpeedFactor;

  const double beats = t.musicPosition;
  seq.blockBeats = beats;
  if (!(beats >= 0.0)) {
    seq.skipBlock = 1;
    return;
  }

  seq.unitSamplesPerBeat = rate * 60.0 / hostTempo;
  samplesPerBeat = seq.factor * seq.unitSamplesPerBeat;
  samplesPerStep = samplesPerBeat * 0.25;
  seq.hostSamplePosition = toSamples(beats * seq.unitSamplesPerBeat);
  seq.cycleActive = t.cycleActive;

  if (laneSpeedChanged.load(std::memory_order_relaxed) && takeFlag(laneSpeedChanged)) derivePosition(beats, false);
}

// The pattern position, the next step and the steps from the host's musical
// position. The sync-grid position counts the samples since the pattern's
// start at the same speed as the pattern position, so that the grid falls on
// pattern boundaries at every speed factor.
void TarvexSynth::derivePosition(double beats, bool samples) {
  const double span = stepsOf(currentPattern.load()) * 0.25;
  seq.position = span > 0.0 ? std::fmod(beats / seq.factor, span) : 0.0;
  playingStepIndex = static_cast<int32_t>(std::ceil(seq.position / 0.25));
  playingStep = nullptr;
  seq.nextStep = nullptr;
  seq.previousStep = nullptr;
  if (samples) seq.samplePosition = beats * seq.unitSamplesPerBeat;
}

// Tempo follow of the block chain: the grid position from the host position.
void TarvexSynth::relockSamplePosition() {
  if (transport.musicPosition >= 0.0) seq.samplePosition = transport.musicPosition * seq.unitSamplesPerBeat;
}

void TarvexSynth::resetPatternPosition() { seq.position = 0.0; }

// Block set-up steps 5 to 13: play-state changes, relocation, restart, the
// sync type's clock, the grid period, the lanes and the voice's block inputs.
bool TarvexSynth::prepareSequencerBlock(int32_t frames, bool lowRate) {
  const TransportCopy& t = transport;
  const bool playing = t.playing != 0;
  const bool wasPlaying = hostPlaying != 0;
  const double beats = seq.blockBeats;
  const double hostTempo = seq.lastHostTempo;

  serveInternalStart();

  if (syncType == kArp && playing != wasPlaying && !playing) {
    stopping = 1;
    internalPlaying = 0;
  }

  if (syncType == kHostSync) {
    if (playing != wasPlaying) {
      if (playing) {
        if (!lowRate) positionAllLanes(beats);
        derivePosition(beats, true);
        stopping = 0;
        stopFade = 1.0;
        stopped = 0;
        playStartDue = 1;
        if (pendingPatternIndex != currentIndex) patternSwitchPending = 1;
      } else {
        if (!lowRate) stopAllLanes();
        playStopDue = 1;
        seq.resyncAtStep = 0;
      }
    } else if (playing) {
      // Relocation: the host's position moved by other than one block.
      const int64_t project = t.projectTimeSamples;
      const double projectD = static_cast<double>(project);
      const double previousD = static_cast<double>(seq.previousProjectSamples);
      const int64_t prevFrames = seq.previousFrames;
      int64_t delta = toSamples(projectD - previousD);
      const bool tempoChanged = tempo != hostTempo;
      if (t.cycleActive) {
        const double spb = usable(t.samplesPerBeat) ? t.samplesPerBeat : seq.lastRate * 60.0 / hostTempo;
        const int64_t loopAdvance = toSamples(spb * t.cycleEnd - previousD + projectD - spb * t.cycleStart);
        // A jump back to the cycle start counts as a normal advance.
        if (project == toSamples(spb * t.cycleStart) || std::llabs(loopAdvance - prevFrames) <= 2) delta = prevFrames;
      }
      if (std::llabs(delta - prevFrames) > 6 && !tempoChanged && delta != 0 && !noBypassDetect) {
        derivePosition(beats, true);
        if (!lowRate && activeLanes) activeLanes->setPosition(beats);
      }
      if (presonusHost && tempoChanged && delta == prevFrames) seq.resyncAtStep = 1;
    }
  }

  seq.previousProjectSamples = t.projectTimeSamples;
  seq.previousFrames = seq.blockFrames;
  hostPlaying = playing ? 1 : 0;

  if (restartRequest && syncType == kHostSync && playing) {
    stopping = 0;
    stopFade = 1.0;
    stopped = 0;
    restartRequest = 0;
    derivePosition(beats, true);
    playingStepIndex = static_cast<int32_t>(seq.position / 0.25);
  }

  double blockSpb = samplesPerBeat;
  switch (syncType) {
    case kHostSync:
      if (stopped) {
        allNotesOffDue = 1;
        patternSwitchPending = 0;
        return false;
      }
      if (!playing) {
        stopping = 1;
        patternSwitchPending = 0;
      }
      arpTranspose = 0;
      clockBeats = beats;
      break;
    case kInternal:
    case kArp: {
      const double clockTempo = syncType == kInternal ? internalTempo : tempo;
      blockSpb = usable(clockTempo) ? seq.factor * seq.blockRate * 60.0 / clockTempo : seq.blockSamplesPerBeat;
      samplesPerStep = blockSpb * 0.25;
      if (stopped) {
        allNotesOffDue = 1;
        return false;
      }
      break;
    }
    default:  // MIDI In: the sequence still fading out after the switch
      if (stopped) return false;
      break;
  }
  seq.blockSamplesPerBeat = blockSpb;

  const double period = patternSyncMode == 4 ? std::trunc(stepsOf(currentPattern.load()) * samplesPerStep)
                                             : blockSpb * patternSyncBeats;
  if (std::isfinite(period) && period >= 1.0) seq.syncPeriod = period;

  if (!lowRate) advanceLanes(frames);
  voiceBeginBlock(lowRate ? VoiceMode::SequencerLowRate : VoiceMode::Sequencer);
  if (!lowRate) buildReversedPattern();
  return true;
}

// ---- renders ----------------------------------------------------------------------

void TarvexSynth::renderBlock(float** inputs, float** outputs, int32_t frames) {
  (void)inputs;
  float* left = outputs[0];
  float* right = outputs[1] ? outputs[1] : left;
  if (seq.skipBlock || frames <= 0) return;
  if (!prepareSequencerBlock(frames, false)) {
    std::fill_n(panGains[0].data(), std::min<size_t>(frames, panGains[0].size()), seq.lastPanLeft);
    std::fill_n(panGains[1].data(), std::min<size_t>(frames, panGains[1].size()), seq.lastPanRight);
    return;
  }
  runSequencer<false>(left, frames, 1.0, right);
}

void TarvexSynth::renderBlockLowRate(float* input, float* output, int32_t count, double ratio) {
  (void)input;
  if (seq.skipBlock || count <= 0) return;
  if (!prepareSequencerBlock(seq.blockFrames, true)) {
    const size_t n = std::min<size_t>(seq.blockFrames, std::min(panGains[0].size(), panGains[1].size()));
    std::fill_n(panGains[0].data(), n, seq.lastPanLeft);
    std::fill_n(panGains[1].data(), n, seq.lastPanRight);
    return;
  }
  runSequencer<true>(output, count, ratio > 0.0 ? ratio : 1.0, nullptr);
}

void TarvexSynth::renderMidiInBlock(float** inputs, float** outputs, int32_t frames) {
  (void)inputs;
  float* left = outputs[0];
  float* right = outputs[1] ? outputs[1] : left;
  if (frames <= 0) return;
  runMidiIn<false>(left, frames, 1.0);
  if (right != left) std::memcpy(right, left, sizeof(float) * static_cast<size_t>(frames));
}

void TarvexSynth::renderMidiInBlockLowRate(float* output, int32_t count, double ratio) {
  if (count <= 0) return;
  runMidiIn<true>(output, count, ratio > 0.0 ? ratio : 1.0);
}

// ---- the sequencer's sample loop ------------------------------------------------------

template <bool LowRate>
void TarvexSynth::runSequencer(float* out, int32_t count, double ratio, float* right) {
  const TransportCopy& t = transport;
  const double rate = seq.blockRate;
  const double positionStep = 1.0 / seq.blockSamplesPerBeat;
  const double clockStep = seq.factor / seq.blockSamplesPerBeat;
  const float stepSamples = static_cast<float>(samplesPerStep);
  const int32_t frames = std::max(seq.blockFrames, 1);
  const int64_t period = std::max<int64_t>(toSamples(seq.syncPeriod), 1);
  const size_t panFrames = std::min(panGains[0].size(), panGains[1].size());
  double* panLeft = panGains[0].data();
  double* panRight = panGains[1].data();

  // The host's loop: wraps inside this block when the host does not split it.
  const bool cycle = syncType == kHostSync && t.cycleActive && t.cycleEnd > t.cycleStart &&
                     seq.blockBeats >= t.cycleStart && seq.blockBeats < t.cycleEnd;
  const int64_t cycleEndSamples = cycle ? toSamples(seq.unitSamplesPerBeat * t.cycleEnd) : 0;
  const int64_t cycleStartSamples = cycle ? toSamples(seq.unitSamplesPerBeat * t.cycleStart) : 0;

  // At a low rate, render sample i lies `phase` + i internal samples after
  // host frame 0; it acts from the first host frame at or after it.
  const double phase = LowRate ? lowRatePhase : 0.0;
  // Pan gains of the frames before the first render sample: those in force.
  int32_t nextPanFrame = 0;
  if (LowRate && phase > 0.0 && panFrames > 0) {
    panLeft[0] = seq.lastPanLeft;
    panRight[0] = seq.lastPanRight;
    nextPanFrame = 1;
  }

  Pattern* pattern = currentPattern.load();
  bool copyRight = true;
  int32_t i = 0;
  for (; i < count; ++i) {
    // Host frame of this render sample: MIDI offsets and pan gains.
    const int32_t frame =
        LowRate ? std::min(static_cast<int32_t>(std::ceil((i + phase) / ratio)), frames - 1) : i;

    if (!LowRate) {
      if (deliverLaneEvents(i)) updateCutoffBase();
      recordLaneGestures();
    }
    // The resonance smoother steps in the sequencer at the host rate only.
    if (!LowRate) voice.resonanceSmoother.step(params[4]);
    if (!pattern) {
      copyRight = false;
      break;
    }

    // Pattern switch on the sync grid.
    if (LowRate) {
      if (seq.samplePosition >= seq.syncPeriod) {
        seq.samplePosition -= seq.syncPeriod;
        applyPendingPattern();
      }
    } else if (patternSwitchPending.load(std::memory_order_relaxed) &&
               (toSamples(seq.samplePosition) % period == 0 || seq.samplePosition == 0.0)) {
      // (The switch itself only acts while one is pending.)
      applyPendingPattern();
    }
    if (patternSyncMode == 0 && patternSwitchPending.load(std::memory_order_relaxed)) switchPatternFree();
    pattern = currentPattern.load();
    if (!pattern) {
      copyRight = false;
      break;
    }

    if (cutoffRefreshDue.load(std::memory_order_relaxed) && takeFlag(cutoffRefreshDue)) updateCutoffBase();

    if (stopping) {
      stopFade = std::max(stopFade - kStopFadeStep, 0.0);
      if (stopFade == 0.0) {
        stopping = 0;
        stopped = 1;
        voiceClearStates();
        break;
      }
    }

    // Step starts.
    Pattern& played = (!LowRate && params[88] >= 0.5f && reversePattern) ? *reversePattern : *pattern;
    const double span = stepsOf(pattern) * 0.25;
    int32_t startsAllowed = Pattern::kMaxSteps + 1;
    if (span > 0.0 && seq.position >= span) {
      if (playingStepIndex == stepsOf(pattern)) {
        seq.position = std::fmod(seq.position, span);
        playingStepIndex = 0;
      } else {
        // Short of its last step, the pattern was made shorter than the
        // position (fewer steps, or a shorter pattern loaded): the sounding
        // note ends and the gate closes here, and the steps go on from the
        // next start inside the pattern. One step at most starts now (the
        // fine offset below is that of the first).
        const int32_t last = seq.lastMidiNote;
        if (last >= 0 && last < 128 && sounding[last]) {
          midiOutQueue.append(MidiOutEvent::make(0x80, last, 0, frame));
          sounding[last] = 0;
          pendingNoteOff[last] = 0;
        }
        seq.gateClosed = 1;
        seq.slideIntoNext = 0;
        seq.position = std::fmod(seq.position, span);
        playingStepIndex = stepAfterJump(played, seq.position, positionStep);
        startsAllowed = 1;
      }
    }
    const PatternStep* upcoming = played.getStep(playingStepIndex);
    const double fineOffset = upcoming ? (upcoming->fineTime - 0.5) * 0.25 : 0.0;
    for (int32_t guard = 0; guard < startsAllowed; ++guard) {
      PatternStep* step = played.getStep(playingStepIndex);
      if (!step || seq.position < step->time + fineOffset) break;
      startStep(*step, played, i, frame, rate);
    }

    // Step pan.
    if (static_cast<size_t>(frame) < panFrames) {
      if (playingStep) {
        double gl = 1.0, gr = 1.0;
        if (seq.stepPan < 0.5f) gr = 2.0 * seq.stepPan;
        if (seq.stepPan > 0.5f) gl = 2.0 * (1.0 - seq.stepPan);
        if (seq.panRamp.running()) seq.panRamp.apply(gl, gr);
        seq.lastPanLeft = gl;
        seq.lastPanRight = gr;
      }
      panLeft[frame] = seq.lastPanLeft;
      panRight[frame] = seq.lastPanRight;
      nextPanFrame = frame + 1;
    }

    if (!LowRate) {
      interpolateLanes(i);
      if ((i & 31) == 0) renderOscillatorsAhead(count);
    }

    // Voice sample; the gate closes when the step's gate time has run out.
    const bool gateOpen = !seq.gateClosed;
    bool closes = false;
    if (gateOpen && !seq.slideIntoNext) {
      const float accent = seq.accent ? 1.0f : 0.0f;
      const float held = (1.0f - 0.25f * accent) * stepSamples * 0.5263158f + static_cast<float>(gateOffset);
      closes = held > stepSamples - static_cast<float>(seq.samplesSinceStepStart);
    }
    if (closes) {
      seq.gateClosed = 1;
      const int32_t last = seq.lastMidiNote;
      if (last >= 0 && last < 128 && sounding[last]) {
        midiOutQueue.append(MidiOutEvent::make(0x80, last, 0, frame));
        sounding[last] = 0;
      }
    }
    constexpr VoiceMode mode = LowRate ? VoiceMode::SequencerLowRate : VoiceMode::Sequencer;
    out[i] = static_cast<float>(voiceTickAs<mode>(i, gateOpen, closes) * stopFade);

    seq.samplesSinceStepStart = saturatingIncrement(seq.samplesSinceStepStart);
    ++seq.hostSamplePosition;
    voice.frequency *= seq.glideMultiplier;
    clockBeats += clockStep;
    seq.samplePosition += 1.0;
    seq.position += positionStep;

    if (cycle) {
      if (seq.hostSamplePosition >= cycleEndSamples) {
        seq.hostSamplePosition = cycleStartSamples;
        seq.position = span > 0.0 ? std::fmod(t.cycleStart / seq.factor, span) : 0.0;
        playingStepIndex = static_cast<int32_t>(seq.position / 0.25);
        clockBeats = t.cycleStart;
      }
      if (seq.samplePosition >= static_cast<double>(cycleEndSamples))
        seq.samplePosition = static_cast<double>(cycleStartSamples);
    }
  }

  // Frames the loop did not reach keep the pan of the last step.
  const int32_t panEnd = LowRate ? frames : count;
  for (int32_t f = nextPanFrame; f < panEnd && static_cast<size_t>(f) < panFrames; ++f) {
    panLeft[f] = seq.lastPanLeft;
    panRight[f] = seq.lastPanRight;
  }
  if (copyRight && right && right != out) std::memcpy(right, out, sizeof(float) * static_cast<size_t>(count));
}

void TarvexSynth::startStep(PatternStep& step, Pattern& pattern, int32_t sample, int32_t offset, double rate) {
  const int32_t length = stepsOf(&pattern);
  patternDataDue = 1;

  // A pattern that slides everywhere keeps its gate open.
  if (seq.gateClosed && length > 0) {
    bool allSlide = true;
    for (int32_t k = 0; k < length && allSlide; ++k) allSlide = pattern.steps[k].slide != 0;
    if (allSlide) seq.gateClosed = 0;
  }

  seq.previousStep = playingStep;
  playingStep = &step;
  ++playingStepIndex;
  seq.samplesSinceStepStart = 0;
  seq.stepPan = static_cast<float>(step.pan);

  if (recordNotes.load(std::memory_order_relaxed)) recordStep();

  // MIDI output: one note-on per sounding step.
  const int32_t note = step.note;
  const bool sounds = note != 0;
  int32_t m = note + 35;
  if (sounds) m = std::clamp(m + arpTranspose, 0, 95);
  const int32_t last = seq.lastMidiNote;
  if (last >= 0 && last < 128 && last != m && sounding[last]) pendingNoteOff[last] = 1;
  const float velocityValue = step.accent ? params[37] : params[38];
  const int32_t velocity = std::clamp(static_cast<int32_t>(std::ceil(velocityValue * 127.0f)), 0, 127);
  seq.lastMidiNote = sounds ? m : std::clamp(m, 0, 127);
  if (sounds) appendNoteOn(m, velocity, offset);

  PatternStep* next = pattern.getStep(playingStepIndex);
  if (!next) next = pattern.getStep(0);
  seq.nextStep = next;

  // Slide from a sliding step into this one, or a new note.
  const double frequency = tvk3::seq::stepFrequency(note, arpTranspose, step.fineTune);
  const PatternStep* previous = seq.previousStep;
  if (previous && previous->slide && previous->note != 0 && sounds && voice.frequency != 0.0 && !seq.gateClosed) {
    const int32_t n = std::max(static_cast<int32_t>(samplesPerStep), 1);
    const double te = voice.tuneExponent;
    const float to = std::pow(2.0f, static_cast<float>(std::log2(frequency) + te));
    const float from = std::pow(2.0f, static_cast<float>(std::log2(voice.frequency) + te));
    seq.glideActive = 1;
    seq.glideMultiplier = std::exp(std::log(static_cast<double>(to) / static_cast<double>(from)) / n);
  } else {
    seq.glideActive = 0;
    seq.glideMultiplier = 1.0;
    voiceStartNote(frequency);
    seq.gateClosed = frequency == 0.0 ? 1 : 0;
    if (params[90] >= 0.5f) restartOscillators();
  }

  // Gate time from parameter 8, in samples of the host tempo's beat.
  const double gateSpan = std::trunc(samplesPerBeat * 0.25 * 2.0 / 5.0);
  gateOffset = static_cast<int32_t>(std::trunc(-(2.0 * static_cast<double>(params[8]) - 1.0) * gateSpan));

  seq.slideIntoNext = step.slide && sounds && next && next->note != 0 ? 1 : 0;
  seq.accent = step.accent ? 1 : 0;
  voice.accent = seq.accent;

  if (step.accent) {
    voiceStartAccent();
    // An accented gate ends a little before the next step (more before a rest).
    const double before = (next && next->note == 0) ? 0.015 : 0.006;
    const int32_t minimum = static_cast<int32_t>(std::trunc(rate * before));
    const int32_t part = static_cast<int32_t>(std::trunc(samplesPerStep / 1.9 * 0.75));
    if (gateOffset + part < minimum) gateOffset = minimum - part;
  }

  if (seq.glideActive) seq.panRamp.arm(rate, seq.lastPanLeft, seq.lastPanRight);

  // After a tempo change the step grid re-locks to the host's position at
  // this sample. The step just started is not started again, and at the end
  // the next step waits for the wrap.
  if (seq.resyncAtStep) {
    const double span = length * 0.25;
    const double offset = seq.lowRate ? sample + lowRatePhase : sample;
    const double beats = seq.blockBeats + offset / seq.unitSamplesPerBeat;
    if (span > 0.0) {
      // The host's position nearest to ours, so that a small difference
      // across the pattern's end stays small.
      double difference = std::fmod(beats / seq.factor, span) - seq.position;
      difference -= span * std::round(difference / span);
      seq.position += difference;
    }
    seq.samplePosition = beats * seq.unitSamplesPerBeat;
    const int32_t relocked = static_cast<int32_t>(seq.position / 0.25) + 1;
    playingStepIndex = std::min(std::max(relocked, playingStepIndex), length);
    next = pattern.getStep(playingStepIndex);
    seq.nextStep = next ? next : pattern.getStep(0);
    seq.resyncAtStep = 0;
  }
}

// Queues a note-on; a deferred or later note-off of the same note is moved
// before it, so that the new note is not ended by the old one's note-off.
void TarvexSynth::appendNoteOn(int32_t note, int32_t velocity, int32_t offset) {
  if (pendingNoteOff[note]) {
    pendingNoteOff[note] = 0;
    midiOutQueue.append(MidiOutEvent::make(0x80, note, 0, offset));
  } else {
    // Only this piece's events: their offsets are in the piece's frames.
    for (int32_t e = pieceFirstMidiOut; e < midiOutQueue.writeCount; ++e) {
      MidiOutEvent& queued = midiOutQueue.events[e];
      if (queued.status() == 0x80 && queued.note() == note && queued.offset > offset) queued.offset = offset;
    }
  }
  midiOutQueue.append(MidiOutEvent::make(0x90, note, velocity, offset));
  sounding[note] = 1;
}

void TarvexSynth::switchPatternFree() {
  const int32_t old = currentIndex;
  currentIndex = pendingPatternIndex;
  currentPattern.store(bank->getPattern(currentIndex));
  stepTimesDirty = 1;
  updateStepTimes();
  seq.position = 0.0;
  seq.samplePosition = 0.0;
  playingStepIndex = 0;
  playingStep = nullptr;
  seq.previousStep = nullptr;
  seq.nextStep = nullptr;
  patternSwitchPending = 0;
  if (!seq.lowRate) {
    buildReversedPattern();
    if (currentIndex != old) {
      if (params[99] >= 0.5f) applyPatternParameters();
      if (params[100] >= 0.5f) updateActiveLanes();
    }
  }
  patternDataDue = 1;
}

// ---- the MIDI In type: the voice played by the host's notes ---------------------------------

template <bool LowRate>
void TarvexSynth::runMidiIn(float* out, int32_t count, double ratio) {
  const TransportCopy& t = transport;
  const bool playing = t.playing != 0;
  if (usable(t.sampleRate)) seq.lastRate = t.sampleRate;
  const double rate = LowRate ? kLowRate : seq.lastRate;

  // Lanes run while the host plays, from beat 0 at its start.
  if (!LowRate) {
    if (playing && !hostPlaying) {
      positionAllLanes(0.0);
      clockBeats = 0.0;
    } else if (!playing && hostPlaying) {
      stopAllLanes();
    }
    if (usable(t.tempo) && t.tempo != tempo) setLaneSamplesPerBeat(rate * 60.0 / t.tempo);
    if (playing) advanceLanes(count);
  }
  hostPlaying = playing ? 1 : 0;
  seq.previousProjectSamples = t.projectTimeSamples;
  seq.previousFrames = seq.blockFrames;
  const double clockStep = usable(t.tempo) ? t.tempo / (rate * 60.0) : 0.0;

  voiceBeginBlock(LowRate ? VoiceMode::MidiInLowRate : VoiceMode::MidiIn);

  MidiInRing& ring = midiInRing;
  auto& records = ring.records;
  const int32_t ringSize = static_cast<int32_t>(records.size());
  int32_t read = 0;
  int32_t mostOnsAtOneSample = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t ons = 0;
    // The block's notes at their offsets, in ring order.
    while (read < ringSize && records[read].kind != 0) {
      const MidiNoteEvent& r = records[read];
      // At a low rate: the first render sample at or after the note's frame.
      const double at = LowRate ? std::ceil(r.offset * ratio - lowRatePhase) : r.offset;
      if (at > i) break;
      if (r.kind == 1) {
        voiceNoteOn(r.note, r.velocity);
        ++ons;
      } else if (r.kind == 2) {
        voiceNoteOff(r.note, 48);
      }
      ++read;
    }
    // The ring played: the notes past it, as the state they leave, in the
    // samples left (one note-on per sample, from the next sample when the
    // ring's last note-on took this one).
    if (!ring.overflow.empty() && (read >= ringSize || records[read].kind == 0)) {
      ring.replayedCount = 0;
      ring.replayedNext = 0;
      const int32_t from = ons > 0 && i + 1 < count ? i + 1 : i;
      auto add = [&](int32_t kind, int32_t note, int32_t velocity, int32_t offset) {
        if (ring.replayedCount < static_cast<int32_t>(ring.replayed.size()))
          ring.replayed[static_cast<size_t>(ring.replayedCount++)] = MidiNoteEvent{kind, note, from + offset, velocity};
      };
      ring.overflow.replay(
          count - from, [&](int32_t note, int32_t velocity, int32_t offset) { add(1, note, velocity, offset); },
          [&](int32_t note, int32_t velocity, int32_t offset) { add(2, note, velocity, offset); });
    }
    while (ring.replayedNext < ring.replayedCount && ring.replayed[static_cast<size_t>(ring.replayedNext)].offset <= i) {
      const MidiNoteEvent& r = ring.replayed[static_cast<size_t>(ring.replayedNext++)];
      if (r.kind == 1) {
        voiceNoteOn(r.note, r.velocity);
        ++ons;
      } else {
        voiceNoteOff(r.note, 48);
      }
    }
    mostOnsAtOneSample = std::max(mostOnsAtOneSample, ons);

    if (!LowRate && playing) {
      if (deliverLaneEvents(i)) updateCutoffBase();
      recordLaneGestures();
      interpolateLanes(i);
    }
    if (cutoffRefreshDue.load(std::memory_order_relaxed) && takeFlag(cutoffRefreshDue)) updateCutoffBase();
    if (!LowRate && (i & 31) == 0) renderOscillatorsAhead(count);

    double sample = 0.0;
    if (seq.voiceActive) {
      constexpr VoiceMode mode = LowRate ? VoiceMode::MidiInLowRate : VoiceMode::MidiIn;
      sample = (voiceTickAs<mode>(i, true, false) + seq.clickOffset) * seq.releaseFade;
      // The click offset bridges a retrigger during the release.
      if (seq.clickOffset != 0.0) {
        const double stepSize = std::fabs(seq.clickStep);
        if (std::fabs(seq.clickOffset) <= stepSize || stepSize == 0.0)
          seq.clickOffset = 0.0;
        else
          seq.clickOffset -= seq.clickOffset > 0.0 ? stepSize : -stepSize;
      }
      if (seq.releasing) {
        seq.releaseFade -= kStopFadeStep;
        if (seq.releaseFade <= 0.0) {
          seq.releaseFade = 0.0;
          seq.releasing = 0;
          seq.voiceActive = 0;
          seq.clickOffset = 0.0;
          voice.filter.reset();
        }
      }
    }
    out[i] = static_cast<float>(sample);

    if (seq.glideSamples < slideSamples) {
      voice.frequency *= seq.midiGlideMultiplier;
      ++seq.glideSamples;
    }
    seq.samplesSinceNoteStart = saturatingIncrement(seq.samplesSinceNoteStart);
    if (playing) clockBeats += clockStep;
  }

  // Notes of a longer host block (rendered in pieces) wait for the next piece;
  // the rest of the ring is cleared.
  int32_t kept = 0;
  for (int32_t r = read; r < ringSize && records[r].kind != 0 && kept < MidiInRing::kEvents; ++r) {
    MidiNoteEvent e = records[r];
    e.offset -= seq.blockFrames;
    records[kept++] = e;
  }
  for (int32_t r = kept; r < ringSize; ++r) records[r] = MidiNoteEvent{};
  ring.writeIndex = kept;
  // A replay the piece did not finish goes on in the next (its offsets are
  // this piece's samples).
  for (int32_t r = ring.replayedNext; r < ring.replayedCount; ++r) ring.replayed[static_cast<size_t>(r)].offset -= count;
  if (mostOnsAtOneSample > 0) tvk3::noteMostNoteOnsAtOneSample(mostOnsAtOneSample);
}

template void TarvexSynth::runSequencer<false>(float*, int32_t, double, float*);
template void TarvexSynth::runSequencer<true>(float*, int32_t, double, float*);
template void TarvexSynth::runMidiIn<false>(float*, int32_t, double);
template void TarvexSynth::runMidiIn<true>(float*, int32_t, double);
