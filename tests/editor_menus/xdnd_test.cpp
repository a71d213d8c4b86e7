// A file dropped by another program through the X11 drag-and-drop protocol
// onto a pattern slot of the editor's window is imported into that slot.
#include "editor_menus/menus_support.h"

#include "controls/patternselector.h"
#include "gui_x11/test_views.h"

// Xlib last: it defines a `None` macro.
#include "gui_x11/x11_test_support.h"
#include "platform/gui/x11/x11_frame.h"

using namespace VSTGUI;
using namespace x11test;

namespace {

class EditorDrop : public X11Fixture {
protected:
    void SetUp() override
    {
        X11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const char* base = std::getenv("TVK3_TEST_ROOT");
        dir = std::string(base && *base ? base : "/tmp") + "/editor_menus/EditorDrop/";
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
        main->setDropTarget(editor.get());
        // 100 x 60: a row of tabs, then two rows of four slots.
        selector = new PatternSelector(CRect(110, 80, 210, 140), editor.get());
        main->addView(selector);
        editor->registerControl(selector);
        const bool opened = frame->open(reinterpret_cast<void*>(uintptr_t(parent)), PlatformType::kX11EmbedWindowID);
        X11::setRunLoop(nullptr);
        ASSERT_TRUE(opened);
        window = Window(reinterpret_cast<uintptr_t>(frame->getPlatformFrame()->getPlatformRepresentation()));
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
    Pattern& original = *engine().bank->getPattern(12);
    original.name = "Dropped";
    original.steps[0].note = 47;
    original.steps[3].accent = 1;
    const std::string path = dir + "my drop#1.tvk3";
    ASSERT_TRUE(engine().savePatternFile(path, 12));

    const int32_t currentNote = engine().bank->getPattern(engine().currentIndex)->steps[0].note;
    XdndSourceClient source(client);
    source.offered = "file://" + dir + "my%20drop%231.tvk3\r\n";
    onClientEvent = [&](XEvent& e) { source.handle(e); };

    // Slot 5: the first page's second row, second cell.
    int rx, ry;
    rootPos(window, 110 + 25 + 10, 80 + 2 * 20 + 10, rx, ry);
    source.enter(window, source.atoms.uriList);
    source.position(window, rx, ry, source.atoms.xdndActionCopy);
    ASSERT_TRUE(pumpUntil([&] { return source.last(source.atoms.xdndStatus) != nullptr; }));
    const XClientMessageEvent* status = source.last(source.atoms.xdndStatus);
    EXPECT_EQ(status->data.l[1] & 1, 1);
    // The target asks for a copy, never a move.
    EXPECT_EQ(Atom(status->data.l[4]), source.atoms.xdndActionCopy);
    source.drop(window);
    ASSERT_TRUE(pumpUntil([&] { return source.last(source.atoms.xdndFinished) != nullptr; }));
    EXPECT_EQ(source.last(source.atoms.xdndFinished)->data.l[1] & 1, 1);

    const Pattern& slot5 = *engine().bank->getPattern(5);
    EXPECT_EQ(slot5.steps[0].note, 47);
    EXPECT_EQ(slot5.steps[3].accent, 1);
    EXPECT_EQ(engine().bank->getPattern(engine().currentIndex)->steps[0].note, currentNote);
    EXPECT_TRUE(std::filesystem::exists(path)); // the source keeps its file
    onClientEvent = nullptr;
}

} // namespace
