// Random generation: scales, seeding, the random flags, the scale paths, the
// rest pass, parameter randomisers and the deferred random of the current
// pattern.
#include "lanes_fixture.h"

#include "engine/random.h"
#include "engine/runtime_rand.h"
#include "engine/scales.h"

#include <algorithm>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using RandomTest = EngineFixture;

constexpr int kAllFlags = 0x7ff;

// Fixed seeds for both generators of the engine and the seeding counters.
void injectSeeds(TarvexSynth& e, uint32_t seed) {
  rng::seedGenerator(e.randomEngine, seed, seed * 7u + 1u);
  e.stepRand.srand(seed);
  rng::setSeedCounters(2, 1);  // the first-call seeding has happened
  e.randomSeeds.seconds = 1000;
}

struct StepFields {
  int note, lastNote, slide, accent;
  double fineTune, fineTime, pan;
  bool operator==(const StepFields&) const = default;
};

std::vector<StepFields> fieldsOf(const Pattern& p) {
  std::vector<StepFields> out;
  for (int i = 0; i < p.length; ++i) {
    const PatternStep& s = p.steps[i];
    out.push_back({s.note, s.lastNote, s.slide, s.accent, s.fineTune, s.fineTime, s.pan});
  }
  return out;
}

// Pitch class of a note relative to the root, as the scale pool builds it.
int degreeOf(int note, int root) { return ((note - 1 - root) % 12 + 12) % 12; }

TEST(Scales, TheTwentyOneScalesAndTheirChoice) {
  const std::vector<Scale> scales = buildScales();
  ASSERT_EQ(scales.size(), 21u);
  EXPECT_EQ(scales[0].name, "Locrian");
  EXPECT_EQ(scales[11].name, "Blues");
  EXPECT_EQ(scales[11].offsets, (std::vector<int32_t>{0, 3, 5, 6, 7, 10}));
  EXPECT_EQ(scales[12].offsets.size(), 8u);
  EXPECT_EQ(scales[20].name, "Major");
  EXPECT_EQ(scaleNumber(0.01f), 0);  // no scale
  EXPECT_EQ(scaleNumber(0.0f), 0);
  EXPECT_EQ(scaleNumber(1.0f), 21);  // "Major"
  EXPECT_EQ(scaleNumber(0.5f), 11);  // round(10.5) = 11, "Arabic"
  EXPECT_EQ(scales[10].name, "Arabic");
}

TEST(Seeding, TwoWordSequenceMatchesTheStandardSeedSequence) {
  const uint32_t pairs[][2] = {{0, 0}, {1, 2}, {0xdeadbeef, 0x12345678}, {0xffffffff, 7}};
  for (const auto& w : pairs) {
    std::seed_seq standard{w[0], w[1]};
    std::mt19937 a(standard);
    rng::TwoWordSeedSeq own(w[0], w[1]);
    std::mt19937 b(own);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a(), b());
    for (size_t n : {1u, 3u, 7u, 40u, 624u}) {
      std::vector<uint32_t> x(n), y(n);
      standard.generate(x.begin(), x.end());
      own.generate(y.begin(), y.end());
      EXPECT_EQ(x, y) << n;
    }
  }
}

TEST_F(RandomTest, AFixedSeedGivesTheSamePatternTwice) {
  for (float scale : {0.0f, 0.5f}) {
    std::vector<StepFields> first;
    std::array<float, 136> firstParams{};
    for (int run = 0; run < 2; ++run) {
      engine = std::make_unique<TarvexSynth>();
      e().randomFlags = kAllFlags;
      e().params[92] = scale;
      e().params[97] = 0.6f;
      e().params[98] = 0.5f;
      slot(3).length = 32;
      injectSeeds(e(), 1234);
      e().randomPattern(3);
      if (run == 0) {
        first = fieldsOf(slot(3));
        firstParams = e().patternParams[3];
      } else {
        EXPECT_EQ(fieldsOf(slot(3)), first) << scale;
        EXPECT_EQ(e().patternParams[3], firstParams) << scale;
      }
    }
  }
}

