// The editor through the built module, as a host sees it: the controller's
// "editor" view, opened without a window and in an X11 window (a private Xvfb
// server), the window size kept in the settings, and nothing left behind by
// repeated opening and closing.
#include "editor/textutils.h"
#include "editor_core/editor_rig.h"
#include "platform/gui/vst3editor.h"
#include "platform/os/settings.h"
#include "support/plugin_fixture.h"
#include "tools/host/editor_host.h"

// Last: Xlib's macros clash with the kit's names.
#include "gui_x11/x11_test_support.h"

#include <cairo.h>

#include <filesystem>

namespace tvk3::test {
namespace {

namespace fs = std::filesystem;
using editortest::ScopedEnv;

class EditorModule : public PluginFixture {
protected:
    void SetUp() override
    {
        // Settings of this test only (the module reads them from this folder).
        scratch = scratchDir();
        config = std::make_unique<ScopedEnv>("TVK3_CONFIG_DIR", scratch + "/config");
        // The window at 100 %: the window's coordinates are the layout's.
        tvk3::os::Settings::reset();
        tvk3::os::SettingsKey key;
        if (tvk3::os::Settings::createKey(tvk3::os::Hive::CurrentUser, kSettingsKeyPath, key) ==
            tvk3::os::SettingsStatus::Ok) {
            const double size = 0.0;
            key.setBinary("size", &size, sizeof size);
        }
        PluginFixture::SetUp();
    }
    void TearDown() override
    {
        PluginFixture::TearDown();
        config.reset();
    }

    // The module's stored "size" and its byte count; -1 when missing.
    static double storedSize(uint32_t& bytes)
    {
        tvk3::os::Settings::reset(); // read the file as it is now
        tvk3::os::SettingsKey key;
        if (tvk3::os::Settings::openKey(tvk3::os::Hive::CurrentUser, kSettingsKeyPath, key) !=
            tvk3::os::SettingsStatus::Ok)
            return -1;
        double value = -1;
        bytes = sizeof value;
        if (key.queryValue("size", nullptr, &value, &bytes) != tvk3::os::SettingsStatus::Ok)
            return -1;
        return value;
    }

    std::string scratch;
    std::unique_ptr<ScopedEnv> config;
};

TEST_F(EditorModule, TheEditorViewOpensOffscreenAndStoresItsSizeOnClosing)
{
    IPtr<IPlugView> view = owned(controller()->createView("editor"));
    ASSERT_TRUE(view);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.top, 0);
    EXPECT_EQ(size.right, 660);
    EXPECT_EQ(size.bottom, 440);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);

    IPtr<testhost::EditorPlugFrame> plugFrame = owned(new testhost::EditorPlugFrame(&plugin().runLoop()));
    ASSERT_EQ(view->setFrame(plugFrame), kResultOk);
    ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
    FUnknownPtr<IOffscreenEditor> offscreen(view);
    ASSERT_TRUE(offscreen);
    int32 width = 0, height = 0;
    ASSERT_EQ(offscreen->getFrameSize(&width, &height), kResultOk);
    EXPECT_EQ(width, 660);
    EXPECT_EQ(height, 440);
    idle(250);
    const std::string png = scratch + "/editor.png";
    EXPECT_EQ(offscreen->saveScreenshot(png.c_str()), kResultOk);
    EXPECT_GT(fs::file_size(png), 0u);

    // Stored again as one double when the window closes.
    tvk3::os::Settings::reset();
    tvk3::os::SettingsKey key;
    ASSERT_EQ(tvk3::os::Settings::openKey(tvk3::os::Hive::CurrentUser, kSettingsKeyPath, key),
              tvk3::os::SettingsStatus::Ok);
    key.deleteValue("size");
    uint32_t bytes = 0;
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(storedSize(bytes), 0.0);
    EXPECT_EQ(bytes, 8u);
    // Closed: the offscreen hooks have no frame.
    EXPECT_EQ(offscreen->getFrameSize(&width, &height), kResultFalse);
    view->setFrame(nullptr);
}

