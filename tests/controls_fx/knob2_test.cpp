// The arc knob: vertical drag (finer with Shift), wheel steps, reset to the
// default, its value text, its drawing and the redraw timer the wheel starts.
#include "controls/controls_support.h"
#include "controls/knob2.h"
#include "platform/vst3/timer.h"

namespace {

using namespace ctltest;
using Log = std::vector<std::string>;

class Knob2Test : public ControlFrameTest {
protected:
    // A 54 x 54 knob at (10, 10) in a 100 x 100 frame, reporting to `editor`.
    Knob2* addKnob(float value = 0.f, int32_t tag = 107)
    {
        openFrame(100, 100);
        auto* k = new Knob2(CRect(10, 10, 64, 64), &editor, tag);
        k->setValue(value);
        frame->addView(k);
        return k;
    }
    // Presses at (37, y0), moves to y1 in steps of one pixel, releases there.
    void drag(double y0, double y1, int32 modifiers = 0)
    {
        window->mouseDown(win(37, y0), kLButton | modifiers);
        const double dir = y1 < y0 ? -1 : 1;
        for (double y = y0 + dir; dir * (y1 - y) >= 0; y += dir)
            window->mouseMoved(win(37, y), kLButton | modifiers);
        window->mouseUp(win(37, y1), kLButton | modifiers);
    }
    size_t count(const std::string& entry) const { return std::count(editor.log.begin(), editor.log.end(), entry); }

