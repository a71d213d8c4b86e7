// Both VST2 builds, loaded as hosts load them: MIDI input that comes before
// the host resumes the instance (the VST3 module's VST2 entry keeps it for
// the first block that runs; Tvk3NKS.so plays it as it comes) never hangs a
// note and never replays a burst, however many events came; and a block
// with more events than the engine's MIDI In ring holds loses no release.
#include "support/kept_vst2.h"
#include "support/vst2_builds.h"

#include <algorithm>
#include <vector>

namespace tvk3::test {
namespace {

using vst2host::Vst2Plugin;

constexpr float kMidiInSync = 0.676667f;  // host notes play the voice

bool isEntry(const Build& b) { return b.path.find("Tvk3.vst3") != std::string::npos; }

// Opened and set up for blocks of kKeptFrames, the MIDI In sync type set, not resumed.
std::unique_ptr<Vst2Plugin> openedForNotes(const std::string& path) {
  auto p = opened(path, kKeptFrames, Sequencer::AsLoaded);
  if (p) p->setParameter(kSyncTypeParam, kMidiInSync);
  return p;
}

void resumes(Vst2Plugin& p) {
  p.resume();
  p.dispatch(vst2::effStartProcess);
}

// The blocks that play after the resume, judged as kept_cases.h says.
KeptRun runAfter(Vst2Plugin& p, const Build& b, const KeptCase& c) {
  KeptRun r;
  moduleMostNoteOns(b.path, true);
  for (int32_t k = 0; k < kAfterBlocks; ++k) r.peak.push_back(keptHostBlock(p, afterEvents(c, k)));
  r.mostOns = moduleMostNoteOns(b.path, false);
  return r;
}

// 0, 65, 200 and 1,100 events before the resume: the note held across
// sounds, every note ends, nothing that ended before sounds again, and no
// burst of note-ons. The fault: the entry put every kept event at the first
// block's sample 0, where the engine's ring took the first 64 and dropped
// the rest: a held note's release went with them (it sounded for ever),
// and up to 64 stale notes started at one instant.
TEST(Vst2KeptInput, EveryNoteEndsAndNoneReplaysAfterTheResume) {
  for (const Build& b : builds()) {
    for (const KeptCase& c : kKeptCases) {
      SCOPED_TRACE(b.name + ": " + c.name);
      auto p = openedForNotes(b.path);
      ASSERT_TRUE(p);
      for (const std::vector<KeptMidi>& block : keptBlocks(c)) keptHostBlock(*p, block);
      resumes(*p);
      const KeptRun r = runAfter(*p, b, c);
      EXPECT_GE(r.mostOns, 0) << "the module exports no count of note-ons";
      EXPECT_EQ(judgeKept(c, r, isEntry(b)), "");
    }
  }
}

// Two keys held across the resume: releasing the one pressed last falls
// back to the one pressed before (it sounds on), as if the blocks had
// played; releasing that one ends the sound.
TEST(Vst2KeptInput, KeysHeldAcrossTheResumeKeepTheirOrder) {
  for (const Build& b : builds()) {
    SCOPED_TRACE(b.name);
    auto p = openedForNotes(b.path);
    ASSERT_TRUE(p);
    keptHostBlock(*p, {{0, 0x90, 60, 100}, {10, 0x90, 40, 20}, {20, 0x80, 40, 0}, {30, 0x90, 67, 100}});
    resumes(*p);
    std::vector<double> peaks;
    for (int32_t k = 0; k < 40 + kTailBlocks + 100; ++k) {
      std::vector<KeptMidi> events;
      if (k == 10) events.push_back({0, 0x80, 67, 0});
      if (k == 40) events.push_back({0, 0x80, 60, 0});
      peaks.push_back(keptHostBlock(*p, events));
    }
    for (int32_t k = 20; k < 40; ++k)
      EXPECT_GT(peaks[size_t(k)], kHeldLevel) << "the key pressed first does not sound on, block " << k;
    const size_t loud = size_t(std::max_element(peaks.begin() + 40 + kTailBlocks, peaks.end()) - peaks.begin());
    EXPECT_LT(peaks[loud], kSilence) << "a note still sounds in block " << loud;
  }
}

// Blocks that play with more events than the engine's MIDI In ring holds
// (64): no release is lost, and the key pressed last sounds.
struct FullBlock {
  const char* name;
  int32_t shortNotes;  // in the full block
  bool heldBefore;     // kHeldKey pressed in an earlier block, released last in the full block
  bool pressedLast;    // kHeldKey pressed last in the full block, released in a later one
};
const FullBlock kFullBlocks[] = {
    {"a note held before, 100 short notes, its release last", 100, true, false},
    {"100 short notes, a note pressed last", 100, false, true},
    {"a note held before, 600 short notes, its release last", 600, true, false},
    {"600 short notes, a note pressed last", 600, false, true},
};

TEST(Vst2KeptInput, ABlockOfMoreEventsThanTheRingLosesNoRelease) {
  for (const Build& b : builds()) {
    for (const FullBlock& f : kFullBlocks) {
      SCOPED_TRACE(b.name + ": " + f.name);
      auto p = openedForNotes(b.path);
      ASSERT_TRUE(p);
      resumes(*p);
      std::vector<KeptMidi> full;
      for (int32_t i = 0; i < f.shortNotes; ++i) {
        const uint8_t key = uint8_t(36 + i % 24);
        full.push_back({0, 0x90, key, 90});
        full.push_back({0, 0x80, key, 0});
      }
      full.push_back({0, uint8_t(f.heldBefore ? 0x80 : 0x90), kHeldKey, 100});
      for (size_t j = 0; j < full.size(); ++j) full[j].offset = int32_t(j * size_t(kKeptFrames) / full.size());

      std::vector<double> peaks;
      for (int32_t k = 0; k < 4; ++k)
        peaks.push_back(keptHostBlock(*p, k == 1 && f.heldBefore ? std::vector<KeptMidi>{{0, 0x90, kHeldKey, 100}}
                                                             : std::vector<KeptMidi>{}));
      peaks.push_back(keptHostBlock(*p, full));
      constexpr int32_t kHeldBlocks = 8;
      for (int32_t k = 0; k < kHeldBlocks; ++k) peaks.push_back(keptHostBlock(*p, {}));
      if (f.pressedLast) peaks.push_back(keptHostBlock(*p, {{0, 0x80, kHeldKey, 0}}));
      for (int32_t k = 0; k < kTailBlocks + 100; ++k) peaks.push_back(keptHostBlock(*p, {}));

      if (f.heldBefore) {
        EXPECT_GT(peaks[3], kSounds) << "the note held before never sounded";
      }
      if (f.pressedLast) {
        EXPECT_GT(peaks[5 + kHeldBlocks - 1], kSounds) << "the key pressed last does not sound";
      }
      const size_t quiet = peaks.size() - 100;
      const size_t loud = size_t(std::max_element(peaks.begin() + long(quiet), peaks.end()) - peaks.begin());
      EXPECT_LT(peaks[loud], kSilence) << "a note still sounds in block " << loud;
    }
  }
}

}  // namespace
}  // namespace tvk3::test