// Dragging the cutoff knob with "autoselect" on: the lane is selected, the
// gesture and the edits reach the processor and the host in order.
TEST_F(EditorModule, AKnobsGestureAndEditsReachTheProcessorAndTheHost)
{
    controller()->setParamNormalized(82, 1.0);
    const double before = controller()->getParamNormalized(3);
    IPtr<IPlugView> view = owned(controller()->createView("editor"));
    ASSERT_TRUE(view);
    IPtr<testhost::EditorPlugFrame> plugFrame = owned(new testhost::EditorPlugFrame(&plugin().runLoop()));
    ASSERT_EQ(view->setFrame(plugFrame), kResultOk);
    ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
    FUnknownPtr<IOffscreenEditor> offscreen(view);
    ASSERT_TRUE(offscreen);
    idle(150);
    messages().clear();
    handler().clearHistory();

    // The cutoff knob sits at 102, 168 .. 152, 218.
    ASSERT_EQ(offscreen->injectMouse(IOffscreenEditor::kMouseDown, 127, 193, 0x2), kResultOk);
    for (int y = 190; y >= 170; y -= 5)
        ASSERT_EQ(offscreen->injectMouse(IOffscreenEditor::kMouseMoved, 127, y, 0x2), kResultOk);
    ASSERT_EQ(offscreen->injectMouse(IOffscreenEditor::kMouseUp, 127, 170, 0x2), kResultOk);

    std::vector<std::string> gestures;
    for (const auto& m : messages().messages()) {
        if (m.direction != Direction::ToComponent || m.id != "IntMessage")
            continue;
        if (auto v = m.intValue("beginedit"))
            gestures.push_back("beginedit " + std::to_string(*v));
        if (auto v = m.intValue("endedit"))
            gestures.push_back("endedit " + std::to_string(*v));
    }
    EXPECT_EQ(gestures, (std::vector<std::string>{"beginedit 3", "endedit 3"}));

    std::vector<ParamID> performed;
    for (const auto& e : handler().edits()) {
        EXPECT_EQ(e.kind, host::ComponentHandler::EditKind::Perform) << "gestures travel as messages";
        if (performed.empty() || performed.back() != e.id)
            performed.push_back(e.id);
    }
    EXPECT_EQ(performed, (std::vector<ParamID>{47, 3}));
    EXPECT_DOUBLE_EQ(controller()->getParamNormalized(47), static_cast<double>(2.f / 14.f));
    EXPECT_GT(controller()->getParamNormalized(3), before);
    process(2);

    ASSERT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
}

// The sanitizer build checks that the cycles leak nothing.
TEST_F(EditorModule, TenOpenCloseCycles)
{
    IPtr<IPlugView> view = owned(controller()->createView("editor"));
    ASSERT_TRUE(view);
    IPtr<testhost::EditorPlugFrame> plugFrame = owned(new testhost::EditorPlugFrame(&plugin().runLoop()));
    ASSERT_EQ(view->setFrame(plugFrame), kResultOk);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        process(2);
        idle(120);
        ASSERT_EQ(view->removed(), kResultOk);
    }
    view->setFrame(nullptr);
}

TEST_F(EditorModule, TheTestHostTakesAScreenshotOfTheEditor)
{
    const std::string png = scratch + "/shot.png";
    std::string error;
    testhost::EditorScreenshotOptions options;
    options.settleMs = 150;
    ASSERT_TRUE(testhost::screenshotEditor(controller(), plugin().runLoop(), png, options, error)) << error;
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 660);
    EXPECT_EQ(cairo_image_surface_get_height(image), 440);
    cairo_surface_destroy(image);
}

TEST_F(EditorModule, TheEditorLivesInAnX11WindowUnderXvfb)
{
    if (!x11test::startServer())
        GTEST_SKIP() << "no Xvfb";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::string error;
        testhost::EditorWindowOptions options;
        options.runMs = 300;
        ASSERT_TRUE(testhost::runEditorWindow(controller(), plugin().runLoop(), options, error)) << error;
    }
    uint32_t bytes = 0;
    EXPECT_EQ(storedSize(bytes), 0.0);
    EXPECT_EQ(bytes, 8u);
}

} // namespace
} // namespace tvk3::test
