// Pattern editing: rotations, copy and paste with parameters and lanes,
// transposition, the per-field edits and the reverse-play pattern.
#include "lanes_fixture.h"

#include "engine/runtime_rand.h"

#include <string>
#include <vector>

namespace {

using PatternEditTest = EngineFixture;

// Reads only the first `length` steps, so a note written past the length never shows up here and
// can be checked on its own.
std::vector<int> notesOf(const Pattern& p) {
  std::vector<int> out;
  for (int i = 0; i < p.length; ++i) out.push_back(p.steps[i].note);
  return out;
}

TEST_F(PatternEditTest, RotationsMoveTheirFieldsRound) {
  // `kind` picks which fields rotate: 0 moves notes, slides and pan together; 1 moves slides only;
  // 3 moves notes only.
  struct Case {
    bool left;
    int kind;
    std::vector<int> notes;
    std::vector<int> slides;
  };
  // Steps start with notes 13..16, slides 1,0,0,0 and pans 0.1..0.4.
  const Case cases[] = {
      {true, 0, {14, 15, 16, 13}, {0, 0, 0, 1}},
      {false, 0, {16, 13, 14, 15}, {0, 1, 0, 0}},
      {true, 1, {13, 14, 15, 16}, {0, 0, 0, 1}},   // slides only
      {false, 3, {16, 13, 14, 15}, {1, 0, 0, 0}},  // notes only
  };
  for (const Case& c : cases) {
    Pattern& p = current();
    setNotes(p, {13, 14, 15, 16});
    // Step 0 alone has a slide, pans rise by step and times get an offset, so each field's
    // movement can be traced separately.
    for (int i = 0; i < 4; ++i) {
      p.steps[i].slide = i == 0;
      p.steps[i].pan = 0.1 * (i + 1);
      p.steps[i].time = 0.25 * i + 0.01;
    }
    p.steps[4].note = 40;  // beyond the length: untouched
    // Cleared first, so the check at the end of the loop proves the shift itself raised the editor
    // refresh.
    e().patternDataDue = 0;
    // Example: a left rotation of kind 0 turns notes 13,14,15,16 into 14,15,16,13 and moves the
    // slide from step 0 to step 3.
    c.left ? e().shiftPatternLeft(c.kind) : e().shiftPatternRight(c.kind);
    EXPECT_EQ(notesOf(p), c.notes) << c.left << c.kind;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(p.steps[i].slide, c.slides[i]) << c.left << c.kind << " step " << i;
      // After a rotation each step's `lastNote` must follow its new note.
      EXPECT_EQ(p.steps[i].lastNote, p.steps[i].note);
      EXPECT_DOUBLE_EQ(p.steps[i].time, 0.25 * i + 0.01);  // times stay
    }
    // Left kind 0 gives step 0 the pan of step 1 (0.2), right gives it step 3's (0.4); every other
    // kind leaves 0.1 in place.
    const double firstPan = c.kind == 0 ? (c.left ? 0.2 : 0.4) : 0.1;
    EXPECT_DOUBLE_EQ(p.steps[0].pan, firstPan);
    EXPECT_EQ(p.steps[4].note, 40);
    EXPECT_EQ(e().patternDataDue.load(), 1);
  }

  // With a single step, any rotation, kind 2 included, leaves the note where it is.
  Pattern& one = current();
  setNotes(one, {20});
  e().shiftPatternLeft(0);
  e().shiftPatternRight(2);
  EXPECT_EQ(notesOf(one), std::vector<int>{20});
}

