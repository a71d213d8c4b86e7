// The VST3 editor base as a host uses it: attached to a host window with the
// host's run loop (idle timer, frame events, resize requests), removed again,
// and opened offscreen for screenshots through the test host's functions.
#include "support/scratch_folder.h"
#include "gui_x11/test_views.h"
#include "platform/gui/vst3editor.h"
#include "tools/host/editor_host.h"

#include "gui_x11/x11_test_support.h"

#include <cairo.h>

#include <cstring>
#include <thread>

using namespace VSTGUI;
using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace x11test;

namespace {

// What happened to the editors of one controller (outlives them).
struct EditorStats {
    int opens = 0, closes = 0, ticks = 0, destroyed = 0;
};

class TestEditor : public VSTGUIEditor {
public:
    TestEditor(void* controller, ViewRect* size, EditorStats& s) : VSTGUIEditor(controller, size), stats(s) {}
    ~TestEditor() override { ++stats.destroyed; }

    bool PLUGIN_API open(void* parent, const PlatformType& type) override
    {
        frame = new CFrame(CRect(0, 0, rect.getWidth(), rect.getHeight()), this);
        views = addTestViews(frame);
        frameOpened = frame->open(parent, type);
        ++opens;
        ++stats.opens;
        return true;
    }
    void PLUGIN_API close() override
    {
        ++closes;
        ++stats.closes;
        if (frame)
            closeFrame(frame);
        frame = nullptr;
    }
    CMessageResult notify(CBaseObject* sender, IdStringPtr message) override
    {
        if (message && std::strcmp(message, CVSTGUITimer::kMsgTimer) == 0) {
            ++ticks;
            ++stats.ticks;
            tickThreads.push_back(std::this_thread::get_id());
        }
        return VSTGUIEditor::notify(sender, message);
    }

    TestViews views;
    bool frameOpened = false;
    int opens = 0, closes = 0, ticks = 0;
    std::vector<std::thread::id> tickThreads;
    EditorStats& stats;
};

class TestController : public EditController {
public:
    IPlugView* PLUGIN_API createView(FIDString name) override
    {
        if (!name || std::strcmp(name, ViewType::kEditor) != 0)
            return nullptr;
        ViewRect r(0, 0, 200, 120);
        lastEditor = new TestEditor(this, &r, stats);
        return lastEditor;
    }
    TestEditor* lastEditor = nullptr;
    EditorStats stats;
};

class VSTGUIEditorTest : public X11Fixture {
protected:
    void SetUp() override
    {
        X11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        controller = Steinberg::owned(new TestController());
    }
    void TearDown() override
    {
        controller = nullptr;
        X11Fixture::TearDown();
    }
    IPtr<TestController> controller;
};

TEST_F(VSTGUIEditorTest, LivesInTheHostWindowOnTheHostRunLoop)
{
    IPtr<IPlugView> view = Steinberg::owned(controller->createView("editor"));
    ASSERT_TRUE(view);
    TestEditor* editor = controller->lastEditor;
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    FUnknownPtr<IPlugViewContentScaleSupport> scale(view);
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->setContentScaleFactor(2.f), kResultTrue);

