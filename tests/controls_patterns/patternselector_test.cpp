// The pattern selector: values and pages, tabs, selecting clicks, the edge
// pixels, the context menu, the state strip and the plain grid, and the
// drag-out of a pattern as a file written by a real processor (read back
// through the project's own readers).
#include "controls/controls_support.h"
#include "controls/patternselector.h"
#include "editor/dragfiles.h"
#include "files/bytes.h"
#include "files/fileio.h"
#include "files/midifile.h"
#include "files/patternfile.h"
#include "platform/vst3/host/hostapplication.h"
#include "plugin/controller.h"
#include "plugin/processor.h"
#include "support/plugin_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ctltest;

// 4 columns of 25 and 3 rows of 20 at (20, 30).
const CRect kRect(20, 30, 120, 90);

CPoint cellCenter(int column, int row)
{
    return CPoint(kRect.left + column * 25 + 12, kRect.top + row * 20 + 10);
}

CMouseEventResult clickAt(PatternSelector& s, CPoint p, int32_t buttons = kLButton)
{
    const CMouseEventResult r = s.onMouseDown(p, buttons);
    s.onMouseUp(p, buttons);
    return r;
}

TEST(PatternSelector, ValuesMapToIndexAndPageExactly)
{
    RecordingEditor editor;
    auto s = owned(new PatternSelector(kRect, &editor));
    EXPECT_EQ(s->getTag(), 14);
    for (int i = 0; i < 32; ++i) {
        s->setValue(static_cast<float>(i) / 31.f);
        EXPECT_EQ(s->selectedIndex(), i);
        EXPECT_EQ(s->pageOfValue(), i / 8) << i;
        EXPECT_EQ(s->getShownPage(), i / 8) << i;
        EXPECT_EQ(s->frameIndex(), i);
    }
    EXPECT_TRUE(s->changePending);
    EXPECT_EQ(s->getLastClickedRow(), -1);
    EXPECT_TRUE(editor.log.empty()); // setValue never reports
}

TEST(PatternSelector, TabsChangeThePageOnly)
{
    RecordingEditor editor;
    auto s = owned(new PatternSelector(kRect, &editor));
    s->setValue(2.f / 31.f);
    s->changePending = false;
    clickAt(*s, cellCenter(2, 0)); // tab "C"
    EXPECT_EQ(s->getShownPage(), 2);
    EXPECT_EQ(s->frameIndex(), 34); // page 2, nothing marked
    EXPECT_EQ(s->selectedIndex(), 2);
    EXPECT_TRUE(editor.log.empty());
    EXPECT_FALSE(s->isDragArmed());
    // A pattern chosen elsewhere brings its page back.
    s->setValue(5.f / 31.f);
    EXPECT_EQ(s->getShownPage(), 0);
    EXPECT_EQ(s->frameIndex(), 5);
    EXPECT_TRUE(s->changePending);
    // Tab of the selected pattern's own page: its frame shows the selection.
    clickAt(*s, cellCenter(1, 0));
    clickAt(*s, cellCenter(0, 0));
    EXPECT_EQ(s->frameIndex(), 5);
}

TEST(PatternSelector, LeftClickSelectsModifiedClickOnlyArms)
{
    RecordingEditor editor;
    auto s = owned(new PatternSelector(kRect, &editor));
    clickAt(*s, cellCenter(3, 0)); // page 3
    CPoint p = cellCenter(1, 2);   // index 1 + 24 + 4 = 29
    EXPECT_EQ(s->onMouseDown(p, kLButton | kDoubleClick), kMouseEventHandled);
    EXPECT_TRUE(s->isDragArmed());
    EXPECT_EQ(s->getPressedIndex(), 29);
    EXPECT_FLOAT_EQ(s->getValue(), 29.f / 31.f);
    EXPECT_EQ(editor.log, std::vector<std::string>{"change 14=" + RecordingEditor::num(29.f / 31.f)});
    EXPECT_FALSE(s->changePending);
    s->onMouseUp(p, kLButton);
    EXPECT_FALSE(s->isDragArmed());

    for (int32_t modifier : {int32_t(kShift), int32_t(kControl), int32_t(kShift | kControl | kAlt)}) {
        SCOPED_TRACE(modifier);
        editor.log.clear();
        CPoint q = cellCenter(0, 1); // index 24
        s->onMouseDown(q, kLButton | modifier);
        EXPECT_TRUE(s->isDragArmed());
        EXPECT_EQ(s->getPressedIndex(), 24);
        EXPECT_FLOAT_EQ(s->getValue(), 29.f / 31.f);
        EXPECT_TRUE(editor.log.empty());
        s->onMouseUp(q, kLButton | modifier);
    }
    // Other buttons select nothing and arm nothing.
    CPoint q = cellCenter(0, 1);
    EXPECT_EQ(s->onMouseDown(q, kLButton | kRButton), kMouseEventHandled);
    EXPECT_EQ(s->onMouseDown(q, kMButton), kMouseEventHandled);
    EXPECT_FALSE(s->isDragArmed());
    EXPECT_TRUE(editor.log.empty());
}

