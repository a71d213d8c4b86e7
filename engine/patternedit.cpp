// Pattern editing: clear, copy and paste (with the pattern's own parameters
// and automation), rotations, transposition, the per-field clears and
// randomisers of the editor's step buttons, and the reverse-play pattern.
// Everything here runs on the UI thread except buildReversedPattern, which the
// step player calls on the audio thread.
#include "engine/runtime_rand.h"
#include "engine/tarvexsynth.h"

#include <algorithm>
#include <string>

namespace {

// A note written into a step; a non-zero note is also remembered.
void putNote(PatternStep& step, int32_t note) {
  // Works like Pattern::setNote, but without its index check and without raising `changed`.
  step.note = note;
  if (note != 0) step.lastNote = note;
}

// The fields a rotation of `kind` moves: 0 whole steps (note, slide, accent,
// fine time, fine tune, pan), 1 slides, 2 accents, 3 notes.
void moveFields(PatternStep& to, const PatternStep& from, int32_t kind) {
  // Time and lastNote are never moved directly, so steps keep their grid positions; lastNote
  // follows only through putNote when the moved note is non-zero.
  if (kind == 0 || kind == 3) putNote(to, from.note);
  if (kind == 0 || kind == 1) to.slide = from.slide;
  if (kind == 0 || kind == 2) to.accent = from.accent;
  if (kind == 0) {
    to.fineTime = from.fineTime;
    to.fineTune = from.fineTune;
    to.pan = from.pan;
  }
}

// Step fields copied through the clipboard at single precision.
double single(double v) { return static_cast<float>(v); }

}  // namespace

// ------------------------------------------------------------ clear, copy

void TarvexSynth::clearCurrentPattern() {
  Pattern* pattern = currentPattern.load();
  if (!pattern) return;
  pattern->clear();
  // Names count from 1, so slot 0 becomes "pattern 1", matching the bank's fresh names.
  pattern->name = "pattern " + std::to_string(currentIndex + 1);
  patternDataDue = 1;
}

void TarvexSynth::clearAllPatterns() {
  for (int32_t slot = 0; slot < kNumPatterns; ++slot) {
    Pattern* pattern = bank->getPattern(slot);
    if (!pattern) continue;
    pattern->clear();
    pattern->name = "pattern " + std::to_string(slot + 1);
  }
  // clear() leaves each pattern's own flag at 0, so one bank-wide flag announces the whole change.
  bank->changed = 1;
}

void TarvexSynth::copyPattern(int32_t index) {
  // A refused index leaves the clipboard as it was (no empty clipboard is
  // made that a later paste would write over a pattern).
  if (index < -1 || index >= kNumPatterns) return;
  // Index -1 passes the range check; patternAt and slotOf resolve it.
  const Pattern* source = patternAt(index);
  if (!source) return;
  // The clipboard is made once, taking spareClipboard_ when one is held, and is reused by later
  // copies.
  if (!clipboardPattern)
    clipboardPattern = spareClipboard_ ? std::move(spareClipboard_) : std::make_unique<Pattern>(Pattern::kMaxSteps);
  Pattern& clip = *clipboardPattern;

  const int32_t n = source->stepCount();
  // Clipboard steps at or beyond n keep whatever an earlier copy left there, but they fall outside
  // its active range.
  clip.length = n;
  for (int32_t i = 0; i < n; ++i) {
    const PatternStep& s = source->steps[i];
    PatternStep& c = clip.steps[i];
    putNote(c, s.note);
    c.slide = s.slide;
    c.accent = s.accent;
    c.time = s.time;
    c.fineTune = single(s.fineTune);
    c.fineTime = single(s.fineTime);
    c.pan = single(s.pan);
  }

  // When the slot is refused, the steps have already been copied; only the parameters and lanes
  // are skipped.
  const int32_t slot = slotOf(index);
  if (slot < 0 || slot >= kNumPatterns) return;
  // With per-pattern parameters off, live values are read through getParameter, so ids 30..32
  // carry the play states and tempo rather than the stored params.
  if (params[99] < switchThreshold) {
    for (int32_t id = 0; id < kNumParams; ++id) clipboardParams[id] = getParameter(id);
  } else {
    clipboardParams = patternParams[slot];
  }
  copyAutomationSet(params[100] < switchThreshold ? liveLanes : patternLanes[slot], clipboardLanes);
}

