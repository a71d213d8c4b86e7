// LCDDisplay: digits drawn from digit strips, the text fallback, steps by
// click, drag and wheel, and the read-only mode.
#include "controls/lcddisplay.h"
#include "values_support.h"

using namespace ctltest;
using namespace valtest;

namespace {

// Colour of digit d in the digit strips.
CColor digitColor(int d)
{
    // The red channel runs 20..245 for digits 0..9, which fits in uint8 and gives each digit its
    // own colour.
    return CColor(static_cast<uint8>(20 + 25 * d), 60, 200, 255);
}

// A 10 x 200 strip of the digits 0..9, cells 20 high.
SharedPointer<CBitmap> digitStrip()
{
    auto context = COffscreenContext::create(CPoint(10, 200));
    context->beginDraw();
    for (int d = 0; d < 10; ++d) {
        context->setFillColor(digitColor(d));
        // Digit d fills rows d x 20 to d x 20 + 20 of the 10 x 200 strip.
        context->drawRect(CRect(0, d * 20, 10, d * 20 + 20), kDrawFilled);
    }
    context->endDraw();
    return context->getBitmap();
}

// Fixture for the LCD tests: a 100 x 60 frame and a recording editor. The display reports under
// tag 27.
class LCDDisplayTest : public ControlFrameTest {
protected:
    void SetUp() override
    {
        FakeClock::advance(0);
        openFrame(100, 60);
    }
    // The display at (10, 10, 40, 30) with three digit strips.
    LCDDisplay* addDisplay()
    {
        // 30 x 20 with three 10-wide digit cells, so digit i is centred at x = 15 + 10i, y = 20.
        auto* lcd = new LCDDisplay(CRect(10, 10, 40, 30), &editor);
        for (int i = 0; i < 3; ++i)
            lcd->addDigitBitmap(digitStrip());
        frame->addView(lcd);
        return lcd;
    }
    RecordingEditor editor;
};

TEST_F(LCDDisplayTest, DrawsOneDigitPerStripAndKeepsTheLastThreeDigits)
{
    LCDDisplay* lcd = addDisplay();
    struct {
        int32_t number;
        int digits[3];
    } cases[] = {
        {0, {0, 0, 0}},     {120, {1, 2, 0}}, {999, {9, 9, 9}}, {40, {0, 4, 0}},
        {1234, {2, 3, 4}}, {7, {0, 0, 7}},   {-25, {0, 0, 0}}, // a negative number clamps each digit to 0
    };
    for (const auto& c : cases) {
        lcd->setNumber(c.number);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(lcd->digitAt(static_cast<size_t>(i)), c.digits[i]) << c.number << " digit " << i;
            EXPECT_TRUE(near(pixelAt(15 + 10 * i, 20), digitColor(c.digits[i])))
                << c.number << " digit " << i << " " << text(pixelAt(15 + 10 * i, 20));
        }
    }
}

TEST_F(LCDDisplayTest, FillsItsBackgroundInItsOwnColourAndFallsBackToTextWithoutDigitImages)
{
    frame->setBackgroundColor(CColor(255, 0, 0, 255));
    auto* lcd = new LCDDisplay(CRect(10, 10, 70, 40), &editor);
    frame->addView(lcd);
    // The display paints its own background colour over the frame's red.
    EXPECT_TRUE(near(pixelAt(20, 20), LCDDisplay::kBackgroundColor)) << text(pixelAt(20, 20));
    lcd->addDigitBitmap(owned(new CBitmap())); // a skin file that failed
    // With only an empty digit image the number is drawn as text. The two samples check that look,
    // not the digit colours.
    lcd->setNumber(120);
    EXPECT_TRUE(near(pixelAt(68, 38), CColor(22, 22, 22, 255))) << text(pixelAt(68, 38));
    EXPECT_TRUE(near(pixelAt(10, 25), CColor(24, 172, 245, 255), 60)) << text(pixelAt(10, 25));
}

