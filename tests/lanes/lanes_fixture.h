// A bare engine (empty in-memory settings) for the lane, editing and random
// tests.
#pragma once

#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <memory>

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tvk3::os::Settings::useMemoryBackend();
    engine = std::make_unique<TarvexSynth>();
  }
  void TearDown() override {
    engine.reset();
    tvk3::os::Settings::reset();
  }

  TarvexSynth& e() { return *engine; }
  Pattern& current() { return *engine->currentPattern.load(); }
  Pattern& slot(int i) { return *engine->bank->getPattern(i); }
  AutomationLane& activeLane(int k) { return engine->activeLanes->lanes[k]; }

  // Gives pattern `p` the notes of `notes` (its length becomes their count).
  template <size_t N>
  static void setNotes(Pattern& p, const int (&notes)[N]) {
    p.length = static_cast<int32_t>(N);
    for (size_t i = 0; i < N; ++i) p.setNote(notes[i], static_cast<int32_t>(i));
  }

  std::unique_ptr<TarvexSynth> engine;
};
