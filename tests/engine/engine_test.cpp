// Engine construction: start values, start-up phrase, settings read at
// construction, parameter storage, note lists, silent blocks and the lifetime
// of replaced patterns.
#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using tvk3::os::Hive;
using tvk3::os::Settings;
using tvk3::os::SettingsKey;
using tvk3::os::SettingsStatus;

// Settings path under which the engine looks for its start-up values; the tests below write values
// there before constructing a TarvexSynth, because the engine reads them only at construction.
constexpr const char* kKey = "Software\\Sorvell\\Tvk3\\settings";

// Every test starts from an empty in-memory settings store.
class EngineTest : public ::testing::Test {
 protected:
  // Each test switches Settings to the in-memory backend before anything else runs, and TearDown
  // resets it afterwards.
  void SetUp() override { Settings::useMemoryBackend(); }
  void TearDown() override { Settings::reset(); }

  // Creates or opens the engine's key under the current-user hive. A failure is only an EXPECT, so
  // the test goes on and fails again at the first write.
  static SettingsKey settingsKey() {
    SettingsKey key;
    EXPECT_EQ(Settings::createKey(Hive::CurrentUser, kKey, key), SettingsStatus::Ok);
    return key;
  }
  // Stores the double's raw eight bytes as a binary value. The engine checks the stored size, so a
  // four-byte dword or an eight-byte value where four are expected is ignored. A failing ASSERT
  // here returns from this helper only, not from the calling test.
  static void putDouble(SettingsKey& key, const char* name, double v) {
    ASSERT_EQ(key.setBinary(name, &v, sizeof v), SettingsStatus::Ok);
  }
};

// Pattern 0 holds a fixed start-up phrase. Patterns 1 to 31 hold sixteen steps of note 25 with no
// slide or accent.
TEST_F(EngineTest, BareEngineHoldsTheStartUpPhrase) {
  auto e = std::make_unique<TarvexSynth>();
  // Three parallel tables indexed by step number; for example, step 9 is note 25 with slide and
  // accent.
  const int notes[16] = {13, 13, 13, 13, 16, 16, 13, 13, 13, 25, 13, 13, 13, 13, 14, 14};
  const int slides[16] = {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0};
  const int accents[16] = {0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1};

  ASSERT_NE(e->bank, nullptr);
  EXPECT_EQ(e->currentIndex, 0);
  Pattern* p0 = e->bank->getPattern(0);
  ASSERT_NE(p0, nullptr);
  // The pointer comparison shows that the engine plays the bank's own pattern object for slot 0.
  EXPECT_EQ(e->currentPattern.load(), p0);
  EXPECT_EQ(p0->length, 16);
  EXPECT_EQ(p0->name, "pattern 1");
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(p0->steps[i].note, notes[i]) << i;
    EXPECT_EQ(p0->steps[i].slide, slides[i]) << i;
    EXPECT_EQ(p0->steps[i].accent, accents[i]) << i;
  }
  for (int i = 1; i < 32; ++i) {
    Pattern* p = e->bank->getPattern(i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->length, 16);
    // Names are one-based, so bank index i is called "pattern i+1".
    EXPECT_EQ(p->name, "pattern " + std::to_string(i + 1));
    for (int s = 0; s < 16; ++s) {
      EXPECT_EQ(p->steps[s].note, 25);
      EXPECT_EQ(p->steps[s].slide, 0);
      EXPECT_EQ(p->steps[s].accent, 0);
    }
  }
  EXPECT_EQ(e->clipboardPattern, nullptr);
  ASSERT_NE(e->reversePattern, nullptr);
  EXPECT_EQ(e->reversePattern->length, 64);
  EXPECT_EQ(e->stepTimesDirty.load(), 1);
  EXPECT_EQ(e->playingStep, nullptr);
}

