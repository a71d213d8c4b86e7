/*
 * Implements the step and pattern model and the 32-slot bank. A Pattern's step setters edit one
 * step in place and raise `changed`, while its clear and random operations rewrite steps
 * 0..length-1 and leave `changed` at 0. A PatternBank keeps one atomic pointer per slot. Built
 * normally, each slot gets a fresh 16-step pattern of its own. Built as Shared, each slot points
 * at a module-wide read-only pattern from sharedFreshPattern, and a bit in sharedSlots_ marks it.
 * ownPattern swaps such a slot for a writable copy before swapPattern exchanges it, and the
 * destructor frees only slots whose bit is clear.
 */
#include "engine/pattern.h"

#include "engine/runtime_rand.h"
#include "platform/dsp/pages.h"

#include <cmath>
#include <new>
#include <string>

Pattern::Pattern(int32_t length) : length(length) {
  // All 64 steps get their grid time, not just the active ones, so a pattern lengthened later
  // finds valid times; step 5, for example, starts at 1.25 beats.
  for (int32_t i = 0; i < kMaxSteps; ++i) steps[i].time = i * kStepBeats;
}

// The step array is copied by value; the atomic flags are not copied and start from their member
// initialisers.
Pattern::Pattern(const Pattern* source)
    : length(source->length), steps(source->steps), name(source->name) {}

void Pattern::setNote(int32_t note, int32_t i) {
  if (!inRange(i)) return;
  steps[i].note = note;
  // A rest leaves lastNote as it was, so the step still remembers the note it last sounded.
  if (note != 0) steps[i].lastNote = note;
  changed = 1;
}

void Pattern::setAccent(int32_t value, int32_t i) {
  if (!inRange(i)) return;
  steps[i].accent = static_cast<uint8_t>(value);
  changed = 1;
}

void Pattern::setSlide(int32_t value, int32_t i) {
  if (!inRange(i)) return;
  steps[i].slide = static_cast<uint8_t>(value);
  changed = 1;
}

void Pattern::clear() {
  // The loop stops at the first index outside 0..length-1, so inactive steps and every step's time
  // are left untouched.
  for (int32_t i = 0; inRange(i); ++i) {
    PatternStep& s = steps[i];
    s.slide = 0;
    s.accent = 0;
    s.note = 25;
    s.lastNote = 25;
    s.fineTime = 0.5;
    s.fineTune = 0.5;
    s.pan = 0.5;
  }
  changed = 0;
}

void Pattern::randomFineTune(runtime::StepRand& r) {
  for (int32_t i = 0; inRange(i); ++i) steps[i].fineTune = r.unitDraw();
  changed = 0;
}

void Pattern::randomFineTime(runtime::StepRand& r) {
  for (int32_t i = 0; inRange(i); ++i) steps[i].fineTime = r.unitDraw();
  changed = 0;
}

void Pattern::randomPan(runtime::StepRand& r) {
  for (int32_t i = 0; inRange(i); ++i) steps[i].pan = r.unitDraw();
  changed = 0;
}

