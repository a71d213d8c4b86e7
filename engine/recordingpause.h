// Suspends the engine's two recording switches for a scope.
#pragma once

#include "engine/tarvexsynth.h"

// The loaders apply values that must not be recorded into automation lanes;
// the switches get their values back afterwards.
class RecordingPause {
 public:
  explicit RecordingPause(TarvexSynth& engine)
      : engine_(engine),
        notes_(engine.recordNotes.exchange(0)),
        automation_(engine.recordAutomation.exchange(0)) {}
  ~RecordingPause() {
    engine_.recordNotes = notes_;
    engine_.recordAutomation = automation_;
  }
  RecordingPause(const RecordingPause&) = delete;
  RecordingPause& operator=(const RecordingPause&) = delete;

 private:
  TarvexSynth& engine_;
  uint8_t notes_;
  uint8_t automation_;
};
