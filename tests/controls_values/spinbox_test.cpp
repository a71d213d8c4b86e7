// SpinBox: steps by clicks, auto-repeat on the run-loop clock, Ctrl-click to
// the default, values shown from outside, and what a press reports.
#include "controls/spinbox.h"
#include "values_support.h"

#include <cmath>

using namespace ctltest;
using namespace valtest;

namespace {

// Records when (ms since `start`) and what the box reports.
struct TimedListener : IControlListener {
    void valueChanged(CControl* c) override
    {
        times.push_back(static_cast<int64_t>(FakeClock::now - start));
        currents.push_back(static_cast<SpinBox*>(c)->getCurrent());
    }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
    uint64_t start{0};
    std::vector<int64_t> times;
    std::vector<int32_t> currents;
    int begins{0}, ends{0};
};

class SpinBoxTest : public ControlFrameTest {
protected:
    void SetUp() override
    {
        FakeClock::advance(0);
        openFrame(200, 100);
    }
    // A box of range 1..64 at (10, 10, 70, 30) in the frame.
    SpinBox* addBox(IControlListener* listener)
    {
        auto* box = new SpinBox(CRect(10, 10, 70, 30), listener, 10);
        box->setMaxInt(64);
        box->setMin(1);
        frame->addView(box);
        return box;
    }
    static constexpr CPoint kUpper{20, 12};
    static constexpr CPoint kLower{20, 28};
    RecordingEditor editor;
};

TEST_F(SpinBoxTest, HoldingTheUpperHalfRepeatsAfter300MsThenEvery100ThenEvery20UntilTheBound)
{
    TimedListener l;
    SpinBox* box = addBox(&l);
    l.start = FakeClock::now;
    window->mouseDown(win(kUpper.x, kUpper.y), kLButton);
    FakeClock::advance(5000, 1);
    EXPECT_TRUE(box->isHeld());
    window->mouseUp(win(kUpper.x, kUpper.y), kLButton);

    // 63 steps from 1 to 64, one report each, then nothing while held.
    ASSERT_EQ(l.currents.size(), 63u);
    for (size_t i = 0; i < l.currents.size(); ++i)
        EXPECT_EQ(l.currents[i], static_cast<int32_t>(i) + 2);
    EXPECT_EQ(box->getShownText(), "64");
    // The run loop may add up to one tick (a few ms) when a timer starts.
    EXPECT_EQ(l.times[0], 0);
    EXPECT_NEAR(l.times[1], 300, 5);
    size_t i = 2;
    for (; i < l.times.size() && l.times[i] <= 2700 + 5; ++i)
        EXPECT_EQ(l.times[i] - l.times[i - 1], 100) << "step " << i;
    EXPECT_EQ(i, 26u); // 300, 400, ... 2700
    EXPECT_LE(l.times[i] - l.times[i - 1], 20 + 5);
    for (++i; i < l.times.size(); ++i)
        EXPECT_EQ(l.times[i] - l.times[i - 1], 20) << "step " << i;
    EXPECT_EQ(l.begins, 1);
    EXPECT_EQ(l.ends, 1);
}

TEST_F(SpinBoxTest, ReleaseBeforeTheDelayStepsOnceAndLaterTicksDoNothing)
{
    TimedListener l;
    SpinBox* box = addBox(&l);
    window->mouseDown(win(kLower.x, kLower.y), kLButton); // at the bound 1: the first press still reports
    FakeClock::advance(150);
    window->mouseUp(win(kLower.x, kLower.y), kLButton);
    FakeClock::advance(3000);
    EXPECT_EQ(l.currents, (std::vector<int32_t>{1}));
    window->click(win(kUpper.x, kUpper.y));
    FakeClock::advance(3000);
    EXPECT_EQ(l.currents, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(box->getCurrent(), 2);
}

TEST_F(SpinBoxTest, PressesReportWhatTheyChange)
{
    struct {
        const char* name;
        float shown;      // setValue before the press (-1: none)
        int32_t defaultInt;
        CPoint where;
        int32_t state;
        int32_t current;  // after the press
        Log log;
    } cases[] = {
        {"new box, lower half at the bound", -1, 0, kLower, kLButton, 1, {"begin 10", "change 10=0", "end 10"}},
        {"shown 0, lower half at the bound", 0, 0, kLower, kLButton, 1, {"begin 10", "end 10"}},
        {"upper half", 0, 0, kUpper, kLButton, 2, {"begin 10", "change 10=0.015873", "end 10"}},
        {"middle row counts as upper", 0, 0, {20, 20}, kLButton, 2, {"begin 10", "change 10=0.015873", "end 10"}},
        {"row below the middle", 10.f / 63, 0, {20, 21}, kLButton, 10, {"begin 10", "change 10=0.142857", "end 10"}},
        {"Ctrl-click to the default", 0, 16, kUpper, kLButton | kControl, 16, {"begin 10", "change 10=0.238095", "end 10"}},
        {"Shift+Ctrl is a step", 0, 16, kUpper, kLButton | kControl | kShift, 2, {"begin 10", "change 10=0.015873", "end 10"}},
        {"right press", 0, 16, kUpper, kRButton, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->removeAll();
        SpinBox* box = addBox(&editor);
        box->setDefaultInt(c.defaultInt);
        if (c.shown >= 0)
            box->setValue(c.shown);
        editor.log.clear();
        window->click(win(c.where.x, c.where.y), c.state);
        EXPECT_EQ(box->getCurrent(), c.current);
        EXPECT_EQ(editor.log, c.log);
        EXPECT_FALSE(box->isEditing());
    }
}

TEST_F(SpinBoxTest, ValuesFromOutsideShowTheIntegerByTheCeilingRule)
{
    auto box = owned(new SpinBox(CRect(0, 0, 60, 20), &editor, 10));
    box->setMaxInt(64);
    box->setMin(1);
    EXPECT_EQ(box->getShownText(), "1");
    // The box's own values (n - 1) / 63 and values written in sixty-fourths
    // (n - 1) / 64, in single and in double precision, show n.
    for (int n = 1; n <= 64; ++n) {
        const float values[] = {
            static_cast<float>(n - 1) / 63.f,
            static_cast<float>(static_cast<double>(n - 1) / 63.),
            static_cast<float>(n - 1) / 64.f,
            static_cast<float>(static_cast<double>(n - 1) / 64.),
        };
        for (float x : values) {
            box->setValue(x);
            EXPECT_EQ(box->getCurrent(), n) << x;
        }
    }
    // A product a hair above an integer does not show one step too many.
    box->setValue(std::nextafter(10.f / 63.f, 1.f));
    EXPECT_EQ(box->getCurrent(), 11);
    box->setValue(std::nextafter(std::nextafter(10.f / 63.f, 1.f), 1.f));
    EXPECT_EQ(box->getCurrent(), 11);
}

TEST_F(SpinBoxTest, ValuesFromOutsideWaitForTheEndOfTheGestureAndSkipDisabledBoxes)
{
    SpinBox* box = addBox(&editor);
    window->mouseDown(win(kUpper.x, kUpper.y), kLButton);
    box->setValue(0.5f);
    EXPECT_EQ(box->getCurrent(), 2);
    window->mouseUp(win(kUpper.x, kUpper.y), kLButton);
    box->setValue(0.5f);
    EXPECT_EQ(box->getCurrent(), 33);

    // A right press opens no gesture, so the next value still shows.
    window->click(win(kUpper.x, kUpper.y), kRButton);
    box->setValue(1.f);
    EXPECT_EQ(box->getCurrent(), 64);

    box->setEnabled(false);
    editor.log.clear();
    window->click(win(kLower.x, kLower.y));
    box->setValue(0.f);
    EXPECT_EQ(box->getCurrent(), 64);
    EXPECT_TRUE(editor.log.empty());
}

TEST_F(SpinBoxTest, NamesReplaceTheNumbersThatHaveOne)
{
    auto box = owned(new SpinBox(CRect(0, 0, 60, 20), &editor, 84));
    box->setMaxInt(3);
    box->setMin(0);
    box->setValueNames({"1/4", "1/8", "1/16"});
    const char* shown[] = {"1/4", "1/8", "1/16", "3"};
    for (int n = 0; n <= 3; ++n) {
        box->setValue(static_cast<float>(n) / 3.f);
        EXPECT_EQ(box->getShownText(), shown[n]);
    }
}

TEST_F(SpinBoxTest, DrawsTheBoxTheNumberAndTheArrowsOnlyWhenEnabled)
{
    SpinBox* box = addBox(&editor);
    box->setBackColor(CColor(0, 0, 255, 255));
    box->setArrowColor(CColor(0, 255, 0, 255));
    // Right edge 70, height 20: the up arrow's tip is near (61, 14), inside
    // the triangle at (61, 16).
    EXPECT_TRUE(near(pixelAt(30, 25), CColor(0, 0, 255, 255))) << text(pixelAt(30, 25));
    EXPECT_TRUE(near(pixelAt(61, 16), CColor(0, 255, 0, 255))) << text(pixelAt(61, 16));
    EXPECT_TRUE(near(pixelAt(61, 24), CColor(0, 255, 0, 255))) << text(pixelAt(61, 24));
    box->setEnabled(false);
    box->invalid();
    EXPECT_TRUE(near(pixelAt(61, 16), CColor(0, 0, 255, 255))) << text(pixelAt(61, 16));
}

} // namespace
