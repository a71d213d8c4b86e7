// The editor's window sizes through the built module, as hosts drive them:
// the host's size proposals and queries, a host's size followed by the
// frame's zoom, and what a window under X shows at each size matching the
// offscreen picture (`tvk3-host --screenshot --editor-width`), with the skin
// bitmaps drawn from their best representation.
#include "support/scratch_folder.h"
#include <gtest/gtest.h>

// The kit before Xlib, whose `None` macro it would not survive.
#include "platform/gui/vst3editor.h"
#include "platform/vst3/host/plugframe.h"
#include "support/plugin_fixture.h"
#include "tools/host/editor_host.h"

#include "gui_x11/x11_test_support.h"

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace fs = std::filesystem;
namespace testhost = tvk3::testhost;

struct Size {
    int32 width, height;
};
constexpr Size kSteps[4] = {{660, 440}, {831, 554}, {990, 660}, {1320, 880}};

// Colour of the skin background's file of each resolution (1x, 1.5x, 2x).
x11test::Rgb backgroundColor(int scaleIndex) { return {200, 40 + 80 * scaleIndex, 60}; }

void writeFilled(const std::string& path, int w, int h, const x11test::Rgb& c)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, c.r / 255., c.g / 255., c.b / 255.);
    cairo_paint(cr);
    cairo_destroy(cr);
    EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS) << "cannot write a picture";
    cairo_surface_destroy(s);
}

// One data folder for the process: the module reads the skins from there
// and keeps its settings there, away from other tests' editors.
const std::string& dataRoot()
{
    static const std::string root = [] {
        fs::path dir = tvk3::test::scratchFolderOf(nullptr) / ("editor_refresh_" + std::to_string(getpid()));
        fs::remove_all(dir);
        const fs::path skin = dir / "data" / "Sorvell" / "Tvk3" / "Assets" / "Default";
        fs::create_directories(skin);
        const char* files[3] = {"background.png", "background_x1.5.png", "background_x2.png"};
        const double scales[3] = {1, 1.5, 2};
        for (int i = 0; i < 3; ++i)
            writeFilled((skin / files[i]).string(), int(660 * scales[i]), int(440 * scales[i]), backgroundColor(i));
        fs::create_directories(dir / "config");
        setenv("TVK3_DATA_DIR", (dir / "data").c_str(), 1);
        setenv("TVK3_CONFIG_DIR", (dir / "config").c_str(), 1);
        return dir.string();
    }();
    return root;
}

// Removes the process's data folder when the tests end.
class DataRootCleanup : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dataRoot(), ec);
    }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new DataRootCleanup);

x11test::Picture readPng(const std::string& path)
{
    x11test::Picture pic;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        pic.width = cairo_image_surface_get_width(s);
        pic.height = cairo_image_surface_get_height(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x);
                pic.pixels.push_back({int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)});
            }
    }
    cairo_surface_destroy(s);
    return pic;
}

// The share of pixels (over the smaller common area) whose channels differ
// by more than `tolerance`.
double mismatch(const x11test::Picture& a, const x11test::Picture& b, int tolerance = 8)
{
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    if (w <= 0 || h <= 0)
        return 1.0;
    int64_t bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!a.at(x, y).near(b.at(x, y), tolerance))
                ++bad;
    return double(bad) / (double(w) * h);
}

class WindowSizeTest : public x11test::X11Fixture {
protected:
    void SetUp() override
    {
        dataRoot();
        X11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        plugin = tvk3::test::loadPlugin();
        ASSERT_NE(plugin, nullptr);
    }
    void TearDown() override
    {
        plugin.reset();
        X11Fixture::TearDown();
    }

    IPtr<IPlugView> createView()
    {
        return owned(plugin->controller()->createView(ViewType::kEditor));
    }

    std::unique_ptr<testhost::Plugin> plugin;
};

TEST_F(WindowSizeTest, HostSizesAreKeptAtThreeToTwoAndAnswered)
{
    IPtr<IPlugView> view = createView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->canResize(), kResultTrue);
    ViewRect r(0, 0, 400, 400);
    EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
    EXPECT_EQ(r.getWidth(), 495);
    EXPECT_EQ(r.getHeight(), 330);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    ViewRect size;
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 660);
}

TEST_F(WindowSizeTest, WindowFollowsTheHostsSizeByZooming)
{
    IPtr<IPlugView> view = createView();
    ASSERT_TRUE(view);
    auto plugFrame = owned(new testhost::EditorPlugFrame(&plugin->runLoop()));
    view->setFrame(plugFrame);
    ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
    FUnknownPtr<IOffscreenEditor> offscreen(view);
    ASSERT_TRUE(offscreen);
    for (const Size& s : kSteps) {
        ViewRect r(0, 0, s.width, s.width);
        EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
        EXPECT_EQ(r.getHeight(), s.height);
        view->onSize(&r);
        int32 w = 0, h = 0;
        ASSERT_EQ(offscreen->getFrameSize(&w, &h), kResultOk);
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height) << s.width;
        ViewRect now;
        view->getSize(&now);
        EXPECT_EQ(now.getWidth(), s.width);
    }
    ViewRect none(0, 0, 0, 0);
    view->onSize(&none);
    int32 w = 0, h = 0;
    offscreen->getFrameSize(&w, &h);
    EXPECT_EQ(w, 1320) << "a size without width is ignored";
    view->removed();
    view->setFrame(nullptr);
}

TEST_F(WindowSizeTest, WindowUnderXShowsWhatTheOffscreenPictureShowsAtEachSize)
{
    for (int step = 0; step < 4; ++step) {
        const Size s = kSteps[step];
        SCOPED_TRACE(s.width);
        const std::string png = dataRoot() + "/offscreen_" + std::to_string(s.width) + ".png";
        std::string error;
        testhost::EditorScreenshotOptions options;
        options.width = s.width;
        ASSERT_TRUE(testhost::screenshotEditor(plugin->controller(), plugin->runLoop(), png, options, error)) << error;
        const x11test::Picture offscreen = readPng(png);
        ASSERT_EQ(offscreen.width, s.width);

        IPtr<IPlugView> view = createView();
        ASSERT_TRUE(view);
        Window window = makeWindow(0, 0, s.width, s.height + 1);
        auto plugFrame = owned(new testhost::EditorPlugFrame(&plugin->runLoop()));
        view->setFrame(plugFrame);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(window)), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        ViewRect r(0, 0, s.width, s.width);
        view->checkSizeConstraint(&r);
        view->onSize(&r);
        plugin->runLoop().runFor(400);
        XSync(client, False);
        const x11test::Picture shown = x11test::grab(client, window);
        view->removed();
        view->setFrame(nullptr);
        view = nullptr;
        XDestroyWindow(client, window);

        EXPECT_LT(mismatch(shown, offscreen), 0.01);
        if (HasFailure())
            x11test::savePicture(shown, dataRoot() + "/x11_" + std::to_string(s.width) + ".png");

        // The background comes from the representation nearest the zoom:
        // 1x at 100 %, 1.5x at 125 % and 150 %, 2x at 200 % (seen at a
        // point of the top panel that no control covers).
        const int expected = step == 0 ? 0 : step == 3 ? 2 : 1;
        const double zoom = s.width / 660.0;
        const x11test::Rgb seen = shown.at(int(200 * zoom), int(50 * zoom));
        EXPECT_TRUE(seen.near(backgroundColor(expected), 6)) << seen;

    }
}

} // namespace