TEST(PatternSelector, EdgePixelsStayInTheLastColumnAndRow)
{
    RecordingEditor editor;
    // 102 x 62: columns of 25 and rows of 20 leave 2 pixels at the edges.
    auto s = owned(new PatternSelector(CRect(0, 0, 102, 62), &editor));
    clickAt(*s, CPoint(101.5, 5)); // tab row, past the fourth column
    EXPECT_EQ(s->getShownPage(), 3);
    clickAt(*s, CPoint(101.5, 61.5)); // bottom-right corner
    EXPECT_EQ(s->getPressedIndex(), 31);
    EXPECT_FLOAT_EQ(s->getValue(), 1.f);
    // Outside on the left/top (a press the frame still hands over).
    clickAt(*s, CPoint(-3, -3));
    EXPECT_EQ(s->getShownPage(), 0);
    // Too small to have cells: nothing happens.
    auto tiny = owned(new PatternSelector(CRect(0, 0, 3, 2), &editor));
    editor.log.clear();
    clickAt(*tiny, CPoint(1, 1));
    EXPECT_TRUE(editor.log.empty());
}

class PatternSelectorFrame : public ControlFrameTest {
protected:
    PatternSelector* addSelector(TarvexEditor* listener, CBitmap* strip = nullptr)
    {
        openFrame(200, 150);
        auto* s = new PatternSelector(kRect, listener);
        s->setBitmap(strip);
        frame->addView(s);
        return s;
    }
};

