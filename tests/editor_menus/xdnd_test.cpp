// A file dropped by another program through the X11 drag-and-drop protocol
// onto a pattern slot of the editor's window is imported into that slot.
#include "support/scratch_folder.h"
#include "editor_menus/menus_support.h"

#include "controls/patternselector.h"
#include "gui_x11/test_views.h"
#include "platform/gui/vst3editor.h"
#include "support/plugin_fixture.h"
#include "tools/host/editor_host.h"

// Xlib last: it defines a `None` macro.
#include "gui_x11/x11_test_support.h"
#include "platform/gui/x11/x11_frame.h"

using namespace VSTGUI;
using namespace x11test;

namespace {

// Fixture that gives the test editor an X11 frame embedded in a parent window, with one pattern
// selector as the drop area. The editor is given to the controller before the frame opens. The
// frame factory and run loop are installed only around `open`.
class EditorDrop : public X11Fixture {
protected:
    void SetUp() override
    {
        X11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Each test gets its own scratch folder, emptied first, so a file left by an earlier run
        // cannot satisfy the `exists` check at the end.
        dir = tvk3::test::scratchFolderOf(::testing::UnitTest::GetInstance()->current_test_info()).string() + "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(pair.make());
        editor = std::make_unique<menutest::TestEditor>(pair.ctrl.get(), Steinberg::ViewRect(0, 0, 660, 440));
        pair.ctrl->setEditor(editor.get());

        X11::installFrameFactory();
        X11::setRunLoop(loop);
        parent = makeWindow(100, 100, 330, 220);
        frame = new CFrame(CRect(0, 0, 330, 220), nullptr);
        main = new CViewContainer(CRect(0, 0, 330, 220));
        main->remember();
        frame->addView(main);
        editor->setMain(main);
        // Drops anywhere on the main view go to the editor, which picks the slot under the
        // pointer.
        main->setDropTarget(editor.get());
        // 100 x 60: a row of tabs, then two rows of four slots.
        selector = new PatternSelector(CRect(110, 80, 210, 140), editor.get());
        main->addView(selector);
        editor->registerControl(selector);
        const bool opened = frame->open(reinterpret_cast<void*>(uintptr_t(parent)), PlatformType::kX11EmbedWindowID);
        // The run loop is set back to null as soon as `open` returns, before its result is
        // asserted, so a failed open leaves nothing installed.
        X11::setRunLoop(nullptr);
        ASSERT_TRUE(opened);
        // The frame's own X window, a child of `parent`, is the window the XDND messages are
        // addressed to.
        window = Window(reinterpret_cast<uintptr_t>(frame->getPlatformFrame()->getPlatformRepresentation()));
        // `openFlag` marks the editor as open for the test. TearDown clears it first, and unhooks
        // controls and the main view before the frame closes.
        editor->openFlag = 1;
    }
    void TearDown() override
    {
        if (editor) {
            editor->openFlag = 0;
            editor->clearControls();
            editor->setMain(nullptr);
        }
        if (frame)
            closeFrame(frame);
        frame = nullptr;
        // The plug-in pair is released before the editor it was handed in SetUp is destroyed.
        pair.release();
        editor.reset();
        X11Fixture::TearDown();
    }

    TarvexSynth& engine() { return *pair.proc->getEngine(); }