void Pattern::randomNotes(runtime::StepRand& r) {
  const float max = static_cast<float>(runtime::kRandMax);
  for (int32_t i = 0; inRange(i); ++i) {
    const float r1 = static_cast<float>(r.rand());
    // k is a band from 0 to 9, or 10 when r1 equals the maximum, which falls to the default case.
    // For example, r1 at a quarter of the maximum gives k = 2 and a candidate from 17 (r2 = 0) up
    // to 53 (r2 = max); the default case spans 13..37.
    const int32_t k = static_cast<int32_t>(r1 * 10.0f / max);
    const float r2 = static_cast<float>(r.rand());
    float candidate;
    // Octave span and offset by band: bands 1..5 span three octaves above a
    // fixed offset, the rest two octaves from the lowest note.
    switch (k) {
      case 1: candidate = (r2 * 3.0f / max + 1.0f) * 12.0f + 4.0f; break;
      case 2: candidate = (r2 * 3.0f / max + 1.0f) * 12.0f + 5.0f; break;
      case 3: candidate = (r2 * 3.0f / max + 1.0f) * 12.0f + 6.0f; break;
      case 4: candidate = (r2 * 3.0f / max + 1.0f) * 12.0f + 8.0f; break;
      case 5: candidate = (r2 * 3.0f / max + 1.0f) * 12.0f + 11.0f; break;
      default: candidate = (r2 * 2.0f / max + 1.0f) * 12.0f + 1.0f; break;
    }
    // Only sounding steps take the candidate, truncated (17.9 becomes 17); rests stay rests and
    // keep their lastNote.
    if (steps[i].note != 0) {
      const int32_t note = static_cast<int32_t>(candidate);
      steps[i].note = note;
      steps[i].lastNote = note;
    }
  }
  changed = 0;
}

namespace {

void nameFresh(Pattern& p, int32_t i) { p.name = "pattern " + std::to_string(i + 1); }

}  // namespace

const Pattern* sharedFreshPattern(int32_t i) {
  // Each pattern is built in place at the storage handed out for slot k and named "pattern k+1".
  static const tvk3::dsp::pages::ReadOnlyObjects<Pattern, PatternBank::kSlots> shared([](Pattern* at, int k) {
    nameFresh(*new (at) Pattern(16), k);
  });  // built once, thread-safe
  return (i >= 0 && i < PatternBank::kSlots) ? shared.get(i) : nullptr;
}

PatternBank::PatternBank() : PatternBank(Start::Built) {}

PatternBank::PatternBank(Start start) {
  if (start == Start::Shared) {
    // The slots hold mutable pointers, hence the const_cast; a slot must go through ownPattern
    // before anything writes to it.
    for (int32_t i = 0; i < kSlots; ++i) patterns_[i].store(const_cast<Pattern*>(sharedFreshPattern(i)));
    // Shifting 1 by 32 would be undefined, so a 32-slot bank takes the all-ones mask directly.
    sharedSlots_.store(kSlots >= 32 ? ~uint32_t{0} : (uint32_t{1} << kSlots) - 1);
    return;
  }
  for (int32_t i = 0; i < kSlots; ++i) {
    auto* p = new Pattern(16);
    nameFresh(*p, i);
    patterns_[i].store(p);
  }
}

PatternBank::~PatternBank() {
  for (int32_t i = 0; i < kSlots; ++i) {
    Pattern* p = patterns_[i].exchange(nullptr);
    // Shared patterns belong to the module, not to this bank, and are never deleted here.
    if (!showsShared(i)) delete p;
  }
}

bool PatternBank::showsShared(int32_t i) const {
  return i >= 0 && i < kSlots && (sharedSlots_.load(std::memory_order_acquire) >> i & 1u) != 0;
}

void PatternBank::ownPattern(int32_t i) {
  if (!showsShared(i)) return;
  // The private copy is installed before the slot's bit is cleared; the shared original is neither
  // changed nor freed.
  patterns_[i].store(new Pattern(patterns_[i].load()));
  sharedSlots_.fetch_and(~(uint32_t{1} << i), std::memory_order_acq_rel);
}

Pattern* PatternBank::getPattern(int32_t i) const {
  if (i < 0 || i >= count) return nullptr;
  return patterns_[i].load();
}

std::unique_ptr<Pattern> PatternBank::swapPattern(int32_t i, std::unique_ptr<Pattern> pattern) {
  if (i < 0 || i >= count) return pattern;
  if (!pattern) return nullptr;  // a slot always holds a pattern
  // Owning the slot first means the pointer handed back in the unique_ptr is never a module-shared
  // pattern, which the caller would otherwise delete.
  ownPattern(i);  // what is handed back is the caller's to free
  return std::unique_ptr<Pattern>(patterns_[i].exchange(pattern.release()));
}