TEST_F(EngineTest, BareEngineHasTheStartValues) {
  auto e = std::make_unique<TarvexSynth>();
  // 80/260 ≈ 0.307692. It is checked once against the exact ratio and once against the rounded
  // decimal.
  EXPECT_NEAR(e->params[27], 80.0 / 260.0, 1e-7);
  EXPECT_NEAR(e->params[27], 0.3077, 1e-4);
  // Exact float equality, so the stored value must be 15/63 computed in double and then narrowed
  // to float.
  EXPECT_EQ(e->params[10], float(15 / 63.0));

  struct Case { int id; float value; };
  // Every entry is compared with EXPECT_EQ on floats, so a literal such as 0.054688f must equal
  // the stored float bit for bit.
  const Case table[] = {
      {0, 1.0f}, {1, 0.0f}, {2, 0.5f}, {3, 0.054688f}, {4, 0.296875f}, {5, 0.375f},
      {6, 0.742188f}, {7, 0.695313f}, {8, 0.59375f}, {9, 0.0f}, {11, 1.0f}, {12, 0.0f},
      {16, 1.0f}, {18, 0.5f}, {19, 0.3f}, {20, 0.3f}, {21, 0.5f}, {25, 0.5f},
      {35, 0.6725f}, {36, 0.5f}, {37, 1.0f}, {38, 0.5f}, {39, 1.0f}, {41, 1.0f},
      {48, 1.0f}, {82, 1.0f}, {83, 1.0f}, {84, 0.5f}, {87, 0.5f}, {93, 0.5f},
      {95, 0.3f}, {96, 0.32f}, {97, 0.0f}, {99, 1.0f}, {100, 1.0f}, {107, 1.0f},
      {108, 0.5f}, {109, 0.66f}, {110, 0.85f}, {111, 0.15f}, {112, 1.0f}, {113, 0.5f},
      {114, 0.9765625f}, {115, 0.68f}, {116, 1.0f}, {117, 0.6f}, {118, 0.5f},
      {119, 0.5f}, {120, 0.7f}, {121, 0.4f}, {122, 0.3f}, {123, 0.12f}, {124, 0.0f},
      {125, 0.6f}, {126, 0.6f}, {127, 0.4f}, {128, 0.6f}, {129, 0.47f}, {130, 0.1f},
      {131, 0.2f}, {132, 0.9f}, {133, 0.75f}, {134, 0.0f}, {135, 1.0f},
  };
  for (const Case& c : table) EXPECT_EQ(e->params[c.id], c.value) << "id " << c.id;

  // At construction the initial snapshot, the last knob values and every pattern's parameter set
  // all equal the start values.
  EXPECT_EQ(e->initialParams, e->params);
  EXPECT_EQ(e->lastKnobValues, e->params);
  for (const auto& set : e->patternParams) EXPECT_EQ(set, e->params);

  EXPECT_DOUBLE_EQ(e->internalTempo, 120.0);
  EXPECT_DOUBLE_EQ(e->tempo, 120.0);
  EXPECT_EQ(e->syncType, TarvexSynth::kHostSync);
  EXPECT_EQ(e->patternTriggerOut.load(), -1);
  // At 120 bpm and 44,100 Hz a beat is 22,050 samples, and a sixteenth step is a quarter of that,
  // 5,512.5. The slide length is 5,512, which equals that value with the fraction dropped.
  EXPECT_EQ(e->slideSamples, 5512);
  EXPECT_DOUBLE_EQ(e->samplesPerStep, 5512.5);
  EXPECT_DOUBLE_EQ(e->samplesPerBeat, 22050.0);
  EXPECT_EQ(e->patternSyncMode, 4);
  EXPECT_DOUBLE_EQ(e->patternSyncBeats, 1.0);
  EXPECT_DOUBLE_EQ(e->laneSpeedFactor, 1.0);
  EXPECT_DOUBLE_EQ(e->pitchBendFactor, 1.0);
  EXPECT_EQ(e->randomFlags, 7);
  EXPECT_EQ(e->currentPresetIndex, -1);
  EXPECT_EQ(e->outputChannels, 2);
  EXPECT_DOUBLE_EQ(e->sampleRate, 44100.0);
  EXPECT_EQ(e->maxBlockSize, 256);
  EXPECT_EQ(e->recordAutomation.load(), 0);
  EXPECT_TRUE(e->skinName.empty());
  EXPECT_DOUBLE_EQ(e->switchThreshold, 0.5);

  EXPECT_DOUBLE_EQ(e->transport.tempo, 120.0);
  EXPECT_DOUBLE_EQ(e->transport.signatureNumerator, 4.0);
  EXPECT_DOUBLE_EQ(e->transport.signatureDenominator, 4.0);
  EXPECT_DOUBLE_EQ(e->transport.sampleRate, 44100.0);
  EXPECT_DOUBLE_EQ(e->transport.samplesPerBeat, 22050.0);

  // Ids outside 0 to 135 read as 0 instead of failing.
  EXPECT_EQ(e->getParameter(136), 0.0f);
  EXPECT_EQ(e->getParameter(-1), 0.0f);
  EXPECT_NEAR(e->getParameter(32), 0.06f, 1e-7);
  EXPECT_EQ(e->getParameter(30), 0.0f);
  EXPECT_EQ(e->getParameter(31), 0.0f);
}

