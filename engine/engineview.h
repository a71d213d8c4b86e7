// What the UI side reads of the engine while the audio thread runs: a copy
// made by whoever holds the engine (the audio thread at the end of a block,
// the UI side while it holds the engine) and handed to the reader through a
// triple buffer, so that the reader never sees live, half-written state and
// neither side waits.
#pragma once

#include "engine/automation.h"
#include "engine/pattern.h"

#include <array>
#include <atomic>
#include <cstdint>

struct EngineView {
  static constexpr int32_t kNumParams = 136;
  static constexpr size_t kNameBytes = 32;  // up to 31 bytes of the name, zero-filled

  int32_t currentIndex = 0;
  int32_t playingStepIndex = 0;
  int32_t patternLength = -1;  // -1: no current pattern
  char patternName[kNameBytes] = {};
  std::array<PatternStep, Pattern::kMaxSteps> steps{};
  std::array<float, kNumParams> params{};
  uint8_t hostPlaying = 0;
  uint8_t internalPlaying = 0;
  double tempo = 120.0;
  SequencerSnapshot lanes{};
  // Its place among the views taken: one past the views published before it.
  uint32_t number = 0;
};

// One writer at a time (whoever holds the engine; its lock orders them),
// one reader (the UI side). The writer fills `back()` and publishes it; the
// reader takes the newest published copy.
class ViewExchange {
 public:
  EngineView& back() { return slots_[back_]; }
  void publish() { back_ = middle_.exchange(uint8_t(back_ | kFresh)) & kIndex; }
  // Reader: the newest published copy (the last one taken when none is new).
  const EngineView& latest() {
    if (middle_.load() & kFresh) front_ = middle_.exchange(front_) & kIndex;
    return slots_[front_];
  }

 private:
  static constexpr uint8_t kIndex = 3;
  static constexpr uint8_t kFresh = 4;
  std::array<EngineView, 3> slots_{};
  uint8_t back_ = 0;   // the writer's
  uint8_t front_ = 1;  // the reader's
  std::atomic<uint8_t> middle_{2};
};