void TarvexSynth::pastePattern(int32_t index) {
  if (!clipboardPattern || index < -1 || index >= kNumPatterns) return;
  Pattern* destination = patternAt(index);
  if (!destination) return;
  const Pattern& clip = *clipboardPattern;
  const bool current = destination == currentPattern.load();

  // A shorter clipboard repeats, a longer one is cut; groove offsets are not
  // carried (times are the plain grid).
  const int32_t n = destination->stepCount();
  // Example: a 4-step clipboard pasted into 16 steps repeats steps 0..3 four times, and 32 steps
  // pasted into 16 keeps the first 16. When either side has no active steps, period is 0 and the
  // destination's steps are untouched.
  const int32_t period = std::min(n, clip.stepCount());
  if (period > 0) {
    for (int32_t i = 0; i < n; ++i) {
      const PatternStep& s = clip.steps[i % period];
      PatternStep& d = destination->steps[i];
      putNote(d, s.note);
      d.slide = s.slide;
      d.accent = s.accent;
      // Example: step 6 starts at 1.5 beats whatever time the clipboard step had.
      d.time = i * Pattern::kStepBeats;
      d.fineTune = single(s.fineTune);
      d.fineTime = single(s.fineTime);
      d.pan = single(s.pan);
    }
    destination->changed = 1;
    if (current) {
      forgetPlayingStep = 1;
      stepTimesDirty = 1;  // the groove is laid on the new times again
    }
  }

  const int32_t slot = slotOf(index);
  if (slot < 0 || slot >= kNumPatterns) return;
  if (params[99] >= switchThreshold) {
    // Applied as a programmatic change: not recorded into lanes, and no lane
    // is switched off by it.
    const uint8_t recording = recordAutomation.exchange(0);
    // With recording switched off and restoringParameters raised, overrideOrRecordLanes neither
    // records these writes nor overrides lanes; both are put back after the loop.
    restoringParameters = 1;
    const bool live = slot == currentIndex;
    for (int32_t id = 0; id < kNumParams; ++id) {
      // Only per-pattern ids are pasted. Id 10, which setParameter turns into the pending step
      // count, is skipped, so a paste keeps the destination's step count.
      if (!perPatternFlag[id] || id == 10) continue;
      patternParams[slot][id] = clipboardParams[id];
      // Only a paste into the current pattern's slot also reaches the engine; for other slots only
      // the stored set changes.
      if (live) setParameter(id, clipboardParams[id], false);
    }
    restoringParameters = 0;
    recordAutomation = recording;
    syncParamDue = 1;
  }
  if (params[100] >= switchThreshold) copyAutomationSet(clipboardLanes, patternLanes[slot]);
}

// -------------------------------------------------------------- rotations

void TarvexSynth::shiftPatternLeft(int32_t kind) {
  Pattern* pattern = currentPattern.load();
  if (!pattern || kind < 0 || kind > 3) return;
  const int32_t n = pattern->stepCount();
  if (n > 1) {
    // Step 0 is saved by value before the loop overwrites it. Example with n = 4 and kind 3: notes
    // [a,b,c,d] become [b,c,d,a], and the other fields stay put. With n of 1 or less nothing
    // moves, but patternDataDue is still raised.
    const PatternStep saved = pattern->steps[0];
    for (int32_t i = 0; i < n - 1; ++i) moveFields(pattern->steps[i], pattern->steps[i + 1], kind);
    moveFields(pattern->steps[n - 1], saved, kind);
  }
  patternDataDue = 1;
}

void TarvexSynth::shiftPatternRight(int32_t kind) {
  Pattern* pattern = currentPattern.load();
  if (!pattern || kind < 0 || kind > 3) return;
  const int32_t n = pattern->stepCount();
  if (n > 1) {
    // Walking down from the end reads each source before it is overwritten, so [a,b,c,d] becomes
    // [d,a,b,c].
    const PatternStep saved = pattern->steps[n - 1];
    for (int32_t i = n - 1; i > 0; --i) moveFields(pattern->steps[i], pattern->steps[i - 1], kind);
    moveFields(pattern->steps[0], saved, kind);
  }
  patternDataDue = 1;
}

