// The main window of the built module, opened as a host opens the editor
// view (offscreen) and at the window size stored in the settings: clicks at chosen points reach the control the layout puts
// on top there, and the pictures come from the skin's files at 100 % and 200 %.
#include "window_support.h"

#include "platform/gui/vst3editor.h"
#include "platform/vst3/host/plugframe.h"

#include <cstdint>
#include <vector>

namespace {

using namespace wintest;
using namespace Steinberg;
using namespace Steinberg::Vst;

class ModuleWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"TVK3_DATA_DIR", "TVK3_CONFIG_DIR"})
            if (const char* old = std::getenv(name))
                saved[name] = old;
        scratch = tvk3::test::scratchDir();
        setenv("TVK3_CONFIG_DIR", (scratch / "config").c_str(), 1);
        dataRoot = scratch / "data";
        setenv("TVK3_DATA_DIR", dataRoot.c_str(), 1);
    }
    void TearDown() override
    {
        closeEditor();
        plugin.reset();
        for (const char* name : {"TVK3_DATA_DIR", "TVK3_CONFIG_DIR"}) {
            if (saved.count(name))
                setenv(name, saved[name].c_str(), 1);
            else
                unsetenv(name);
        }
    }

    fs::path skinFolder() const { return dataRoot / "Sorvell/Tvk3/Assets/Default"; }
    // The generated skin as the installed "Default" skin.
    void installGeneratedSkin()
    {
        fs::create_directories(skinFolder().parent_path());
        fs::create_directory_symlink(builtSkinRoot() / "Sorvell/Tvk3/Assets/Default", skinFolder());
    }

    // Loads the module (a fresh instance) with the stored window size of
    // `width` (660, 831, 990 or 1320), which it opens at.
    void load(int32 width = 660)
    {
        const double sizes[][2] = {{660, 0.0}, {831, 1.0 / 3.0}, {990, 2.0 / 3.0}, {1320, 1.0}};
        double size = 0.0;
        for (const auto& s : sizes)
            if (s[0] == width)
                size = s[1];
        ASSERT_TRUE(tvk3::test::storeEditorSize(size));
        plugin = tvk3::test::loadPlugin(hostName);
        ASSERT_NE(plugin, nullptr);
    }
    // Opens the editor of the instance offscreen (loading one at `width`
    // first when none is loaded); true when it opens at the stored width,
    // the window keeping its proportions.
    bool openEditor(int32 width = 660)
    {
        if (!plugin)
            load(width);
        if (!plugin)
            return false;
        view = Steinberg::owned(plugin->controller()->createView(ViewType::kEditor));
        if (!view)
            return false;
        plugFrame = Steinberg::owned(new host::PlugFrame(&plugin->runLoop()));
        view->setFrame(plugFrame);
        EXPECT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        plugin->idle(300);
        offscreen = FUnknownPtr<IOffscreenEditor>(view);
        if (!offscreen)
            return false;
        int32 w = 0, h = 0;
        offscreen->getFrameSize(&w, &h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h * 660, w * 440);
        return w == width && h * 660 == w * 440;
    }
    void closeEditor()
    {
        if (!view)
            return;
        view->removed();
        view->setFrame(nullptr);
        offscreen = nullptr;
        view = nullptr;
    }

    double param(ParamID id) { return plugin->controller()->getParamNormalized(id); }
    void setParam(ParamID id, double v)
    {
        plugin->controller()->setParamNormalized(id, v);
        plugin->idle(20);
    }
    void click(double x, double y, int32 buttons = kLButton)
    {
        offscreen->injectMouse(IOffscreenEditor::kMouseDown, x, y, buttons);
        offscreen->injectMouse(IOffscreenEditor::kMouseUp, x, y, buttons);
        plugin->idle(20);
    }
    SharedPointer<IPlatformBitmap> screenshot(const fs::path& file)
    {
        EXPECT_EQ(offscreen->saveScreenshot(file.c_str()), kResultOk);
        return getPlatformFactory().createBitmapFromPath(file.c_str());
    }

    // The share of pure black pixels in the picture's part [x0, x1) x [y0, y1).
    static double blackShare(IPlatformBitmap& picture, int32 x0, int32 y0, int32 x1, int32 y1)
    {
        int32 black = 0, all = 0;
        for (int32 y = y0; y < y1; ++y)
            for (int32 x = x0; x < x1; ++x, ++all) {
                const CColor c = picture.getPixel(x, y);
                black += c.red == 0 && c.green == 0 && c.blue == 0;
            }
        return all ? double(black) / all : 1.0;
    }
    // Pixels (every second one) that differ between two pictures of one size.
    static int32 changedPixels(IPlatformBitmap& a, IPlatformBitmap& b)
    {
        int32 changed = 0;
        for (int32 y = 0; y < static_cast<int32>(a.getSize().y); y += 2)
            for (int32 x = 0; x < static_cast<int32>(a.getSize().x); x += 2)
                changed += a.getPixel(x, y) != b.getPixel(x, y);
        return changed;
    }

    std::string hostName = "Tvk3 Test Host";
    std::map<std::string, std::string> saved;
    fs::path scratch;
    fs::path dataRoot;
    std::unique_ptr<tvk3::testhost::Plugin> plugin;
    IPtr<IPlugView> view;
    IPtr<host::PlugFrame> plugFrame;
    FUnknownPtr<IOffscreenEditor> offscreen;
};

