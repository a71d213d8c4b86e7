// Fader2: grabbing and jumping the handle, its limits, Ctrl-click, the change
// callback and its look. Slider: bar geometry, clicks, double-click, wheel.
#include "controls/fader.h"
#include "controls/minislider.h"
#include "values_support.h"

using namespace ctltest;
using namespace valtest;

namespace {

class FaderTest : public ControlFrameTest {
protected:
    void SetUp() override
    {
        FakeClock::advance(0);
        openFrame(200, 200);
    }
    // A horizontal fader at (10, 10, 110, 26) with a 32-frame strip.
    Fader2* addFader(int32_t orientation = Fader2::kHorizontal, CRect r = CRect(10, 10, 110, 26))
    {
        // Tag 5 is what the expected "begin 5", "change 5=…" and "end 5" entries refer to.
        auto* f = new Fader2(r, &editor, 5);
        f->setOrientation(orientation);
        // The strip stacks 32 frames vertically, each the fader's own size.
        f->setBitmap(makeStrip(r.getWidth(), r.getHeight() * 32, 32), 32);
        frame->addView(f);
        // Tests redraw after changing the value and before pressing, so pixel checks and presses
        // meet the handle where it was last drawn.
        window->redrawAll();
        return f;
    }
    RecordingEditor editor;
};

TEST_F(FaderTest, AClickOnTheHandleKeepsItAndTheDragKeepsTheGrabOffset)
{
    Fader2* f = addFader();
    // The handle is 10 wide and travels over 90 pixels, so value 0.5 puts its left edge at 10 + 45
    // = 55.
    f->setValue(0.5f); // handle 55..65
    window->redrawAll();
    editor.log.clear();
    window->mouseDown(win(57, 18), kLButton); // 3 left of the centre
    // The press opens a gesture but reports no change, because the value did not move.
    EXPECT_EQ(editor.log, (Log{"begin 5"}));
    EXPECT_FLOAT_EQ(f->getValue(), 0.5f);
    window->mouseMoved(win(66, 18), kLButton);
    // The handle's left edge goes from 55 to 64. That gives (64 − 10) / 90 = 0.6, the change
    // logged at release.
    EXPECT_NEAR(f->getHandleRect().left, 64, 1e-4); // moved by 9, not centred on the mouse
    window->mouseUp(win(66, 18), kLButton);
    EXPECT_EQ(editor.log, (Log{"begin 5", "change 5=0.6", "end 5"}));
}

TEST_F(FaderTest, AClickBesideTheHandleCentresItAndReportsOnce)
{
    struct {
        const char* name;
        int32_t orientation;
        CRect rect;
        float start;
        CPoint where;
        float value;
    } cases[] = {
        {"horizontal", Fader2::kHorizontal, CRect(10, 10, 110, 26), 0.f, {60, 18}, 0.5f},
        {"horizontal, near the left end", Fader2::kHorizontal, CRect(10, 10, 110, 26), 1.f, {12, 18}, 0.f},
        {"horizontal, near the right end", Fader2::kHorizontal, CRect(10, 10, 110, 26), 0.f, {109, 18}, 1.f},
        {"vertical, middle", Fader2::kVertical, CRect(10, 10, 26, 126), 1.f, {18, 68}, 0.5f},
        {"vertical, near the bottom", Fader2::kVertical, CRect(10, 10, 26, 126), 1.f, {18, 125}, 0.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->removeAll();
        Fader2* f = addFader(c.orientation, c.rect);
        f->setValue(c.start);
        window->redrawAll();
        editor.log.clear();
        window->click(win(c.where.x, c.where.y));
        EXPECT_FLOAT_EQ(f->getValue(), c.value);
        // A click logs exactly three entries: begin, one change and end.
        EXPECT_EQ(changesOf(editor.log, 5).size(), 1u);
        EXPECT_EQ(editor.log.size(), 3u);
    }
}

TEST_F(FaderTest, DraggingBeyondEitherEndGivesExactlyZeroOrOne)
{
    Fader2* f = addFader();
    const struct {
        CCoord x;
        float value;
    } moves[] = {{-500, 0.f}, {60, 0.5f}, {1000, 1.f}, {110, 1.f}, {5, 0.f}};
    window->mouseDown(win(15, 18), kLButton); // on the handle at 0
    for (const auto& m : moves) {
        window->mouseMoved(win(m.x, 18), kLButton);
        EXPECT_FLOAT_EQ(f->getValue(), m.value) << m.x;
    }
    window->mouseUp(win(5, 18), kLButton);
    // Repeated values are reported once.
    EXPECT_EQ(changesOf(editor.log, 5), (std::vector<double>{0.5, 1, 0}));
}

TEST_F(FaderTest, CtrlClickReportsTheDefaultAndTheCallbackReplacesTheListener)
{
    Fader2* f = addFader();
    f->setDefaultValue(0.25f);
    f->setValue(0.9f);
    // Ctrl-click sets the default value, 0.25, wherever the click falls, and reports it as a whole
    // gesture.
    window->click(win(100, 18), kLButton | kControl);
    EXPECT_FLOAT_EQ(f->getValue(), 0.25f);
    EXPECT_EQ(editor.log, (Log{"begin 5", "change 5=0.25", "end 5"}));

    // Once a callback is set, changes go to it as "fader …" entries instead of "change …". Begin
    // and end still reach the editor.
    f->setChangeCallback([](TarvexEditor& e, Fader2* fader) {
        rec(e).log.push_back("fader " + RecordingEditor::tagValue(fader));
    });
    editor.log.clear();
    window->click(win(60, 18));
    EXPECT_EQ(editor.log, (Log{"begin 5", "fader 5=0.5", "end 5"}));
    // A right press changes nothing and opens no gesture.
    editor.log.clear();
    window->click(win(100, 18), kRButton);
    EXPECT_TRUE(editor.log.empty());
}

TEST_F(FaderTest, DrawsTheStripFrameOfTheValueOrAPlainHandleWithoutIt)
{
    Fader2* f = addFader();
    for (float v : {0.f, 0.3f, 0.5f, 1.f}) {
        f->setValue(v);
        // The frame index is 31 × value, truncated. For example, 0.3 gives 9, 0.5 gives 15 and 1
        // gives 31.
        const int expected = static_cast<int>(31.f * v);
        EXPECT_TRUE(near(pixelAt(80, 18), frameColor(expected))) << v << " " << text(pixelAt(80, 18));
        EXPECT_EQ(f->getFrameIndex(), expected);
    }
    // Missing strip: a blue handle bar and a thin outline.
    frame->removeAll();
    auto* plain = new Fader2(CRect(10, 10, 110, 26), &editor, 5);
    // An empty bitmap stands for a missing strip, and the fader then draws its plain look.
    plain->setBitmap(owned(new CBitmap()), 32);
    frame->addView(plain);
    plain->setValue(0.5f); // handle 55..65
    EXPECT_TRUE(near(pixelAt(60, 18), CColor(24, 172, 245, 255))) << text(pixelAt(60, 18));
    EXPECT_TRUE(near(pixelAt(56, 18), kBlackCColor)) << text(pixelAt(56, 18)); // inset 3 from the side
    // y 11 is the outline, drawn as translucent blue over the black background. The track inside
    // it, as at (30, 18), stays black.
    EXPECT_TRUE(near(pixelAt(30, 11), overBlack(CColor(20, 150, 220, 128)))) << text(pixelAt(30, 11));
    EXPECT_TRUE(near(pixelAt(30, 18), kBlackCColor));
}

// --- Slider ---------------------------------------------------------------

class SliderTest : public FaderTest {
protected:
    // A container of 32 sliders 5 wide and 140 high at (10, 20).
    SliderContainer* addLane()
    {
        // The container spans 160 by 140 at (10, 20). Slider i covers x i×5..i×5+5 and has tag 49
        // + i.
        auto* c = new SliderContainer(CRect(10, 20, 170, 160));
        for (int i = 0; i < 32; ++i)
            c->addView(new Slider(CRect(i * 5, 0, (i + 1) * 5, 140), &editor, 49 + i));
        frame->addView(c);
        return c;
    }
    // The cast assumes every child of the lane is a Slider, which addLane guarantees.
    Slider* slider(SliderContainer* c, int i) { return static_cast<Slider*>(c->getView(static_cast<uint32>(i))); }
};

TEST_F(SliderTest, TheBarRunsFromOnePixelBelowTheTopAtOneToNothingAtZero)
{
    auto s = owned(new Slider(CRect(0, 0, 20, 140), &editor, 49));
    struct {
        float value;
        double scale;
        CRect bar;
    } cases[] = {
        {1.f, 1., CRect(1, 1, 19, 140)},      {0.f, 1., CRect(1, 140, 19, 140)},
        {0.5f, 1., CRect(1, 70, 19, 140)},    {1.f, 1.5, CRect(1.5, 1, 18.5, 140)},
        {0.25f, 2., CRect(1, 105, 19, 140)},
    };
    for (const auto& c : cases) {
        s->setValue(c.value);
        EXPECT_EQ(s->barRect(c.scale), c.bar) << c.value << " @" << c.scale;
    }
}

TEST_F(SliderTest, ClicksSetTheValueUnderTheMouseClampedAndDoubleClickSetsOne)
{
    SliderContainer* lane = addLane();
    // Slider 3 lies at x 15..20 in the lane, which is x 25..30 in the frame, so x 27 falls inside
    // it.
    Slider* s = slider(lane, 3); // x 25..30 in the frame
    s->setDefaultValue(0.75f);
    struct {
        const char* name;
        CCoord y;
        int32_t state;
        float value;
    } cases[] = {
        {"top row", 20, kLButton, 1.f},
        {"middle", 20 + 69.5, kLButton, 0.5f},
        {"bottom row is clamped to 0", 159.9, kLButton, 0.f},
        {"Ctrl alone sets the default", 100, kLButton | kControl, 0.75f},
        {"double-click sets one", 100, kLButton | kDoubleClick, 1.f},
        {"Shift leaves it to the container", 100, kLButton | kShift, 1.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor.log.clear();
        window->click(win(27, c.y), c.state);
        EXPECT_FLOAT_EQ(s->getValue(), c.value);
        // Whatever the modifiers, at most one gesture opens, and each begin is matched by an end.
        EXPECT_LE(countOf(editor.log, "begin 52"), 1);
        EXPECT_EQ(countOf(editor.log, "begin 52"), countOf(editor.log, "end 52"));
        EXPECT_FALSE(s->isEditing());
    }
}

TEST_F(SliderTest, OneWheelNotchMovesOneOverTheHeightInAGestureOfItsOwn)
{
    SliderContainer* lane = addLane();
    Slider* s = slider(lane, 0);
    s->setValue(0.5f);
    // One notch moves the value by 1/140, so 0.5 becomes 0.507143. Each wheel event is its own
    // begin/change/end gesture.
    EXPECT_TRUE(window->wheel(win(12, 80), 1.f));
    EXPECT_FLOAT_EQ(s->getValue(), 0.5f + 1.f / 140.f);
    EXPECT_TRUE(window->wheel(win(12, 80), -2.f));
    EXPECT_FLOAT_EQ(s->getValue(), 0.5f);
    EXPECT_EQ(editor.log, (Log{"begin 49", "change 49=0.507143", "end 49", "begin 49", "change 49=0.5", "end 49"}));
    // At the top nothing changes and no gesture opens.
    s->setValue(1.f);
    editor.log.clear();
    // At value 1 an upward notch changes nothing, so nothing is logged, though the wheel event is
    // still reported as handled.
    EXPECT_TRUE(window->wheel(win(12, 80), 1.f));
    EXPECT_TRUE(editor.log.empty());
}

} // namespace
