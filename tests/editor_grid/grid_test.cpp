// The step grid's views and its refresh from "PatternData" blocks.
#include "editor_grid/grid_rig.h"

#include "controls/patternselector.h"
#include "controls/textdisplays.h"

#include <cstring>

namespace gridtest {
namespace {

// Fixture for the step grid tests; its only addition to GridRig is a lookup of where a view sits
// in the main container's child list.
class StepGrid : public GridRig {
protected:
    // Index of a view among the main container's children.
    int32_t indexOf(const CView* v)
    {
        CViewContainer* main = ed().getMainView();
        // Linear scan over the children, so the result is the view's position in creation order;
        // the test below relies on that order.
        for (uint32_t i = 0; i < main->getNbViews(); ++i)
            if (main->getView(i) == v)
                return int32_t(i);
        // Not a child of the main view, including a view that is null or was never added.
        return -1;
    }
};

TEST_F(StepGrid, ViewsInTheirPlacesAndCreationOrder)
{
    TarvexEditor& e = ed();
    // All expected indices are offsets from this one, so views created before the grid do not
    // affect the test.
    const int32_t base = indexOf(e.slideButtons[0]);
    ASSERT_GE(base, 0);
    struct Case {
        const CView* view;
        int32_t offset; // creation order, from the first slide button
        CRect rect;
    };
    // The offsets imply blocks of 16 per row: slides 0..15, accents 16..31, notes 32..47, octaves
    // 48..63, steps 64..79, fine tune 80..95, fine time 96..111 and pan 112..127. For example,
    // accentButtons[4] is 16 + 4 = 20.
    const Case cases[] = {
        {e.slideButtons[0], 0, CRect(70, 266, 90, 284)},
        {e.slideButtons[15], 15, CRect(548, 266, 568, 284)},
        {e.accentButtons[4], 20, CRect(198, 244, 218, 262)},
        {e.accentButtons[5], 21, CRect(228, 244, 248, 262)},
        {e.noteBoxes[1], 33, CRect(98, 292, 124, 308)},
        {e.noteBoxes[2], 34, CRect(128, 292, 154, 308)},
        {e.octaveBoxes[15], 63, CRect(544, 314, 570, 332)},
        {e.stepButtons[0], 64, CRect(62, 336, 94, 372)},
        {e.fineTuneFaders[15], 95, CRect(542, 372, 574, 382)},
        {e.fineTimeFaders[0], 96, CRect(62, 382, 94, 392)},
        {e.panFaders[3], 115, CRect(158, 392, 190, 402)},
        {e.clearButton, 128, CRect(628, 408, 648, 428)},
        {e.randomButton, 129, CRect(586, 408, 606, 428)},
        {e.copyButton, 130, CRect(212, 406, 232, 428)},
        {e.pasteButton, 131, CRect(252, 406, 272, 428)},
        {e.importButton, 132, CRect(318, 406, 338, 428)},
        {e.exportButton, 133, CRect(362, 406, 382, 428)},
        {e.pageButtons[0], 134, CRect(16, 406, 36, 428)},
        {e.pageButtons[1], 135, CRect(36, 406, 54, 428)},
        {e.pageButtons[3], 137, CRect(72, 406, 90, 428)},
        {e.pageIndicator, 138, CRect(18, 428, 92, 438)},
        {e.editButton, 139, CRect(94, 406, 116, 428)},
        {e.stepCountBox, 140, CRect(130, 409, 162, 425)},
        {e.seqSpeedBox, 141, CRect(168, 409, 200, 425)},
        {e.transposeDownButton, 142, CRect(510, 406, 530, 428)},
        {e.transposeUpButton, 143, CRect(532, 406, 552, 428)},
        {e.shiftLeftButton, 144, CRect(430, 406, 450, 428)},
        {e.shiftRightButton, 145, CRect(454, 406, 474, 428)},
        {e.rowClearButtons[TarvexEditor::kRowFineTune], 146, CRect(632, 374, 644, 384)},
        {e.rowRandomButtons[TarvexEditor::kRowPan], 151, CRect(592, 394, 604, 404)},
        {e.rowRandomButtons[TarvexEditor::kRowAccent], 152, CRect(588, 244, 608, 262)},
        {e.rowRandomButtons[TarvexEditor::kRowStep], 156, CRect(588, 346, 608, 364)},
        {e.rowClearButtons[TarvexEditor::kRowStep], 161, CRect(628, 346, 648, 364)},
    };
    for (const Case& c : cases) {
        // Asserting here stops the loop before a null view is dereferenced below.
        ASSERT_NE(c.view, nullptr) << c.offset;
        EXPECT_EQ(indexOf(c.view), base + c.offset);
        EXPECT_EQ(c.view->getViewSize(), c.rect) << "view " << c.offset;
    }

    // The spin boxes show parameters; the faders' tags are columns, not ids.
    EXPECT_EQ(e.getControl(10), e.stepCountBox);
    EXPECT_EQ(e.getControl(84), e.seqSpeedBox);
    // Tag 0 here is column 0, which is also the id of parameter 0; the next line checks that the
    // fader is not registered under that parameter.
    EXPECT_EQ(e.fineTuneFaders[0]->getTag(), 0);
    EXPECT_NE(e.getControl(0), e.fineTuneFaders[0]);
}

TEST_F(StepGrid, SpinBoxesShowNamesAndTakeTheirCtrlClickDefaults)
{
    TarvexEditor& e = ed();
    // A value of 3/6 lands on the middle of seven positions, 0, 1/6 … 1, which the box shows as
    // "x1"; 0 is the first position, "/4".
    e.seqSpeedBox->setValue(3.f / 6.f);
    EXPECT_EQ(e.seqSpeedBox->getShownText(), "x1");
    e.seqSpeedBox->setValue(0.f);
    EXPECT_EQ(e.seqSpeedBox->getShownText(), "/4");
    // A Ctrl-click resets the box to its default, which is also written to parameter 84 as 0.5.
    click(e.seqSpeedBox, kLButton | kControl);
    EXPECT_EQ(e.seqSpeedBox->getShownText(), "x1");
    EXPECT_NEAR(ctrl->getParamNormalized(84), 0.5, 1e-6);

    click(e.stepCountBox, kLButton | kControl);
    EXPECT_EQ(e.stepCountBox->getShownText(), "16");
}

TEST_F(StepGrid, FineTuneFaderOfColumnZeroLeavesVolumeAlone)
{
    const double volume = ctrl->getParamNormalized(0);
    Fader2* f = ed().fineTuneFaders[0];
    const CRect r = f->getViewSize();
    // A drag from the left edge to the right edge of the fader, which should raise the column's
    // fine tune well above the centre.
    window->mouseDown(CPoint(r.left + 2, r.top + 5));
    window->mouseMoved(CPoint(r.right - 2, r.top + 5), kLButton);
    window->mouseUp(CPoint(r.right - 2, r.top + 5));
    // A timer tick is needed before the edit reaches the pattern that readBack returns.
    tick();
    // Because the fader's tag is 0, a mix-up with parameter ids would move volume; it must stay
    // bit-for-bit equal.
    EXPECT_EQ(ctrl->getParamNormalized(0), volume);
    EXPECT_GT(readBack().steps[0].fineTune, 0.6);
}

// The playing column and the page the grid follows while edit mode is off.
TEST_F(StepGrid, PlayPositionPicksPageAndColumn)
{
    struct Case {
        int32_t count, position;
        bool reverse;
        int32_t page, column;
    };
    // Positions count from 1. For {40, 35} the step is 34, on page 34 / 16 = 2, in column 34 % 16
    // = 2. For {16, 1} reversed, the mark is in the last column.
    const Case cases[] = {
        {16, 16, false, 0, 15},
        {16, 17, false, 0, 0},
        {16, 32, false, 0, 15}, // an exact multiple of the length is its last step
        {16, 0, false, 0, 0},
        {40, 35, false, 2, 2},
        {64, 64, false, 3, 15},
        {64, 17, false, 1, 0},
        {16, 1, true, 0, 15},
        {40, 35, true, 2, -1}, // reversed: step 5 lies on page 0 while page 2 is shown
    };
    for (const Case& c : cases) {
        // Parameter 88 at 1.0 selects reverse playback, and it is set before each block so every
        // case starts from a known direction.
        ctrl->setParamNormalized(88, c.reverse ? 1.0 : 0.0);
        apply(block(c.count, c.position));
        EXPECT_EQ(ed().shownPage, c.page) << c.count << "/" << c.position;
        EXPECT_EQ(ed().pageButtons[size_t(c.page)]->getValue(), 1.f);
        // With four pages the indicator runs 0, 1/3, 2/3, 1.
        EXPECT_NEAR(ed().pageIndicator->getValue(), c.page / 3.0, 1e-6);
        // A value of -1 means no column on the shown page carries the playing mark.
        EXPECT_EQ(markedColumn(), c.column) << c.count << "/" << c.position << (c.reverse ? " reversed" : "");
    }
    // No current pattern: nothing divides by zero, every column lies beyond.
    ctrl->setParamNormalized(88, 0.0);
    // A pattern length of 0 with position 200 ends on the last page, with no column inside the
    // pattern.
    apply(block(0, 200));
    EXPECT_EQ(ed().shownPage, 3);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_TRUE(ed().noteBoxes[size_t(i)]->blank);
}

TEST_F(StepGrid, ColumnsBeyondThePatternAreBlankAndDisabled)
{
    // Page 2 shows steps 32..47, so steps 33..36 are columns 1..4, as checked after the loop.
    PatternDataBlock b = block(40, 35);
    b.steps[33].slide = 1;
    b.steps[34].accent = 1;
    b.steps[35].fineTune = 0.25;
    b.steps[36].pan = 0.9;
    apply(b);
    TarvexEditor& e = ed();
    ASSERT_EQ(e.shownPage, 2);
    for (int32_t i = 0; i < 16; ++i) {
        const size_t c = size_t(i);
        // Only steps 32..39 exist in a 40-step pattern: 40 - 32 = 8 columns.
        const bool exists = i < 8;
        EXPECT_EQ(e.stepButtons[c]->isDisabled(), !exists) << i;
        EXPECT_EQ(e.noteBoxes[c]->disabled, !exists) << i;
        EXPECT_EQ(e.noteBoxes[c]->blank, !exists) << i;
        EXPECT_EQ(e.octaveBoxes[c]->blank, !exists) << i;
        if (exists) {
            // The block helper's notes give column i a note index of (32 + i) % 60; the label is
            // note n % 12 in octave n / 12.
            const int32_t n = (32 + i) % 60; // note - 1
            EXPECT_EQ(e.noteBoxes[c]->value, n);
            EXPECT_EQ(e.noteBoxes[c]->label, noteNames[n % 12]);
            EXPECT_EQ(e.octaveBoxes[c]->label, octaveNames[n / 12]);
            EXPECT_EQ(e.stepButtons[c]->getValue(), 1.f);
        } else {
            EXPECT_EQ(e.stepButtons[c]->getValue(), 0.f);
            // Columns beyond the pattern show faders at their centre, not stale values.
            EXPECT_EQ(e.fineTuneFaders[c]->getValue(), 0.5f);
            EXPECT_EQ(e.panFaders[c]->getValue(), 0.5f);
        }
    }
    EXPECT_EQ(e.slideButtons[1]->getValue(), 1.f);
    EXPECT_EQ(e.accentButtons[2]->getValue(), 1.f);
    EXPECT_EQ(e.fineTuneFaders[3]->getValue(), 0.25f);
    EXPECT_EQ(e.panFaders[4]->getValue(), 0.9f);

    // The same page with a longer pattern: the columns come back.
    apply(block(64, 35));
    EXPECT_FALSE(e.noteBoxes[12]->blank);
    EXPECT_FALSE(e.stepButtons[12]->isDisabled());
    // 64 steps is the top of the step count range, hence 1.0.
    EXPECT_NEAR(e.stepCountBox->getValue(), 1.0, 1e-6);
}

TEST_F(StepGrid, RestKeepsItsNoteDimmed)
{
    PatternDataBlock b = block(16, 1);
    b.steps[4].note = 31; // "F#" in octave 2 ("0")
    apply(b);
    // A second block turns the same step into a rest, so the box keeps showing the note it had
    // before.
    b.steps[4].note = 0;
    apply(b);
    TarvexEditor& e = ed();
    EXPECT_EQ(e.stepButtons[4]->getValue(), 0.f);
    EXPECT_EQ(e.noteBoxes[4]->label, "F#");
    EXPECT_EQ(e.octaveBoxes[4]->label, "0");
    EXPECT_TRUE(e.noteBoxes[4]->dimmed);
    EXPECT_TRUE(e.octaveBoxes[4]->dimmed);
    EXPECT_TRUE(e.slideButtons[4]->dimmed);
    EXPECT_TRUE(e.accentButtons[4]->dimmed);
    // Only the rest's column is dimmed; its neighbour is not.
    EXPECT_FALSE(e.noteBoxes[3]->dimmed);
}

TEST_F(StepGrid, EditModeKeepsThePageUntilThePatternShrinks)
{
    TarvexEditor& e = ed();
    setPattern(64, {});
    ctrl->setParamNormalized(10, 1.0); // 64 steps
    click(e.editButton);
    ASSERT_TRUE(e.editMode);
    // In edit mode every page button is enabled, even for a full 64-step pattern.
    for (PushButton* b : e.pageButtons)
        EXPECT_FALSE(b->isDisabled());
    click(e.pageButtons[3]);
    EXPECT_EQ(e.shownPage, 3);
    EXPECT_EQ(e.pageButtons[0]->getValue(), 0.f); // one radio group
    // The page indicator only shows the page.
    const CRect indicator = e.pageIndicator->getViewSize();
    // Clicking the indicator does not switch pages.
    window->click(CPoint(indicator.left + 2, indicator.top + 2));
    EXPECT_EQ(e.shownPage, 3);
    EXPECT_EQ(e.pageIndicator->getValue(), 1.f);

    // A block playing on page 0 does not move the page in edit mode ...
    apply(block(64, 2));
    EXPECT_EQ(e.shownPage, 3);
    // ... a pattern of 20 steps does.
    apply(block(20, 2));
    EXPECT_EQ(e.shownPage, 1);
    EXPECT_EQ(e.pageButtons[1]->getValue(), 1.f);
    const bool disabled[4] = {false, false, true, true};
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(e.pageButtons[size_t(p)]->isDisabled(), disabled[p]) << p;

    // Edit mode off: every page button disabled again.
    click(e.editButton);
    EXPECT_FALSE(e.editMode);
    for (PushButton* b : e.pageButtons)
        EXPECT_TRUE(b->isDisabled());
}

TEST_F(StepGrid, PagePressWhileTheHostPlays)
{
    TarvexEditor& e = ed();
    setPattern(64, {});
    ctrl->setParamNormalized(26, 0.0); // HostSync
    ctrl->setParamNormalized(30, 1.0); // host playing
    for (PushButton* b : e.pageButtons)
        b->setDisabled(false); // as after a stop
    // With the host playing and edit mode off, the press is undone: the grid stays on page 0 and
    // the radio group goes back to it.
    click(e.pageButtons[2]);
    EXPECT_EQ(e.shownPage, 0);
    EXPECT_EQ(e.pageButtons[0]->getValue(), 1.f);
    EXPECT_EQ(e.pageButtons[2]->getValue(), 0.f);

    // In edit mode the press shows the page and fetches its steps.
    ctrl->setParamNormalized(10, 1.0);
    click(e.editButton);
    click(e.pageButtons[2]);
    EXPECT_EQ(e.shownPage, 2);
    EXPECT_FALSE(e.noteBoxes[0]->blank);
}

TEST_F(StepGrid, SelectorChangeClearsWhenItsPatternArrives)
{
    auto* selector = new PatternSelector(CRect(0, 0, 100, 60), editor.get());
    selector->setTag(14);
    ed().getMainView()->addView(selector);
    ed().registerControl(selector);
    // 5/31 selects pattern 5 of 32; the change stays pending until a block for that pattern comes
    // in.
    selector->setValue(5.f / 31.f);
    ASSERT_TRUE(selector->changePending);
    // The third argument is the block's pattern; a block for pattern 4 leaves the change pending.
    apply(block(16, 1, 4));
    EXPECT_TRUE(selector->changePending);
    apply(block(16, 1, 5));
    EXPECT_FALSE(selector->changePending);
}

TEST_F(StepGrid, NameIsReadToThirtyTwoBytesAndShortBlocksAreRefused)
{
    PatternDataBlock b = block(16, 1);
    // The name field is filled with no terminator, so the reader has to stop at the field's 32
    // bytes.
    std::memset(b.name, 'A', sizeof b.name); // no terminating zero
    apply(b);
    EXPECT_EQ(ed().patternName, std::string(32, 'A'));
    ASSERT_NE(ed().patternNameDisplay, nullptr);
    EXPECT_EQ(ed().patternNameDisplay->getText(), std::string(32, 'A'));
    b.setName("Acid Line");
    apply(b);
    EXPECT_EQ(ed().patternNameDisplay->getText(), "Acid Line");

    // A block one byte short never reaches the grid.
    PatternDataBlock shorter = block(64, 40);
    // The message is built by hand so that the attribute can be sent one byte shorter than the
    // struct.
    auto m = Steinberg::owned(static_cast<IMessage*>(new host::HostMessage()));
    m->setMessageID("BinaryMessage");
    m->getAttributes()->setBinary("PatternData", &shorter, sizeof shorter - 1);
    ctrl->notify(m);
    // Page 0 and column 0 are still those of the earlier 16-step block, so the short block changed
    // nothing.
    EXPECT_EQ(ed().shownPage, 0);
    EXPECT_EQ(markedColumn(), 0);
}

} // namespace
} // namespace gridtest