TEST_F(EngineTest, PerPatternFlagsAndAutomationSets) {
  auto e = std::make_unique<TarvexSynth>();
  // Id 35 is in the zero list, and in the setParameter test it is written to every pattern's set.
  // Id 3 is in neither list here.
  for (int id : {11, 14, 26, 33, 35, 41, 46, 83, 85, 87, 92, 100, 134})
    EXPECT_EQ(e->perPatternFlag[id], 0) << id;
  for (int id : {0, 10, 12, 13, 15, 25, 34, 42, 44, 45, 84, 88, 91, 101, 133, 135})
    EXPECT_EQ(e->perPatternFlag[id], 1) << id;

  // The parameter id each of the fifteen lanes is bound to, in lane order. The same order holds in
  // every set.
  const int bound[15] = {0, 2, 3, 4, 5, 6, 7, 8, 42, 45, 24, 19, 18, 20, 84};
  std::vector<const AutomationSet*> sets{&e->liveLanes, &e->clipboardLanes};
  for (const auto& s : e->patternLanes) sets.push_back(&s);
  // 34 sets: the live lanes, the clipboard lanes and the 32 per-pattern lane sets.
  ASSERT_EQ(sets.size(), 34u);
  for (const AutomationSet* set : sets) {
    ASSERT_EQ(set->count, 15);
    for (int k = 0; k < 15; ++k) {
      const AutomationLane& lane = set->lanes[k];
      EXPECT_EQ(lane.parameterId, bound[k]);
      ASSERT_EQ(lane.points.size(), 32u);
      // Points are 0.125 apart, so point 31 sits at 3.875.
      EXPECT_DOUBLE_EQ(lane.points[31].time, 31 * 0.125);
      EXPECT_DOUBLE_EQ(lane.points[7].value, 0.5);
      EXPECT_EQ(lane.empty, 1);
      EXPECT_EQ(lane.active, 0);
    }
  }
  // The active lanes start as pattern 0's set, matching currentIndex 0.
  EXPECT_EQ(e->activeLanes, &e->patternLanes[0]);
  EXPECT_EQ(e->laneInterpInterval, 32);
  for (const LaneSnapshot& r : e->sequencerSnapshot.lanes) {
    EXPECT_DOUBLE_EQ(r.values[0], 0.5);
    EXPECT_DOUBLE_EQ(r.speed, 1.0);
    EXPECT_EQ(r.empty, 1);
    EXPECT_EQ(r.active, 0);
  }
}