TEST_F(PatternSelectorFrame, RightClickOpensThePatternMenuAtTheClick)
{
    RecordingEditor editor;
    PatternSelector* s = addSelector(&editor);
    COptionMenu* menu = s->getContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getTag(), 0x4000);

    // Tab row: no menu.
    window->mouseDown(win(cellCenter(1, 0).x, cellCenter(1, 0).y), kRButton);
    window->mouseUp(win(cellCenter(1, 0).x, cellCenter(1, 0).y), kRButton);
    EXPECT_FALSE(menu->isPopupOpen());

    // Pattern 12 (index 11): page 1, first row, fourth column.
    s->setValue(20.f / 31.f);
    clickAt(*s, cellCenter(1, 0));
    editor.log.clear();
    const CPoint at = cellCenter(3, 1);
    window->mouseDown(win(at.x, at.y), kRButton);
    window->mouseUp(win(at.x, at.y), kRButton);
    ASSERT_TRUE(menu->isPopupOpen());
    EXPECT_EQ(menu->getTag(), 0x400B);
    const char* entries[] = {"pattern12", "clear notes", "clear params", "clear automation", "copy", "paste",
                             "random", "import", "export", "random ALL patterns", "clear ALL patterns"};
    ASSERT_EQ(menu->getNbEntries(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(menu->getEntry(i)->getTitle(), entries[i]);
    // The menu opens where the click was.
    EXPECT_EQ(menu->getViewSize().getTopLeft(), at);

    // Choosing "random" reports tag 0x400B with the entry's index; the
    // selection stays.
    const CRect entry = menu->getPopupEntryRect(6);
    window->click(win(entry.getCenter().x, entry.getCenter().y));
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_EQ(editor.log, (std::vector<std::string>{"begin 16395", "change 16395=6", "end 16395"}));
    EXPECT_EQ(s->selectedIndex(), 20);
    EXPECT_FALSE(s->isDragArmed());
}

TEST_F(PatternSelectorFrame, StripFramesAndPlainGrid)
{
    SkinFolder skin;
    // 36 frames of 60 points, coloured by frame (frameColor wraps its red
    // channel, so only the frames used below are compared).
    skin.writeStrip("select_pavnum.png", 100, 60 * 36, 36);
    auto strip = owned(loadSkinBitmap(skin.path(), "select_pavnum.png"));
    RecordingEditor editor;
    PatternSelector* s = addSelector(&editor, strip);
    EXPECT_EQ(s->frameHeight, 60);
    s->setValue(3.f / 31.f);
    EXPECT_TRUE(near(pixelAt(50, 50), frameColor(3))) << text(pixelAt(50, 50));
    clickAt(*s, cellCenter(0, 0)); // the page of the selection: still frame 3
    EXPECT_TRUE(near(pixelAt(50, 50), frameColor(3)));

    // Without an image: tabs A..D, numbers 1..8, the selection outlined.
    SharedPointer<CBitmap> empty = owned(new MyBitmap2(skin.path(), "missing.png"));
    s->setBitmap(empty);
    s->setValue(6.f / 31.f);
    const CColor red(255, 0, 0, 255), grey(127, 127, 127, 255), blue(24, 172, 245, 255);
    // Shown tab "A" opaque, the others at half alpha over black.
    EXPECT_TRUE(near(pixelAt(kRect.left + 5, kRect.top + 5), red)) << text(pixelAt(25, 35));
    EXPECT_TRUE(near(pixelAt(kRect.left + 30, kRect.top + 5), overBlack(CColor(255, 0, 0, 128)), 4))
        << text(pixelAt(50, 35));
    // Cell of number 7 (index 6: row 2, column 2) has the blue outline at its
    // edge; number 6 beside it does not.
    const double edgeY = kRect.top + 2 * 20 + 10;
    EXPECT_TRUE(near(pixelAt(kRect.left + 2 * 25 + 2.5, edgeY), blue, 40)) << text(pixelAt(72.5, 80));
    EXPECT_TRUE(near(pixelAt(kRect.left + 1 * 25 + 2.5, edgeY), grey, 10)) << text(pixelAt(47.5, 80));
    // The numbers are drawn in white somewhere inside their cells.
    int brightest = 0;
    for (int x = 4; x < 21; ++x)
        for (int y = 43; y < 58; ++y)
            brightest = std::max<int>(brightest, pixelAt(kRect.left + x + 0.5, kRect.top + y + 0.5).green);
    EXPECT_GT(brightest, 200);
}

// A processor and a controller linked in this process and connected to each
// other, as a host connects them, and an editor on the controller. Drag
// files go to a private folder under a temporary folder of the test's own.
class DragOut : public ControlFrameTest {
protected:
    void SetUp() override
    {
        // A fresh folder of this test's own under TVK3_TEST_ROOT.
        tmp = tvk3::test::scratchDir() + "/";
        const char* old = std::getenv("TMPDIR");
        oldTmp = old ? old : "";
        hadTmp = old != nullptr;
        setenv("TMPDIR", tmp.c_str(), 1);

        using namespace Steinberg;
        app = Steinberg::owned(new Vst::host::HostApplication(u"Tvk3 Test Host"));
        proc = Steinberg::owned(new Vst::Tarvex());
        ctrl = Steinberg::owned(new Vst::TarvexController());
        ASSERT_EQ(proc->initialize(static_cast<Vst::IHostApplication*>(app.get())), kResultOk);
        ASSERT_EQ(ctrl->initialize(static_cast<Vst::IHostApplication*>(app.get())), kResultOk);
        ASSERT_EQ(proc->connect(ctrl), kResultOk);
        ASSERT_EQ(ctrl->connect(proc), kResultOk);
        editor = std::make_unique<TarvexEditor>(ctrl.get(), Steinberg::ViewRect(0, 0, 660, 440));
        ctrl->setEditor(editor.get());

        openFrame(200, 150);
        selector = new PatternSelector(kRect, editor.get());
        frame->addView(selector);
    }
    void TearDown() override
    {
        closeFrame();
        if (ctrl) {
            ctrl->setEditor(nullptr);
            ctrl->disconnect(proc);
            proc->disconnect(ctrl);
            ctrl->terminate();
            proc->terminate();
        }
        editor.reset();
        if (hadTmp)
            setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    TarvexSynth& engine() { return *proc->getEngine(); }
    std::string folder() const { return tmp + "Tvk3-drag-" + std::to_string(::geteuid()) + "/"; }

    // Presses pattern `column`, `row` (window events) and moves by (dx, dy).
    CMouseEventResult pressAndMove(int column, int row, double dx, double dy, int32_t modifiers = 0)
    {
        const CPoint at = cellCenter(column, row);
        window->mouseDown(win(at.x, at.y), kLButton | modifiers);
        return window->mouseMoved(win(at.x + dx, at.y + dy), kLButton | modifiers);
    }
    // The path carried by drag `i`.
    std::string dragPath(size_t i)
    {
        const auto& drags = window->getStartedDrags();
        if (i >= drags.size() || !drags[i].data)
            return {};
        const void* data = nullptr;
        IDataPackage::Type type = IDataPackage::kError;
        const uint32 size = drags[i].data->getData(0, data, type);
        EXPECT_EQ(type, IDataPackage::kFilePath);
        return std::string(static_cast<const char*>(data), size);
    }

    std::string tmp, oldTmp;
    bool hadTmp = false;
    Steinberg::IPtr<Steinberg::Vst::host::HostApplication> app;
    Steinberg::IPtr<Steinberg::Vst::Tarvex> proc;
    Steinberg::IPtr<Steinberg::Vst::TarvexController> ctrl;
    std::unique_ptr<TarvexEditor> editor;
    PatternSelector* selector = nullptr;
};

TEST_F(DragOut, EightPixelsDoNotStartADragNinePixelsDo)
{
    engine().bank->getPattern(3)->name = "Acid Line";
    for (auto [dx, dy] : {std::pair{8.0, 0.0}, {0.0, -8.0}, {-8.9, 8.9}}) {
        EXPECT_EQ(pressAndMove(3, 1, dx, dy), kMouseEventNotImplemented);
        window->mouseUp(win(0, 0), kLButton);
    }
    EXPECT_TRUE(window->getStartedDrags().empty());
    EXPECT_FALSE(std::filesystem::exists(folder() + "Acid Line.mid"));

    // Nine pixels: without Ctrl the MIDI file.
    EXPECT_EQ(pressAndMove(3, 1, 0, 9), kMouseEventHandled);
    ASSERT_EQ(window->getStartedDrags().size(), 1u);
    const std::string path = dragPath(0);
    EXPECT_EQ(path, folder() + "Acid Line.mid");
    EXPECT_FALSE(selector->isDragArmed());
    // The drag image: 125 x 24, the MIDI file's blue.
    const auto& drag = window->getStartedDrags()[0];
    ASSERT_TRUE(drag.bitmap);
    EXPECT_EQ(drag.bitmap->getWidth(), 125);
    EXPECT_EQ(drag.bitmap->getHeight(), 24);
    EXPECT_EQ(drag.offset, CPoint(0, 0));
    ASSERT_NE(drag.bitmap->getPlatformBitmap(), nullptr);
    EXPECT_TRUE(near(drag.bitmap->getPlatformBitmap()->getPixel(1, 1), CColor(0, 142, 239, 252), 2));
    // The file is the engine's own MIDI export of that slot.
    std::vector<uint8_t> written, expected;
    ASSERT_TRUE(readFileHead(path, 1 << 20, written));
    const std::string reference = tmp + "reference.mid";
    ASSERT_TRUE(engine().exportMidiFile(reference, 3));
    ASSERT_TRUE(readFileHead(reference, 1 << 20, expected));
    EXPECT_EQ(written, expected);
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "MThd");
    // The press without modifiers selected the pattern too; the editor's
    // pattern name is the slot's.
    EXPECT_EQ(selector->selectedIndex(), 3);
    EXPECT_EQ(editor->patternName, "Acid Line");
    window->mouseUp(win(0, 0), kLButton);
}

TEST_F(DragOut, WithCtrlTheOwnPatternFileReadsBack)
{
    Pattern& p = *engine().bank->getPattern(13);
    p.name = "Ctrl Drag";
    p.length = 7;
    p.steps[2].note = 40;
    p.steps[2].accent = 1;
    p.steps[5].slide = 1;
    clickAt(*selector, cellCenter(1, 0)); // page 1
    // Index 13 = 8 + 4 + 1: second row, second column.
    EXPECT_EQ(pressAndMove(1, 2, -12, 0, kControl), kMouseEventHandled);
    ASSERT_EQ(window->getStartedDrags().size(), 1u);
    const std::string path = dragPath(0);
    EXPECT_EQ(path, folder() + "Ctrl Drag.tvk3");
    window->mouseUp(win(0, 0), kLButton);

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readFileHead(path, PatternBlock::kMaxBytes, bytes));
    ByteReader in(bytes.data(), bytes.size());
    PatternBlock block;
    ASSERT_TRUE(block.read(in));
    EXPECT_EQ(block.stepCount, 7);
    EXPECT_EQ(block.steps[2].note, 40);
    EXPECT_EQ(block.steps[2].accent, 1);
    EXPECT_EQ(block.steps[5].slide, 1);
    EXPECT_EQ(block.name, "Ctrl Drag");
    // And through the engine's loader into another slot.
    ASSERT_TRUE(engine().loadPatternFile(path, 20));
    EXPECT_EQ(engine().bank->getPattern(20)->length, 7);
    EXPECT_EQ(engine().bank->getPattern(20)->steps[2].note, 40);
    // The pattern-file drag image is orange.
    const auto& drag = window->getStartedDrags()[0];
    ASSERT_TRUE(drag.bitmap);
    auto* pb = drag.bitmap->getPlatformBitmap();
    ASSERT_NE(pb, nullptr);
    EXPECT_TRUE(near(pb->getPixel(1, 1), CColor(239, 142, 0, 252), 2)) << text(pb->getPixel(1, 1));
}