    std::string dir;
    menutest::PluginPair pair;
    std::unique_ptr<menutest::TestEditor> editor;
    CFrame* frame = nullptr;
    CViewContainer* main = nullptr;
    PatternSelector* selector = nullptr;
    Window parent = 0, window = 0;
};

TEST_F(EditorDrop, FileDroppedOnASlotIsImportedIntoIt)
{
    // Pattern 12 is changed so the imported data can be told apart from the default contents of
    // slot 5.
    Pattern& original = *engine().bank->getPattern(12);
    original.name = "Dropped";
    original.steps[0].note = 47;
    original.steps[3].accent = 1;
    const std::string path = dir + "my drop#1.tvk3";
    ASSERT_TRUE(engine().savePatternFile(path, 12));

    // Recorded so the test can show the drop went to the slot under the pointer and not into the
    // current pattern.
    const int32_t currentNote = engine().bank->getPattern(engine().currentIndex)->steps[0].note;
    XdndSourceClient source(client);
    source.offered = "file://" + dir + "my%20drop%231.tvk3\r\n";
    // Events reaching the test's client go to the source, which records the target's replies.
    onClientEvent = [&](XEvent& e) { source.handle(e); };

    // Slot 5: the first page's second row, second cell.
    int rx, ry;
    // The selector has 20-pixel rows and 25-pixel columns. At x 145, y 130 the offsets are 35 and
    // 50: column 1 of the second slot row, so 1 * 4 + 1 = slot 5.
    rootPos(window, 110 + 25 + 10, 80 + 2 * 20 + 10, rx, ry);
    source.enter(window, source.atoms.uriList);
    source.position(window, rx, ry, source.atoms.xdndActionCopy);
    ASSERT_TRUE(pumpUntil([&] { return source.last(source.atoms.xdndStatus) != nullptr; }));
    const XClientMessageEvent* status = source.last(source.atoms.xdndStatus);
    // Bit 0 of the second XdndStatus field means the target accepts the drop here.
    EXPECT_EQ(status->data.l[1] & 1, 1);
    // The target asks for a copy, never a move.
    EXPECT_EQ(Atom(status->data.l[4]), source.atoms.xdndActionCopy);
    source.drop(window);
    ASSERT_TRUE(pumpUntil([&] { return source.last(source.atoms.xdndFinished) != nullptr; }));
    // Bit 0 of XdndFinished's second field reports a successful drop.
    EXPECT_EQ(source.last(source.atoms.xdndFinished)->data.l[1] & 1, 1);

    const Pattern& slot5 = *engine().bank->getPattern(5);
    EXPECT_EQ(slot5.steps[0].note, 47);
    EXPECT_EQ(slot5.steps[3].accent, 1);
    EXPECT_EQ(engine().bank->getPattern(engine().currentIndex)->steps[0].note, currentNote);
    EXPECT_TRUE(std::filesystem::exists(path)); // the source keeps its file
    onClientEvent = nullptr;
}

// The same through the built module in a window of the test's own: one file
// dropped away from the pattern slots goes into the current pattern.
class ModuleDrop : public tvk3::test::PluginFixture {
protected:
    void SetUp() override
    {
        if (!startServer())
            GTEST_SKIP() << "Xvfb is not installed";
        client = XOpenDisplay(nullptr);
        ASSERT_NE(client, nullptr);
        dir = tvk3::test::scratchDir() + "/";
        ASSERT_TRUE(local.make());
        tvk3::test::PluginFixture::SetUp();
    }
    void TearDown() override
    {
        tvk3::test::PluginFixture::TearDown();
        local.release();
        if (client)
            XCloseDisplay(client);
    }
    // Serves the plug-in's run loop and the test client's events.
    bool pumpUntil(const std::function<bool()>& done, XdndSourceClient& source)
    {
        // Each round serves the plug-in's run loop once, then hands every pending client event to
        // the source. After 1000 rounds it gives up and returns the final check.
        for (int i = 0; i < 1000 && !done(); ++i) {
            plugin().runLoop().runOnce(5);
            while (XPending(client)) {
                XEvent e;
                XNextEvent(client, &e);
                source.handle(e);
            }
        }
        return done();
    }

    Display* client = nullptr;
    std::string dir;
    menutest::PluginPair local;
};

TEST_F(ModuleDrop, AFileDroppedOnTheWindowGoesIntoTheCurrentPattern)
{
    TarvexSynth& e = *local.proc->getEngine();
    e.bank->getPattern(3)->steps[0].note = 44;
    e.bank->getPattern(3)->length = 5;
    const std::string path = dir + "dropped.tvk3";
    // Pattern 3 is saved with a recognisable note and length, which the current pattern must show
    // after the drop.
    ASSERT_TRUE(e.savePatternFile(path, 3));

    const Window parent = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 660, 441, 0, 0, 0);
    XMapWindow(client, parent);
    XSync(client, False);
    using namespace Steinberg;
    IPtr<IPlugView> view = Steinberg::owned(controller()->createView("editor"));
    ASSERT_TRUE(view);
    IPtr<tvk3::testhost::EditorPlugFrame> plugFrame =
        Steinberg::owned(new tvk3::testhost::EditorPlugFrame(&plugin().runLoop()));
    ASSERT_EQ(view->setFrame(plugFrame), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeX11EmbedWindowID), kResultOk);
    plugin().idle(100);
    Window rootReturn = 0, parentReturn = 0, *children = nullptr;
    unsigned count = 0;
    // The editor's window is taken as the first child of `parent`; it is the drop target.
    ASSERT_TRUE(XQueryTree(client, parent, &rootReturn, &parentReturn, &children, &count));
    ASSERT_GE(count, 1u);
    const Window target = children[0];
    XFree(children);

    XdndSourceClient source(client);
    source.offered = "file://" + dir + "dropped.tvk3\r\n";
    int rx = 0, ry = 0;
    Window child = 0;
    // XdndPosition carries root coordinates, so the window point 500,400 (away from the selector)
    // is translated first.
    XTranslateCoordinates(client, target, DefaultRootWindow(client), 500, 400, &rx, &ry, &child);
    source.enter(target, source.atoms.uriList);
    source.position(target, rx, ry, source.atoms.xdndActionCopy);
    ASSERT_TRUE(pumpUntil([&] { return source.last(source.atoms.xdndStatus) != nullptr; }, source));
    EXPECT_EQ(Atom(source.last(source.atoms.xdndStatus)->data.l[4]), source.atoms.xdndActionCopy);
    source.drop(target);
    ASSERT_TRUE(pumpUntil([&] { return source.last(source.atoms.xdndFinished) != nullptr; }, source));

    std::vector<Steinberg::uint8> state;
    std::string error;
    ASSERT_TRUE(plugin().getState(state, error)) << error;
    ASSERT_GT(e.setChunk(state.data(), static_cast<int32_t>(state.size())), 0);
    const Pattern& current = *e.bank->getPattern(e.currentIndex);
    EXPECT_EQ(current.steps[0].note, 44);
    EXPECT_EQ(current.length, 5);

    // The view is detached and its frame cleared before the parent window is destroyed.
    ASSERT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    XDestroyWindow(client, parent);
    XSync(client, False);
}

} // namespace