TEST_F(ModuleWindowTest, ClicksAtTheLayoutsPlacesEditTheirParameters)
{
    installGeneratedSkin();
    load();
    // Sync type Internal (the tempo display takes the mouse), buttons off,
    // first wave, note sequencer.
    setParam(26, 1.0 / 3.0);
    for (ParamID id : {88, 22, 15, 17, 16, 45, 46})
        setParam(id, 0.0);
    ASSERT_TRUE(openEditor());

    // Ctrl-click restores each knob's own default.
    struct {
        const char* what;
        double x, y;
        ParamID id;
        double value;
    } knobs[] = {
        {"volume", 28, 22, 0, 1.0},          {"drive", 171, 121, 24, 0.5},    {"dry", 233, 121, 25, 0.5},
        {"delay volume", 339, 121, 19, 0.4}, {"delay time", 401, 121, 18, 0.5}, {"delay feedback", 463, 121, 20, 0.3},
        {"delay filter", 527, 121, 21, 0.5}, {"tune", 67, 193, 2, 0.5},       {"cutoff", 127, 193, 3, 0.25},
        {"resonance", 187, 193, 4, 1.0},     {"env mod", 247, 193, 5, 0.5},   {"decay", 307, 193, 6, 0.5},
        {"accent", 367, 193, 7, 1.0},        {"gate", 427, 193, 8, 0.5},      {"groove", 489, 193, 9, 0.0},
        {"sub-osc", 549, 193, 42, 0.0},
    };
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.what);
        setParam(k.id, 0.7);
        click(k.x, k.y, kLButton | kControl);
        EXPECT_NEAR(param(k.id), k.value, 1e-6);
    }
    // Toggle buttons switch their parameter on.
    struct {
        const char* what;
        double x, y;
        ParamID id;
    } buttons[] = {
        {"reverse", 294, 22, 88}, {"distortion", 149, 84, 22}, {"delay", 329, 84, 15},
        {"ping-pong", 399, 84, 17}, {"delay sync", 497, 84, 16},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.what);
        click(b.x, b.y);
        EXPECT_EQ(param(b.id), 1.0);
    }
    // The tempo display counts up in Internal.
    const double tempo = param(27);
    click(583, 12);
    EXPECT_NEAR(param(27), tempo + 1.0 / 260.0, 1e-6);
    // The stepper over the oscilloscope steps the wave; the lower half of
    // the note/parameter switch chooses the parameter sequencer; the
    // sync-type switch's third cell is MIDI In.
    click(645, 190);
    EXPECT_NEAR(param(45), 1.0 / 31.0, 1e-6);
    click(21, 210);
    EXPECT_EQ(param(46), 1.0);
    click(506, 33);
    EXPECT_NEAR(param(26), 2.0 / 3.0, 1e-6);
}

