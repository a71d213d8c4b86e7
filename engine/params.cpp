// Engine parameters: every parameter change of the instrument, whatever its
// source (host, controller, messages, state and pattern readers, random
// generation, the per-pattern switch, lane playback), goes through
// setParameter. It stores the value, keeps the per-pattern sets in step,
// records into or overrides the automation lanes, and applies the value to the
// engine state the id drives.
#include "engine/tarvexsynth.h"
#include "engine/stepcount.h"

#include <algorithm>
#include <cmath>

namespace {

// Nearest integer, halves away from zero.
int32_t nearest(double x) { return static_cast<int32_t>(std::lround(x)); }
int32_t nearestF(float x) { return static_cast<int32_t>(std::lroundf(x)); }

// Lane speed factor of the seven choices of parameter 84.
constexpr double kLaneSpeedFactors[7] = {4.0, 2.0, 4.0 / 3.0, 1.0, 2.0 / 3.0, 0.5, 0.25};

}  // namespace

void TarvexSynth::setParameter(int32_t id, double value, bool fromLanePlayback) {
  // Every table index the parameters feed is protected here: only ids 0..135
  // and values 0..1 get through, whatever the source.
  if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(kNumParams)) return;
  if (std::isnan(value)) return;
  const double v = std::clamp(value, 0.0, 1.0);
  const float f = static_cast<float>(v);
  const bool on = v >= switchThreshold;

  params[id] = f;
  if (perPatternFlag[id] == 0) {
    for (auto& set : patternParams) set[id] = f;
  } else if (currentIndex >= 0 && currentIndex < kNumPatterns) {
    patternParams[currentIndex][id] = f;
  }

  if (!fromLanePlayback) overrideOrRecordLanes(id, v);

  switch (id) {
    case 8: {
      const int32_t n = (2 * static_cast<int32_t>(samplesPerBeat * 0.25)) / 5;
      gateOffset = static_cast<int32_t>(static_cast<float>(n) * (1.0f - 2.0f * f));
      break;
    }
    case 9:
      grooveOffset = f * 0.09375;
      stepTimesDirty = 1;
      break;
    case 10:
      pendingStepCount = tvk3::stepCountOf(v);
      break;
    case 11:
      patternSyncMode = static_cast<int32_t>(4.0f * f);
      if (patternSyncMode == 1) patternSyncBeats = 0.25;
      else if (patternSyncMode == 2) patternSyncBeats = 1.0;
      else if (patternSyncMode == 3) patternSyncBeats = 4.0;
      break;
    case 12:
      setSlideTime(f);
      break;
    case 14:
      selectPattern(f);
      break;
    case 15:
    case 16:
      // Both "Delay" and "Delay Sync" write the delay's tempo-sync flag (a
      // restored state applies 16 after 15, so the sync switch wins). The block
      // renderer switches the delay itself on and off from parameter 15.
      delay.setSynced(on);
      break;
    case 17:
      delay.setPingPong(on);
      break;
    case 18:
      delay.setTime(f);
      break;
    case 19:
      delay.setVolume(f);
      break;
    case 20:
      delay.setFeedback(f);
      break;
    case 21:
      delay.setFilter(f);
      break;
    case 22: {
      const uint8_t next = on ? 1 : 0;
      if (next != distortionOn) distortionResetDue = 1;
      distortionOn = next;
      break;
    }
    case 23: {
      const int32_t t = std::min(nearestF(7.0f * f), 7);
      previousDistortionType = distortionType;
      if (t != distortionType && distortionOn) distortionFadeDue = 1;
      distortionType = t;
      break;
    }
    // The distortion controls reach all eight units.
    case 24:
      distortion.setParam1(f);
      break;
    case 25:
      distortion.setParam2(f);
      break;
    case 26:
      setSyncType(f);
      break;
    case 27:
      internalTempo = 260.0 * v + 40.0;
      if (syncType == kInternal) {
        const int32_t r = static_cast<int32_t>(sampleRate);
        delay.setTempo(internalTempo, r);
        if (internalTempo > 0.0 && r > 0) setLaneSamplesPerBeat(r * 60.0 / internalTempo);
      }
      break;
    case 28:
      switch (nearest(3.0 * v)) {
        case 0:
          recordNotes = 0;
          recordAutomation = 0;
          break;
        case 1:
          recordAutomation = 1;
          break;
        case 2:
          recordNotes = 1;
          break;
        case 3:
          recordNotes = 1;
          recordAutomation = 1;
          break;
      }
      break;
    case 29:
      // The random menu's own edit coming back: its entry ran already.
      if (randomCustomEcho >= 0) {
        const bool echo = nearest(6.0 * v) == randomCustomEcho;
        randomCustomEcho = -1;
        if (echo) break;
      }
      // 0 is the value at rest (the default, which hosts send back and
      // automation lanes hold): it does nothing.
      switch (nearest(6.0 * v)) {
        case 1:
        case 2:
        case 3:
          randomStepField(nearest(6.0 * v) - 1);
          break;
        case 4:
          randomizePatternParameters(currentIndex, true);
          break;
        case 5:
          randomizePatternParameters(currentIndex, true);
          deferredRandom = 1;
          break;
        case 6:
          randomAllPatterns();
          break;
      }
      break;
    case 36:
      setMidiOutTranspose(f);
      break;
    case 42:
      if (params[43] < 0.5f) subOscillator.setVolume(f);
      break;
    case 43:
      subOscillator.setVolume(v == 0.0 ? params[42] : 0.0f);
      break;
    case 45:
      selectWave(f);
      break;
    case 46:
    case 47:
    case 49:
      snapshotFullDue = 1;
      break;
    case 81:
      setAutomationRecall(f);
      break;
    case 84: {
      const int32_t k = std::min(static_cast<int32_t>(7.0f * f), 6);
      const double factor = kLaneSpeedFactors[k];
      if (factor != laneSpeedFactor) laneSpeedChanged = 1;
      laneSpeedFactor = factor;
      break;
    }
    case 89:
      setCutoffSmoothing(f);
      break;
    case 100:
      updateActiveLanes();
      break;
    case 101:
    case 102:
    case 103:
      setFxSlotType(id - 101, v);
      break;
    case 104:
    case 105:
    case 106:
      setFxSlotBypass(id - 104, v);
      break;
    case 107: reverb3->setDry(f); break;
    case 108: reverb3->setWet(f); break;
    case 109: reverb3->setSize(f); break;
    case 110: reverb3->setLowCut(f); break;
    case 111: reverb3->setHighCut(f); break;
    case 112: reverb2.setDry(f); break;
    case 113: reverb2.setWet(f); break;
    case 114: reverb2.setSize(f); break;
    case 115: reverb2.setFilter(v); break;
    case 116: reverb1.setDry(v); break;
    case 117: reverb1.setWet(v); break;
    case 118: reverb1.setRoomSize(f); break;
    case 119: reverb1.setDamping(f); break;
    case 120: chorus4.setLevel(f); break;
    case 121: chorus4.setDelay(f); break;
    case 122: chorus4.setRate(f); break;
    case 123: chorus4.setDepth(f); break;
    case 124: chorus4.setSpread(f); break;
    case 125:
    case 126:
    case 127:
    case 128:
      quadrafuzz.setDrive(id - 125, f);
      break;
    // Every write of the flanger's controls goes through its setters, so that
    // a later rate set-up keeps them.
    case 129: flanger.setDryWet(f); break;
    case 130: flanger.setDelay(f); break;
    case 131: flanger.setRate(f); break;
    case 132: flanger.setDepth(f); break;
    case 133: flanger.setFeedback(f); break;
    case 135:
      if (subOscillator.setDcKiller(on)) fxDeclickDue = 1;
      break;
    default:
      break;
  }
}

