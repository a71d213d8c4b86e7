// The oscilloscope: columns, smoothing, the scope2 ring, the scrolling
// picture, bounds whatever the width, and the three display modes drawn on
// the offscreen kit from synthetic input.
#include "controls/controls_support.h"
#include "controls/oscilloscope.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace ctltest;

std::vector<int8_t> block(size_t n, int8_t v)
{
    return std::vector<int8_t>(n, v);
}

void feed(Oscilloscope& o, const std::vector<int8_t>& s)
{
    o.addSamples(s.data(), static_cast<int32_t>(s.size()));
}

const float kOneMinusK = 1.f - static_cast<float>(std::exp(-0.4383872449398041));

TEST(Oscilloscope, ColumnsTakeTheExtremesOf88Samples)
{
    auto o = owned(new Oscilloscope(CRect(0, 0, 200, 60)));
    feed(*o, block(89, 64));
    // The 89th sample finished the first column and started the next one.
    EXPECT_EQ(o->getWriteColumn(), 1);
    EXPECT_FLOAT_EQ(o->getMaximum(0), 0.5f);
    EXPECT_FLOAT_EQ(o->getMinimum(0), 0.f);
    EXPECT_EQ(o->getSampleCount(), 1);
    EXPECT_FLOAT_EQ(o->getColumnMaximum(), 0.5f);

    // -128 is -1.0 in the columns.
    auto p = owned(new Oscilloscope(CRect(0, 0, 200, 60)));
    feed(*p, block(89, -128));
    EXPECT_FLOAT_EQ(p->getMinimum(0), -1.f);
    EXPECT_FLOAT_EQ(p->getMaximum(0), 0.f);
}

TEST(Oscilloscope, SmoothingFiltersTheColumnExtremes)
{
    auto o = owned(new Oscilloscope(CRect(0, 0, 200, 60)));
    o->setMode(1.0f);
    ASSERT_TRUE(o->isSmoothing());
    feed(*o, block(89, -128));
    EXPECT_FLOAT_EQ(o->getMinimum(0), -kOneMinusK);
    EXPECT_NEAR(o->getMinimum(0), -0.3549241f, 1e-6);
    feed(*o, block(88, -128));
    EXPECT_FLOAT_EQ(o->getMinimum(1), -kOneMinusK + (1.f - kOneMinusK) * -kOneMinusK);
}

TEST(Oscilloscope, SetModeByTheIntegerPartOfTwiceTheValue)
{
    struct {
        float x;
        bool smoothing;
        int32_t width;
    } cases[] = {
        {0.f, false, 1}, {0.75f, false, 1}, {1.f, true, 1}, {1.25f, true, 1}, {1.5f, true, 1}, {NAN, true, 1},
    };
    auto o = owned(new Oscilloscope(CRect(0, 0, 200, 60)));
    EXPECT_EQ(o->getColumnWidth(), 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        if (c.x == 1.5f || std::isnan(c.x)) {
            // Changes nothing: the columns go on.
            feed(*o, block(89, 1));
            const int32_t before = o->getWriteColumn();
            o->setMode(c.x);
            EXPECT_EQ(o->getWriteColumn(), before);
        } else {
            feed(*o, block(89, 1));
            o->setMode(c.x);
            EXPECT_EQ(o->getWriteColumn(), 0);
        }
        EXPECT_EQ(o->isSmoothing(), c.smoothing);
        EXPECT_EQ(o->getColumnWidth(), c.width);
    }
}

