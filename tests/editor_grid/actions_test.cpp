// Step and pattern actions: clicks on the grid change the engine's pattern
// (read back through the saved state), and the grid shows the processor's
// answer.
#include "editor_grid/grid_rig.h"

#include <numeric>

namespace gridtest {
namespace {

class StepActions : public GridRig {
protected:
    // A pattern of `length` steps with note i % 60 + 1 at step i.
    void rising(int32_t length)
    {
        std::vector<int32_t> notes(static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i)
            notes[size_t(i)] = i % 60 + 1;
        setPattern(length, notes);
    }
    // The grid shows exactly the processor's pattern on the shown page.
    void expectGridShows(const Pattern& p)
    {
        TarvexEditor& e = ed();
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t s = e.shownPage * 16 + i;
            if (s >= p.length)
                continue;
            const PatternStep& st = p.steps[size_t(s)];
            const size_t c = size_t(i);
            EXPECT_EQ(e.stepButtons[c]->getValue(), st.note ? 1.f : 0.f) << "step " << s;
            if (st.note) {
                EXPECT_EQ(e.noteBoxes[c]->value, st.note - 1) << "step " << s;
            }
            EXPECT_EQ(e.slideButtons[c]->getValue(), st.slide ? 1.f : 0.f) << "step " << s;
            EXPECT_EQ(e.accentButtons[c]->getValue(), st.accent ? 1.f : 0.f) << "step " << s;
            EXPECT_EQ(e.fineTuneFaders[c]->getValue(), float(st.fineTune)) << "step " << s;
        }
    }
};

TEST_F(StepActions, ColumnButtonsEditTheEnginesSteps)
{
    TarvexEditor& e = ed();
    rising(16);
    click(e.accentButtons[3]);
    click(e.slideButtons[4]);
    click(e.stepButtons[5]); // off: a rest
    {
        const Pattern& p = readBack();
        EXPECT_EQ(p.steps[3].accent, 1);
        EXPECT_EQ(p.steps[4].slide, 1);
        EXPECT_EQ(p.steps[5].note, 0);
        EXPECT_EQ(current().steps[5].lastNote, 6);
        expectGridShows(current());
        EXPECT_TRUE(e.noteBoxes[5]->dimmed);
    }
    // On again: the note the box still shows (value 5 = note 6).
    click(e.stepButtons[5]);
    click(e.accentButtons[3]);
    const Pattern& p = readBack();
    EXPECT_EQ(p.steps[5].note, 6);
    EXPECT_EQ(p.steps[3].accent, 0);
    EXPECT_FALSE(e.noteBoxes[5]->dimmed);
    expectGridShows(current());
}

TEST_F(StepActions, NoteAndOctaveBoxesOnPageTwo)
{
    TarvexEditor& e = ed();
    rising(64);
    ctrl->setParamNormalized(10, 1.0);
    click(e.editButton);
    click(e.pageButtons[2]);
    ASSERT_EQ(e.shownPage, 2);
    ASSERT_EQ(e.noteBoxes[3]->value, 35); // step 35 holds note 36

    // Down to value 14 ("D-", octave "-1"): "SetNote" {35, 15}.
    wheel(e.noteBoxes[3], -21);
    EXPECT_EQ(readBack().steps[35].note, 15);
    EXPECT_EQ(e.noteBoxes[3]->label, "D-");
    EXPECT_EQ(e.octaveBoxes[3]->label, "-1");

    // Octave up: the note moves by twelve.
    wheel(e.octaveBoxes[3], 1);
    EXPECT_EQ(readBack().steps[35].note, 27);
    EXPECT_EQ(e.octaveBoxes[3]->label, "0");

    // On a rest the boxes change but nothing is sent.
    click(e.stepButtons[4]);
    ASSERT_EQ(readBack().steps[36].note, 0);
    wheel(e.noteBoxes[4], -12);
    EXPECT_EQ(readBack().steps[36].note, 0);
    EXPECT_EQ(e.octaveBoxes[4]->value, 2);
    click(e.stepButtons[4]);
    EXPECT_EQ(readBack().steps[36].note, 37 - 12);
}

TEST_F(StepActions, OctaveThatWouldLeaveTheRangeChangesNothing)
{
    TarvexEditor& e = ed();
    std::vector<int32_t> notes(16, 56); // value 55: "G-" in the top octave
    notes[1] = 3;                       // value 2: lowest octave
    setPattern(16, notes);
    ASSERT_EQ(e.octaveBoxes[0]->value, 4);
    // Up from the top octave: refused, the box names the note's octave again.
    e.octaveBoxes[0]->setValue(3);
    e.onOctaveChanged(0, 5);
    EXPECT_EQ(e.octaveBoxes[0]->value, 4);
    EXPECT_EQ(e.octaveBoxes[0]->label, "+2");
    // Down from the lowest octave: refused, the label stays with the note.
    e.octaveBoxes[1]->setValue(1);
    e.onOctaveChanged(1, -1);
    EXPECT_EQ(e.octaveBoxes[1]->value, 0);
    EXPECT_EQ(e.octaveBoxes[1]->label, "-2");
    settle();
    const Pattern& p = readBack();
    EXPECT_EQ(p.steps[0].note, 56);
    EXPECT_EQ(p.steps[1].note, 3);
    EXPECT_EQ(e.noteBoxes[0]->value, 55);
}

TEST_F(StepActions, CtrlDragShiftsTheWholePageOrNothing)
{
    TarvexEditor& e = ed();
    std::vector<int32_t> notes(16);
    std::iota(notes.begin(), notes.end(), 10);
    notes[7] = 0; // a rest does not move
    setPattern(12, notes);
    wheel(e.noteBoxes[2], 1, kControl);
    {
        const Pattern& p = readBack();
        for (int32_t i = 0; i < 12; ++i)
            EXPECT_EQ(p.steps[size_t(i)].note, i == 7 ? 0 : 11 + i) << i;
        expectGridShows(current());
    }
    // One box at the bottom of the range: the group keeps its notes.
    notes[0] = 1;
    setPattern(12, notes);
    wheel(e.noteBoxes[5], -1, kControl);
    EXPECT_EQ(readBack().steps[0].note, 1);
    EXPECT_EQ(readBack().steps[1].note, 11);
}

TEST_F(StepActions, ShiftAndTransposeTools)
{
    TarvexEditor& e = ed();
    rising(16);
    current().steps[0].slide = 1;
    current().steps[1].accent = 1;
    e.requestDisplayUpdate();

    click(e.shiftRightButton);
    {
        const Pattern& p = readBack();
        EXPECT_EQ(p.steps[0].note, 16);
        EXPECT_EQ(p.steps[1].note, 1);
        EXPECT_EQ(p.steps[1].slide, 1);
        EXPECT_EQ(p.steps[2].accent, 1);
    }
    click(e.shiftRightButton, kLButton | kShift); // slides only
    EXPECT_EQ(readBack().steps[2].slide, 1);
    EXPECT_EQ(readBack().steps[1].note, 1);
    click(e.shiftLeftButton, kLButton | kControl); // accents only
    EXPECT_EQ(readBack().steps[1].accent, 1);
    click(e.shiftLeftButton, kLButton | kAlt); // notes only
    EXPECT_EQ(readBack().steps[0].note, 1);
    EXPECT_EQ(readBack().steps[2].slide, 1);
    click(e.shiftLeftButton);
    EXPECT_EQ(readBack().steps[0].note, 2);

    click(e.transposeUpButton);
    EXPECT_EQ(readBack().steps[0].note, 3);
    click(e.transposeDownButton);
    EXPECT_EQ(readBack().steps[0].note, 2);
    expectGridShows(current());
}

TEST_F(StepActions, CopyClearPasteAndRandom)
{
    TarvexEditor& e = ed();
    rising(16);
    current().steps[2].accent = 1;
    click(e.copyButton);
    click(e.clearButton);
    {
        const Pattern& p = readBack();
        for (const PatternStep& s : p.steps)
            EXPECT_EQ(s.note, 25);
        EXPECT_EQ(p.steps[2].accent, 0);
        expectGridShows(current());
    }
    click(e.pasteButton);
    {
        const Pattern& p = readBack();
        EXPECT_EQ(p.steps[9].note, 10);
        EXPECT_EQ(p.steps[2].accent, 1);
        expectGridShows(current());
    }

    // "random" for the current pattern is served by the next block.
    std::vector<int32_t> before;
    for (const PatternStep& s : current().steps)
        before.push_back(s.note);
    click(e.randomButton);
    std::vector<int32_t> after;
    for (const PatternStep& s : readBack().steps)
        after.push_back(s.note);
    EXPECT_NE(after, before);
    expectGridShows(current());

    // Shift-click: only the next pattern is randomised.
    const int32_t next = (engine().currentIndex + 1) % 32;
    std::vector<int32_t> nextBefore, currentBefore;
    for (const PatternStep& s : engine().bank->getPattern(next)->steps)
        nextBefore.push_back(s.note);
    for (const PatternStep& s : current().steps)
        currentBefore.push_back(s.note);
    click(e.randomButton, kLButton | kShift);
    std::vector<int32_t> nextAfter, currentAfter;
    for (const PatternStep& s : engine().bank->getPattern(next)->steps)
        nextAfter.push_back(s.note);
    for (const PatternStep& s : current().steps)
        currentAfter.push_back(s.note);
    EXPECT_NE(nextAfter, nextBefore);
    EXPECT_EQ(currentAfter, currentBefore);
}

TEST_F(StepActions, RowToolsActOnEveryStep)
{
    TarvexEditor& e = ed();
    rising(16);
    for (int32_t i = 0; i < 16; ++i)
        current().steps[size_t(i)].accent = 1;
    e.requestDisplayUpdate();
    click(e.rowClearButtons[TarvexEditor::kRowAccent]);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(readBack().steps[size_t(i)].accent, 0);
    click(e.rowRandomButtons[TarvexEditor::kRowFineTune]);
    int32_t moved = 0;
    for (int32_t i = 0; i < 16; ++i)
        moved += readBack().steps[size_t(i)].fineTune != 0.5;
    EXPECT_GT(moved, 0);
    expectGridShows(current());
}

TEST_F(StepActions, PageButtonsShowEveryStepOfALongPattern)
{
    TarvexEditor& e = ed();
    rising(64);
    ctrl->setParamNormalized(10, 1.0);
    click(e.editButton);
    for (int32_t page = 0; page < 4; ++page) {
        click(e.pageButtons[size_t(page)]);
        ASSERT_EQ(e.shownPage, page);
        for (int32_t i = 0; i < 16; ++i)
            EXPECT_EQ(e.noteBoxes[size_t(i)]->value, (page * 16 + i) % 60) << page << "/" << i;
        EXPECT_NEAR(e.pageIndicator->getValue(), page / 3.0, 1e-6);
    }
}

TEST_F(StepActions, PlayingColumnFollowsTheHostsSequencer)
{
    rising(32);
    std::vector<int32_t> columns;
    bool sawPage1 = false;
    // 32 sixteenths at 120 bpm last 4 s: about 345 blocks of 512 samples.
    for (int block = 0; block < 420; ++block) {
        processBlock(true);
        tick();
        const int32_t index = engine().playingStepIndex;
        if (index <= 0)
            continue;
        const int32_t step = (index - 1) % 32;
        ASSERT_EQ(ed().shownPage, step / 16) << "block " << block;
        ASSERT_EQ(markedColumn(), step % 16) << "block " << block;
        sawPage1 = sawPage1 || ed().shownPage == 1;
        if (columns.empty() || columns.back() != step)
            columns.push_back(step);
    }
    EXPECT_TRUE(sawPage1);
    EXPECT_GE(columns.size(), 34u); // every step, and round again
}

TEST_F(StepActions, TransportButtonsActOnlyInInternalSync)
{
    TarvexEditor& e = ed();
    ASSERT_NE(e.playButton, nullptr);
    ctrl->setParamNormalized(26, 0.0); // HostSync
    e.onPlayButton();
    EXPECT_EQ(engine().internalPlaying, 0);
    EXPECT_EQ(e.playButton->getValue(), 0.f);

    // Internal: the processor needs the sync type too (edits go through the
    // host), and the play button is enabled, as the refresh does.
    ctrl->setParamNormalized(26, 1.0 / 3.0);
    engine().setParameter(26, 1.0 / 3.0, 0);
    e.playButton->setDisabled(false);
    for (PushButton* b : e.pageButtons)
        b->setDisabled(false);
    window->mouseDown(centre(e.playButton));
    window->mouseUp(centre(e.playButton));
    EXPECT_EQ(engine().internalPlaying, 1);
    EXPECT_EQ(e.playButton->getValue(), 1.f);
    for (PushButton* b : e.pageButtons)
        EXPECT_TRUE(b->isDisabled());
    window->mouseDown(centre(e.stopButton));
    window->mouseUp(centre(e.stopButton));
    EXPECT_EQ(engine().internalPlaying, 0);
    EXPECT_EQ(e.playButton->getValue(), 0.f);
}

} // namespace
} // namespace gridtest