float TarvexSynth::getParameter(int32_t id) const {
  if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(kNumParams)) return 0.0f;
  switch (id) {
    case 30: return hostPlaying ? 1.0f : 0.0f;
    case 31: return internalPlaying ? 1.0f : 0.0f;
    case 32: return static_cast<float>(tempo / 2000.0);
    default: return params[id];
  }
}

// A change that did not come from lane playback either overrides the lane
// bound to the id (recording off) or is written into it (recording on).
// Repeating the last value exactly touches nothing.
void TarvexSynth::overrideOrRecordLanes(int32_t id, double value) {
  const bool same = static_cast<double>(lastKnobValues[id]) == value;
  lastKnobValues[id] = static_cast<float>(value);
  if (same) return;
  AutomationSet* set = activeLanes;
  if (!set) return;

  for (int32_t i = 0; i < kNumLanes && i < set->count; ++i) {
    AutomationLane* lane = set->getLane(i);
    if (!lane || lane->parameterId != id) continue;

    if (!recordAutomation.load()) {
      Pattern* pattern = currentPattern.load();
      if (!pattern || pattern->applyingParameters.load() || restoringParameters.load()) return;
      // The knob takes over: the lane stops driving its parameter until
      // recall, unless it was just loaded, which only loses that mark.
      overrideLane(i);
      return;
    }

    if (beingEdited[id].load()) {
      touchedDuringGesture[id] = 1;
    } else if (!touchedDuringGesture[id].load()) {
      // Show the lane being recorded in the editor.
      const float shown = static_cast<float>(i) / 14.0f;
      if (shown != params[47]) {
        setParameter(47, shown, false);
        snapshotDue = 1;
      }
    }
    // The value goes into the lane bound to this id, at its point in force.
    recordLaneValue(i, value);
  }
}

