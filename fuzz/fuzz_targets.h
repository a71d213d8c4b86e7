// Entry functions shared by the libFuzzer targets (fuzz/*.cpp) and the test
// run that replays their seed corpora (tests/state). Each feeds one input to a
// reader of outside bytes and checks the readers' rule: an input is either
// accepted, or refused without any change to the engine.
#pragma once

#include "engine/tarvexsynth.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace tvk3::fuzz {

// The result of one input.
enum class Outcome { Accepted, Refused, RefusedWithChange };

// Everything a load may change, as raw bytes into `out` (whose storage is
// reused: this runs for every input of the exhaustive tests, also in
// unoptimised sanitizer builds): the live, per-pattern and last knob values,
// every bank slot (which pattern object, its steps and name), the values and
// state of every lane of the live and pattern sets, the skin name, the
// recording switches and the flags a load raises. Loaders install new pattern
// objects, so a slot's pattern identity shows any install.
inline void engineFingerprint(TarvexSynth& e, std::vector<uint8_t>& out) {
  out.resize(sizeof e.params * 3 + sizeof e.patternParams + 33 * 15 * 400 + 32 * 3200);
  uint8_t* base = out.data();
  size_t pos = 0;
  auto raw = [&](const void* p, size_t n) {
    if (pos + n > out.size()) {
      out.resize((pos + n) * 2);
      base = out.data();
    }
    std::memcpy(base + pos, p, n);
    pos += n;
  };
  auto put = [&raw](const auto& v) { raw(&v, sizeof v); };
  raw(e.params.data(), sizeof e.params);
  raw(e.patternParams.data(), sizeof e.patternParams);
  raw(e.lastKnobValues.data(), sizeof e.lastKnobValues);
  for (int32_t i = 0; i < e.bank->count; ++i) {
    const Pattern* p = e.bank->getPattern(i);
    put(p);
    put(p->length);
    put(p->changed.load());
    put(p->name.size());
    raw(p->name.data(), p->name.size());
    raw(p->steps.data(), sizeof p->steps);
  }
  auto lanes = [&](const AutomationSet& set) {
    put(set.count);
    for (int32_t j = 0; j < set.count; ++j) {
      const AutomationLane& l = set.lanes[j];
      for (const AutomationPoint& point : l.points) put(point.value);
      put(l.pointCount);
      put(l.writeIndex);
      put(l.currentPoint);
      put(l.position);
      put(l.beatCounter);
      put(l.speed);
      put(l.active);
      put(l.empty);
      put(l.justLoaded);
      put(l.interpolate);
      put(l.parameterId);
    }
  };
  lanes(e.liveLanes);
  for (const AutomationSet& set : e.patternLanes) lanes(set);
  put(e.activeLanes);
  put(e.skinName.size());
  raw(e.skinName.data(), e.skinName.size());
  put(e.currentIndex);
  put(e.currentPattern.load());
  put(e.pendingStepCount.load());
  put(e.pendingPatternIndex);
  for (const EngineFlag* f : {&e.recordNotes, &e.recordAutomation, &e.syncParamDue, &e.skinNameChanged,
                              &e.bank->changed, &e.patternDataDue, &e.patternSwitchPending})
    put(f->load());
  out.resize(pos);
}

inline std::vector<uint8_t> engineFingerprint(TarvexSynth& e) {
  std::vector<uint8_t> out;
  engineFingerprint(e, out);
  return out;
}

// Feeds one input to `read` (true: accepted) and sorts out the result.
template <class Read>
inline Outcome feed(TarvexSynth& e, Read read) {
  static thread_local std::vector<uint8_t> before, after;
  engineFingerprint(e, before);
  if (read()) return Outcome::Accepted;
  engineFingerprint(e, after);
  return after == before ? Outcome::Refused : Outcome::RefusedWithChange;
}


// TarvexSynth::setChunk.
inline Outcome feedStateChunk(TarvexSynth& e, const uint8_t* data, size_t size) {
  const int32_t n = size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
  return feed(e, [&] { return e.setChunk(data, n) == 1; });
}

// The own pattern file reader, as a file loaded into the current pattern.
inline Outcome feedPatternFile(TarvexSynth& e, const uint8_t* data, size_t size) {
  return feed(e, [&] { return e.loadPatternBytes(data, size, -1, "/fuzz/input.tvk3"); });
}

}  // namespace tvk3::fuzz