TEST_F(LCDDisplayTest, ClicksStepByOneWithinFortyToThreeHundred)
{
    struct {
        const char* name;
        float shown;
        CCoord y;
        int32_t number;
        Log log;
    } cases[] = {
        {"upper half at 300", 1.f, 12, 300, {"begin 27", "end 27"}},
        {"lower half at 40", 0.f, 28, 40, {"begin 27", "end 27"}},
        {"middle row counts as upper", 0.5f, 20, 171, {"begin 27", "change 27=0.503846", "end 27"}},
        {"row below the middle", 0.5f, 21, 169, {"begin 27", "change 27=0.496154", "end 27"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->removeAll();
        LCDDisplay* lcd = addDisplay();
        lcd->setValue(c.shown);
        editor.log.clear();
        window->click(win(20, c.y));
        EXPECT_EQ(lcd->getNumber(), c.number);
        EXPECT_EQ(editor.log, c.log);
    }
}

TEST_F(LCDDisplayTest, EachMoveOfADragStepsOnceHoweverFarTheMouseWent)
{
    LCDDisplay* lcd = addDisplay();
    lcd->setValue(0.5f); // 170
    window->mouseDown(win(20, 12), kLButton);
    // The press at y 12, in the upper half, already steps 170 to 171.
    EXPECT_EQ(lcd->getNumber(), 171);
    const struct {
        CCoord y;
        int32_t number;
    } moves[] = {{60, 170}, {60, 170}, {200, 169}, {5, 170}, {-100, 171}};
    for (const auto& m : moves) {
        window->mouseMoved(win(20, m.y), kLButton);
        EXPECT_EQ(lcd->getNumber(), m.number) << m.y;
    }
    window->mouseUp(win(20, -100), kLButton);
    // A move with no button after the release steps nothing.
    window->mouseMoved(win(20, 50), 0);
    EXPECT_EQ(lcd->getNumber(), 171);
}

TEST_F(LCDDisplayTest, WheelStepsOnePerNotchInItsOwnGestureAndIsNeverReportedHandled)
{
    LCDDisplay* lcd = addDisplay();
    lcd->setValue(0.5f);
    editor.log.clear();
    EXPECT_FALSE(window->wheel(win(20, 20), 1.f));
    // An X-axis notch of -3 counts as a single step down, 171 to 170, reported as 0.5.
    EXPECT_FALSE(window->wheel(win(20, 20), -3.f, kMouseWheelAxisX));
    EXPECT_FALSE(window->wheel(win(20, 20), -1.f));
    EXPECT_EQ(lcd->getNumber(), 169);
    // Each notch opens and closes its own gesture, unlike the knob's shared wheel gesture.
    EXPECT_EQ(editor.log, (Log{"begin 27", "change 27=0.503846", "end 27", "begin 27", "change 27=0.5", "end 27",
                               "begin 27", "change 27=0.496154", "end 27"}));
}

TEST_F(LCDDisplayTest, ReadOnlyIgnoresMouseWheelAndValuesButShowsNumbers)
{
    LCDDisplay* lcd = addDisplay();
    lcd->setValue(0.5f);
    // Read-only drops clicks, drags, the wheel and setValue, and reports nothing.
    lcd->setReadOnly();
    editor.log.clear();
    window->click(win(20, 12));
    window->mouseDown(win(20, 28), kLButton);
    window->mouseMoved(win(20, 60), kLButton);
    window->mouseUp(win(20, 60), kLButton);
    window->wheel(win(20, 20), 1.f);
    lcd->setValue(1.f);
    EXPECT_EQ(lcd->getNumber(), 170);
    EXPECT_FLOAT_EQ(lcd->getValue(), 0.5f);
    EXPECT_TRUE(editor.log.empty());
    // setNumber still works in read-only mode, so 133 shows 1 as its first digit.
    lcd->setNumber(133);
    EXPECT_EQ(lcd->getNumber(), 133);
    EXPECT_EQ(lcd->digitAt(0), 1);
    // Editable again: values show.
    lcd->setEditable(true);
    lcd->setValue(1.f);
    EXPECT_EQ(lcd->getNumber(), 300);
}

TEST_F(LCDDisplayTest, EveryTempoShownByValueSurvivesTheRoundTrip)
{
    auto lcd = owned(new LCDDisplay(CRect(0, 0, 30, 20), &editor));
    for (int n = 40; n <= 300; ++n) {
        // All 261 tempos are checked, because (n - 40) / 260 in float may fall just short of the
        // exact value.
        lcd->setValue(static_cast<float>(n - 40) / 260.f);
        EXPECT_EQ(lcd->getNumber(), n);
    }
}

} // namespace
