// The notes of blocks that did not play, kept as the state they leave
// (platform/keptnotes.h), and the engine's MIDI In ring, whose events past
// its 64 fold into such a state: held keys in press order, one note-on per
// sample, releases never lost.
#include "engine/tarvexsynth.h"
#include "platform/keptnotes.h"
#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Replayed {
  bool on;
  int32_t key, velocity, offset;
  bool operator==(const Replayed& o) const {
    return on == o.on && key == o.key && velocity == o.velocity && offset == o.offset;
  }
};

std::vector<Replayed> replayOf(KeptNotes& kept, int32_t frames) {
  std::vector<Replayed> out;
  kept.replay(
      frames, [&](int32_t key, int32_t velocity, int32_t offset) { out.push_back({true, key, velocity, offset}); },
      [&](int32_t key, int32_t velocity, int32_t offset) { out.push_back({false, key, velocity, offset}); });
  return out;
}

TEST(KeptNotes, NotesThatEndedLeaveOnlyTheirRelease) {
  KeptNotes kept;
  EXPECT_TRUE(kept.empty());
  EXPECT_TRUE(replayOf(kept, 64).empty());
  for (int i = 0; i < 500; ++i) {
    kept.noteOn(40 + i % 20, 90);
    kept.noteOff(40 + i % 20, 0);
  }
  const std::vector<Replayed> r = replayOf(kept, 64);
  ASSERT_EQ(r.size(), 20u);  // one release per key, no note-on
  for (const Replayed& e : r) EXPECT_EQ(e, (Replayed{false, e.key, 0, 0}));
  EXPECT_TRUE(kept.empty());
}

TEST(KeptNotes, HeldKeysReplayInPressOrderOnePerSampleThenTheReleases) {
  KeptNotes kept;
  kept.noteOn(60, 100);
  kept.noteOn(50, 30);
  kept.noteOn(70, 110);
  kept.noteOff(50, 7);
  kept.noteOn(60, 80);  // pressed again: the most recent, with its new velocity
  const std::vector<Replayed> expected = {{true, 70, 110, 0}, {true, 60, 80, 1}, {false, 50, 7, 1}};
  EXPECT_EQ(replayOf(kept, 64), expected);
}

TEST(KeptNotes, TheMostRecentKeysFitTheBlock) {
  KeptNotes kept;
  for (int k = 0; k < 100; ++k) kept.noteOn(20 + k, 64);
  std::vector<Replayed> r = replayOf(kept, 512);
  ASSERT_EQ(int32_t(r.size()), KeptNotes::kMaxReplayedKeys);
  for (int32_t i = 0; i < KeptNotes::kMaxReplayedKeys; ++i)
    EXPECT_EQ(r[size_t(i)], (Replayed{true, 120 - KeptNotes::kMaxReplayedKeys + i, 64, i}));
  for (int k = 0; k < 10; ++k) kept.noteOn(50 + k, 64);
  r = replayOf(kept, 4);
  const std::vector<Replayed> expected = {{true, 56, 64, 0}, {true, 57, 64, 1}, {true, 58, 64, 2}, {true, 59, 64, 3}};
  EXPECT_EQ(r, expected);
}

// Keys below the boundary choose (a pattern): the last one pressed is
// pressed again after the held keys, also when released, so that its
// choice stands.
TEST(KeptNotes, TheLastChoosingKeyIsPressedAgain) {
  KeptNotes kept(32);
  kept.noteOn(5, 100);
  kept.noteOff(5, 0);
  kept.noteOn(60, 90);
  kept.noteOn(7, 70);
  kept.noteOff(7, 0);
  const std::vector<Replayed> expected = {{true, 60, 90, 0}, {true, 7, 70, 1}, {false, 7, 0, 1}, {false, 5, 0, 1}};
  EXPECT_EQ(replayOf(kept, 64), expected);
  // Still held, it is one of the held keys.
  kept.noteOn(3, 100);
  kept.noteOn(64, 90);
  const std::vector<Replayed> held = {{true, 3, 100, 0}, {true, 64, 90, 1}};
  EXPECT_EQ(replayOf(kept, 64), held);
  // In a block of one sample the most recent held key keeps its place.
  kept.noteOn(64, 90);
  kept.noteOn(9, 100);
  kept.noteOff(9, 0);
  const std::vector<Replayed> one = {{true, 64, 90, 0}, {false, 9, 0, 0}};
  EXPECT_EQ(replayOf(kept, 1), one);
}

class MidiInRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tvk3::os::Settings::useMemoryBackend();
    e = std::make_unique<TarvexSynth>();
    e->setup(44100.0, 64);
    e->setParameter(26, 2.0 / 3.0 + 0.01, false);  // MIDI In
    block({});
  }
  void TearDown() override { tvk3::os::Settings::reset(); }

  struct Note {
    bool on;
    int32_t key, offset;
  };
  // One block of 64 frames with `notes`, as a processor hands them over.
  void block(const std::vector<Note>& notes) {
    e->midiInRing.reset();
    for (const Note& n : notes) {
      if (n.on)
        e->noteOn(n.key, 100, n.offset);
      else
        e->noteOff(n.key, 0, n.offset);
    }
    e->midiInRing.terminate();
    float* ch[2] = {left.data(), right.data()};
    e->processBlock(ch, 64);
    e->midiInRing.reset();
    e->midiInRing.terminate();
  }
  std::vector<int32_t> heldKeys() const {
    int32_t n = 0;
    for (int32_t k = 0; k < 128; ++k)
      if (e->midiInHeldOrder[size_t(k)] != 0) ++n;
    std::vector<int32_t> byOrder;
    for (int32_t o = 1; int32_t(byOrder.size()) < n && o < 100000; ++o)
      for (int32_t k = 0; k < 128; ++k)
        if (e->midiInHeldOrder[size_t(k)] == o) byOrder.push_back(k);
    return byOrder;
  }

  std::unique_ptr<TarvexSynth> e;
  std::vector<float> left = std::vector<float>(64), right = std::vector<float>(64);
};

// 100 short notes and a held key's release in one block: the release lands
// (past the ring's 64), and the voice fades out.
TEST_F(MidiInRingTest, AReleasePastTheRingLands) {
  block({{true, 72, 0}});
  EXPECT_EQ(heldKeys(), (std::vector<int32_t>{72}));
  std::vector<Note> notes;
  for (int i = 0; i < 100; ++i) {
    notes.push_back({true, 40 + i % 20, i * 64 / 202});
    notes.push_back({false, 40 + i % 20, (i * 64 + 32) / 202});
  }
  notes.push_back({false, 72, 63});
  block(notes);
  EXPECT_TRUE(heldKeys().empty());
  EXPECT_TRUE(e->seq.releasing || !e->seq.voiceActive);
  for (int i = 0; i < 20; ++i) block({});
  EXPECT_FALSE(e->seq.voiceActive);
}

// Keys pressed past the ring: held in press order after the block, the one
// pressed last sounding; at most one note-on at one sample.
TEST_F(MidiInRingTest, KeysPressedPastTheRingAreHeldInOrder) {
  std::vector<Note> notes;
  for (int i = 0; i < 40; ++i) {
    notes.push_back({true, 40 + i % 20, i});
    notes.push_back({false, 40 + i % 20, i});
  }
  notes.push_back({true, 70, 50});
  notes.push_back({true, 65, 50});
  notes.push_back({true, 72, 50});
  notes.push_back({false, 65, 50});
  tvk3::mostNoteOnsAtOneSample(true);
  block(notes);
  EXPECT_EQ(heldKeys(), (std::vector<int32_t>{70, 72}));
  EXPECT_TRUE(e->seq.voiceActive);
  EXPECT_FALSE(e->seq.releasing);
  EXPECT_LE(tvk3::mostNoteOnsAtOneSample(false), 1);
  block({{false, 72, 0}, {false, 70, 1}});
  EXPECT_TRUE(heldKeys().empty());
  EXPECT_TRUE(e->seq.releasing);
}

// A key the voice does not play (a pattern key) pressed while a released
// note fades leaves the fade alone: the note ends.
TEST_F(MidiInRingTest, AKeyOutsideThePlayedRangeLeavesAReleaseAlone) {
  block({{true, 60, 0}});
  block({{false, 60, 0}, {true, 5, 10}});
  EXPECT_TRUE(e->seq.releasing);
  block({{false, 5, 0}});
  for (int i = 0; i < 20; ++i) block({});
  EXPECT_FALSE(e->seq.voiceActive);
}

}  // namespace