TEST_F(PatternEditTest, PasteRepeatsAShorterClipboardAndCutsALongerOne) {
  e().pastePattern(-1);  // before any copy: nothing
  EXPECT_EQ(e().clipboardPattern, nullptr);
  e().copyPattern(40);  // refused index: still no clipboard
  EXPECT_EQ(e().clipboardPattern, nullptr);

  Pattern& src = slot(1);
  for (int i = 0; i < 16; ++i) {
    src.setNote(i + 1, i);
    src.steps[i].time = i * 0.25 + 0.05;  // a groove offset
    src.steps[i].fineTune = 0.1;
  }
  e().copyPattern(1);
  ASSERT_NE(e().clipboardPattern, nullptr);
  EXPECT_EQ(e().clipboardPattern->length, 16);

  Pattern& longer = slot(2);
  longer.length = 64;
  // The 16-step clipboard is repeated over 64 steps, so step 37 gets 37 % 16 + 1 = 6. The groove
  // offset is not carried: times land on the 0.25 grid. The expected fine tune is 0.1 rounded
  // through float.
  e().pastePattern(2);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(longer.steps[i].note, i % 16 + 1) << i;
    EXPECT_DOUBLE_EQ(longer.steps[i].time, i * 0.25);
    EXPECT_EQ(longer.steps[i].fineTune, static_cast<double>(0.1f));
  }
  EXPECT_EQ(longer.changed.load(), 1);

  Pattern& shorter = slot(3);
  shorter.length = 8;
  // Step 8 lies past the 8-step length, so the paste must not overwrite its 50.
  shorter.steps[8].note = 50;
  e().pastePattern(3);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shorter.steps[i].note, i + 1);
  EXPECT_EQ(shorter.steps[8].note, 50);
}

TEST_F(PatternEditTest, PasteCarriesTheOwnParametersAndLanesButNotTheStepCount) {
  // Pattern 1's own set, with parameter 99 and 100 on (their start values).
  e().patternParams[1][4] = 0.123f;
  // Index 10 holds the pattern's step count; it is set to 1.0 here so the check below shows the
  // target keeps its own value.
  e().patternParams[1][10] = 1.0f;
  AutomationLane& lane = e().patternLanes[1].lanes[6];
  // A non-empty, active lane with a marked point, so its copy into pattern 0 can be recognised.
  lane.empty = 0;
  lane.active = 1;
  lane.points[3].value = 0.9;
  e().copyPattern(1);

  e().setParameter(28, 1.0 / 3.0, false);  // recording on: the paste must not record
  const float stepCount = e().patternParams[0][10];
  e().syncParamDue = 0;
  // -1 targets the current pattern, slot 0 here, which is why the live `params` change as well.
  e().pastePattern(-1);
  EXPECT_FLOAT_EQ(e().patternParams[0][4], 0.123f);
  EXPECT_FLOAT_EQ(e().params[4], 0.123f);  // the current pattern: applied too
  EXPECT_EQ(e().patternParams[0][10], stepCount);
  EXPECT_EQ(e().syncParamDue.load(), 1);
  EXPECT_EQ(e().forgetPlayingStep.load(), 1);
  EXPECT_EQ(e().recordAutomation.load(), 1);
  EXPECT_EQ(activeLane(3).empty, 1);  // the Resonance lane recorded nothing
  EXPECT_EQ(e().patternLanes[0].lanes[6].points[3].value, 0.9);
  EXPECT_EQ(e().patternLanes[0].lanes[6].active, 1);

  // Parameter 99 off: the copy takes the live values; the paste leaves sets.
  e().setParameter(99, 0.0, false);
  e().setParameter(4, 0.77, false);
  e().copyPattern(-1);
  EXPECT_FLOAT_EQ(e().clipboardParams[4], 0.77f);
  EXPECT_FLOAT_EQ(e().clipboardParams[32], 120.0f / 2000.0f);
  e().pastePattern(5);
  // Pattern 5's set is expected to keep its initial values after this paste.
  EXPECT_EQ(e().patternParams[5][4], e().initialParams[4]);
}

TEST_F(PatternEditTest, TranspositionStopsAtTheRangeEnds) {
  struct Case {
    std::vector<int> notes;
    bool up;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {{13, 0, 20}, true, {14, 0, 21}},
      {{59, 60, 0}, true, {59, 60, 0}},  // highest is 60
      {{0, 0, 0}, true, {0, 0, 0}},      // only rests
      {{2, 0, 30}, false, {1, 0, 29}},
      {{1, 30, 0}, false, {1, 30, 0}},  // lowest is 1
  };
  for (const Case& c : cases) {
    Pattern& p = current();
    p.length = static_cast<int32_t>(c.notes.size());
    for (size_t i = 0; i < c.notes.size(); ++i) p.steps[i].note = c.notes[i];
    e().patternDataDue = 0;
    // The pattern is refused as a whole, not clamped note by note: in 59,60,0 the 59 could still
    // rise, yet nothing moves because 60 cannot.
    c.up ? e().transposePatternUp() : e().transposePatternDown();
    EXPECT_EQ(notesOf(p), c.expected);
    EXPECT_EQ(e().patternDataDue.load(), 1);  // the editor refreshes either way
  }
}