TEST_F(RandomTest, ScaleNotesLieInTheScaleAndInRange) {
  injectSeeds(e(), 99);
  Pattern& p = current();
  p.length = 64;
  for (int scale = 1; scale <= 21; ++scale) {
    const std::vector<int32_t>& offsets = e().scales[scale - 1].offsets;
    for (float range : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      for (float rootValue : {0.0f, 0.5f, 1.0f}) {
        e().params[92] = scale / 21.0f;
        ASSERT_EQ(e().chosenScale(), scale);
        e().params[93] = range;
        e().params[94] = rootValue;
        const int root = static_cast<int>(rootValue * 11.0f);
        for (int i = 0; i < 64; ++i) p.steps[i].note = (i % 3 == 0) ? 0 : 40;  // rests get notes too
        e().randomScaleNotes(-1);
        for (int i = 0; i < 64; ++i) {
          const int n = p.steps[i].note;
          ASSERT_GE(n, 1);
          ASSERT_LE(n, 60);
          EXPECT_EQ(p.steps[i].lastNote, n);
          EXPECT_NE(std::find(offsets.begin(), offsets.end(), degreeOf(n, root)), offsets.end())
              << "scale " << scale << " note " << n << " root " << root;
        }
      }
    }
  }

  // "Blues", root 0, one octave.
  e().params[92] = 12 / 21.0f;
  e().params[93] = 0.0f;
  e().params[94] = 0.0f;
  e().randomScaleNotes(-1);
  const std::set<int> blues{13, 16, 18, 19, 20, 23};
  std::set<int> seen;
  for (int i = 0; i < 64; ++i) seen.insert(p.steps[i].note);
  EXPECT_EQ(seen, blues);
}

TEST_F(RandomTest, TheRestPassNeverEmptiesAllSteps) {
  Pattern p(4);
  for (int i = 0; i < 4; ++i) p.setNote(20 + i, i);
  rng::restPass(p, 4, [] { return true; });
  EXPECT_EQ(fieldsOf(p)[0].note, 0);
  EXPECT_EQ(p.steps[2].note, 0);
  EXPECT_EQ(p.steps[2].lastNote, 22);
  EXPECT_EQ(p.steps[3].note, 23);  // the last step keeps its note

  Pattern single(1);
  rng::restPass(single, 1, [] { return true; });
  EXPECT_EQ(single.steps[0].note, 25);
  int draws = 0;
  Pattern grow(2);
  rng::restPass(grow, 5, [&] { return ++draws < 99; });  // a waiting count of 5
  EXPECT_EQ(draws, 5);
  EXPECT_EQ(grow.steps[4].note, 25);  // beyond the length: never written

  // Both generating paths, with half of all steps drawn as rests.
  e().params[97] = 1.0f;
  e().randomFlags = kAllFlags & ~(1 << 9) & ~(1 << 10);
  for (float scale : {0.0f, 1.0f}) {
    e().params[92] = scale;
    for (int len : {1, 2, 3}) {
      // The pattern's own step count agrees with its length, as after a switch.
      e().patternParams[4][10] = (len - 1) / 63.0f;
      for (int run = 0; run < 150; ++run) {
        slot(4).length = len;
        e().randomPattern(4);
        bool any = false;
        for (int i = 0; i < len; ++i) any = any || slot(4).steps[i].note != 0;
        ASSERT_TRUE(any) << "scale " << scale << " length " << len << " run " << run;
      }
    }
  }
}

