// Pattern model of the step sequencer: one step, one pattern of up to 64 steps,
// and the bank of 32 patterns an instance owns.
//
// Threads: patterns are edited in place by the engine's one writer of the
// moment (engine/ownership.h) and read by the audio thread. Steps are never
// reallocated, so a reader always sees 64 valid steps.
// A bank slot is replaced by swapping its pointer; the old pattern must stay
// alive until the audio thread can no longer be reading it (the engine keeps it
// on a retire list, see TarvexSynth::installPattern).
#pragma once

#include "engine/runtime_rand.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// One sequencer step. Note n >= 1 sounds as MIDI note n + 35; 0 is a rest.
struct PatternStep {
  int32_t note = 25;
  uint8_t slide = 0;
  uint8_t accent = 0;
  double time = 0.0;      // start in beats from the pattern start (index * 0.25)
  double fineTime = 0.5;  // 0.5 = no shift of the step start
  double fineTune = 0.5;  // 0.5 = no detune
  double pan = 0.5;       // 0.5 = centre
  int32_t lastNote = 25;  // last non-zero note written; a rest keeps it
};

class Pattern {
 public:
  static constexpr int32_t kMaxSteps = 64;
  static constexpr double kStepBeats = 0.25;

  // A pattern named "Default" with `length` active steps (not range-checked).
  explicit Pattern(int32_t length);
  // Copies name, length and all 64 steps; both flags start cleared.
  explicit Pattern(const Pattern* source);
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Number of active steps: `length` held to 0..kMaxSteps.
  int32_t stepCount() const { return std::clamp(length, 0, kMaxSteps); }

  // The step, or null when i is outside 0..length-1.
  PatternStep* getStep(int32_t i) { return inRange(i) ? &steps[i] : nullptr; }
  const PatternStep* getStep(int32_t i) const { return inRange(i) ? &steps[i] : nullptr; }

  // Setters take the value first and the step index second; an index outside
  // 0..length-1 changes nothing (and leaves `changed` alone).
  void setNote(int32_t note, int32_t i);
  void setAccent(int32_t value, int32_t i);
  void setSlide(int32_t value, int32_t i);

  // Whole-pattern operations on steps 0..length-1; each ends with changed = 0
  // (the caller raises the engine's refresh flag itself).
  void clear();
  void randomFineTune(runtime::StepRand& r);
  void randomFineTime(runtime::StepRand& r);
  void randomPan(runtime::StepRand& r);
  void randomNotes(runtime::StepRand& r);

  int32_t length;
  std::array<PatternStep, kMaxSteps> steps;
  // Raised by the step setters; taken (exchanged to 0) by the audio thread.
  std::atomic<uint8_t> changed{0};
  std::string name{"Default"};
  // Raised while the engine applies this pattern's parameter set.
  std::atomic<uint8_t> applyingParameters{0};

 private:
  bool inRange(int32_t i) const { return i >= 0 && i < length && i < kMaxSteps; }
};

// Parameter values a pattern carries with it (one per parameter id).
constexpr int32_t kPatternParamCount = 136;

class PatternBank {
 public:
  static constexpr int32_t kSlots = 32;

  // 32 patterns of 16 steps named "pattern 1" .. "pattern 32".
  PatternBank();
  // The same, each slot showing the module's read-only copy of its fresh
  // pattern (sharedFreshPattern) until ownPattern gives it one of its own.
  // Nothing may write to a shown pattern.
  enum class Start { Built, Shared };
  explicit PatternBank(Start start);
  ~PatternBank();
  PatternBank(const PatternBank&) = delete;
  PatternBank& operator=(const PatternBank&) = delete;

  // The pattern in slot i, or null when i is outside 0..count-1.
  Pattern* getPattern(int32_t i) const;

  // Installs `pattern` in slot i and hands back the previous one. When i is
  // outside the bank, `pattern` is handed back unchanged; a null pattern is
  // refused (null back, slot unchanged). The caller decides when the old
  // pattern may be freed.
  std::unique_ptr<Pattern> swapPattern(int32_t i, std::unique_ptr<Pattern> pattern);

  // UI side: slot i gets a pattern of its own, a copy of the one it shows
  // (allocates; nothing when it has one).
  void ownPattern(int32_t i);
  bool showsShared(int32_t i) const;
  bool showsAnyShared() const { return sharedSlots_.load(std::memory_order_acquire) != 0; }

  const int32_t count = kSlots;
  // Raised when many patterns change at once; taken by the audio thread.
  std::atomic<uint8_t> changed{0};

 private:
  std::array<std::atomic<Pattern*>, kSlots> patterns_{};
  std::atomic<uint32_t> sharedSlots_{0};  // bit i: slot i shows the shared pattern
};

// The fresh pattern of bank slot i (0..31: 16 steps, named "pattern i+1"),
// built once for the module and read-only (a write to it faults).
const Pattern* sharedFreshPattern(int32_t i);