TEST_F(PatternEditTest, FieldClearsAndOctaveFolding) {
  Pattern& p = current();
  setNotes(p, {1, 13, 37, 48, 0});
  p.steps[4].lastNote = 40;
  // Notes fold into 25..36 and keep their pitch class: 1, 13 and 37 become 25, 48 becomes 36. The
  // rest at step 4 stays 0.
  e().editCurrentPatternSteps(TarvexSynth::StepEdit::ClearOctave);
  EXPECT_EQ(notesOf(p), (std::vector<int>{25, 25, 25, 36, 0}));
  EXPECT_EQ(p.steps[3].lastNote, 36);

  // Every step becomes a rest, while `lastNote` keeps the folded 36.
  e().editCurrentPatternSteps(TarvexSynth::StepEdit::ClearStep);
  EXPECT_EQ(notesOf(p), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(p.steps[3].lastNote, 36);
  // Every step, the former rests included, gets note 25, and its `lastNote` follows.
  e().editCurrentPatternSteps(TarvexSynth::StepEdit::ClearNote);
  EXPECT_EQ(notesOf(p), (std::vector<int>{25, 25, 25, 25, 25}));
  EXPECT_EQ(p.steps[4].lastNote, 25);
  EXPECT_EQ(p.changed.load(), 0);

  TarvexSynth::StepEdit edit;
  // The key lookup matches case exactly.
  EXPECT_TRUE(TarvexSynth::stepEditForKey("RandomOctave", edit));
  EXPECT_EQ(edit, TarvexSynth::StepEdit::RandomOctave);
  EXPECT_FALSE(TarvexSynth::stepEditForKey("randomoctave", edit));
}

TEST_F(PatternEditTest, RandomOctaveKeepsNotesInsideTheRange) {
  Pattern& p = current();
  p.length = 64;
  for (int i = 0; i < 64; ++i) p.setNote(55, i);
  // A fixed seed makes the kept/moved split repeat from run to run.
  e().stepRand.srand(7);
  e().editCurrentPatternSteps(TarvexSynth::StepEdit::RandomOctave);
  int kept = 0, moved = 0;
  for (int i = 0; i < 64; ++i) {
    const int n = p.steps[i].note;
    // 55 can only move down (an octave up would leave 1..60).
    EXPECT_TRUE(n == 55 || n == 43 || n == 31 || n == 7) << n;
    (n == 55 ? kept : moved)++;
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(moved, 0);
}

TEST_F(PatternEditTest, ReversePlayPatternMirrorsTheMelodyNotThePan) {
  Pattern& p = current();
  setNotes(p, {13, 14, 15, 16});
  for (int i = 0; i < 4; ++i) p.steps[i].pan = 0.1 * (i + 1);
  // The accent on step 0 should follow its note to step 3 of the reversed pattern.
  p.steps[0].accent = 1;
  e().buildReversedPattern();
  const Pattern& r = *e().reversePattern;
  EXPECT_EQ(r.length, 4);
  EXPECT_EQ(notesOf(r), (std::vector<int>{16, 15, 14, 13}));
  // Pans stay at their own step index and are not mirrored.
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(r.steps[i].pan, 0.1 * (i + 1));
  EXPECT_EQ(r.steps[3].accent, 1);
}

TEST_F(PatternEditTest, ClearingRenamesAndRefreshes) {
  e().currentIndex = 0;
  current().name = "bass";
  current().setNote(3, 0);
  e().patternDataDue = 0;
  // The name is rebuilt from the index plus one, and step 0 goes back to note 25.
  e().clearCurrentPattern();
  EXPECT_EQ(current().name, "pattern 1");
  EXPECT_EQ(current().steps[0].note, 25);
  EXPECT_EQ(e().patternDataDue.load(), 1);

  slot(7).name = "x";
  e().clearAllPatterns();
  EXPECT_EQ(slot(7).name, "pattern 8");
  // Clearing every slot raises the bank's changed flag.
  EXPECT_EQ(e().bank->changed.load(), 1);
}

}  // namespace
