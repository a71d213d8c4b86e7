// Block rendering: the fixed chain of one engine block, on the audio thread.
// Voice and sequencer render (at 44.1 kHz and interpolated for host rates
// below 22,050 Hz), tempo follow, distortion, sub-oscillator, the three effect
// slots, step pan, delay, the de-click crossfades, the oscilloscope feed and
// the smoothed output volume. Nothing here allocates, locks or calls the
// system: every buffer is sized by `setup`.
#include "engine/tarvexsynth.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

void TarvexSynth::processBlock(float** channels, int32_t frames) {
  if (!channels || !channels[0]) return;
  float* left = channels[0];
  float* right = (outputChannels == 2 && channels[1]) ? channels[1] : left;
  if (frames <= 0 || maxBlockSize <= 0) {
    renderPiece(left, right, 0);
    // No set-up (the last one failed): silence.
    if (frames > 0) {
      std::fill(left, left + frames, 0.0f);
      std::fill(right, right + frames, 0.0f);
    }
    return;
  }
  if (frames <= maxBlockSize) {
    renderPiece(left, right, frames);
    return;
  }

  // A block longer than the set-up maximum is rendered in pieces of the
  // maximum, each seeing the transport advanced to its start, and the MIDI
  // output events of each piece are moved to their place in the whole block.
  const TransportCopy hostTransport = transport;
  int32_t done = 0;
  while (done < frames) {
    const int32_t n = std::min(maxBlockSize, frames - done);
    const int32_t firstEvent = midiOutQueue.writeCount;
    pieceFirstMidiOut = firstEvent;
    renderPiece(left + done, right + done, n);
    for (int32_t e = firstEvent; e < midiOutQueue.writeCount; ++e) midiOutQueue.events[e].offset += done;
    done += n;
    transport.projectTimeSamples += n;
    transport.continuousTimeSamples += n;
    if (transport.playing && transport.samplesPerBeat > 0.0)
      transport.musicPosition += n / transport.samplesPerBeat;
  }
  pieceFirstMidiOut = 0;
  transport = hostTransport;
}

void TarvexSynth::renderPiece(float* left, float* right, int32_t frames) {
  float* chans[2] = {left, right};

  handOverPendingWave();

  std::memset(left, 0, sizeof(float) * static_cast<size_t>(frames));
  if (right != left) std::memset(right, 0, sizeof(float) * static_cast<size_t>(frames));

  // Voice and sequencer.
  serveBlockStartRequests(frames);
  const bool lowRate = sampleRate < 22050.0;
  sequencerBlockStart(frames, lowRate);
  // Notes whose end was deferred to this block.
  for (int32_t note = 0; note < 128; ++note) {
    if (!pendingNoteOff[note]) continue;
    sounding[note] = 0;
    midiOutQueue.append(MidiOutEvent::make(0x80, note, 0, frames / 2));
    pendingNoteOff[note] = 0;
  }
  const bool midiIn = syncType == kMidiIn && stopped;
  if (midiIn) allNotesOffDue = 1;

  // The dry voice goes into the left channel, copied to a separate right one.
  if (!lowRate) {
    if (midiIn)
      renderMidiInBlock(chans, chans, frames);
    else
      renderBlock(chans, chans, frames);
  } else if (lowRateCapacity > 0 && frames > 0) {
    const double ratio = sampleRate > 0.0 ? 44100.0 / sampleRate : 1.0;
    // The internal samples that fall inside this block's span of host time;
    // the fraction of a sample left over carries into the next block.
    const double span = frames * ratio - lowRatePhase;
    const int32_t n = std::clamp(static_cast<int32_t>(std::ceil(span)), 1, lowRateCapacity);
    float* buf = lowRateBuffer.data();
    std::memset(buf, 0, sizeof(float) * static_cast<size_t>(lowRateCapacity));
    if (midiIn)
      renderMidiInBlockLowRate(buf, n, ratio);
    else
      renderBlockLowRate(buf, buf, n, ratio);
    readLowRate(buf, n, ratio, lowRatePhase, lowRatePrevious, left, frames);
    lowRatePrevious = buf[n - 1];
    lowRatePhase = std::clamp(n - span, 0.0, 0.999999);
    if (right != left) std::memcpy(right, left, sizeof(float) * static_cast<size_t>(frames));
  }

  followHostTempo();

  if (distortionOn) processDistortion(chans, frames);

  // Arm the distortion ramps from the last output frame; a switch and a type
  // change in the same block arm only the switch ramp.
  if (takeFlag(distortionResetDue)) {
    distortionFadeDue = 0;
    distortionSwitchRamp.arm(static_cast<float>(lastOutputLeft), static_cast<float>(lastOutputRight));
  } else if (takeFlag(distortionFadeDue)) {
    distortionTypeRamp.arm(static_cast<float>(lastOutputLeft), static_cast<float>(lastOutputRight));
  }

  subOscillator.process(left, right, frames);

  for (int32_t slot = 0; slot < 3; ++slot) processFxSlot(chans, frames, slot);

  applyStepPan(chans, frames);

  delay.setOn(params[15] >= switchThreshold);
  delay.process(chans, frames, right != left ? 2 : 1);

  distortionTypeRamp.apply(left, right, frames);
  distortionSwitchRamp.apply(left, right, frames);

  if (takeFlag(fxDeclickDue)) rackRamp.arm(static_cast<float>(lastOutputLeft), static_cast<float>(lastOutputRight));
  rackRamp.apply(left, right, frames);

  feedScope(left, right, frames);

  applyOutputVolume(chans, frames);

  if (frames > 0) {
    lastOutputLeft = left[frames - 1];
    lastOutputRight = right[frames - 1];
  }
}

