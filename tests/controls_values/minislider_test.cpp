// MiniSlider: grabbing and jumping the handle, Ctrl-click, values from
// outside during a drag, its look. SliderContainer: drawing a line across the
// step sliders, the Shift group drag, the Shift+Ctrl reset, lane colours.
#include "controls/fader.h"
#include "controls/minislider.h"
#include "values_support.h"

#include <cmath>

using namespace ctltest;
using namespace valtest;

namespace {

// Change callback that logs "change <tag>=<value>" in the recording editor, so change reports sit
// in the same log as begin and end.
void logChange(TarvexEditor& e, CControl* c)
{
    rec(e).log.push_back("change " + RecordingEditor::tagValue(c));
}

class MiniSliderTest : public ControlFrameTest {
protected:
    void SetUp() override
    {
        FakeClock::advance(0);
        openFrame(200, 200);
    }
    // A 106-wide slider at (10, 10): travel 100, handle 6.
    MiniSlider* addMini()
    {
        // Width 106 minus a 6 px handle leaves 100 px of travel, so the handle's left edge is 10 +
        // 100 x value. Reports go under tag 31.
        auto* m = new MiniSlider(CRect(10, 10, 116, 22), &editor, 31);
        m->setChangeCallback(&logChange);
        frame->addView(m);
        return m;
    }
    RecordingEditor editor;
};

TEST_F(MiniSliderTest, AClickOnTheHandleKeepsItAndADragMovesItByTheMouseDelta)
{
    MiniSlider* m = addMini();
    m->setValue(0.5f); // handle 60..66
    EXPECT_DOUBLE_EQ(m->getHandleRect().left, 60);
    // 62 lies inside the handle, 60..66, so the press grabs it without a jump and logs only a
    // begin.
    window->mouseDown(win(62, 16), kLButton);
    EXPECT_EQ(editor.log, (Log{"begin 31"}));
    // A 10 px move shifts the handle by 10, so left becomes 70 and the value becomes 10 / 100 +
    // 0.5 = 0.6.
    window->mouseMoved(win(72, 16), kLButton);
    EXPECT_DOUBLE_EQ(m->getHandleRect().left, 70);
    EXPECT_FLOAT_EQ(m->getValue(), 0.6f);
    window->mouseUp(win(72, 16), kLButton);
    EXPECT_EQ(editor.log, (Log{"begin 31", "change 31=0.6", "end 31"}));
}

TEST_F(MiniSliderTest, ClicksNearEitherEndPutTheHandleAtThatEnd)
{
    struct {
        CCoord x;
        float start, value;
        double left;
    } cases[] = {
        {10, 0.5f, 0.f, 10}, {12.9, 0.5f, 0.f, 10}, {113, 0.5f, 1.f, 110}, {115.9, 0.5f, 1.f, 110},
        {40, 0.f, 0.27f, 37},
    };
    for (const auto& c : cases) {
        frame->removeAll();
        MiniSlider* m = addMini();
        m->setValue(c.start);
        editor.log.clear();
        window->click(win(c.x, 16));
        EXPECT_FLOAT_EQ(m->getValue(), c.value) << c.x;
        EXPECT_DOUBLE_EQ(m->getHandleRect().left, c.left) << c.x;
        EXPECT_EQ(changesOf(editor.log, 31).size(), 1u) << c.x;
    }
}

TEST_F(MiniSliderTest, CtrlClickSetsTheDefaultAndHostValuesWaitForTheRelease)
{
    MiniSlider* m = addMini();
    m->setValue(0.9f);
    // No default was set, so Ctrl-click goes to 0.5, which puts the handle's left edge at 60.
    window->click(win(30, 16), kLButton | kControl);
    EXPECT_FLOAT_EQ(m->getValue(), 0.5f);
    EXPECT_DOUBLE_EQ(m->getHandleRect().left, 60);
    EXPECT_EQ(editor.log, (Log{"begin 31", "change 31=0.5", "end 31"}));

    window->mouseDown(win(62, 16), kLButton);
    m->setValue(0.1f); // the user holds the slider
    EXPECT_FLOAT_EQ(m->getValue(), 0.5f);
    window->mouseUp(win(62, 16), kLButton);
    m->setValue(0.1f);
    // Once released, 0.1 applies: left = 10 + 10 = 20.
    EXPECT_DOUBLE_EQ(m->getHandleRect().left, 20);

    // Any press is a gesture; without a listener no callback runs.
    editor.log.clear();
    window->click(win(62, 16), kRButton);
    EXPECT_EQ(editor.log, (Log{"begin 31", "end 31"}));
    m->setListener(nullptr);
    // x 90 centres the handle at left 87, value 0.77. The log holds only begin and end because the
    // change callback needs a listener.
    window->click(win(90, 16));
    EXPECT_FLOAT_EQ(m->getValue(), 0.77f);
    EXPECT_EQ(editor.log.size(), 2u);
}

TEST_F(MiniSliderTest, DrawsTrackAndHandle)
{
    MiniSlider* m = addMini();
    m->setValue(1.f); // handle 110..116
    // 112 lies inside the handle, 110..116, at value 1. Its edge at 110 is checked with a
    // tolerance of 40.
    EXPECT_TRUE(near(pixelAt(112, 16), CColor(196, 196, 196, 255))) << text(pixelAt(112, 16));
    EXPECT_TRUE(near(pixelAt(110, 16), CColor(127, 127, 127, 255), 40)) << text(pixelAt(110, 16));
    // The inner track: (241,241,241) then white at alpha 51, over the outer fill.
    const CColor inner = over(CColor(255, 255, 255, 51), CColor(241, 241, 241, 255));
    EXPECT_TRUE(near(pixelAt(50, 16), inner)) << text(pixelAt(50, 16));
    // y 10 is the slider's top edge, sampled with a tolerance of 10.
    EXPECT_TRUE(near(pixelAt(50, 10), overBlack(CColor(255, 255, 255, 64)), 10)) << text(pixelAt(50, 10));
}

// --- SliderContainer ------------------------------------------------------

class LaneTest : public MiniSliderTest {
protected:
    // The 32 step sliders of a lane: 5 x 140 each, the container at (10, 20).
    SliderContainer* addLane()
    {
        // 160 x 140 holds 32 sliders 5 px wide, tagged 49..80, on a black background.
        auto* c = new SliderContainer(CRect(10, 20, 170, 160));
        c->setBackgroundColor(kBlackCColor);
        for (int i = 0; i < 32; ++i)
            c->addView(new Slider(CRect(i * 5, 0, (i + 1) * 5, 140), &editor, 49 + i));
        frame->addView(c);
        return c;
    }
    // Slider i is the container's view i, in the order they were added.
    static Slider* slider(SliderContainer* c, int i) { return static_cast<Slider*>(c->getView(static_cast<uint32>(i))); }
    // The frame x of column i's centre.
    static CCoord columnX(int i) { return 10 + i * 5 + 2.5; }
    // Value of a slider for a frame y inside the lane.
    static float valueAt(CCoord y) { return static_cast<float>(1. - (y - 20) / 139.); }
};

// valueAt maps y 20 to 1 and y 159 to 0.
TEST_F(LaneTest, AFastDragAcrossSkipsNoColumnAndDrawsAStraightLine)
{
    SliderContainer* lane = addLane();
    window->mouseDown(win(columnX(2), 150), kLButton);
    // A move at the press point sets column 2 to valueAt(150) before the long jump.
    window->mouseMoved(win(columnX(2), 150), kLButton);
    // One move spans ten columns, so the container fills each column between them from the
    // straight line: 10 px per column.
    window->mouseMoved(win(columnX(12), 50), kLButton); // ten columns in one move
    // Going back, column 8 gets 50 + 4 x 10 = 90. Column 7 gets 100, the same value the first line
    // gave it.
    window->mouseMoved(win(columnX(7), 100), kLButton); // and back over five
    window->mouseUp(win(columnX(7), 100), kLButton);
    // Columns 3..11 lie on the line from (2, 150) to (12, 50); then 11..8 on
    // the line from (12, 50) to (7, 100).
    EXPECT_FLOAT_EQ(slider(lane, 2)->getValue(), valueAt(150));
    for (int col = 3; col <= 7; ++col)
        EXPECT_NEAR(slider(lane, col)->getValue(), valueAt(150 - (col - 2) * 10), 1e-5) << col;
    for (int col = 8; col <= 12; ++col)
        EXPECT_NEAR(slider(lane, col)->getValue(), valueAt(50 + (12 - col) * 10), 1e-5) << col;
    EXPECT_FLOAT_EQ(slider(lane, 13)->getValue(), 0.f);
    // One gesture per touched slider, all closed.
    for (int col = 2; col <= 12; ++col) {
        const std::string t = std::to_string(49 + col);
        EXPECT_EQ(countOf(editor.log, "begin " + t), 1) << col;
        EXPECT_EQ(countOf(editor.log, "end " + t), 1) << col;
    }
}

TEST_F(LaneTest, TheSlidersDrawTheLaneValuesAsBars)
{
    SliderContainer* lane = addLane();
    lane->setSliderColor(CColor(0, 174, 239, 255));
    for (int i = 0; i < 32; ++i)
        slider(lane, i)->setValue(static_cast<float>(i) / 31.f);
    slider(lane, 5)->setCurrentStep(true);
    // Below each bar's top the lane colour at alpha 64 over black, above it plain black.
    const CColor fill = overBlack(CColor(0, 174, 239, 64));
    for (int i = 1; i < 32; i += 3) {
        // For i = 4, top = 20 + (27 / 31) x 140, about 141.9.
        const double top = 20 + (1. - i / 31.) * 140;
        SCOPED_TRACE(i);
        EXPECT_TRUE(near(pixelAt(columnX(i), top + 3), fill)) << text(pixelAt(columnX(i), top + 3));
        EXPECT_TRUE(near(pixelAt(columnX(i), top - 3), kBlackCColor)) << text(pixelAt(columnX(i), top - 3));
    }
    // The current step is outlined in white, the others in the lane colour.
    const double top5 = 20 + (1. - 5 / 31.) * 140;
    // x 36 is one pixel inside column 5's left edge, 10 + 25.
    EXPECT_TRUE(near(pixelAt(10 + 5 * 5 + 1, top5 + 10), kWhiteCColor, 10)) << text(pixelAt(36, top5 + 10));
    const double top4 = 20 + (1. - 4 / 31.) * 140;
    EXPECT_TRUE(near(pixelAt(10 + 4 * 5 + 1, top4 + 10), CColor(0, 174, 239, 255), 10))
        << text(pixelAt(31, top4 + 10));
}

TEST_F(LaneTest, ShiftDragMovesEverySliderAndBringsClampedOnesBack)
{
    SliderContainer* lane = addLane();
    for (int i = 0; i < 32; ++i)
        slider(lane, i)->setValue(i % 2 ? 0.9f : 0.3f);
    // 20 + 139 x 0.7 = 117.3, on the 0.3 sliders.
    const CCoord y0 = 20 + 139 * (1 - 0.3); // on slider 4's value
    window->mouseDown(win(columnX(4), y0), kLButton | kShift);
    // A rise of 139 x 0.2 px adds 0.2 to every slider, measured from the press in column 4
    // wherever the mouse now is: 0.3 becomes 0.5 and 0.9 is clamped to 1.
    window->mouseMoved(win(columnX(20), y0 - 139 * 0.2), kLButton | kShift); // anchored to column 4
    EXPECT_NEAR(slider(lane, 4)->getValue(), 0.5f, 1e-5);
    EXPECT_NEAR(slider(lane, 6)->getValue(), 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(slider(lane, 5)->getValue(), 1.f);
    // Back at y0 the offset is zero, so the clamped sliders return to 0.9. The offset applies to
    // each slider's value at the press, not to its clamped value.
    window->mouseMoved(win(columnX(4), y0), kLButton | kShift);
    window->mouseUp(win(columnX(4), y0), kLButton | kShift);
    EXPECT_NEAR(slider(lane, 4)->getValue(), 0.3f, 1e-5);
    EXPECT_NEAR(slider(lane, 5)->getValue(), 0.9f, 1e-5);
    EXPECT_NEAR(slider(lane, 31)->getValue(), 0.9f, 1e-5);
    for (int i = 0; i < 32; ++i) {
        const std::string t = std::to_string(49 + i);
        EXPECT_EQ(countOf(editor.log, "begin " + t), 1) << i;
        EXPECT_EQ(countOf(editor.log, "end " + t), 1) << i;
    }
}

TEST_F(LaneTest, ShiftCtrlClickResetsAllSlidersAndReportsEach)
{
    SliderContainer* lane = addLane();
    for (int i = 0; i < 32; ++i) {
        slider(lane, i)->setDefaultValue(0.25f);
        slider(lane, i)->setValue(0.8f);
    }
    // The press lands on column 9, yet every slider resets to its own default and reports it once.
    window->click(win(columnX(9), 60), kLButton | kShift | kControl);
    for (int i = 0; i < 32; ++i) {
        const std::string t = std::to_string(49 + i);
        EXPECT_FLOAT_EQ(slider(lane, i)->getValue(), 0.25f);
        EXPECT_EQ(countOf(editor.log, "change " + t + "=0.25"), 1) << i;
        EXPECT_EQ(countOf(editor.log, "begin " + t), 1) << i;
        EXPECT_EQ(countOf(editor.log, "end " + t), 1) << i;
    }
}

TEST_F(LaneTest, LaneColoursFollowTheIndex)
{
    SliderContainer* lane = addLane();
    struct {
        float x;
        CColor c;
    } cases[] = {
        {0.f, {200, 0, 0, 255}}, {0.34f, {247, 128, 29, 255}}, {0.8f, {0, 174, 239, 255}}, {1.f, {57, 181, 74, 255}},
    };
    for (const auto& c : cases) {
        lane->setColorIndex(c.x);
        Slider* s = slider(lane, 7);
        EXPECT_EQ(s->getOutlineColor(), c.c) << c.x;
        EXPECT_EQ(s->getFillColor(), CColor(c.c.red, c.c.green, c.c.blue, 64)) << c.x;
    }
    // No colour exists at 1.5, so the colour set for 1.0 stays.
    lane->setColorIndex(1.5f); // no such colour: unchanged
    EXPECT_EQ(slider(lane, 0)->getOutlineColor(), CColor(57, 181, 74, 255));
    lane->setSliderColor(CColor(240, 10, 100, 200));
    // The light colour adds 30 to each channel, clamped at 255: 240 + 30 becomes 255, 10 becomes
    // 40, 100 becomes 130. Alpha stays at 200.
    EXPECT_EQ(slider(lane, 3)->getLightColor(), CColor(255, 40, 130, 200));
    // The contrast colour is 255 minus each channel: 15, 245, 155, with the same alpha.
    EXPECT_EQ(slider(lane, 3)->getContrastColor(), CColor(15, 245, 155, 200));
}

} // namespace