TEST_F(EngineTest, SettingsOverrideStartValuesWhenWellFormed) {
  SettingsKey key = settingsKey();
  putDouble(key, "velthrshld", 0.25);
  putDouble(key, "slidetime", 1.0);
  putDouble(key, "cutoffraise", -3.0);                                 // clamped to 0
  putDouble(key, "accentvel", std::numeric_limits<double>::quiet_NaN()); // keeps 1.0
  putDouble(key, "noaccentvel", 7.0);                                  // clamped to 1
  putDouble(key, "slideprob", std::numeric_limits<double>::infinity()); // clamped to 1
  putDouble(key, "triggerosc", 0.75);
  ASSERT_EQ(key.setDword("transpose", 1), SettingsStatus::Ok);  // 4 bytes: not a double
  const uint8_t twelve[12] = {};
  ASSERT_EQ(key.setBinary("midiassign", twelve, sizeof twelve), SettingsStatus::Ok);
  const int32_t flags = 0;
  ASSERT_EQ(key.setBinary("randomflags", &flags, sizeof flags), SettingsStatus::Ok);
  putDouble(key, "nobypassdetect", 1.0);

  auto e = std::make_unique<TarvexSynth>();
  // The keys map to ids as follows: velthrshld to 35, slidetime to 12, cutoffraise to 39,
  // accentvel to 37, noaccentvel to 38, slideprob to 95 and triggerosc to 90.
  EXPECT_EQ(e->params[35], 0.25f);
  EXPECT_EQ(e->params[12], 1.0f);
  // This is the same count that setSlideTime(1.0) gives in the SlideTime test.
  EXPECT_EQ(e->slideSamples, 65512);
  EXPECT_EQ(e->params[39], 0.0f);
  EXPECT_EQ(e->params[37], 1.0f);
  EXPECT_EQ(e->params[38], 1.0f);
  EXPECT_EQ(e->params[95], 1.0f);
  EXPECT_EQ(e->params[90], 0.75f);
  // The transpose value was written as a four-byte dword, so id 36 keeps its start value 0.5.
  EXPECT_EQ(e->params[36], 0.5f);
  EXPECT_EQ(e->params[40], 0.0f);
  EXPECT_EQ(e->randomFlags, 0);  // clears even the three start bits
  EXPECT_EQ(e->noBypassDetect, 1);
  // The snapshots taken after the settings hold them.
  EXPECT_EQ(e->initialParams[35], 0.25f);
  // Pattern 17 stands for any pattern's set: the per-pattern copies are taken after the settings
  // are applied.
  EXPECT_EQ(e->patternParams[17][35], 0.25f);
}

TEST_F(EngineTest, MalformedIntegerSettingsAreIgnored) {
  SettingsKey key = settingsKey();
  putDouble(key, "randomflags", 1.0);     // 8 bytes: not the 4-byte bit set
  const uint8_t two[2] = {1, 0};
  ASSERT_EQ(key.setBinary("nobypassdetect", two, sizeof two), SettingsStatus::Ok);
  auto e = std::make_unique<TarvexSynth>();
  // Both values are ignored because of their byte size, so the start values 7 and 0 remain.
  EXPECT_EQ(e->randomFlags, 7);
  EXPECT_EQ(e->noBypassDetect, 0);
}

TEST_F(EngineTest, SetParameterClampsAndKeepsPatternSets) {
  auto e = std::make_unique<TarvexSynth>();
  // Setting currentIndex directly makes per-pattern writes land in set 5, while set 4 keeps the
  // start value.
  e->currentIndex = 5;
  e->setParameter(3, 0.8, false);  // per pattern
  EXPECT_EQ(e->params[3], 0.8f);
  EXPECT_EQ(e->patternParams[5][3], 0.8f);
  EXPECT_EQ(e->patternParams[4][3], 0.054688f);
  e->setParameter(35, 0.1, false);  // global
  for (const auto& set : e->patternParams) EXPECT_EQ(set[35], 0.1f);

  e->setParameter(3, 1.5, false);
  EXPECT_EQ(e->params[3], 1.0f);
  e->setParameter(3, -2.0, false);
  EXPECT_EQ(e->params[3], 0.0f);
  e->setParameter(3, std::numeric_limits<double>::quiet_NaN(), false);
  // params[3] was already 0 after the −2.0 call, so this only shows that NaN leaves neither a
  // nonzero nor a non-finite value.
  EXPECT_EQ(e->params[3], 0.0f);

  // Ids 136, −1 and INT_MAX must leave the whole parameter array untouched.
  const auto before = e->params;
  e->setParameter(136, 0.5, false);
  e->setParameter(-1, 0.5, false);
  e->setParameter(0x7fffffff, 0.5, false);
  EXPECT_EQ(e->params, before);
}

