// The step grid through the built module, as a host uses it: the editor view
// opened offscreen, clicks injected in window pixels, the engine's pattern
// read back from the saved state, and what the grid shows read from
// screenshots. Without an editor view in the module the tests are skipped.
#include "support/plugin_fixture.h"

#include "platform/gui/vst3editor.h"
#include "platform/vst3/streams.h"
#include "plugin/processor.h"

#include <cairo.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

using namespace tvk3::test;

struct Pixel {
    int r = 0, g = 0, b = 0;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Pixel& o) const { return !(*this == o); }
};

// Left edge of the note box of column i.
double boxLeft(int i) { return i <= 1 ? 66 + 32 * i : 64 + 32 * i; }

class GridThroughModule : public PluginFixture {
protected:
    void SetUp() override
    {
        PluginFixture::SetUp();
        if (HasFatalFailure())
            return;
        transport().playing = false;
        startProcessing();
        view = controller()->createView("editor");
        if (!view)
            GTEST_SKIP() << "the module has no editor view yet";
        ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        ASSERT_EQ(view->queryInterface(IOffscreenEditor::iid, reinterpret_cast<void**>(&offscreen)), kResultOk);
        settle();
    }
    void TearDown() override
    {
        if (offscreen)
            offscreen->release();
        if (view) {
            view->removed();
            view->release();
        }
        PluginFixture::TearDown();
    }

    // Blocks and timer ticks, as a host runs them between two clicks.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            process(1);
            idle(15);
        }
    }
    void click(double x, double y, int32 buttons = 0x2)
    {
        offscreen->injectMouse(IOffscreenEditor::kMouseDown, x, y, buttons);
        offscreen->injectMouse(IOffscreenEditor::kMouseUp, x, y, buttons);
        settle();
    }

    // The engine's current pattern as the saved state carries it.
    const Pattern& readBack()
    {
        std::vector<uint8> bytes;
        std::string error;
        EXPECT_TRUE(plugin().getState(bytes, error)) << error;
        auto stream = Steinberg::owned(new MemoryStream(bytes.data(), TSize(bytes.size())));
        restored = Steinberg::owned(new Tarvex());
        restored->initialize(nullptr);
        EXPECT_EQ(restored->setState(stream), kResultOk);
        TarvexSynth& e = *restored->getEngine();
        return *e.bank->getPattern(e.currentIndex);
    }

    // The window as a screenshot; pixel (x, y) of it.
    void shoot()
    {
        const std::string path = scratchDir() + "/grid.png";
        ASSERT_EQ(offscreen->saveScreenshot(path.c_str()), kResultOk);
        if (image)
            cairo_surface_destroy(image);
        image = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    }
    // The pixels of note box `column`.
    std::vector<uint32_t> noteBox(int column) const
    {
        std::vector<uint32_t> out;
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 292; y < 308; ++y)
            for (int x = int(boxLeft(column)); x < int(boxLeft(column)) + 26; ++x)
                out.push_back(*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4));
        return out;
    }
    Pixel pixel(int x, int y) const
    {
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
    }
    ~GridThroughModule() override
    {
        if (image)
            cairo_surface_destroy(image);
    }

    IPlugView* view = nullptr;
    IOffscreenEditor* offscreen = nullptr;
    IPtr<Tarvex> restored;
    cairo_surface_t* image = nullptr;
};

// Centres of the views of column i.
double accentX(int i) { return (i <= 4 ? 70 + 32 * i : 68 + 32 * i) + 10; }
double stepX(int i) { return 62 + 32 * i + 16; }

TEST_F(GridThroughModule, ClicksEditTheEnginesPatternAndTheGridShowsIt)
{
    click(638, 418); // clear: no accent anywhere
    shoot();
    const Pixel accentOff = pixel(int(accentX(3)), 253);
    EXPECT_EQ(pixel(int(accentX(4)), 253), accentOff);
    click(accentX(3), 253);
    click(stepX(5), 354); // a rest
    click(464, 417);      // shift right
    const Pattern& p = readBack();
    EXPECT_EQ(p.steps[3].accent, 0);
    EXPECT_EQ(p.steps[4].accent, 1);
    EXPECT_EQ(p.steps[6].note, 0);
    shoot();
    EXPECT_EQ(pixel(int(accentX(3)), 253), accentOff) << "the accent moved on with the shift";
    EXPECT_NE(pixel(int(accentX(4)), 253), accentOff);

    click(638, 418);
    EXPECT_EQ(readBack().steps[4].accent, 0);
    shoot();
    EXPECT_EQ(pixel(int(accentX(4)), 253), accentOff);
}

TEST_F(GridThroughModule, PageButtonsShowTheStepsOfALongPattern)
{
    plugin().automate(10, 39.0 / 63.0); // 40 steps
    settle();
    ASSERT_EQ(readBack().length, 40);
    click(105, 417); // edit
    click(63, 417);  // page 3: steps 33..48
    shoot();
    const std::vector<uint32_t> blank = noteBox(12);
    EXPECT_NE(noteBox(3), blank) << "step 36 shows its note";

    plugin().automate(10, 1.0); // 64 steps
    settle();
    ASSERT_EQ(readBack().length, 64);
    shoot();
    EXPECT_NE(noteBox(12), blank) << "step 45 shows its note";
    click(81, 417); // page 4: steps 49..64
    shoot();
    EXPECT_NE(noteBox(12), blank) << "step 61 shows its note";
}

TEST_F(GridThroughModule, PlayingColumnFollowsTheHost)
{
    transport().playing = true;
    constexpr double kStepSamples = 44100.0 * 60.0 / 120.0 / 4.0;
    std::set<int> seen;
    // About ten steps go by: at least eight columns show the playing step,
    // also where the picture lags a step behind in some rounds.
    for (int round = 0; round < 16; ++round) {
        process(7);
        idle(15);
        shoot();
        // The playing step's look (the highlight frame, or its plain
        // replacement) is the one that differs from all other columns.
        Pixel edges[16];
        for (int c = 0; c < 16; ++c)
            edges[c] = pixel(62 + 32 * c + 1, 350);
        int marked = -1;
        for (int c = 0; c < 16; ++c) {
            int same = 0;
            for (int o = 0; o < 16; ++o)
                same += edges[o] == edges[c];
            if (same == 1)
                marked = c;
        }
        const int step = int(std::floor(double(plugin().samplePosition() - 1) / kStepSamples)) % 16;
        EXPECT_TRUE(marked == step || marked == (step + 15) % 16) << "round " << round << ": " << marked
                                                                      << " for step " << step;
        seen.insert(marked);
    }
    EXPECT_GE(seen.size(), 8u);
}

} // namespace