TEST_F(ModuleWindowTest, TheGeneratedSkinShowsAtOneAndTwoTimes)
{
    installGeneratedSkin();
    for (const auto& [width, name] : {std::pair{660, "module_100.png"}, std::pair{1320, "module_200.png"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(openEditor(width));
        auto picture = screenshot(pictureDir() / name);
        ASSERT_TRUE(picture);
        const double zoom = width / 660.0;
        EXPECT_EQ(picture->getSize().x, 660 * zoom);
        EXPECT_GE(picture->getSize().y, 440 * zoom);
        closeEditor();
        plugin.reset();
    }
}

TEST_F(ModuleWindowTest, EachControlIsDrawnFromItsOwnFileAtTheZoom)
{
    // A skin of solid colours as the installed "Default" skin.
    const std::map<std::string, int> ids{{"knob_cutoff", 1}, {"ctrl_back", 2}, {"switch_host", 3},
                                         {"led2", 4},        {"fxedit", 5},    {"background", 6}};
    writeSolidSkin(skinFolder(), ids);
    const struct {
        const char* bitmap;
        double x, y;
    } points[] = {{"knob_cutoff", 127, 193}, {"ctrl_back", 294, 22}, {"switch_host", 506, 27},
                  {"led2", 582, 21},         {"fxedit", 591, 66},    {"background", 620, 120}};
    for (const auto& [width, file] : {std::pair{660, 0}, std::pair{1320, 2}}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(openEditor(width));
        auto picture = screenshot(scratch / "solid.png");
        ASSERT_TRUE(picture);
        const double zoom = width / 660.0;
        for (const auto& p : points) {
            SCOPED_TRACE(p.bitmap);
            const CColor c = picture->getPixel(static_cast<int32>(p.x * zoom), static_cast<int32>(p.y * zoom));
            EXPECT_EQ(c.blue, ids.at(p.bitmap));
            EXPECT_EQ(c.green, solidColor(0, 0, file).green);
        }
        closeEditor();
        plugin.reset();
    }
}

TEST_F(ModuleWindowTest, WithoutASkinTheWindowStillWorks)
{
    fs::create_directories(dataRoot);
    ASSERT_TRUE(openEditor());
    auto picture = screenshot(pictureDir() / "module_no_skin.png");
    ASSERT_TRUE(picture);
    setParam(3, 0.9);
    click(127, 193, kLButton | kControl);
    EXPECT_NEAR(param(3), 0.25, 1e-6);
}

TEST_F(ModuleWindowTest, TheChangeSpeedAndSettingsButtonsAct)
{
    installGeneratedSkin();
    load();
    setParam(84, 0.0);
    ASSERT_TRUE(openEditor());
    // "Change Speed" steps the sequencer speed.
    click(415, 22);
    EXPECT_NEAR(param(84), 1.0 / 6.0, 1e-6);

    // The settings button shows the settings overlay over the whole window.
    auto before = screenshot(scratch / "before_settings.png");
    click(636, 17);
    auto after = screenshot(scratch / "settings.png");
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->getSize(), after->getSize());
    EXPECT_GT(changedPixels(*before, *after), 330 * 220 / 2);
}

TEST_F(ModuleWindowTest, AtTheStoredFullSizeTheLastRowIsTheLayouts)
{
    installGeneratedSkin();
    ASSERT_TRUE(openEditor(660));
    auto picture = screenshot(scratch / "full.png");
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->getSize().y, 440);
    EXPECT_LT(blackShare(*picture, 0, 439, 660, 440), 0.5);
}