TEST_F(EngineTest, ProcessBlockWritesSilenceOfTheRightSize) {
  auto e = std::make_unique<TarvexSynth>();
  e->setup(48000.0, 128);
  // The buffers are two samples longer than the maximum block and are filled with 7. Any sample
  // still at 7 was not written.
  std::vector<float> l(130, 7.0f), r(130, 7.0f);
  float* ch[2] = {l.data(), r.data()};
  e->processBlock(ch, 100);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(l[i], 0.0f);
    ASSERT_EQ(r[i], 0.0f);
  }
  // With 100 frames requested, index 100 stays at 7, so nothing is written past the count.
  EXPECT_EQ(l[100], 7.0f);
  EXPECT_EQ(r[100], 7.0f);

  // Mono: only channel 0 is written.
  std::fill(l.begin(), l.end(), 7.0f);
  std::fill(r.begin(), r.end(), 7.0f);
  e->outputChannels = 1;
  e->processBlock(ch, 128);
  EXPECT_EQ(l[127], 0.0f);
  EXPECT_EQ(l[128], 7.0f);
  // In mono, the right buffer is not touched at all.
  EXPECT_EQ(r[0], 7.0f);

  // Longer than the set-up maximum: rendered in pieces of the maximum.
  std::fill(l.begin(), l.end(), 7.0f);
  e->outputChannels = 2;
  e->processBlock(ch, 129);
  EXPECT_EQ(l[0], 0.0f);
  EXPECT_EQ(l[128], 0.0f);
  // 129 frames are rendered as 128 plus 1. Every requested frame is zeroed, and index 129 is
  // untouched.
  EXPECT_EQ(l[129], 7.0f);
  std::fill(l.begin(), l.end(), 7.0f);
  // A zero count writes nothing.
  e->processBlock(ch, 0);
  EXPECT_EQ(l[0], 7.0f);
}

TEST_F(EngineTest, MidiInNotesFillTheRingAndTheEditorList) {
  auto e = std::make_unique<TarvexSynth>();
  // Other sync types keep nothing in these lists.
  e->midiInRing.reset();
  // The default sync type is host sync (see the start values), so this note is not recorded.
  e->noteOn(60, 100, 0);
  EXPECT_EQ(e->midiInRing.writeIndex, 0);
  EXPECT_EQ(e->midiNoteEvents.count(), 0);

  e->syncType = TarvexSynth::kMidiIn;
  e->midiInRing.reset();
  // Seventy calls in all: each even i presses key 40+i at offset i, and the odd i after it
  // releases that key.
  for (int i = 0; i < 70; ++i) {
    if (i % 2 == 0) e->noteOn(40 + i, 90, i);
    else e->noteOff(40 + i - 1, 0, i);
  }
  e->midiInRing.terminate();
  // 64 events in the ring, the end mark after them; the 65th and later fold
  // into its overflow (what they leave: key 104 released).
  EXPECT_EQ(e->midiInRing.writeIndex, 64);
  EXPECT_EQ(e->midiInRing.records[0].kind, 1);
  EXPECT_EQ(e->midiInRing.records[0].note, 40);
  // The 64th event is i = 63, the release of key 102 at offset 63. Kind 1 is a press and kind 2 a
  // release.
  EXPECT_EQ(e->midiInRing.records[63].kind, 2);
  EXPECT_EQ(e->midiInRing.records[63].note, 40 + 62);
  EXPECT_EQ(e->midiInRing.records[63].offset, 63);
  // terminate writes a zeroed record after the last stored event.
  EXPECT_EQ(e->midiInRing.records[64].kind, 0);
  EXPECT_EQ(e->midiInRing.records[64].note, 0);
  EXPECT_FALSE(e->midiInRing.overflow.empty());
  // Each of the overflowing presses (i = 64, 66, 68) is followed by its release, so no key is left
  // held.
  EXPECT_EQ(e->midiInRing.overflow.heldCount(), 0);

  // The editor's list keeps 63 until the timer takes them.
  EXPECT_EQ(e->midiNoteEvents.count(), 63);
  MidiNoteEvent out[64];
  ASSERT_EQ(e->midiNoteEvents.take(out, 64), 63);
  EXPECT_EQ(out[0].kind, 1);
  EXPECT_EQ(out[0].velocity, 90);
  // Index 62 is event i = 62, the press of key 102.
  EXPECT_EQ(out[62].note, 40 + 62);
  EXPECT_EQ(e->midiNoteEvents.count(), 0);
  // Once the list is drained, new notes are collected again.
  e->noteOn(61, 1, 5);
  ASSERT_EQ(e->midiNoteEvents.take(out, 64), 1);
  EXPECT_EQ(out[0].note, 61);
}

