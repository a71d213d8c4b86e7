// The pattern selector and the keyboard page: where they stand, their skin
// bitmaps and fallbacks, and what they do over a plug-in from the built module.
#include "editor_pages/pages_fixture.h"

#include <algorithm>
#include <cmath>

using namespace pagestest;
using tvk3::testhost::Direction;

namespace {

// The four skin files of these pages (and their scaled variants).
void writePatternPageSkin(const SkinFolder& skin)
{
    skin.writeSkinStrip("select_pavnum", SkinNameStyle::kInfix, 94, 70, 36);
    skin.writeSkinStrip("background_keyboard", SkinNameStyle::kInfix, 660, 204, 1);
    skin.writeSkinStrip("whitekey", SkinNameStyle::kSuffix, 18, 150, 2);
    skin.writeSkinStrip("blackkey", SkinNameStyle::kSuffix, 10, 90, 2);
}

class PatternPagesView : public ::testing::Test {
protected:
    SkinFolder skin;
    WindowHost host;
};

} // namespace

TEST_F(PatternPagesView, SelectorAndKeyboardStandAtTheirRectanglesWithTheSkinBitmaps)
{
    writePatternPageSkin(skin);
    PagesEditor editor(nullptr, skin.path());
    editor.build();

    PatternSelector* selector = editor.patternSelector;
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getViewSize(), CRect(6, 72, 100, 142));
    EXPECT_EQ(selector->getParentView(), editor.main());
    EXPECT_EQ(editor.getControl(14), selector);
    ASSERT_NE(selector->getBitmap(), nullptr);
    EXPECT_EQ(selector->getBitmap()->getNumBitmaps(), 3u);  // 1x, 1.5x and 2x
    EXPECT_EQ(selector->frameHeight, 70);
    EXPECT_EQ(selector->selectedIndex(), 0);

    ASSERT_NE(editor.keyboardPage, nullptr);
    EXPECT_EQ(editor.keyboardPage->getViewSize(), CRect(0, 236, 660, 440));
    EXPECT_EQ(editor.keyboardPage->getParentView(), editor.main());
    ASSERT_NE(editor.keyboardPage->getBackground(), nullptr);
    EXPECT_EQ(editor.keyboardPage->getBackground()->getNumBitmaps(), 3u);
    // Without a controller there is no sync type: the page starts hidden.
    EXPECT_FALSE(editor.keyboardPage->isVisible());

    Keyboard* keyboard = editor.keyboard;
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->getViewSize(), CRect(10, 36, 650, 246));
    EXPECT_EQ(keyboard->getParentView(), editor.keyboardPage);
    EXPECT_EQ(keyboard->maxKeyCount, 60);
    EXPECT_EQ(keyboard->getWhiteKeyWidth(), 18);
    EXPECT_EQ(keyboard->getBlackKeyHeight(), 90);
    EXPECT_EQ(keyboard->getWhiteKeyBitmap()->getNumBitmaps(), 3u);
    // The keyboard reports no value: it is not a parameter control.
    EXPECT_NE(editor.getControl(0), keyboard);

    // Drawing order: the selector first, the pages above it.
    EXPECT_EQ(editor.main()->getView(0), selector);
    EXPECT_EQ(editor.main()->getView(1), editor.keyboardPage);
}

TEST_F(PatternPagesView, MissingSkinFilesLeaveThePlainLooks)
{
    PagesEditor editor(nullptr, skin.path());  // an empty skin folder
    editor.build();
    ASSERT_NE(editor.patternSelector->getBitmap(), nullptr);
    EXPECT_EQ(editor.patternSelector->getBitmap()->getWidth(), 0);
    EXPECT_EQ(editor.keyboardPage->getBackground(), nullptr);
    EXPECT_EQ(editor.keyboardPage->getBackgroundColor(), CColor(36, 36, 36, 255));

    editor.keyboardPage->setVisible(true);
    host.show(editor);
    // The page is plain dark grey beside the keys; the keyboard draws its
    // own white keys; the selector its grid (red page tabs).
    EXPECT_EQ(host.pixel(4, 300), CColor(36, 36, 36, 255));
    EXPECT_EQ(host.pixel(20, 236 + 36 + 130), CColor(255, 255, 255, 255));
    const CColor tab = host.pixel(26, 78);
    EXPECT_GT(tab.red, 150);
    EXPECT_LT(tab.green, 60);
    // The keyboard reaches below the page and is cut at the page's bottom.
    EXPECT_EQ(editor.keyboard->getViewSize().bottom + 236, 482);
    EXPECT_EQ(editor.keyboard->getVisibleViewSize().bottom, 204);
    host.close();  // the window lets go of the main view before the editor goes
}

