// The value readout's text by lane and unit, and the "Change Speed" button.
#include "refresh_support.h"

namespace refreshtest {
namespace {

class ReadoutTest : public RefreshTest {
protected:
    void SetUp() override
    {
        RefreshTest::SetUp();
        init();
        openWindow();
    }
    // Parameter 47 holds the lane as lane / 14, so lane 14 is 1.0 and lane 12 is 12/14.
    void selectLane(int lane) { controller->setParamNormalized(47, lane / 14.0); }
    std::string textOf(int32_t step, double value, double* width = nullptr)
    {
        std::string text;
        double w = 0;
        if (!editor->stepValueText(step, value, text, w))
            return "<none>";
        if (width)
            *width = w;
        return text;
    }
};

TEST_F(ReadoutTest, ValueTextInTheLanesUnit)
{
    struct Case {
        int lane;
        double delaySync;
        int32_t step;
        double value;
        const char* text;
        double width;
    };
    // Steps are shown from 1 (step 1 gives "S2"). Lane 0 at 0.5 gives 20·log10(0.5) = −6.02 dB;
    // parameter 16 changes only lane 12, from milliseconds at 0 to bar fractions at 0.5 or 1; the
    // width depends on the lane's unit.
    const Case cases[] = {
        {0, 0, 1, 0.5, " S2:-6.02 dB", 120},      {0, 0, 0, 0.0, " S1:-inf dB", 120},
        {0, 0, 31, 1.0, " S32:0.00 dB", 120},     {1, 0, 4, 0.75, " S5:6.00 ST", 112},
        {1, 0, 4, 0.0, " S5:-12.00 ST", 112},     {12, 0, 0, 1.0, " S1:2000.000 ms", 130},
        {12, 0, 0, 0.0, " S1:7.778 ms", 130},     {12, 1, 0, 1.0, " S1:1/2 BAR", 130},
        {12, 0.5, 0, 0.0, " S1:1/32 BAR", 130},   {12, 1, 0, 3.5 / 7, " S1:1/8 BAR", 130},
        {14, 0, 2, 1.0, " S3:x4", 112},           {14, 0, 2, 0.0, " S3:/4", 112},
        {14, 0, 2, 3.5 / 7, " S3:x1", 112},       {2, 0, 9, 0.125, " S10:13%", 112},
        {2, 0, 9, 0.5, " S10:50%", 112},          {13, 0, 9, 1.0, " S10:100%", 112},
    };
    for (const Case& c : cases) {
        selectLane(c.lane);
        controller->setParamNormalized(16, c.delaySync);
        double w = 0;
        EXPECT_EQ(textOf(c.step, c.value, &w), c.text) << "lane " << c.lane << " value " << c.value;
        EXPECT_EQ(w, c.width) << c.text;
    }
}

TEST_F(ReadoutTest, WaveformLaneShowsTheWavesName)
{
    editor->waveEntries[0].name = "Saw";
    editor->waveEntries[31].name = "Last";
    editor->waveEntries[16].name = "Middle";
    selectLane(9);
    EXPECT_EQ(textOf(0, 0.0), " S1:Saw");
    EXPECT_EQ(textOf(0, 1.0), " S1:Last");
    // 15.5 / 31 times 31 is 15.5, which rounds up to entry 16; 0 and 1 reach entries 0 and 31.
    EXPECT_EQ(textOf(0, 15.5 / 31), " S1:Middle") << "halves round away from zero";
}

TEST_F(ReadoutTest, ChangeSpeedStepsThroughTheSevenSpeeds)
{
    // Speeds lie 1/6 apart (seven values from 0 to 1); each press moves one up, and 1.0 wraps to
    // 0.
    const std::pair<double, double> cases[] = {{1.0, 0.0}, {0.5, 4.0 / 6}, {0.0, 1.0 / 6}, {5.0 / 6, 1.0}};
    for (auto [from, to] : cases) {
        controller->setParamNormalized(84, from);
        editor->onChangeSpeedButton();
        EXPECT_NEAR(param(84), to, 1e-9) << from;
    }
}

TEST(ReadoutWithoutController, ChangeSpeedDoesNothing)
{
    auto editor = Steinberg::owned(new TestEditor(nullptr));
    editor->onChangeSpeedButton(); // nothing to edit, nothing to crash
    std::string text;
    double w = 0;
    // Without a controller the readout still works and shows lane 0 in decibels.
    EXPECT_TRUE(editor->stepValueText(0, 0.5, text, w));
    EXPECT_EQ(text, " S1:-6.02 dB") << "lane 0 without a controller";
}

} // namespace
} // namespace refreshtest