    RecordingEditor editor;
};

TEST_F(Knob2Test, DraggingCoversTheRangeIn128PixelsOr1024WithShift)
{
    struct {
        const char* what;
        float start;
        double y0, y1;
        int32 modifiers;
        float expected;
    } cases[] = {
        {"up 128 px", 0.f, 200, 72, 0, 1.f},
        {"up 64 px", 0.f, 100, 36, 0, 0.5f},
        {"past the top clamps", 0.5f, 200, 0, 0, 1.f},
        {"down past the bottom clamps", 0.5f, 0, 200, 0, 0.f},
        {"Shift: 128 px move 8 positions", 0.f, 200, 72, kShift, 0.125f},
        {"Shift with Ctrl is the coarse drag", 0.f, 100, 36, kShift | kControl, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Knob2* k = addKnob(c.start);
        editor.log.clear();
        // Drags may start and end outside the knob: the frame keeps the
        // pressed view as the mouse target.
        window->mouseDown(win(37, 37), kLButton | c.modifiers);
        const double dy = c.y1 - c.y0, dir = dy < 0 ? -1 : 1;
        for (double d = dir; dir * (dy - d) >= 0; d += dir)
            window->mouseMoved(win(37, 37 + d), kLButton | c.modifiers);
        window->mouseUp(win(37, 37 + dy), kLButton | c.modifiers);
        EXPECT_FLOAT_EQ(k->getValue(), c.expected);
        EXPECT_EQ(editor.log.front(), "begin 107");
        EXPECT_EQ(editor.log.back(), "end 107");
        EXPECT_EQ(count("begin 107"), 1u);
        EXPECT_EQ(count("end 107"), 1u);
    }
}

TEST_F(Knob2Test, ADragReportsOnlyValuesThatChanged)
{
    Knob2* k = addKnob(1.f);
    // Up from the top changes nothing (once the first move has reported the
    // value, as the knob had reported nothing before); back down reports each
    // new value (half a position per pixel, a sixteenth with Shift).
    window->mouseDown(win(37, 37));
    for (double y : {36, 35, 36, 37})
        window->mouseMoved(win(37, y), kLButton);
    window->mouseMoved(win(37, 38), kLButton | kShift);
    window->mouseUp(win(37, 38));
    EXPECT_EQ(editor.log, (Log{"begin 107", "change 107=1", "change 107=0.992188", "change 107=0.984375", "change 107=0.983398",
                               "end 107"}));
    EXPECT_FLOAT_EQ(k->getValue(), (64.f - 1.0625f) / 64.f);
}

TEST_F(Knob2Test, CtrlClickOrDoubleClickResetsToTheDefaultAndAlwaysReports)
{
    struct {
        const char* what;
        float start;
        int32 buttons;
        Log expected;
    } cases[] = {
        {"Ctrl-click", 0.9f, kLButton | kControl, {"begin 107", "change 107=0.5", "end 107"}},
        {"Ctrl-click at the default", 0.5f, kLButton | kControl, {"begin 107", "change 107=0.5", "end 107"}},
        {"double-click", 0.1f, kLButton | kDoubleClick, {"begin 107", "change 107=0.5", "end 107"}},
        {"Ctrl+Shift is no reset", 0.9f, kLButton | kControl | kShift, {"begin 107", "end 107"}},
        {"plain click", 0.9f, kLButton, {"begin 107", "end 107"}},
        {"right click", 0.9f, kRButton, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Knob2* k = addKnob(c.start);
        editor.log.clear();
        window->click(win(37, 37), c.buttons);
        EXPECT_EQ(editor.log, c.expected);
        const bool reset = c.expected.size() == 3;
        EXPECT_FLOAT_EQ(k->getValue(), reset ? 0.5f : c.start);
        if (reset) {
            EXPECT_DOUBLE_EQ(k->getPosition(), 32.);
        }
    }
}

TEST_F(Knob2Test, SetValueShowsWithoutReportingAndMovesAKnobBeingDragged)
{
    Knob2* k = addKnob(0.25f);
    k->setValue(1.5f);
    k->setValue(-0.1f);
    EXPECT_FLOAT_EQ(k->getValue(), 0.25f);
    EXPECT_DOUBLE_EQ(k->getPosition(), 16.);

    window->mouseDown(win(37, 37));
    window->mouseMoved(win(37, 33), kLButton); // +2 positions
    EXPECT_FLOAT_EQ(k->getValue(), 18.f / 64.f);
    k->setValue(0.75f);
    EXPECT_DOUBLE_EQ(k->getPosition(), 48.);
    window->mouseMoved(win(37, 31), kLButton); // continues from the new position
    window->mouseUp(win(37, 31));
    EXPECT_FLOAT_EQ(k->getValue(), 49.f / 64.f);
    EXPECT_EQ(editor.log, (Log{"begin 107", "change 107=0.28125", "change 107=0.765625", "end 107"}));
}

TEST_F(Knob2Test, TheWheelStepsAFractionOfTheRangeWithoutAGesture)
{
    Knob2* k = addKnob(0.5f);
    EXPECT_TRUE(window->wheel(win(37, 37), 1.f));
    EXPECT_TRUE(window->wheel(win(37, 37), 3.f, kMouseWheelAxisX));
    EXPECT_FLOAT_EQ(k->getValue(), 34.f / 64.f);
    EXPECT_TRUE(window->wheel(win(37, 37), -0.2f));
    EXPECT_FLOAT_EQ(k->getValue(), 33.f / 64.f);
    EXPECT_EQ(editor.log, (Log{"change 107=0.515625", "change 107=0.53125", "change 107=0.515625"}));

    editor.log.clear();
    k->setValue(1.f);
    window->wheel(win(37, 37), 1.f); // already at the top
    k->setValue(0.f);
    window->wheel(win(37, 37), -1.f);
    EXPECT_TRUE(editor.log.empty());
}

TEST_F(Knob2Test, TheWheelTimerRedrawsTheKnobOnceTheWheelRestsFor300ms)
{
    Knob2* k = addKnob(0.5f);
    const CVSTGUITimer* timer = k->getTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isRunning()); // never started before a wheel step

    uint64_t now = 5'000'000;
    window->wheel(win(37, 37), 1.f);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(timer->getFireTime(), 300u);
    Steinberg::TimerRegistry::tick(now); // the timer starts counting here
    Steinberg::TimerRegistry::tick(now + 200);
    // A further step restarts the wait.
    window->wheel(win(37, 37), 1.f);
    Steinberg::TimerRegistry::tick(now + 200);
    Steinberg::TimerRegistry::tick(now + 499);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_FALSE(window->hasInvalidRect());
    Steinberg::TimerRegistry::tick(now + 500);
    EXPECT_FALSE(timer->isRunning());
    EXPECT_TRUE(window->hasInvalidRect());
    EXPECT_EQ(window->getInvalidRect(), CRect(10, 10, 64, 64));
    Steinberg::TimerRegistry::tick(now + 900); // stopped: fires no more
    EXPECT_FALSE(timer->isRunning());
}

TEST_F(Knob2Test, ACopyHasItsOwnIdleTimer)
{
    Knob2* k = addKnob(0.25f);
    k->arcColor = CColor(1, 2, 3, 255);
    window->wheel(win(37, 37), 1.f);
    auto copy = owned(static_cast<Knob2*>(k->newCopy()));
    EXPECT_FLOAT_EQ(copy->getValue(), k->getValue());
    EXPECT_EQ(copy->arcColor, k->arcColor);
    ASSERT_NE(copy->getTimer(), k->getTimer());
    EXPECT_FALSE(copy->getTimer()->isRunning());
}

TEST(Knob2Format, ShowsTheTruncatedPercentage)
{
    struct {
        float value;
        const char* text;
    } cases[] = {{0.f, "0"}, {0.5f, "50"}, {1.f, "100"}, {0.999f, "99"}, {0.015625f, "1"}};
    for (const auto& c : cases)
        EXPECT_EQ(knob2DefaultFormat(c.value), c.text) << c.value;
}

TEST_F(Knob2Test, DrawsDiscArcPointerAndValue)
{
    Knob2* k = addKnob(0.5f);
    k->arcColor = CColor(0, 255, 0, 255);
    k->textColor = CColor(255, 0, 0, 255);
    const CColor disc = overBlack(CColor(127, 127, 127, 62));
    // Value 0.5 points straight up: the pointer covers the top of the arc.
    EXPECT_TRUE(near(pixelAt(37, 10 + 3 + 0.5), CColor(0, 255, 0, 255), 40)) << text(pixelAt(37, 13.5));
    // The arc starts at about seven o'clock and has not reached three o'clock.
    const double cx = 37, cy = 37, radius = 27 - 3; // the arc's ellipse (inset by the line width)
    auto onArc = [&](double deg) {
        const double rad = deg * M_PI / 180.;
        return pixelAt(cx + radius * std::cos(rad), cy + radius * std::sin(rad));
    };
    EXPECT_GT(onArc(150).green, 200) << text(onArc(150));
    EXPECT_GT(onArc(200).green, 200) << text(onArc(200));
    EXPECT_LT(onArc(0).green, 60) << text(onArc(0));
    EXPECT_LT(onArc(90).green, 60) << text(onArc(90)); // the gap at six o'clock
    // Inside: the disc, and the value text in red across the middle.
    EXPECT_TRUE(near(pixelAt(37, 20), disc, 6)) << text(pixelAt(37, 20));
    EXPECT_EQ(k->getText(), "50");
    int reddish = 0;
    window->redrawAll();
    for (int x = 22; x < 52; ++x)
        for (int y = 28; y < 46; ++y)
            reddish += window->getPixel(x, y).red > 150 ? 1 : 0;
    EXPECT_GT(reddish, 10);
}

} // namespace
