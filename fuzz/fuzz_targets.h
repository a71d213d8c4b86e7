// Entry functions shared by the libFuzzer targets (fuzz/*.cpp) and the test
// run that replays their seed corpora (tests/state). Each feeds one input to a
// reader of outside bytes and checks the readers' rule: an input is either
// accepted, or refused without any change to the engine.
#pragma once

#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace tvk3::fuzz {

// The result of one input.
enum class Outcome { Accepted, Refused, RefusedWithChange };

// The fingerprint runs for every refused input: it is kept out of the
// coverage and sanitizer instrumentation of the fuzz builds (which would
// otherwise cost more than the readers under test) and copies through plain
// pointers, so that nothing instrumented needs to be called in its loops.
#if defined(__clang__)
#define TVK3_FUZZ_UNINSTRUMENTED __attribute__((no_sanitize("coverage", "address", "undefined")))
#define TVK3_FUZZ_INLINE __attribute__((always_inline))
#else
#define TVK3_FUZZ_UNINSTRUMENTED
#define TVK3_FUZZ_INLINE
#endif

// Appends raw bytes to a buffer whose storage is reused between calls.
class FingerprintWriter {
 public:
  explicit FingerprintWriter(std::vector<uint8_t>& out) : out_(out) {
    out_.resize(out_.capacity());
    base_ = out_.data();
    end_ = base_ + out_.size();
  }
  TVK3_FUZZ_UNINSTRUMENTED TVK3_FUZZ_INLINE void raw(const void* p, size_t n) {
    if (size_t(end_ - base_) - pos_ < n) grow(n);
    std::memcpy(base_ + pos_, p, n);
    pos_ += n;
  }
  template <class T>
  TVK3_FUZZ_UNINSTRUMENTED TVK3_FUZZ_INLINE void put(const T& v) {
    if (size_t(end_ - base_) - pos_ < sizeof v) grow(sizeof v);
    __builtin_memcpy(base_ + pos_, &v, sizeof v);
    pos_ += sizeof v;
  }
  TVK3_FUZZ_UNINSTRUMENTED void lanes(const AutomationSet& set) {
    put(set.count);
    for (int32_t j = 0; j < set.count; ++j) {
      const AutomationLane& l = set.lanes[j];
      const AutomationPoint* point = l.points.data();
      const AutomationPoint* const end = point + l.points.size();
      for (; point != end; ++point) put(point->value);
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
  }
  void finish() { out_.resize(pos_); }

 private:
  void grow(size_t n) {
    out_.resize((pos_ + n) * 2);
    base_ = out_.data();
    end_ = base_ + out_.size();
  }
  std::vector<uint8_t>& out_;
  uint8_t* base_ = nullptr;
  uint8_t* end_ = nullptr;
  size_t pos_ = 0;
};

// Everything a load may change, as raw bytes into `out` (whose storage is
// reused: this runs for every input of the exhaustive tests, also in
// unoptimised sanitizer builds): the live, per-pattern and last knob values,
// every bank slot (which pattern object, its steps and name), the values and
// state of every lane of the live and pattern sets, the skin name, the
// recording switches and the flags a load raises. Loaders install new pattern
// objects, so a slot's pattern identity shows any install.
TVK3_FUZZ_UNINSTRUMENTED inline void engineFingerprint(TarvexSynth& e, std::vector<uint8_t>& out) {
  if (out.capacity() == 0) out.reserve(sizeof e.params * 3 + sizeof e.patternParams + 33 * 15 * 400 + 32 * 3200);
  FingerprintWriter w(out);
  w.raw(e.params.data(), sizeof e.params);
  w.raw(e.patternParams.data(), sizeof e.patternParams);
  w.raw(e.lastKnobValues.data(), sizeof e.lastKnobValues);
  for (int32_t i = 0; i < e.bank->count; ++i) {
    const Pattern* p = e.bank->getPattern(i);
    w.put(p);
    w.put(p->length);
    w.put(p->changed.load());
    w.put(p->name.size());
    w.raw(p->name.data(), p->name.size());
    w.raw(p->steps.data(), sizeof p->steps);
  }
  w.lanes(e.liveLanes);
  for (const AutomationSet& set : e.patternLanes) w.lanes(set);
  w.put(e.activeLanes);
  const std::string skin = e.skinName.str();
  w.put(skin.size());
  w.raw(skin.data(), skin.size());
  w.put(e.currentIndex);
  w.put(e.currentPattern.load());
  w.put(e.pendingStepCount.load());
  w.put(e.pendingPatternIndex);
  for (const EngineFlag* f : {&e.recordNotes, &e.recordAutomation, &e.syncParamDue, &e.skinNameChanged,
                              &e.bank->changed, &e.patternDataDue, &e.patternSwitchPending})
    w.put(f->load());
  w.finish();
}

inline std::vector<uint8_t> engineFingerprint(TarvexSynth& e) {
  std::vector<uint8_t> out;
  engineFingerprint(e, out);
  return out;
}

// An engine fed one input after another. Its fingerprint is taken once and
// retaken only after an accepted input, so a refused input, the common case,
// costs one fingerprint. Nothing else may change the engine between inputs.
class FedEngine {
 public:
  explicit FedEngine(TarvexSynth& e) : engine(e) {}

  // Feeds one input to `read` (true: accepted) and sorts out the result.
  template <class Read>
  Outcome feed(Read read) {
    if (!known_) {
      engineFingerprint(engine, before_);
      known_ = true;
    }
    if (read()) {
      known_ = false;
      return Outcome::Accepted;
    }
    engineFingerprint(engine, after_);
    return after_ == before_ ? Outcome::Refused : Outcome::RefusedWithChange;
  }

  // Tells that the engine was changed outside `feed`.
  void changed() { known_ = false; }

  TarvexSynth& engine;

 private:
  std::vector<uint8_t> before_, after_;
  bool known_ = false;
};

// A fresh engine for a fuzz target, made once per process: user settings are
// never read (the settings store is switched to memory first), so every run
// starts from the same state.
inline FedEngine& freshFuzzEngine() {
  static FedEngine* fed = [] {
    tvk3::os::Settings::useMemoryBackend();
    return new FedEngine(*new TarvexSynth());
  }();
  return *fed;
}

// TarvexSynth::setChunk.
inline Outcome feedStateChunk(FedEngine& f, const uint8_t* data, size_t size) {
  const int32_t n = size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
  return f.feed([&] { return f.engine.setChunk(data, n) == 1; });
}

// The own pattern file reader, as a file loaded into the current pattern.
inline Outcome feedPatternFile(FedEngine& f, const uint8_t* data, size_t size) {
  return f.feed([&] { return f.engine.loadPatternBytes(data, size, -1, "/fuzz/input.tvk3"); });
}

}  // namespace tvk3::fuzz