void TarvexSynth::buildReversedPattern() {
  const Pattern* source = currentPattern.load();
  Pattern* reversed = reversePattern.get();
  if (!source || !reversed) return;
  const int32_t n = source->stepCount();
  reversed->length = n;
  // The melody runs backwards; fine offsets and pan stay with their positions.
  for (int32_t i = 0; i < n; ++i) {
    const PatternStep& s = source->steps[i];
    // Example with n = 4: the note, slide and accent of step 0 go to step 3, and those of step 3
    // go to step 0. Steps at or beyond n are left as they were.
    PatternStep& mirrored = reversed->steps[n - 1 - i];
    putNote(mirrored, s.note);
    mirrored.slide = s.slide;
    mirrored.accent = s.accent;
    PatternStep& same = reversed->steps[i];
    same.fineTime = s.fineTime;
    same.fineTune = s.fineTune;
    same.pan = s.pan;
  }
}

// ---------------------------------------------------------- transposition

bool TarvexSynth::transposePatternUp() {
  Pattern* pattern = currentPattern.load();
  if (!pattern) return false;
  const int32_t n = pattern->stepCount();
  // Starting at 0 is harmless: when any step sounds, its note is at least 1 and becomes the
  // maximum.
  int32_t highest = 0;  // rests count as 0
  bool any = false;
  for (int32_t i = 0; i < n; ++i) {
    highest = std::max(highest, pattern->steps[i].note);
    any = any || pattern->steps[i].note != 0;
  }
  // All sounding notes move together or none do. A highest note of 59 lets every note go up; 60
  // blocks the move. patternDataDue is raised either way, and the return value tells whether
  // anything changed.
  const bool move = any && highest < 60;
  if (move)
    for (int32_t i = 0; i < n; ++i)
      if (pattern->steps[i].note != 0) putNote(pattern->steps[i], pattern->steps[i].note + 1);
  patternDataDue = 1;
  return move;
}

bool TarvexSynth::transposePatternDown() {
  Pattern* pattern = currentPattern.load();
  if (!pattern) return false;
  const int32_t n = pattern->stepCount();
  bool any = false;
  int32_t lowest = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t note = pattern->steps[i].note;
    if (note == 0) continue;
    // The first sounding note seeds the minimum. A lowest note of 1 blocks the move, since 0 would
    // turn that step into a rest.
    lowest = any ? std::min(lowest, note) : note;
    any = true;
  }
  const bool move = any && lowest > 1;
  if (move)
    for (int32_t i = 0; i < n; ++i)
      if (pattern->steps[i].note != 0) putNote(pattern->steps[i], pattern->steps[i].note - 1);
  patternDataDue = 1;
  return move;
}

// ------------------------------------------------------ per-field edits

bool TarvexSynth::stepEditForKey(std::string_view key, StepEdit& out) {
  // Linear, case-sensitive, exact match; an unknown key returns false and leaves `out` as it was.
  struct Entry {
    const char* key;
    StepEdit edit;
  };
  static constexpr Entry kEntries[] = {
      {"ClearNote", StepEdit::ClearNote},           {"ClearStep", StepEdit::ClearStep},
      {"ClearSlide", StepEdit::ClearSlide},         {"ClearAccent", StepEdit::ClearAccent},
      {"ClearFineTune", StepEdit::ClearFineTune},   {"ClearFineTime", StepEdit::ClearFineTime},
      {"ClearPan", StepEdit::ClearPan},             {"ClearOctave", StepEdit::ClearOctave},
      {"RandomSlide", StepEdit::RandomSlide},       {"RandomAccent", StepEdit::RandomAccent},
      {"RandomStep", StepEdit::RandomStep},         {"RandomOctave", StepEdit::RandomOctave},
      {"RandomFineTune", StepEdit::RandomFineTune}, {"RandomFineTime", StepEdit::RandomFineTime},
      {"RandomPan", StepEdit::RandomPan},           {"RandomNote", StepEdit::RandomNote},
  };
  for (const Entry& e : kEntries) {
    if (key == e.key) {
      out = e.edit;
      return true;
    }
  }
  return false;
}