// Requests left for the audio thread, served before the voice renders.
void TarvexSynth::serveBlockStartRequests(int32_t frames) {
  (void)frames;
  currentPattern.store(bank->getPattern(currentIndex));
  serveDeferredRandom();
  if (takeFlag(stepTimesDirty)) updateStepTimes();
  if (takeFlag(forgetPlayingStep)) playingStep = nullptr;

  takePatternChanges();
  Pattern* pattern = currentPattern.load();

  const int32_t steps = pendingStepCount.exchange(0);
  if (steps != 0 && pattern && steps != pattern->length) {
    pattern->length = std::clamp(steps, 1, Pattern::kMaxSteps);
    stepTimesDirty = 1;
    patternDataDue = 1;
  }
}

// The delay and the lanes follow a change of the host tempo in the sync types
// that play to the host's tempo; the engine tempo follows it always.
void TarvexSynth::followHostTempo() {
  const double hostTempo = transport.tempo;
  if (hostTempo != tempo && (syncType == kHostSync || syncType == kArp)) {
    delay.setTempo(hostTempo, sampleRate);
    relockSamplePosition();
    if (hostTempo > 0.0 && sampleRate > 0.0) setLaneSamplesPerBeat(sampleRate * 60.0 / hostTempo);
  }
  tempo = hostTempo;
}

void TarvexSynth::processFxSlot(float** channels, int32_t frames, int32_t slot) {
  if (params[104 + slot] != 0.0f) return;

  // One type per rack: a later slot holding an earlier slot's type is
  // emptied, and the parameters show it.
  if (fxSlotTypes[0] != 0) {
    if (fxSlotTypes[1] == fxSlotTypes[0]) fxSlotTypes[1] = 0;
    if (fxSlotTypes[2] == fxSlotTypes[0]) fxSlotTypes[2] = 0;
  }
  if (fxSlotTypes[1] != 0 && fxSlotTypes[2] == fxSlotTypes[1]) fxSlotTypes[2] = 0;
  for (int32_t s = 0; s < 3; ++s) params[101 + s] = static_cast<float>(fxSlotTypes[s]) / 7.0f;

  float* left = channels[0];
  float* right = channels[1];
  switch (static_cast<int32_t>(std::lroundf(params[101 + slot] * 7.0f))) {
    case 1: reverb3->process(left, right, frames); break;
    case 2: reverb2.process(left, right, frames); break;
    case 3: reverb1.process(left, right, frames); break;
    case 4: chorus4.process(left, right, frames); break;
    case 5: chorus3.process(left, right, frames); break;
    case 6:
      quadrafuzz.process8x(left, frames);
      fuzzDcBlocker.process(left, frames);
      if (right != left) std::memcpy(right, left, sizeof(float) * static_cast<size_t>(frames));
      break;
    case 7: flanger.process(left, right, frames); break;
    default: break;
  }
}

void TarvexSynth::applyStepPan(float** channels, int32_t frames) {
  float* left = channels[0];
  float* right = channels[1];
  if (right == left || outputChannels != 2 || syncType == kMidiIn) return;
  if (panGains[0].size() < static_cast<size_t>(frames) || panGains[1].size() < static_cast<size_t>(frames)) return;
  const double* gl = panGains[0].data();
  const double* gr = panGains[1].data();
  // Gains of exactly 1 leave every sample as it is (float to double and back
  // is exact): a block without pan is not touched.
  bool unity = true;
  for (int32_t i = 0; i < frames; ++i) unity &= (gl[i] == 1.0) & (gr[i] == 1.0);
  if (unity) return;
  for (int32_t i = 0; i < frames; ++i) {
    left[i] = static_cast<float>(left[i] * gl[i]);
    right[i] = static_cast<float>(right[i] * gr[i]);
  }
}

void TarvexSynth::feedScope(const float* left, const float* right, int32_t frames) {
  // The frames that fit in the room the ring has at the block's start; a
  // full ring drops the rest (the reader may free room at any time).
  scopeRing.pushFrames(left, right, frames);
}

// The output volume glides to parameter 0; it starts from 0 after every
// set-up, so the output fades in. The smoother steps once per sample: twice
// per stereo frame.
void TarvexSynth::applyOutputVolume(float** channels, int32_t frames) {
  float* left = channels[0];
  float* right = channels[1];
  const float target = params[0];
  OnePoleSmoother& s = outputVolumeSmoother;
  // Once a step leaves the state as it was (the same bits), every further
  // step does: the rest of the block takes that gain.
  auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
  int32_t i = 0;
  if (right != left) {
    while (i < frames) {
      const float before = s.state;
      const float g = s.step(target);
      left[i] *= g;
      right[i] *= s.step(target);
      ++i;
      if (same(g, before)) break;
    }
  } else {
    while (i < frames) {
      const float before = s.state;
      left[i] *= s.step(target);
      ++i;
      if (same(s.state, before)) break;
    }
  }
  const float g = s.state;
  for (int32_t k = i; k < frames; ++k) left[k] *= g;
  if (right != left)
    for (int32_t k = i; k < frames; ++k) right[k] *= g;
}