TEST_F(RandomTest, TheFlagsSelectExactlyWhatChanges) {
  struct Case {
    int bit;
    std::vector<int> fields;  // 0 note, 1 slide, 2 accent, 3 fine tune, 4 fine time, 5 pan
    std::set<int> params;
  };
  const Case cases[] = {
      {0, {0}, {}},
      {1, {1}, {}},
      {2, {2}, {}},
      {3, {3}, {}},
      {4, {4}, {}},
      {5, {5}, {}},
      {6, {}, {3, 4, 5, 6, 7, 45}},
      {7, {}, {22, 24, 25, 23}},
      {8, {}, {15, 20, 17, 16, 18, 21, 19}},
      {9, {}, {92}},
      {10, {}, {10}},
  };
  e().params[92] = 0.0f;  // no scale
  e().params[97] = 0.0f;  // no rests
  e().params[98] = 0.5f;  // waves drawn
  const std::array<float, 136> live = e().params;
  for (const Case& c : cases) {
    Pattern& p = slot(3);
    for (int i = 0; i < 16; ++i) {
      PatternStep& s = p.steps[i];
      s.note = s.lastNote = 40;  // outside every random range
      s.slide = s.accent = 2;    // any draw writes 0 or 1
      s.fineTune = s.fineTime = s.pan = -1.0;
    }
    e().patternParams[3].fill(-1.0f);
    e().randomFlags = 1 << c.bit;
    e().randomPattern(3);

    const auto has = [&](int f) { return std::find(c.fields.begin(), c.fields.end(), f) != c.fields.end(); };
    for (int i = 0; i < 16; ++i) {
      const PatternStep& s = p.steps[i];
      EXPECT_EQ(s.note != 40, has(0)) << "bit " << c.bit;
      if (has(0)) {
        EXPECT_TRUE(s.note >= 15 && s.note <= 30) << s.note;
      }
      EXPECT_EQ(s.slide != 2, has(1)) << "bit " << c.bit;
      EXPECT_EQ(s.accent != 2, has(2)) << "bit " << c.bit;
      EXPECT_EQ(s.fineTune != -1.0, has(3)) << "bit " << c.bit;
      EXPECT_EQ(s.fineTime != -1.0, has(4)) << "bit " << c.bit;
      EXPECT_EQ(s.pan != -1.0, has(5)) << "bit " << c.bit;
    }
    for (int id = 0; id < 136; ++id) {
      const float v = e().patternParams[3][id];
      EXPECT_EQ(v != -1.0f, c.params.count(id) == 1) << "bit " << c.bit << " id " << id;
      if (c.params.count(id)) {
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
      }
    }
    if (c.bit == 7) {
      EXPECT_EQ(e().patternParams[3][22], 1.0f);
    }
    if (c.bit == 8) {
      EXPECT_EQ(e().patternParams[3][15], 1.0f);
    }
    if (c.bit == 6) {
      EXPECT_LT(e().patternParams[3][45], 0.5f);
    }
    if (c.bit == 10) {
      const float v = e().patternParams[3][10];
      EXPECT_TRUE(v == 15 / 63.0f || v == 7 / 63.0f || v == 3 / 63.0f || v == 1 / 63.0f) << v;
    }
    EXPECT_EQ(e().params, live) << "another pattern: the live values stay";
  }

  // No wave pool: "Waveform2" is left alone.
  e().params[98] = 0.0f;
  e().patternParams[3].fill(-1.0f);
  e().randomizePatternParameters(3, true);
  EXPECT_EQ(e().patternParams[3][45], -1.0f);
  EXPECT_NE(e().patternParams[3][3], -1.0f);
}

TEST_F(RandomTest, ANearZeroScaleValueTakesTheFreePath) {
  e().setParameter(92, 0.01, false);
  e().randomFlags = 1;
  Pattern& p = slot(2);
  for (int i = 0; i < 16; ++i) p.steps[i].note = 40;
  e().randomPattern(2);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(p.steps[i].note >= 15 && p.steps[i].note <= 30);

  // With a scale the scale path raises the editor refresh as well.
  e().setParameter(92, 1.0, false);
  e().patternDataDue = 0;
  e().randomPatternWithScale(2);
  EXPECT_EQ(e().patternDataDue.load(), 1);
}

TEST_F(RandomTest, CurrentPatternParametersAreAppliedWithoutTouchingLanes) {
  e().setParameter(28, 1.0 / 3.0, false);  // recording on
  AutomationLane& cutoff = activeLane(2);
  cutoff.empty = 0;
  cutoff.active = 1;
  e().syncParamDue = 0;
  e().randomizePatternParameters(-1, true);
  EXPECT_EQ(e().params[3], e().patternParams[0][3]);
  EXPECT_EQ(e().syncParamDue.load(), 1);
  EXPECT_EQ(e().recordAutomation.load(), 1);
  EXPECT_EQ(e().restoringParameters.load(), 0);
  for (const auto& pt : cutoff.points) EXPECT_EQ(pt.value, 0.5);
  EXPECT_EQ(cutoff.active, 1);

  e().randomFlags = 1 << 7;
  e().setParameter(22, 0.0, false);
  e().randomizeSound();
  EXPECT_EQ(e().params[22], 1.0f);
  EXPECT_EQ(e().restoringParameters.load(), 0);
}