// ---- over a plug-in from the built module ----------------------------------------------

TEST_F(PagesModule, SelectorShowsTheCurrentPatternAndAClickEditsThePatternTrigger)
{
    controller()->setParamNormalized(14, 12.0 / 31.0);
    PagesEditor& e = openEditor();
    EXPECT_EQ(e.patternSelector->selectedIndex(), 12);
    EXPECT_EQ(e.patternSelector->getShownPage(), 1);  // patterns 8..15

    host.show(e);
    handler().clearHistory();
    // Row 1, column 2 of page 1: pattern 10.
    host.window->click(CPoint(6 + 2.5 * 23.5, 72 + 1.5 * 70.0 / 3.0));
    EXPECT_FLOAT_EQ(static_cast<float>(controller()->getParamNormalized(14)), 10.f / 31.f);
    bool performed = false;
    for (const auto& edit : handler().edits())
        performed |= edit.kind == Steinberg::Vst::host::ComponentHandler::EditKind::Perform && edit.id == 14 &&
                     std::abs(edit.value - 10.0 / 31.0) < 1e-6;
    EXPECT_TRUE(performed);

    // A later change of parameter 14 from elsewhere reaches the selector
    // through the control table.
    EXPECT_EQ(e.getControl(14), e.patternSelector);
}

TEST_F(PagesModule, KeyboardPageIsShownOnlyWhileTheSyncTypeIsMidiIn)
{
    const struct {
        double syncType;
        bool shown;
    } cases[] = {{0.0, false}, {1.0 / 3.0, false}, {2.0 / 3.0, true}, {1.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.syncType);
        controller()->setParamNormalized(26, c.syncType);
        PagesEditor& e = openEditor();
        EXPECT_EQ(e.keyboardPage->isVisible(), c.shown);
        closeEditor();
    }
}

TEST_F(PagesModule, KeyboardNotesGoToTheProcessorAsMidiFromUIAndSound)
{
    startProcessing();
    plugin().automate(26, 2.0 / 3.0);  // MIDI In: the keys play the voice
    process(4);
    PagesEditor& e = openEditor();
    ASSERT_TRUE(e.keyboardPage->isVisible());
    host.show(e);

    auto peak = [&](int blocks) {
        float p = 0.f;
        for (int b = 0; b < blocks; ++b) {
            process(1);
            for (int32 k = 0; k < plugin().lastBlockSize(); ++k)
                p = std::max(p, std::fabs(plugin().output(0)[k]));
        }
        return p;
    };
    EXPECT_LT(peak(8), 1e-4f);

    // A white key near its lower end: the first C of the keyboard.
    const CPoint key(10 + 9, 236 + 36 + 140);
    host.window->mouseDown(key);
    auto notes = sent("midiFromUI");
    ASSERT_EQ(notes.size(), 1u);
    auto record = notes[0]->binaryValue("midiFromUI");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 16u);
    int32_t on[4];
    std::memcpy(on, record->data(), 16);
    EXPECT_EQ(on[0], 144);
    EXPECT_EQ(on[1], 36);
    EXPECT_GT(on[2], 0);
    EXPECT_LE(on[2], 127);
    EXPECT_EQ(on[3], 0);
    EXPECT_GT(peak(8), 0.01f);

    host.window->mouseUp(key);
    notes = sent("midiFromUI");
    ASSERT_EQ(notes.size(), 2u);
    int32_t off[4];
    std::memcpy(off, notes[1]->binaryValue("midiFromUI")->data(), 16);
    EXPECT_EQ(off[0], 128);
    EXPECT_EQ(off[1], 36);
}
