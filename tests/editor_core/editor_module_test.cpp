// The editor through the built module, as a host sees it: the controller's
// "editor" view, opened without a window and in an X11 window (a private Xvfb
// server), the window size kept in the settings, and nothing left behind by
// repeated opening and closing.
#include "editor/textutils.h"
#include "files/statechunk.h"
#include "editor_core/editor_rig.h"
#include "platform/gui/vst3editor.h"
#include "platform/vst3/host/eventlist.h"
#include "platform/os/settings.h"
#include "support/host_gestures.h"
#include "support/plugin_fixture.h"
#include "tools/host/editor_host.h"

// Last: Xlib's macros clash with the kit's names.
#include "gui_x11/x11_test_support.h"

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <map>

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

// The host's record of the controller's edits, each run of edits of one id
// as one entry: "begin 3", "edit 3", "end 3".
std::vector<std::string> hostGestures(const host::ComponentHandler& handler)
{
    std::vector<std::string> out;
    for (const auto& e : handler.edits()) {
        const std::string id = std::to_string(e.id);
        switch (e.kind) {
        case host::ComponentHandler::EditKind::Begin:
            out.push_back("begin " + id);
            break;
        case host::ComponentHandler::EditKind::Perform:
            if (out.empty() || out.back() != "edit " + id)
                out.push_back("edit " + id);
            break;
        case host::ComponentHandler::EditKind::End:
            out.push_back("end " + id);
            break;
        }
    }
    return out;
}

// The open editor offscreen at 100 %, driven by mouse input in window pixels.
class EditorGestures : public EditorModule {
public:
    void SetUp() override
    {
        EditorModule::SetUp();
        if (HasFatalFailure())
            return;
        view = owned(controller()->createView("editor"));
        ASSERT_TRUE(view);
        plugFrame = owned(new testhost::EditorPlugFrame(&plugin().runLoop()));
        ASSERT_EQ(view->setFrame(plugFrame), kResultOk);
        ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        offscreen = FUnknownPtr<IOffscreenEditor>(view);
        ASSERT_TRUE(offscreen);
        idle(150);
    }
    void TearDown() override
    {
        if (view) {
            view->removed();
            view->setFrame(nullptr);
        }
        offscreen = nullptr;
        plugFrame = nullptr;
        view = nullptr;
        EditorModule::TearDown();
    }
    void mouse(int32 event, double x, double y, int32 buttons = 0x2)
    {
        ASSERT_EQ(offscreen->injectMouse(event, x, y, buttons), kResultOk);
        idle(20);
    }
    void click(double x, double y)
    {
        mouse(IOffscreenEditor::kMouseDown, x, y);
        mouse(IOffscreenEditor::kMouseUp, x, y);
    }
    void drag(double x, double y, double dx, double dy)
    {
        mouse(IOffscreenEditor::kMouseDown, x, y);
        for (int i = 1; i <= 4; ++i)
            mouse(IOffscreenEditor::kMouseMoved, x + dx * i / 4, y + dy * i / 4);
        mouse(IOffscreenEditor::kMouseUp, x + dx, y + dy);
    }
    // The "beginedit"/"endedit" messages the processor received.
    std::vector<std::string> processorGestures()
    {
        std::vector<std::string> out;
        for (const auto& m : messages().messages()) {
            if (m.direction != Direction::ToComponent || m.id != "IntMessage")
                continue;
            if (auto v = m.intValue("beginedit"))
                out.push_back("beginedit " + std::to_string(*v));
            if (auto v = m.intValue("endedit"))
                out.push_back("endedit " + std::to_string(*v));
        }
        return out;
    }
    void clearRecords()
    {
        messages().clear();
        handler().clearHistory();
    }
    // The parameters of the processor's saved state.
    std::vector<float> savedParams()
    {
        std::vector<uint8> state;
        std::string error;
        EXPECT_TRUE(plugin().getState(state, error)) << error;
        auto chunk = std::make_unique<StateChunk>();
        if (!chunk->read(state.data(), state.size(), false))
            return {};
        return std::vector<float>(chunk->params.begin(), chunk->params.begin() + chunk->paramCount);
    }

    IPtr<IPlugView> view;
    IPtr<testhost::EditorPlugFrame> plugFrame;
    FUnknownPtr<IOffscreenEditor> offscreen;
};

// Dragging the cutoff knob with "autoselect" on: the lane is selected in a
// gesture of its own, then the knob's gesture and edits reach the processor
// and the host in order.
TEST_F(EditorGestures, AKnobsGestureAndEditsReachTheProcessorAndTheHost)
{
    click(0, 0); // nothing there: the editor settles
    controller()->setParamNormalized(82, 1.0);
    const double before = controller()->getParamNormalized(3);
    clearRecords();

    // The cutoff knob sits at 102, 168 .. 152, 218.
    drag(127, 193, 0, -23);
    EXPECT_EQ(processorGestures(), (std::vector<std::string>{"beginedit 3", "endedit 3"}));
    EXPECT_EQ(hostGestures(handler()),
              (std::vector<std::string>{"begin 47", "edit 47", "end 47", "begin 3", "edit 3", "end 3"}));
    EXPECT_DOUBLE_EQ(controller()->getParamNormalized(47), static_cast<double>(2.f / 14.f));
    EXPECT_GT(controller()->getParamNormalized(3), before);
    process(2);
}