namespace gridtest {
namespace {

// Closing the window frees the grid's views; the editor forgets them, so a
// late block or page update touches nothing. Opened again, the grid is new.
TEST_F(GridRig, ClosedWindowLeavesNoViewBehindAndReopens)
{
    // After removed() the editor's view pointers and its control lookup are null, and the calls
    // that follow must not touch freed views.
    editor->removed();
    EXPECT_EQ(ed().stepButtons[0], nullptr);
    EXPECT_EQ(ed().pageButtons[3], nullptr);
    EXPECT_EQ(ed().stepCountBox, nullptr);
    EXPECT_EQ(ed().getControl(10), nullptr);
    apply(block(64, 40));
    ed().updatePageButtons(false, 64);
    ed().setPlayPositionLed(3);
    // With no views, the late block did not change the page.
    EXPECT_EQ(ed().shownPage, 0);

    // Reopening builds a new grid with edit mode off, so the page buttons start disabled.
    openView();
    ASSERT_NE(ed().stepButtons[0], nullptr);
    EXPECT_EQ(ed().getControl(10), ed().stepCountBox);
    for (PushButton* b : ed().pageButtons)
        EXPECT_TRUE(b->isDisabled());
    apply(block(64, 40));
    // With 40 steps in a 64-step pattern, step 39 lies on page 2, in column 39 % 16 = 7.
    EXPECT_EQ(ed().shownPage, 2);
    EXPECT_EQ(markedColumn(), 7);
}

} // namespace
} // namespace gridtest