// Pattern selection (parameter 14). While the sequencer runs the switch waits
// for the pattern-sync grid; otherwise it happens at once.
void TarvexSynth::selectPattern(float value) {
  const int32_t idx = patternIndexOf(value);
  if (idx < 0 || idx >= kNumPatterns) return;

  const bool running = (syncType == kHostSync && hostPlaying) ||
                       ((syncType == kInternal || syncType == kArp) && internalPlaying);
  if (running) {
    pendingPatternIndex = idx;
    patternSwitchPending = 1;
    return;
  }

  const int32_t old = currentIndex;
  currentIndex = idx;
  pendingPatternIndex = idx;
  currentPattern.store(bank->getPattern(idx));
  stepTimesDirty = 1;
  forgetPlayingStep = 1;
  resetPatternPosition();
  playingStepIndex = 0;
  patternSwitchPending = 0;
  if (idx != old) {
    if (params[99] >= 0.5f) applyPatternParameters();
    if (params[100] >= 0.5f) updateActiveLanes();
  }
  patternDataDue = 1;
}

void TarvexSynth::setFxSlotType(int32_t slot, double value) {
  const int32_t t = nearest(7.0 * value);
  if (t == fxSlotTypes[slot]) return;
  fxSlotTypes[slot] = t;
  resetEffect(t);
  fxDeclickDue = 1;
}

void TarvexSynth::setFxSlotBypass(int32_t slot, double value) {
  const uint8_t b = value >= switchThreshold ? 1 : 0;
  if (b == fxSlotBypass[slot]) return;
  fxSlotBypass[slot] = b;
  resetEffect(nearestF(7.0f * params[101 + slot]));
  fxDeclickDue = 1;
}

// Clears the effect a slot change brings in (or out), so that it starts from
// silence. Chorus4::init and the clears allocate nothing.
void TarvexSynth::resetEffect(int32_t type) {
  switch (type) {
    case 1: reverb3->clear(); break;
    case 2: reverb2.clear(); break;
    case 3: reverb1.mute(); break;
    case 4: chorus4.init(static_cast<int32_t>(sampleRate)); break;
    case 5: chorus3.clear(); break;
    case 6: fuzzDcBlocker.reset(); break;
    default: break;
  }
}
