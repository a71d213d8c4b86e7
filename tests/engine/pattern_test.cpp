// Pattern model: defaults, setters, whole-pattern operations and the bank.
#include "engine/pattern.h"
#include "engine/runtime_rand.h"

#include <gtest/gtest.h>

namespace {

// A fresh pattern places step i at time i * 0.25, so step 4 sits at 1.0, and every one of the
// kMaxSteps steps gets the defaults, not only the first length steps.
TEST(Pattern, FreshPatternHasDefaults) {
  Pattern p(16);
  EXPECT_EQ(p.name, "Default");
  EXPECT_EQ(p.length, 16);
  EXPECT_EQ(p.changed.load(), 0);
  for (int i = 0; i < Pattern::kMaxSteps; ++i) {
    const PatternStep& s = p.steps[i];
    EXPECT_EQ(s.note, 25);
    EXPECT_EQ(s.lastNote, 25);
    EXPECT_EQ(s.slide, 0);
    EXPECT_EQ(s.accent, 0);
    EXPECT_DOUBLE_EQ(s.time, i * 0.25);
    EXPECT_DOUBLE_EQ(s.fineTime, 0.5);
    EXPECT_DOUBLE_EQ(s.fineTune, 0.5);
    EXPECT_DOUBLE_EQ(s.pan, 0.5);
  }
}

// Step 40 lies beyond a's length of 5, yet the copy still carries it, so copying takes the whole
// step array rather than only the visible steps.
TEST(Pattern, CopyTakesNameLengthAndAllStepsButNotFlags) {
  Pattern a(5);
  a.name = "acid";
  a.steps[40].note = 7;
  a.steps[3].time = 9.5;
  // Raises a's changed flag, so the check on b below shows the copy starts unflagged instead of
  // inheriting it.
  a.setNote(0, 2);
  ASSERT_EQ(a.changed.load(), 1);
  Pattern b(&a);
  EXPECT_EQ(b.name, "acid");
  EXPECT_EQ(b.length, 5);
  EXPECT_EQ(b.steps[40].note, 7);
  EXPECT_DOUBLE_EQ(b.steps[3].time, 9.5);
  // setNote(0, 2) made step 2 a rest on a; its lastNote stays at the default 25.
  EXPECT_EQ(b.steps[2].note, 0);
  EXPECT_EQ(b.steps[2].lastNote, 25);
  EXPECT_EQ(b.changed.load(), 0);
}

// setNote takes the note first and the index second; a nonzero note updates lastNote too, while a
// rest leaves the previous value.
TEST(Pattern, SetNoteKeepsLastNoteForRests) {
  Pattern p(16);
  p.setNote(30, 3);
  EXPECT_EQ(p.steps[3].note, 30);
  EXPECT_EQ(p.steps[3].lastNote, 30);
  p.setNote(0, 3);
  EXPECT_EQ(p.steps[3].note, 0);
  EXPECT_EQ(p.steps[3].lastNote, 30);
  EXPECT_EQ(p.changed.load(), 1);
}

TEST(Pattern, SettersIgnoreIndicesOutsideTheLength) {
  Pattern p(16);
  // Covers a negative index, the length itself, index 63 beyond the length, the array size and far
  // past it.
  for (int i : {-1, 16, 63, 64, 1000}) {
    p.setNote(40, i);
    p.setAccent(1, i);
    p.setSlide(1, i);
    EXPECT_EQ(p.getStep(i), nullptr) << i;
  }
  // None of the rejected calls raised the changed flag.
  EXPECT_EQ(p.changed.load(), 0);
  for (const PatternStep& s : p.steps) {
    EXPECT_EQ(s.note, 25);
    EXPECT_EQ(s.accent, 0);
    EXPECT_EQ(s.slide, 0);
  }
  ASSERT_NE(p.getStep(15), nullptr);
  p.setAccent(1, 15);
  p.setSlide(1, 15);
  EXPECT_EQ(p.getStep(15)->accent, 1);
  EXPECT_EQ(p.getStep(15)->slide, 1);
  EXPECT_EQ(p.changed.load(), 1);

  // A length larger than the step array never reaches past it.
  Pattern wide(100);
  EXPECT_EQ(wide.getStep(64), nullptr);
  // Index 64 is past the array even though the length of 100 would allow it, and clear must also
  // stop at the array's end.
  wide.setNote(1, 64);
  wide.clear();
}

// Whole-pattern operations touch steps 0..length-1 only; the hidden steps come
// back when the length grows.
TEST(Pattern, WholePatternOperationsLeaveHiddenStepsAlone) {
  runtime::StepRand r;
  Pattern p(16);
  // Fills all 64 steps, hidden ones included, with values the operations would overwrite, so any
  // step they touch shows it.
  for (int i = 0; i < 64; ++i) {
    p.steps[i].note = 40;
    p.steps[i].lastNote = 40;
    p.steps[i].slide = 1;
    p.steps[i].fineTune = 0.1;
    p.steps[i].time = 100.0 + i;  // as after a groove offset
  }
  p.steps[5].note = 0;  // a rest stays a rest under randomNotes

  r.srand(7);
  p.randomNotes(r);
  p.randomFineTune(r);
  p.randomFineTime(r);
  p.randomPan(r);
  // Unlike the setters, the random operations leave the changed flag alone, and so does clear
  // below.
  EXPECT_EQ(p.changed.load(), 0);
  EXPECT_EQ(p.steps[5].note, 0);
  for (int i = 0; i < 16; ++i) {
    if (i == 5) continue;
    // The band table gives the bounds: the lowest note is (0 + 1) * 12 + 1 = 13 and the highest (3
    // + 1) * 12 + 11 = 59.
    EXPECT_GE(p.steps[i].note, 13);
    EXPECT_LE(p.steps[i].note, 59);
    EXPECT_EQ(p.steps[i].lastNote, p.steps[i].note);
    EXPECT_GE(p.steps[i].fineTune, 0.0);
    EXPECT_LE(p.steps[i].fineTune, 1.0);
  }

  p.clear();
  EXPECT_EQ(p.changed.load(), 0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(p.steps[i].note, 25);
    EXPECT_EQ(p.steps[i].lastNote, 25);
    EXPECT_EQ(p.steps[i].slide, 0);
    EXPECT_DOUBLE_EQ(p.steps[i].fineTune, 0.5);
    EXPECT_DOUBLE_EQ(p.steps[i].time, 100.0 + i);  // clear keeps the times
  }
  // Growing the length by plain assignment exposes steps 16..31 untouched; the loop checks all
  // hidden steps through 63.
  p.length = 32;
  for (int i = 16; i < 64; ++i) {
    EXPECT_EQ(p.steps[i].note, 40);
    EXPECT_EQ(p.steps[i].slide, 1);
    EXPECT_DOUBLE_EQ(p.steps[i].fineTune, 0.1);
  }
  EXPECT_NE(p.getStep(31), nullptr);
}

TEST(Pattern, RandomNotesLeavesAllRestPatternUnchangedButDrawsTwicePerStep) {
  runtime::StepRand r;
  Pattern p(16);
  // setNote raised the changed flag, so it is reset to start from a clean state.
  for (int i = 0; i < 16; ++i) p.setNote(0, i);
  p.changed = 0;
  r.srand(99);
  p.randomNotes(r);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p.steps[i].note, 0);
  // Two draws per step: the generator moved on by 32 values.
  r.srand(99);
  // Skips the 32 draws randomNotes should have made, so the next value is what the generator gives
  // after them.
  for (int i = 0; i < 32; ++i) r.rand();
  const int32_t expected = r.rand();
  r.srand(99);
  p.randomNotes(r);
  EXPECT_EQ(r.rand(), expected);
}