// A host that gives the view less than the full size, before it opens or
// between two openings: the whole layout is drawn smaller, and its controls
// answer at their zoomed places.
TEST_F(ModuleWindowTest, BelowTheFullSizeTheWholeLayoutIsDrawnAndAnswers)
{
    installGeneratedSkin();
    const struct {
        const char* what;
        int32 width, height;
        bool reattach;
    } cases[] = {{"resized to 75 % and attached again", 495, 330, true},
                 {"given 600 x 400 before it opens", 600, 400, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        view = Steinberg::owned(plugin->controller()->createView(ViewType::kEditor));
        ASSERT_TRUE(view);
        plugFrame = Steinberg::owned(new host::PlugFrame(&plugin->runLoop()));
        view->setFrame(plugFrame);
        ViewRect size(0, 0, c.width, c.height);
        if (c.reattach) {
            ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
            plugin->idle(50);
            ASSERT_EQ(view->onSize(&size), kResultOk);
            view->removed();
        } else {
            ASSERT_EQ(view->onSize(&size), kResultOk);
        }
        ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        plugin->idle(300);
        offscreen = FUnknownPtr<IOffscreenEditor>(view);
        ASSERT_TRUE(offscreen);

        auto before = screenshot(scratch / "small.png");
        ASSERT_TRUE(before);
        EXPECT_EQ(before->getSize().x, c.width);
        EXPECT_EQ(before->getSize().y, c.height);
        // The full-size picture has no black area; neither has this one.
        const int32 w = static_cast<int32>(before->getSize().x), h = static_cast<int32>(before->getSize().y);
        EXPECT_LT(blackShare(*before, w * 3 / 4, h * 3 / 4, w, h), 0.05) << "bottom right";
        EXPECT_LT(blackShare(*before, w * 3 / 4, 0, w, h / 4), 0.05) << "top right";
        EXPECT_LT(blackShare(*before, 0, h - 2, w, h), 0.05) << "last rows";

        // The settings button, at its place at this zoom, opens the overlay.
        const double zoom = c.width / 660.0;
        click(636 * zoom, 17 * zoom);
        auto after = screenshot(scratch / "small_settings.png");
        ASSERT_TRUE(after);
        EXPECT_GT(changedPixels(*before, *after), int32(330 * 220 / 2 * zoom * zoom)) << "the settings overlay";
        closeEditor();
        plugin.reset();
    }
}

// A host that gives the window a size of its own after the editor asked for
// the stored one: the settings page's "VIEW SIZE" names the size the window
// is drawn at, as it does when that size is the stored one.
TEST_F(ModuleWindowTest, TheViewSizeNamesTheSizeTheWindowIsDrawnAt)
{
    installGeneratedSkin();
    // The drop-down's box on the GRAPHICS page, as drawn.
    auto viewSizeBox = [&](const char* file) {
        int32 w = 0, h = 0;
        offscreen->getFrameSize(&w, &h);
        const double zoom = w / 660.0;
        click(636 * zoom, 17 * zoom); // settings
        plugin->idle(150);
        click(167 * zoom, 47 * zoom); // GRAPHICS
        plugin->idle(150);
        std::vector<uint32_t> pixels;
        auto picture = screenshot(scratch / file);
        if (!picture)
            return pixels;
        for (int32 y = int32(80 * zoom); y < int32(110 * zoom); ++y)
            for (int32 x = int32(296 * zoom); x < int32(364 * zoom); ++x) {
                const CColor c = picture->getPixel(x, y);
                pixels.push_back(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
            }
        return pixels;
    };
    for (int32 width : {660, 1320}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(openEditor(width)); // stored at that size
        const std::vector<uint32_t> stored = viewSizeBox("size_stored.png");
        closeEditor();
        plugin.reset();

        ASSERT_TRUE(openEditor(831)); // stored at 125 %, then the host's size
        ViewRect size(0, 0, width, width * 2 / 3);
        ASSERT_EQ(view->onSize(&size), kResultOk);
        plugin->idle(150);
        int32 w = 0, h = 0;
        offscreen->getFrameSize(&w, &h);
        ASSERT_EQ(w, width);
        const std::vector<uint32_t> given = viewSizeBox("size_given.png");
        ASSERT_FALSE(stored.empty());
        EXPECT_TRUE(given == stored) << "VIEW SIZE names another size than the one the window is drawn at";
        closeEditor();
        plugin.reset();
    }
}

// Ardour keeps the size a resizable view opened at as its window's smallest
// size. There the view does not offer to resize, and each size of the
// settings page, chosen in any order, is asked of the host and shown, smaller
// ones included; other hosts may still resize the view freely.
TEST_F(ModuleWindowTest, UnderArdourEverySizeChoiceIsAskedAndShownBothWays)
{
    installGeneratedSkin();
    hostName = "Ardour";
    ASSERT_TRUE(openEditor(1320)); // opened at a stored 200 %
    EXPECT_EQ(view->canResize(), kResultFalse);
    ASSERT_FALSE(plugFrame->resizeRequests.empty());
    EXPECT_EQ(plugFrame->resizeRequests.back().getWidth(), 1320);

    const struct {
        int32 width;
        double itemY; // the drop-down's item in the layout
    } sizes[] = {{660, 119}, {990, 168}, {831, 144}, {660, 119}, {1320, 192}};
    auto clickLayout = [&](double x, double y) {
        int32 w = 0, h = 0;
        offscreen->getFrameSize(&w, &h);
        click(x * w / 660, y * w / 660);
        plugin->idle(150);
    };
    clickLayout(636, 17); // settings
    clickLayout(167, 47); // GRAPHICS
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.width);
        clickLayout(329, 95); // VIEW SIZE
        clickLayout(317, s.itemY);
        plugin->idle(150);
        ASSERT_FALSE(plugFrame->resizeRequests.empty());
        EXPECT_EQ(plugFrame->resizeRequests.back().getWidth(), s.width);
        EXPECT_EQ(plugFrame->resizeRequests.back().getHeight() * 660, s.width * 440);
        int32 w = 0, h = 0;
        offscreen->getFrameSize(&w, &h);
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h * 660, w * 440);
    }
    closeEditor();
    plugin.reset();

    hostName = "Tvk3 Test Host";
    ASSERT_TRUE(openEditor(660));
    EXPECT_EQ(view->canResize(), kResultTrue);
}

} // namespace