// The random menu runs its entry at once; the menu's edit of parameter 29
// then comes back once (from the host) and runs nothing, while any later
// edit of 29 runs its entry as every host edit does.
TEST_F(RandomTest, TheRandomMenusEditOf29ComingBackRunsNothingASecondTime) {
  auto sound = [&] { return std::vector<float>(e().params.begin() + 3, e().params.begin() + 8); };
  const std::vector<float> start = sound();
  e().chooseRandomCustom(4);  // "random params"
  EXPECT_EQ(e().params[29], float(4 / 6.0));
  const std::vector<float> chosen = sound();
  EXPECT_NE(chosen, start);
  e().setParameter(29, 4 / 6.0, false);  // the menu's edit, back from the host
  EXPECT_EQ(sound(), chosen);
  e().setParameter(29, 4 / 6.0, false);  // a host edit of its own
  EXPECT_NE(sound(), chosen);

  // Another value first: the expected echo is forgotten, that value runs.
  e().chooseRandomCustom(4);
  const std::vector<float> again = sound();
  e().setParameter(29, 0.0, false);
  e().setParameter(29, 4 / 6.0, false);
  EXPECT_NE(sound(), again);
}

TEST_F(RandomTest, StepFieldRandomiserReseedsEveryCall) {
  Pattern& p = current();
  auto slidesAfter = [&](uint32_t counter) {
    for (int i = 0; i < 16; ++i) p.steps[i].slide = 2;
    rng::setSeedCounters(2, counter);
    e().randomStepField(1);
    std::vector<int> s;
    for (int i = 0; i < 16; ++i) s.push_back(p.steps[i].slide);
    return s;
  };
  e().randomSeeds.seconds = 500;
  const std::vector<int> a = slidesAfter(10);
  EXPECT_EQ(slidesAfter(10), a);  // same time + counter, same draws
  for (int v : a) EXPECT_TRUE(v == 0 || v == 1);
  EXPECT_EQ(rng::nextStepFieldCounter(), 11u);  // advanced once per call
  EXPECT_EQ(e().forgetPlayingStep.load(), 1);
  EXPECT_EQ(e().patternDataDue.load(), 1);

  e().randomStepField(3);  // not a field: nothing
  e().randomStepField(0);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(p.steps[i].note >= 15 && p.steps[i].note <= 30);
}

TEST_F(RandomTest, DeferredRandomIsServedOnceOnTheAudioThread) {
  e().randomFlags = 1;
  e().params[92] = 0.0f;
  Pattern& p = current();
  Pattern& other = slot(5);
  for (int i = 0; i < 16; ++i) p.steps[i].note = other.steps[i].note = 40;

  e().requestRandomPattern(-1);
  e().requestRandomPattern(-1);
  e().requestRandomPattern(5);  // a request is pending: nothing
  EXPECT_EQ(e().deferredRandom.load(), 1);
  EXPECT_EQ(p.steps[0].note, 40);
  EXPECT_EQ(other.steps[0].note, 40);

  std::thread audio([&] { e().serveDeferredRandom(); });
  audio.join();
  EXPECT_EQ(e().deferredRandom.load(), 0);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(p.steps[i].note >= 15 && p.steps[i].note <= 30);
  EXPECT_EQ(e().patternDataDue.load(), 1);

  e().serveDeferredRandom();  // nothing raised: nothing happens
  e().requestRandomPattern(5);
  EXPECT_NE(other.steps[0].note, 40);
}

TEST_F(RandomTest, RandomAllGivesEveryPatternNotesOfTheScale) {
  e().setParameter(92, 1.0, false);  // "Major"
  e().params[94] = 0.0f;
  e().randomFlags = 0;
  e().randomAllPatterns();
  const std::vector<int32_t>& major = e().scales[20].offsets;
  for (int s = 0; s < 32; ++s)
    for (int i = 0; i < slot(s).length; ++i)
      EXPECT_NE(std::find(major.begin(), major.end(), degreeOf(slot(s).steps[i].note, 0)), major.end());
  EXPECT_EQ(e().bank->changed.load(), 1);
}

}  // namespace