TEST_F(EngineTest, ReplacedPatternsLiveUntilABlockHasStarted) {
  auto e = std::make_unique<TarvexSynth>();
  // Before any block: nothing on the audio side can hold the old pattern.
  e->installPattern(0, std::make_unique<Pattern>(4));
  // With no block started, the old pattern is dropped at once rather than retired.
  EXPECT_EQ(e->retiredPatternCount(), 0u);
  EXPECT_EQ(e->currentPattern.load(), e->bank->getPattern(0));
  EXPECT_EQ(e->currentPattern.load()->length, 4);

  e->beginAudioBlock();  // block 1 may be reading pattern 0 now
  // This keeps the pointer the running block may be reading, to show that it stays valid.
  Pattern* inUse = e->currentPattern.load();
  e->installPattern(0, std::make_unique<Pattern>(8));
  e->installPattern(5, std::make_unique<Pattern>(9));
  EXPECT_EQ(e->retiredPatternCount(), 2u);
  // Replacing a pattern while a block may be running also asks the audio side to forget its
  // playing step.
  EXPECT_EQ(e->forgetPlayingStep.load(), 1);
  EXPECT_EQ(inUse->length, 4);  // still alive for the running block
  e->releaseRetiredPatterns();
  // Releasing without a new block frees nothing, since the block that may hold the old patterns
  // has not been followed by another.
  EXPECT_EQ(e->retiredPatternCount(), 2u);

  e->beginAudioBlock();  // the next block reads the new patterns
  EXPECT_EQ(e->currentPattern.load()->length, 8);
  e->releaseRetiredPatterns();
  // Only after the next beginAudioBlock does releasing free both retired patterns.
  EXPECT_EQ(e->retiredPatternCount(), 0u);

  // Outside the bank: refused.
  e->installPattern(32, std::make_unique<Pattern>(3));
  e->installPattern(-1, std::make_unique<Pattern>(3));
  EXPECT_EQ(e->retiredPatternCount(), 0u);
}

TEST_F(EngineTest, SlideTime) {
  auto e = std::make_unique<TarvexSynth>();
  e->setSlideTime(1.0f);
  EXPECT_EQ(e->slideSamples, 65512);
  e->setSlideTime(0.0f);
  EXPECT_EQ(e->slideSamples, 5512);
}

TEST(EngineQueues, MidiOutQueueKeeps254EventsPerBlock) {
  auto q = std::make_unique<MidiOutQueue>();
  int kept = 0;
  // Arguments are status, note, velocity and sample offset. Call 255 is refused and sets the
  // overflow flag.
  for (int i = 0; i < 255; ++i) kept += q->append(MidiOutEvent::make(0x90, i % 128, 100, i)) ? 1 : 0;
  EXPECT_EQ(kept, 254);
  EXPECT_EQ(q->writeCount, 254);
  EXPECT_EQ(q->overflow, 1);
  const MidiOutEvent e = q->events[3];
  EXPECT_EQ(e.status(), 0x90);
  EXPECT_EQ(e.note(), 3);
  EXPECT_EQ(e.velocity(), 100);
  EXPECT_EQ(e.offset, 3);
}

TEST(EngineQueues, ScopeRingHolds16383Bytes) {
  auto ring = std::make_unique<ScopeRing>();
  int kept = 0;
  // The int8 cast wraps: for example, i = 200 is stored as −56. Only the first 16,383 pushes are
  // accepted.
  for (int i = 0; i < 20000; ++i) kept += ring->push(static_cast<int8_t>(i)) ? 1 : 0;
  EXPECT_EQ(kept, 16383);
  EXPECT_EQ(ring->available(), 16383);
  std::vector<int8_t> out(20000);
  // Reads return the oldest bytes first, so out[99] is the value from push 99.
  EXPECT_EQ(ring->read(out.data(), 100), 100);
  EXPECT_EQ(out[99], static_cast<int8_t>(99));
  EXPECT_TRUE(ring->push(1));
  // 16,383 − 100 read + 1 pushed leaves 16,284 bytes to read.
  EXPECT_EQ(ring->read(out.data(), 20000), 16284);
  EXPECT_EQ(ring->available(), 0);
}

}  // namespace