TEST_F(DragOut, FileNamesAreOneSafeComponentInAPrivateFolder)
{
    struct {
        int slot;
        const char* name;
        const char* file;
    } cases[] = {
        {0, "../../evil", "evil"},
        {1, "a/b\\c:d", "abcd"},
        {2, "..hidden", "hidden"},
        {3, "tab\there\x7f", "tabhere"},
        {4, "", "pattern 5"},
        {5, "...", "pattern 6"},
        {6, "keep.dots in.middle", "keep.dots in.middle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine().bank->getPattern(c.slot)->name = c.name;
        const std::string path = editor->makeDragMidiFile(c.slot);
        EXPECT_EQ(path, folder() + c.file + ".mid");
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
    }
    // Only the drag folder was written to.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp)) {
        ++entries;
        EXPECT_EQ(e.path().filename().string(), "Tvk3-drag-" + std::to_string(::geteuid()));
    }
    EXPECT_EQ(entries, 1u);
    struct stat st {};
    ASSERT_EQ(::lstat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Long names are cut, not refused.
    engine().bank->getPattern(7)->name = std::string(300, 'x');
    EXPECT_EQ(editor->makeDragPatternFile(7), folder() + std::string(200, 'x') + ".tvk3");
    EXPECT_EQ(dragFileName(std::string(199, 'x') + "\xc3\xa9", 0), std::string(199, 'x'));
    // Slots outside the bank make nothing.
    EXPECT_EQ(editor->makeDragMidiFile(32), "");
    EXPECT_EQ(editor->makeDragMidiFile(-1), "");
}

TEST_F(DragOut, AnEmptyNameKeepsTheEditorsPatternName)
{
    engine().bank->getPattern(1)->name = "First";
    engine().bank->getPattern(2)->name = "";
    EXPECT_EQ(editor->makeDragMidiFile(1), folder() + "First.mid");
    EXPECT_EQ(editor->makeDragMidiFile(2), folder() + "pattern 3.mid");
    EXPECT_EQ(editor->patternName, "First");
}

TEST_F(DragOut, AnUnsafeFolderRefusesTheDrag)
{
    // Someone else's link in the folder's place.
    const std::string elsewhere = tmp + "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::string link = folder().substr(0, folder().size() - 1);
    ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
    EXPECT_EQ(privateDragFolder(), "");
    EXPECT_EQ(pressAndMove(0, 1, 20, 0), kMouseEventNotHandled);
    EXPECT_TRUE(window->getStartedDrags().empty());
    // Still armed: once the folder is sound, the next move starts the drag.
    EXPECT_TRUE(selector->isDragArmed());
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    ::unlink(link.c_str());
    EXPECT_EQ(window->mouseMoved(win(cellCenter(0, 1).x + 21, cellCenter(0, 1).y), kLButton), kMouseEventHandled);
    EXPECT_EQ(window->getStartedDrags().size(), 1u);
    window->mouseUp(win(0, 0), kLButton);

    // A folder of ours with a wider mode is narrowed; a file in its place is refused.
    ASSERT_EQ(::chmod(link.c_str(), 0755), 0);
    EXPECT_EQ(privateDragFolder(), folder());
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::filesystem::remove_all(link);
    { FILE* f = std::fopen(link.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    EXPECT_EQ(privateDragFolder(), "");
}

} // namespace