// Each kind of control gives the host one begin, its edits and one end, for
// its parameter id; controls without a parameter give none.
TEST_F(EditorGestures, EveryKindOfControlFramesItsEditsInOneGesture)
{
    controller()->setParamNormalized(82, 0.0); // no lane selection on the side
    // The sync type switch (id 26, four positions from y 2 to 52): a position
    // other than the current one.
    const bool atInternal = std::lround(controller()->getParamNormalized(26) * 3) == 1;
    const double switchY = 2 + 12.5 * (atInternal ? 2 : 1) + 6;
    struct Case {
        const char* what;
        std::function<void(EditorGestures&)> act;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"knob drag", [](EditorGestures& t) { t.drag(127, 193, 0, -20); }, {"begin 3", "edit 3", "end 3"}},
        {"button click", [](EditorGestures& t) { t.click(329, 84); }, {"begin 15", "edit 15", "end 15"}},
        {"switch press", [switchY](EditorGestures& t) { t.click(506, switchY); }, {"begin 26", "edit 26", "end 26"}},
        {"step fader drag (no parameter)", [](EditorGestures& t) { t.drag(70, 377, 20, 0); }, {}},
        {"fader drag on the settings page",
         [](EditorGestures& t) {
             t.click(636, 17); // the settings button; the SOUNDS page shows
             t.clearRecords();
             t.drag(200, 294, 50, 0); // "CUTOFF CHANGES" (id 89)
         },
         {"begin 89", "edit 89", "end 89"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearRecords();
        c.act(*this);
        EXPECT_EQ(hostGestures(handler()), c.expected);
    }
}

// Every other way the editor edits a parameter (context menus, the FX page's
// close mark, the step sliders, the settings page, the editor's own opening,
// a pattern chosen by a host note) gives the host each edit inside a gesture
// of its parameter.
TEST_F(EditorGestures, EveryEditOutsideAControlComesInsideAGesture)
{
    using Step = EditPath::Step;
    controller()->setParamNormalized(82, 0.0); // no lane selection on the side
    for (const EditPath& path : editPathsOutsideControls()) {
        SCOPED_TRACE(path.what);
        for (const auto& [id, value] : path.hostValues)
            controller()->setParamNormalized(static_cast<ParamID>(id), value);
        idle(400); // pages slide to their places
        auto play = [this](const std::vector<Step>& steps) {
            for (const Step& s : steps) {
                switch (s.kind) {
                case Step::kClick:
                    click(s.x, s.y);
                    break;
                case Step::kRightClick:
                    mouse(IOffscreenEditor::kMouseDown, s.x, s.y, 0x8);
                    mouse(IOffscreenEditor::kMouseUp, s.x, s.y, 0x8);
                    break;
                case Step::kDrag:
                    drag(s.x, s.y, s.dx, s.dy);
                    break;
                case Step::kReopen:
                    ASSERT_EQ(view->removed(), kResultOk);
                    ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
                    break;
                case Step::kHostNote: {
                    Event note = host::EventList::noteOn(0, static_cast<int16>(s.x), 0.8f);
                    plugin().nextEvents().addEvent(note);
                    process(1);
                    break;
                }
                }
                idle(60);
            }
        };
        play(path.prepare);
        clearRecords();
        play(path.act);
        idle(100);
        const std::vector<std::string> record = hostGestures(handler());
        EXPECT_EQ(gestureFaults(record), std::vector<std::string>{}) << ::testing::PrintToString(record);
        const std::set<int> edited = editedIds(record);
        for (int id : path.edits)
            EXPECT_TRUE(edited.count(id)) << "no edit of " << id << " in " << ::testing::PrintToString(record);
        // Right after the click the host reads what it was last told, and so
        // does the processor where the change began there (the logo, the
        // random menu, the waveform menu).
        std::map<ParamID, double> told;
        for (const auto& e : handler().edits())
            if (e.kind == host::ComponentHandler::EditKind::Perform)
                told[e.id] = e.value;
        const std::vector<float> saved = savedParams();
        for (int id : path.edits) {
            if (!told.count(ParamID(id)))
                continue;
            EXPECT_FLOAT_EQ(float(controller()->getParamNormalized(ParamID(id))), float(told[ParamID(id)]))
                << "id " << id;
            ASSERT_LT(size_t(id), saved.size());
            if (path.changedByPlugin)
                EXPECT_FLOAT_EQ(saved[size_t(id)], float(told[ParamID(id)])) << "id " << id;
        }
        // Back to the main window for the next path.
        ASSERT_EQ(view->removed(), kResultOk);
        ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        idle(100);
    }
}

// A window closed in the middle of a drag ends the gesture towards the host
// and the processor; the next opening starts clean.
TEST_F(EditorGestures, AWindowClosedMidDragEndsItsGesture)
{
    controller()->setParamNormalized(82, 0.0);
    clearRecords();
    mouse(IOffscreenEditor::kMouseDown, 127, 193);
    mouse(IOffscreenEditor::kMouseMoved, 127, 183);
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(hostGestures(handler()), (std::vector<std::string>{"begin 3", "edit 3", "end 3"}));
    EXPECT_EQ(processorGestures(), (std::vector<std::string>{"beginedit 3", "endedit 3"}));

    ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
    idle(100);
    clearRecords();
    drag(127, 193, 0, -10);
    EXPECT_EQ(hostGestures(handler()), (std::vector<std::string>{"begin 3", "edit 3", "end 3"}));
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