TEST(Oscilloscope, Scope2RingTakesShortBlocksInOrderAndSpreadsLongOnes)
{
    auto o = owned(new Oscilloscope(CRect(0, 0, 200, 60)));
    o->displayMode = Oscilloscope::kScope2;
    std::vector<int8_t> first(2000);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<int8_t>(i % 200 - 100);
    feed(*o, first);
    EXPECT_EQ(o->getRingIndex(), 2000);

    std::vector<int8_t> ramp(5000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int8_t>((i * 7) % 256 - 128);
    feed(*o, ramp);
    EXPECT_EQ(o->getRingIndex(), 2000);
    for (int i : {0, 1, 2, 3, 1000, 2047})
        EXPECT_FLOAT_EQ(o->getRing(i), ramp[static_cast<size_t>(i) * 5000 / 2048] / 127.f) << i;
    EXPECT_FLOAT_EQ(o->getRing(3), ramp[7] / 127.f);

    // 100 more continue at the old index and wrap to the start.
    auto more = block(100, -128);
    feed(*o, more);
    EXPECT_EQ(o->getRingIndex(), 52);
    EXPECT_FLOAT_EQ(o->getRing(2047), -128 / 127.f);
    EXPECT_FLOAT_EQ(o->getRing(51), -128 / 127.f);
    EXPECT_FLOAT_EQ(o->getRing(52), ramp[52 * 5000 / 2048] / 127.f);

    // Other modes leave the ring alone.
    o->displayMode = Oscilloscope::kScope;
    feed(*o, block(10, 50));
    EXPECT_EQ(o->getRingIndex(), 52);
}

TEST(Oscilloscope, FullViewScrollsOneColumnToTheLeft)
{
    auto o = owned(new Oscilloscope(CRect(0, 0, 10, 40)));
    o->setMode(0.f);
    // Columns of maximum 1/128, 2/128, ... 13/128 (each column 88 samples).
    for (int c = 1; c <= 13; ++c)
        feed(*o, block(88, static_cast<int8_t>(c)));
    feed(*o, block(1, 0)); // finishes column 13
    EXPECT_EQ(o->getWriteColumn(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(o->getMaximum(i), (i + 4) / 128.f) << i;
}

// Whatever the width and the input, no column is written outside the arrays
// (the sanitizer build checks the accesses) and the write column stays
// within the columns that fit.
TEST(Oscilloscope, ColumnsStayInsideTheViewAndTheCapacity)
{
    struct {
        CCoord width;
        float mode;
        int32_t columns;
    } cases[] = {
        {0, 0.f, 0}, {0.5, 0.f, 0}, {1, 0.f, 1}, {8, -1.f, 0}, {1600, 0.f, 1600}, {2500, 0.f, 1600}, {2500, 1.f, 1600},
    };
    std::vector<int8_t> big(16384);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<int8_t>(i * 13);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto o = owned(new Oscilloscope(CRect(0, 0, c.width, 40)));
        o->setMode(c.mode); // -1: stays at 9 pixels per column
        o->displayMode = Oscilloscope::kScope2;
        for (int round = 0; round < 12; ++round)
            feed(*o, big);
        EXPECT_LE(o->getWriteColumn(), c.columns);
        EXPECT_GE(o->getWriteColumn(), 0);
        if (c.columns > 0) {
            EXPECT_EQ(o->getWriteColumn(), c.columns);
        }
    }

    // A view made narrower after its columns filled: the next column is
    // written inside the new width.
    auto o = owned(new Oscilloscope(CRect(0, 0, 300, 40)));
    o->setMode(0.f);
    feed(*o, std::vector<int8_t>(88 * 300, 10));
    o->setViewSize(CRect(0, 0, 20, 40));
    // The first sample finishes the pending column, the 89th the next one.
    feed(*o, block(89, 20));
    EXPECT_EQ(o->getWriteColumn(), 20);
    EXPECT_FLOAT_EQ(o->getMaximum(18), 10 / 128.f);
    EXPECT_FLOAT_EQ(o->getMaximum(19), 20 / 128.f);

    // Nothing to take: only a redraw.
    o->addSamples(nullptr, 100);
    o->addSamples(big.data(), -5);
    EXPECT_EQ(o->getWriteColumn(), 20);
}

class OscilloscopeDraw : public ControlFrameTest {
protected:
    // The scope at (10, 10) - (110, 50): W 100, H 40.
    Oscilloscope* scope()
    {
        openFrame(120, 60);
        auto* o = new Oscilloscope(CRect(10, 10, 110, 50));
        frame->addView(o);
        return o;
    }
    static bool isTrace(const CColor& c) { return c.green > 150 && c.red < 100 && c.blue < 100; }
    static bool isBlack(const CColor& c) { return c.red < 8 && c.green < 8 && c.blue < 8; }
};

TEST_F(OscilloscopeDraw, ScopeBarsReachDownForMaximaAndUpForMinima)
{
    Oscilloscope* o = scope();
    o->setMode(0.f);
    // Three columns whose samples swing between +64 and -64 (0.5 and -0.5).
    std::vector<int8_t> swing(88 * 3 + 1);
    for (size_t i = 0; i < swing.size(); ++i)
        swing[i] = static_cast<int8_t>(i % 2 ? 64 : -64);
    feed(*o, swing);
    ASSERT_EQ(o->getWriteColumn(), 3);
    // Column 1 at x 11: filled from T + 20 - 10 to T + 20 + 11.
    EXPECT_TRUE(isTrace(pixelAt(11.5, 10 + 12))) << text(pixelAt(11.5, 22));
    EXPECT_TRUE(isTrace(pixelAt(11.5, 10 + 29))) << text(pixelAt(11.5, 39));
    EXPECT_TRUE(isBlack(pixelAt(11.5, 10 + 5)));
    EXPECT_TRUE(isBlack(pixelAt(11.5, 10 + 35)));
    // No column beyond the third.
    EXPECT_TRUE(isBlack(pixelAt(20.5, 10 + 20)));
}

TEST_F(OscilloscopeDraw, SmoothedScopeIsASymmetricOutline)
{
    Oscilloscope* o = scope();
    o->setMode(1.f);
    for (int c = 0; c < 40; ++c)
        feed(*o, block(88, -64));
    // The outline settles near a = int(-0.5 x 40 x 0.5) around the centre
    // (T + 20): lines at T + 20 - a and T + 20 + a, a faint one between.
    const auto a = static_cast<int>(o->getMinimum(30) * 40 * 0.5f);
    ASSERT_LE(a, -9);
    ASSERT_GE(a, -10);
    const CColor faint = pixelAt(40.5, 10 + 20.5);
    EXPECT_GT(faint.green, 30) << text(faint);
    EXPECT_LT(faint.green, 120) << text(faint);
    // A 1-pixel line on a pixel edge lights the rows on both sides of it.
    auto lit = [&](int y) { return std::max(pixelAt(40.5, y - 0.5).green, pixelAt(40.5, y + 0.5).green); };
    EXPECT_GT(lit(10 + 20 + a), 100);
    EXPECT_GT(lit(10 + 20 - a), 100);
    EXPECT_TRUE(isBlack(pixelAt(40.5, 10 + 20 + a - 3)));
    EXPECT_TRUE(isBlack(pixelAt(40.5, 10 + 20 - a + 3)));
}

TEST_F(OscilloscopeDraw, WaveformModeRepeatsEvery64Pixels)
{
    Oscilloscope* o = scope();
    o->displayMode = Oscilloscope::kWaveform;
    // A wave of 0.5 in its first half and -0.5 in its second: 32 pixels up,
    // 32 pixels down.
    for (int i = 0; i < 1024; ++i)
        o->waveform[i] = i < 512 ? 0.5f : -0.5f;
    // y = T + int(20 - 40 x w x 0.375): 12.5 -> 12 above, 27.5 -> 27 below.
    for (double x : {5.5, 64 + 5.5}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(isTrace(pixelAt(10 + x, 10 + 12))) << text(pixelAt(10 + x, 22));
        EXPECT_TRUE(isBlack(pixelAt(10 + x, 10 + 27)));
    }
    EXPECT_TRUE(isTrace(pixelAt(10 + 40.5, 10 + 27))) << text(pixelAt(50.5, 37));
    EXPECT_TRUE(isBlack(pixelAt(10 + 40.5, 10 + 12)));
}

TEST_F(OscilloscopeDraw, Scope2DrawsTheRingInStorageOrder)
{
    Oscilloscope* o = scope();
    o->displayMode = Oscilloscope::kScope2;
    // The first half of the ring at +127 (1.0), the second at -64.
    std::vector<int8_t> s(2048);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = i < 1024 ? 127 : -64;
    feed(*o, s);
    // The write index moves on; the picture still starts at entry 0.
    feed(*o, block(10, 0));
    // y = T + 20 - 40 x r x 0.5: r = 1 -> T, r = -64/127 -> T + 30.08.
    EXPECT_TRUE(isTrace(pixelAt(10 + 25.5, 10 + 0.5))) << text(pixelAt(35.5, 10.5));
    EXPECT_TRUE(isTrace(pixelAt(10 + 75.5, 10 + 30))) << text(pixelAt(85.5, 40));
    EXPECT_TRUE(isBlack(pixelAt(10 + 75.5, 10 + 5)));
    EXPECT_TRUE(isBlack(pixelAt(10 + 25.5, 10 + 30)));
}

} // namespace