TEST(Pattern, RandomNotesFollowsTheBandTable) {
  runtime::StepRand r;
  // Replay the generator by hand for a few steps and compare.
  Pattern p(8);
  r.srand(12345);
  p.randomNotes(r);
  r.srand(12345);
  for (int i = 0; i < 8; ++i) {
    const float r1 = static_cast<float>(r.rand());
    // The first draw picks a band: r1 = 16383 gives 16383 * 10 / 32767 ≈ 4.9998, so k = 4, span 3
    // and offset add[4] = 8.
    const int k = static_cast<int>(r1 * 10.0f / 32767.0f);
    const float r2 = static_cast<float>(r.rand());
    // Bands 1..5 spread over three octaves with their own offset; k = 0 or above 5 uses two
    // octaves and offset 1, so r2 = 0 there gives note 13.
    const float span = (k >= 1 && k <= 5) ? 3.0f : 2.0f;
    const float add[] = {1, 4, 5, 6, 8, 11};
    const float offset = (k >= 1 && k <= 5) ? add[k] : 1.0f;
    EXPECT_EQ(p.steps[i].note, static_cast<int>((r2 * span / 32767.0f + 1.0f) * 12.0f + offset));
  }
}

TEST(RuntimeRand, MatchesTheCRuntimeSequence) {
  runtime::StepRand r;
  r.srand(1);
  // The first values of the classic C runtime generator from seed 1.
  EXPECT_EQ(r.rand(), 41);
  EXPECT_EQ(r.rand(), 18467);
  EXPECT_EQ(r.rand(), 6334);
}

TEST(PatternBank, HoldsThirtyTwoNamedPatternsOfSixteenSteps) {
  PatternBank bank;
  EXPECT_EQ(bank.count, 32);
  EXPECT_EQ(bank.changed.load(), 0);
  for (int i = 0; i < 32; ++i) {
    Pattern* p = bank.getPattern(i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->length, 16);
    // Names count from 1 while getPattern counts from 0, so index 0 is "pattern 1".
    EXPECT_EQ(p->name, "pattern " + std::to_string(i + 1));
  }
  // Only indices 0..31 give a pattern.
  EXPECT_EQ(bank.getPattern(32), nullptr);
  EXPECT_EQ(bank.getPattern(-1), nullptr);
}

TEST(PatternBank, SwapHandsBackTheOldPattern) {
  PatternBank bank;
  Pattern* before = bank.getPattern(3);
  auto fresh = std::make_unique<Pattern>(8);
  Pattern* freshRaw = fresh.get();
  // The bank takes ownership of fresh and hands back the pattern it held, which the caller now
  // owns.
  std::unique_ptr<Pattern> old = bank.swapPattern(3, std::move(fresh));
  EXPECT_EQ(old.get(), before);
  EXPECT_EQ(bank.getPattern(3), freshRaw);
  // Outside the bank the pattern comes back; a null pattern is refused.
  auto outside = bank.swapPattern(32, std::make_unique<Pattern>(4));
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(outside->length, 4);
  // After the refusal, slot 3 still holds fresh.
  EXPECT_EQ(bank.swapPattern(3, nullptr), nullptr);
  EXPECT_EQ(bank.getPattern(3), freshRaw);
}

}  // namespace