    IPtr<tvk3::testhost::EditorPlugFrame> plugFrame = Steinberg::owned(new tvk3::testhost::EditorPlugFrame(loop));
    Window parent = makeWindow(100, 100, 200, 120);
    plugFrame->onResize = [&](int32 w, int32 h) { XResizeWindow(client, parent, unsigned(w), unsigned(h)); };
    ASSERT_EQ(view->setFrame(plugFrame), kResultTrue);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), "HWND"), kResultFalse);
    EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kInvalidArgument);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), "X11EmbedWindowID"), kResultOk);
    EXPECT_EQ(editor->opens, 1);
    ASSERT_TRUE(editor->frameOpened);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), "X11EmbedWindowID"), kResultFalse);
    const Window window =
        Window(reinterpret_cast<uintptr_t>(editor->getFrame()->getPlatformFrame()->getPlatformRepresentation()));

    // The idle timer notifies the editor from the run loop, on its thread.
    ASSERT_TRUE(pumpUntil([&] { return editor->ticks >= 3; }));
    for (auto id : editor->tickThreads)
        EXPECT_EQ(id, std::this_thread::get_id());

    // The window shows the frame and takes clicks.
    ASSERT_TRUE(pumpUntil([&] { return grab(client, window).at(130, 35).near(Rgb{30, 30, 220}); }));
    int rx, ry;
    rootPos(window, 150, 35, rx, ry);
    xtest.moveTo(client, rx, ry);
    xtest.click(client, 1);
    ASSERT_TRUE(pumpUntil([&] { return !editor->views.blue->presses.empty(); }));

    // A size the editor asks for goes through the host, which answers with onSize.
    ASSERT_TRUE(editor->requestResize(ViewRect(0, 0, 300, 180)));
    ASSERT_EQ(plugFrame->resizeRequests.size(), 1u);
    EXPECT_EQ(plugFrame->resizeRequests[0].right, 300);
    ViewRect now;
    view->getSize(&now);
    EXPECT_EQ(now.getWidth(), 300);
    EXPECT_EQ(now.getHeight(), 180);
    XSync(client, False);
    ASSERT_TRUE(pumpUntil([&] { return grab(client, window).width == 300; }));
    plugFrame->refuseResize = true;
    EXPECT_FALSE(editor->requestResize(ViewRect(0, 0, 400, 240)));

    // Removed: closed once, the timer stops.
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(editor->closes, 1);
    EXPECT_EQ(editor->getFrame(), nullptr);
    const int ticks = editor->ticks;
    pumpFor(300);
    EXPECT_EQ(editor->ticks, ticks);
    view->removed();
    EXPECT_EQ(editor->closes, 1);
    view->setFrame(nullptr);
}

TEST_F(VSTGUIEditorTest, OpensOffscreenForTheTestHost)
{
    const std::string png = (tvk3::test::currentScratchFolder() / "vst3editor-offscreen.png").string();
    std::remove(png.c_str());
    std::string error;
    tvk3::testhost::EditorScreenshotOptions options;
    options.settleMs = 150;
    ASSERT_TRUE(tvk3::testhost::screenshotEditor(controller, *loop, png, options, error)) << error;
    EXPECT_EQ(controller->stats.opens, 1);
    EXPECT_EQ(controller->stats.closes, 1);
    EXPECT_EQ(controller->stats.destroyed, 1);

    cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(picture), 200);
    EXPECT_EQ(cairo_image_surface_get_height(picture), 120);
    cairo_surface_flush(picture);
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture) +
                                                        35 * cairo_image_surface_get_stride(picture));
    EXPECT_EQ(row[30] & 0xffffff, 0xdc1e1eu); // the red view (220, 30, 30)
    cairo_surface_destroy(picture);

    // The same hook takes mouse input across the module boundary.
    IPtr<IPlugView> view = Steinberg::owned(controller->createView("editor"));
    TestEditor* editor = controller->lastEditor;
    ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
    FUnknownPtr<IOffscreenEditor> offscreen(view);
    ASSERT_TRUE(offscreen);
    int32 w = 0, h = 0;
    ASSERT_EQ(offscreen->getFrameSize(&w, &h), kResultOk);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(offscreen->injectMouse(IOffscreenEditor::kMouseDown, 150, 35, kLButton), kResultOk);
    EXPECT_EQ(offscreen->injectMouse(IOffscreenEditor::kMouseUp, 150, 35, kLButton), kResultOk);
    ASSERT_EQ(editor->views.blue->presses.size(), 1u);
    EXPECT_EQ(editor->views.blue->presses[0].where, CPoint(150, 35));
    view->removed();
    EXPECT_EQ(offscreen->getFrameSize(&w, &h), kResultFalse);
}

TEST_F(VSTGUIEditorTest, TestHostWindowServesTheEditorUntilItsTime)
{
    std::string error;
    tvk3::testhost::EditorWindowOptions options;
    options.runMs = 600;
    ASSERT_TRUE(tvk3::testhost::runEditorWindow(controller, *loop, options, error)) << error;
    const EditorStats& stats = controller->stats;
    EXPECT_EQ(stats.opens, 1);
    EXPECT_EQ(stats.closes, 1);
    EXPECT_GE(stats.ticks, 1); // the idle timer ran while the window was up
    EXPECT_EQ(stats.destroyed, 1);
}

} // namespace