void TarvexSynth::editCurrentPatternSteps(StepEdit edit) {
  Pattern* pattern = currentPattern.load();
  if (!pattern) return;
  const int32_t n = pattern->stepCount();
  PatternStep* steps = pattern->steps.data();

  switch (edit) {
    case StepEdit::ClearNote:
      // ClearNote also turns rests into sounding steps at 25, and it overwrites lastNote.
      for (int32_t i = 0; i < n; ++i) steps[i].note = steps[i].lastNote = 25;
      break;
    case StepEdit::ClearStep:
      // ClearStep keeps lastNote, so a later RandomStep can bring the notes back.
      for (int32_t i = 0; i < n; ++i) steps[i].note = 0;
      break;
    case StepEdit::ClearSlide:
      for (int32_t i = 0; i < n; ++i) steps[i].slide = 0;
      break;
    case StepEdit::ClearAccent:
      for (int32_t i = 0; i < n; ++i) steps[i].accent = 0;
      break;
    case StepEdit::ClearFineTune:
      for (int32_t i = 0; i < n; ++i) steps[i].fineTune = 0.5;
      break;
    case StepEdit::ClearFineTime:
      for (int32_t i = 0; i < n; ++i) steps[i].fineTime = 0.5;
      break;
    case StepEdit::ClearPan:
      for (int32_t i = 0; i < n; ++i) steps[i].pan = 0.5;
      break;
    // The +12 lifts a negative remainder. For example, note 2 gives -23 % 12 = -11, then 1, so 26;
    // note 40 gives 28; note 13 gives 25.
    case StepEdit::ClearOctave:
      // Same pitch class, moved by whole octaves into 25..36 (MIDI 60..71).
      for (int32_t i = 0; i < n; ++i)
        if (steps[i].note != 0) putNote(steps[i], ((steps[i].note - 25) % 12 + 12) % 12 + 25);
      break;
    case StepEdit::RandomSlide:
      // Each step draws independently: a draw above 0.72 gives a slide, and in the next case a
      // draw above 0.64 gives an accent.
      for (int32_t i = 0; i < n; ++i) steps[i].slide = stepRand.unitDraw() * 100.0f > 72.0f ? 1 : 0;
      break;
    case StepEdit::RandomAccent:
      for (int32_t i = 0; i < n; ++i) steps[i].accent = stepRand.unitDraw() * 100.0f > 64.0f ? 1 : 0;
      break;
    case StepEdit::RandomStep:
      // A draw above 0.70 makes a rest. Any other draw writes lastNote back, so steps emptied
      // earlier regain their last note.
      for (int32_t i = 0; i < n; ++i) steps[i].note = stepRand.unitDraw() * 100.0f > 70.0f ? 0 : steps[i].lastNote;
      break;
    case StepEdit::RandomOctave:
      for (int32_t i = 0; i < n; ++i) {
        if (steps[i].note == 0) continue;
        // k runs from 0 to 16, where a draw of 1.0 gives 16, the zero move. A move that would
        // leave 1..60 is skipped and the note kept: note 30 with k = 3 becomes 6, but with k = 8
        // (+48) it stays 30.
        const int32_t k = static_cast<int32_t>(stepRand.unitDraw() * 16.0f);
        static constexpr int32_t kMoves[17] = {-12, -12, -12, -24, -24, -24, -48, -48, 48,
                                               36,  36,  24,  24,  12,  12,  12,  0};
        const int32_t note = steps[i].note + kMoves[std::clamp(k, 0, 16)];
        if (note >= 1 && note <= 60) putNote(steps[i], note);
      }
      break;
    case StepEdit::RandomFineTune: pattern->randomFineTune(stepRand); break;
    case StepEdit::RandomFineTime: pattern->randomFineTime(stepRand); break;
    case StepEdit::RandomPan: pattern->randomPan(stepRand); break;
    case StepEdit::RandomNote: {
      // A chosen scale of 1 or more uses randomScaleNotes; otherwise the pattern's own band-based
      // randomiser runs.
      const int32_t scale = chosenScale();
      if (scale >= 1)
        randomScaleNotes(*pattern, scale);
      else
        pattern->randomNotes(stepRand);
      break;
    }
  }
  // Every edit ends like Pattern's whole-pattern operations, with the pattern's flag at 0; the
  // refresh is signalled through patternDataDue instead.
  pattern->changed = 0;
  patternDataDue = 1;
}
