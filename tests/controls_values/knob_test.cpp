// Knob: drags (fine with Shift), the wheel gesture, resets to the default,
// values from outside, strip geometry and drawing, and intToString.
#include "controls/knob.h"
#include "values_support.h"

#include <climits>

using namespace ctltest;
using namespace valtest;

namespace {

// Fixture for every Knob test: a frame 100 wide and 300 high, and a recording editor whose log
// holds each begin, change and end report, as in "change 4=0.51".
class KnobTest : public ControlFrameTest {
protected:
    void SetUp() override
    {
        FakeClock::advance(0);
        openFrame(100, 300);
    }
    // A 40 x 40 knob at (10, 10) with a 101-frame strip.
    Knob* addKnob()
    {
        // The strip is 40 wide and 40 x 101 high with 101 frames, so each whole position 0..100
        // has a frame of its own and the knob reports under tag 4.
        auto* k = new Knob(CRect(10, 10, 50, 50), &editor, 4, makeStrip(40, 40 * 101, 101));
        frame->addView(k);
        return k;
    }
    // Presses at (30, y0), moves to each y in turn, releases.
    void drag(CCoord y0, std::vector<CCoord> ys, int32_t modifiers = 0)
    {
        window->mouseDown(win(30, y0), kLButton | modifiers);
        for (CCoord y : ys)
            window->mouseMoved(win(30, y), kLButton | modifiers);
        // With no moves the release lands on the press point, which makes a plain click.
        window->mouseUp(win(30, ys.empty() ? y0 : ys.back()), kLButton | modifiers);
    }
    RecordingEditor editor;
};

TEST_F(KnobTest, DragUpTurnsTheKnobAFullSweepIn128PixelsOr1024WithShift)
{
    // Positions run 0..100 and the value is position / 100. A plain sweep takes 128 px, so 64 px
    // gives 50. With Shift alone a sweep takes 1024 px, so 128 px gives 128 / 1024 x 100 = 12.5
    // and frame 12. With Shift and Ctrl together the drag stays coarse.
    struct {
        const char* name;
        int32_t modifiers;
        std::vector<CCoord> ys; // from a press at y = 200
        double position;
        int32_t frame;
    } cases[] = {
        {"128 px up in one move", 0, {72}, 100, 100},
        {"128 px up in many moves", 0, {190, 150, 101, 72}, 100, 100},
        {"beyond the top is clamped", 0, {10, -100}, 100, 100},
        {"64 px up", 0, {136}, 50, 50},
        {"Shift: 128 px up", kShift, {72}, 12.5, 12},
        {"Shift+Ctrl is not fine", kShift | kControl, {72}, 100, 100},
        {"down from 0 stays at 0", 0, {250}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->removeAll();
        // Tall knob so the whole drag stays inside it (moves count anywhere).
        auto* k = new Knob(CRect(10, 10, 50, 290), &editor, 4, makeStrip(40, 40 * 101, 101));
        frame->addView(k);
        drag(200, c.ys, c.modifiers);
        EXPECT_DOUBLE_EQ(k->getPosition(), c.position);
        EXPECT_FLOAT_EQ(k->getValue(), static_cast<float>(c.position / 100));
        EXPECT_EQ(k->getFrame(), c.frame);
    }
}

TEST_F(KnobTest, ADragAtTheTopReportsNoMore)
{
    Knob* k = addKnob();
    // 45 - 128 = -83 is a full sweep up, which brings the value to 1.
    drag(45, {45 - 128});
    ASSERT_FLOAT_EQ(k->getValue(), 1.f);
    editor.log.clear();
    // Further moves up from the top are clamped to 1, so the gesture opens and closes with no
    // change between.
    drag(45, {40, 30, 20});
    EXPECT_EQ(editor.log, (Log{"begin 4", "end 4"}));
}

TEST_F(KnobTest, CtrlClickAndDoubleClickResetToTheDefaultAndReportUnlessAlreadyReported)
{
    struct {
        const char* name;
        int32_t state;
        bool resets;
    } cases[] = {
        {"Ctrl-click", kLButton | kControl, true},
        {"double-click", kLButton | kDoubleClick, true},
        {"Ctrl+Shift-click", kLButton | kControl | kShift, false},
        {"plain click", kLButton, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->removeAll();
        Knob* k = addKnob();
        // The knob is set away from its default first, so a reset has something to report.
        k->setDefaultValue(0.25f);
        k->setValue(0.8f);
        editor.log.clear();
        window->click(win(30, 30), c.state);
        EXPECT_FLOAT_EQ(k->getValue(), c.resets ? 0.25f : 0.8f);
        // Shift with Ctrl is not a reset. A plain click only opens and closes a gesture.
        EXPECT_EQ(editor.log, c.resets ? (Log{"begin 4", "change 4=0.25", "end 4"}) : (Log{"begin 4", "end 4"}));
        // A second reset changes nothing and reports nothing.
        if (c.resets) {
            editor.log.clear();
            window->click(win(30, 30), c.state);
            EXPECT_EQ(editor.log, (Log{"begin 4", "end 4"}));
        }
    }
    Knob* k = addKnob();
    // A default outside 0..1 is expected to read back as 0.5, not as 2 and not clamped to 1.
    k->setDefaultValue(2.f);
    EXPECT_FLOAT_EQ(k->getDefaultValue(), 0.5f);
}

TEST_F(KnobTest, ValuesFromOutsideWaitForTheDragAndResetTheLastReportedValue)
{
    Knob* k = addKnob();
    k->setDefaultValue(0.5f);
    window->mouseDown(win(30, 30), kLButton);
    // The knob still reads 0 here because the press did not move it.
    k->setValue(0.9f); // ignored while the user holds the knob
    EXPECT_FLOAT_EQ(k->getValue(), 0.f);
    window->mouseUp(win(30, 30), kLButton);
    // With the button up, outside values apply again: 0.5 shows frame 50.
    k->setValue(0.5f);
    EXPECT_EQ(k->getFrame(), 50);
    // The shown value equals the default, yet the reset reports it.
    editor.log.clear();
    window->click(win(30, 30), kLButton | kControl);
    EXPECT_EQ(editor.log, (Log{"begin 4", "change 4=0.5", "end 4"}));
    // Out of range values are ignored.
    k->setValue(1.5f);
    k->setValue(-0.1f);
    EXPECT_FLOAT_EQ(k->getValue(), 0.5f);
}

TEST_F(KnobTest, WheelStepsOnePositionPerNotchInOneGestureClosedHalfASecondLater)
{
    Knob* k = addKnob();
    k->setValue(0.5f);
    editor.log.clear();
    struct {
        float distance;
        int32_t state;
        double position;
    } notches[] = {
        {1.f, 0, 51}, {3.f, 0, 52}, {0.2f, kShift, 53}, {-1.f, 0, 52}, {-5.f, kShift, 51},
    };
    for (const auto& n : notches) {
        EXPECT_TRUE(window->wheel(win(30, 30), n.distance, kMouseWheelAxisY, n.state));
        EXPECT_DOUBLE_EQ(k->getPosition(), n.position);
        // 100 ms between notches keeps them in one gesture. After the last notch, 100 ms leaves it
        // open and 600 ms in all closes it.
        FakeClock::advance(100);
    }
    EXPECT_TRUE(k->isEditing());
    FakeClock::advance(500);
    EXPECT_FALSE(k->isEditing());
    EXPECT_EQ(editor.log, (Log{"begin 4", "change 4=0.51", "change 4=0.52", "change 4=0.53", "change 4=0.52",
                               "change 4=0.51", "end 4"}));

    // At the top: the first notch after setValue(1) reports 1, the next nothing.
    k->setValue(1.f);
    editor.log.clear();
    window->wheel(win(30, 30), 1.f);
    // setValue(1) makes the next upward notch report 1 again. The notch on the X axis, still at
    // the top, adds no change and stays in the same gesture.
    window->wheel(win(30, 30), 1.f, kMouseWheelAxisX);
    FakeClock::advance(600);
    EXPECT_EQ(editor.log, (Log{"begin 4", "change 4=1", "end 4"}));
    // 1.0 maps to frame 100, the last frame of the 101-frame strip.
    EXPECT_EQ(k->getFrame(), 100);
}

TEST_F(KnobTest, RemovedDuringAWheelTurnTheKnobClosesItsGesture)
{
    Knob* k = addKnob();
    window->wheel(win(30, 30), 1.f);
    // Removing the view ends the open gesture at once, and the later timeout must not end it a
    // second time.
    frame->removeView(k);
    EXPECT_EQ(editor.log, (Log{"begin 4", "change 4=0.01", "end 4"}));
    FakeClock::advance(600);
    EXPECT_EQ(countOf(editor.log, "end 4"), 1);
}

TEST_F(KnobTest, StripGeometryFollowsTheLongSideAndASquareImageIsOneFrame)
{
    struct {
        CCoord w, h;
        bool vertical;
        int32_t frameSize, lastFrame;
    } cases[] = {
        {50, 500, true, 50, 9},
        {500, 50, false, 50, 9},
        {64, 64, true, 64, 0},
        {40, 4040, true, 40, 100},
        {40, 4059, true, 40, 100}, // a partial last frame is not a frame
    };
    for (const auto& c : cases) {
        auto k = owned(new Knob(CRect(0, 0, 50, 50), &editor, 4));
        // With no bitmap there are no frames, which reads as -1.
        EXPECT_EQ(k->getLastFrame(), -1);
        // Set before the bitmap, the value 1 still lands on the last frame once the strip arrives.
        k->setValue(1.f);
        k->setBitmap(owned(new CBitmap(c.w, c.h)));
        EXPECT_EQ(k->isVerticalStrip(), c.vertical) << c.w << "x" << c.h;
        EXPECT_EQ(k->getFrameSize(), c.frameSize) << c.w << "x" << c.h;
        EXPECT_EQ(k->getLastFrame(), c.lastFrame) << c.w << "x" << c.h;
        EXPECT_EQ(k->getFrame(), c.lastFrame) << c.w << "x" << c.h;
        k->setBitmap(nullptr); // ignored
        EXPECT_EQ(k->getLastFrame(), c.lastFrame);
    }
}

TEST_F(KnobTest, DrawsTheFrameOfTheValueFromEitherStripDirection)
{
    struct {
        bool vertical;
        float value;
        int frame;
    } cases[] = {
        // frame = int(position) x last frame / 100, truncated
        {true, 0.f, 0}, {true, 0.3f, 2}, {true, 1.f, 9}, {false, 0.5f, 4}, {false, 0.99f, 8},
    };
    for (const auto& c : cases) {
        frame->removeAll();
        auto* k = new Knob(CRect(10, 10, 60, 60), &editor, 4,
                           c.vertical ? makeStrip(50, 500, 10, true) : makeStrip(500, 50, 10, false));
        frame->addView(k);
        k->setValue(c.value);
        // (35, 35) is the centre of the 50 x 50 knob at (10, 10).
        EXPECT_TRUE(near(pixelAt(35, 35), frameColor(c.frame)))
            << c.vertical << " " << c.value << " " << text(pixelAt(35, 35));
    }
}

TEST_F(KnobTest, WithoutItsSkinImageTheKnobDrawsADiscAndAnArc)
{
    // An empty bitmap stands for a skin image that failed to load, and the knob falls back to
    // drawing a disc and an arc.
    auto* k = new Knob(CRect(10, 10, 70, 70), &editor, 4, owned(new CBitmap()));
    frame->addView(k);
    k->setValue(1.f);
    // The disc's centre, and the arc just after its start at about seven o'clock.
    EXPECT_TRUE(near(pixelAt(40, 40), overBlack(CColor(127, 127, 127, 62)))) << text(pixelAt(40, 40));
    // 140 degrees with y pointing down, at radius 27 from the centre (40, 40), with a tolerance of
    // 40 for antialiasing.
    const double a = 140 * 3.14159265358979 / 180, r = 27;
    EXPECT_TRUE(near(pixelAt(40 + r * std::cos(a), 40 + r * std::sin(a)), CColor(28, 172, 245, 255), 40))
        << text(pixelAt(40 + r * std::cos(a), 40 + r * std::sin(a)));
    // No bitmap at all: nothing drawn.
    frame->removeAll();
    // A knob built without any bitmap leaves the frame's black background untouched.
    frame->addView(new Knob(CRect(10, 10, 70, 70), &editor, 4));
    EXPECT_TRUE(near(pixelAt(40, 40), kBlackCColor));
}

TEST(IntToString, DecimalTextWithoutGroupingOrPadding)
{
    EXPECT_EQ(intToString(0), "0");
    EXPECT_EQ(intToString(7), "7");
    EXPECT_EQ(intToString(-42), "-42");
    EXPECT_EQ(intToString(1234567), "1234567");
    // INT32_MIN has no positive int32 counterpart, so this case checks that the sign and digits
    // still come out whole.
    EXPECT_EQ(intToString(INT32_MIN), "-2147483648");
    EXPECT_EQ(intToString(INT32_MAX), "2147483647");
}

} // namespace
