// The settings overlay on the offscreen kit: every page's controls at their
// places with their tags and table entries, the skin rows (one per skin with
// a background, each acting on the skin it shows), the RANDOM page's flags
// box and colours, and the tab font's lifetime.
#include "controls/dropdown.h"
#include "controls/midiassigncontainer.h"
#include "controls/minislider.h"
#include "controls/pushbutton.h"
#include "controls/randomflagcontainer.h"
#include "controls/settingsview.h"
#include "controls/spinbox.h"
#include "controls/switch2.h"
#include "controls/tabview.h"
#include "controls/controls_support.h"
#include "editor/skins.h"
#include "platform/gui/ccheckbox.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/cscrollview.h"
#include "platform/gui/ctextlabel.h"
#include "platform/os/settings.h"

#include <algorithm>
#include <cstdlib>
#include <map>

using namespace ctltest;

namespace {

// A page child: its rectangle, and its tag or text.
struct Expect {
    // Compared with the child's getViewSize, so it is given in page coordinates.
    CRect rect;
    const char* kind; // "label", "check", "switch", "mini", "spin", "menu", "push", "browse", "flags", "chart"
    int32_t tag;      // parameter id, or -1
    const char* text; // label text or check-box caption, or nullptr
};

std::string kindOf(CView* v)
{
    // The first cast that succeeds decides the kind. A view matching several of these types
    // reports the earliest one listed, so changing the order can change what checkPage expects.
    if (dynamic_cast<COptionMenu*>(v))
        return "menu";
    if (dynamic_cast<CTextLabel*>(v))
        return "label";
    if (dynamic_cast<CCheckBox*>(v))
        return "check";
    if (dynamic_cast<Switch2*>(v))
        return "switch";
    if (dynamic_cast<MiniSlider*>(v))
        return "mini";
    if (dynamic_cast<SpinBox*>(v))
        return "spin";
    if (dynamic_cast<BrowseButton*>(v))
        return "browse";
    if (dynamic_cast<PushButton*>(v))
        return "push";
    if (dynamic_cast<RandomFlagContainer*>(v))
        return "flags";
    if (dynamic_cast<MidiAssignContainer*>(v))
        return "chart";
    return "other";
}

std::string textOf(CView* v)
{
    if (auto* l = dynamic_cast<CTextLabel*>(v))
        return l->getTextString();
    if (auto* c = dynamic_cast<CCheckBox*>(v))
        return c->getTitle();
    // A PushButton's text is its offCaption. Every other type yields an empty string, so rows for
    // such views must leave Expect.text as nullptr.
    if (auto* p = dynamic_cast<PushButton*>(v))
        return p->offCaption;
    return {};
}

class SettingsViewTest : public ControlFrameTest {
protected:
    void SetUp() override
    {
        // Settings are held in memory, so writeCurrentAssetsName and readCurrentAssetsName in
        // these tests do not touch real settings.
        tvk3::os::Settings::useMemoryBackend();
        dataDir = std::make_unique<SkinFolder>();
        // The data directory points at the temporary folder. addSkin creates skin folders beneath
        // it, and the skin tests call addSkin before build().
        setenv("TVK3_DATA_DIR", dataDir->path().c_str(), 1);
    }
    void TearDown() override
    {
        // The frame, and with it the overlay, is closed before the variable is removed, so no
        // later test sees this data directory.
        closeFrame();
        unsetenv("TVK3_DATA_DIR");
    }

    // A skin folder under the skin root, with a background of w x h pixels
    // (none when w is 0).
    void addSkin(const std::string& name, int w, int h)
    {
        // The skin root is Sorvell/Tvk3/Assets under the data directory. Each skin is a subfolder
        // named after the skin.
        const std::string dir = dataDir->path() + "Sorvell/Tvk3/Assets/" + name;
        std::filesystem::create_directories(dir);
        // With w of 0 the folder gets no background.png. listSkins then leaves it out, as the
        // "Broken" and "Empty" folders show.
        if (w > 0) {
            // A blank ARGB32 image of w x h is saved as the skin's background. The surface is
            // destroyed once it is written.
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            EXPECT_EQ(cairo_surface_write_to_png(s, (dir + "/background.png").c_str()), CAIRO_STATUS_SUCCESS) << "cannot write a picture";
            cairo_surface_destroy(s);
        }
    }

    SettingsView2* build()
    {
        openFrame(660, 440);
        // The flags container is handed to the overlay through editor.randomFlagContainer before
        // SettingsView2 is created. The RANDOM page then holds it as its "flags" child at this
        // same rectangle.
        flags = new RandomFlagContainer(CRect(14, 46, 214, 446), &editor);
        editor.randomFlagContainer = flags;
        view = new SettingsView2(CRect(0, 0, 660, 440), &editor);
        frame->addView(view);
        // Stored so the last test can check that removing the overlay clears this pointer.
        editor.settingsView = view;
        return view;
    }

    void checkPage(int32_t page, const std::vector<Expect>& expected)
    {
        // Every page fills the tab view below the 32-pixel title strip, so each page's rectangle
        // is (0, 32, 660, 440).
        CViewContainer* p = view->getPage(page);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getViewSize(), CRect(0, 32, 660, 440));
        // Asserting the exact count first keeps getView(i) within range below, and it catches both
        // extra and missing children.
        ASSERT_EQ(p->getNbViews(), expected.size());
        for (uint32_t i = 0; i < expected.size(); ++i) {
            const Expect& e = expected[i];
            CView* v = p->getView(i);
            // Failure messages show the page, the index, and the actual kind and text, which makes
            // an off-by-one ordering easy to spot.
            SCOPED_TRACE(std::to_string(page) + "/" + std::to_string(i) + " " + kindOf(v) + " " + textOf(v));
            EXPECT_EQ(kindOf(v), e.kind);
            EXPECT_EQ(v->getViewSize(), e.rect);
            if (e.text) {
                EXPECT_EQ(textOf(v), e.text);
            }
            if (e.tag >= 0) {
                // A row with a tag must be a control. The editor must also map that tag back to
                // this very control, not just to one with the same tag.
                CControl* c = v->asControl();
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(c->getTag(), e.tag);
                EXPECT_EQ(editor.getControl(e.tag), c);
            }
        }
    }

    RecordingEditor editor;
    std::unique_ptr<SkinFolder> dataDir;
    // Both pointers belong to the frame's view tree, and build() fills them in. view is reset to
    // nullptr once the overlay is removed.
    RandomFlagContainer* flags{nullptr};
    SettingsView2* view{nullptr};
};

TEST_F(SettingsViewTest, OverlayTitleButtonsAndTabs)
{
    build();
    // The overlay is opaque black drawn at 0.92 alpha. The title label is its first child and
    // spans the top 34 pixels.
    EXPECT_EQ(view->getBackgroundColor(), CColor(0, 0, 0, 255));
    EXPECT_FLOAT_EQ(view->getAlphaValue(), 0.92f);
    auto* title = dynamic_cast<CTextLabel*>(view->getView(0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getTextString(), "SETTINGS");
    EXPECT_EQ(title->getViewSize(), CRect(0, 0, 660, 34));
    // No skin: the quit button's fixed rectangle, an empty help button.
    EXPECT_EQ(view->getQuitButton()->getViewSize(), CRect(624, 6, 648, 30));
    EXPECT_TRUE(view->getHelpButton()->getViewSize().isEmpty());
    TabView* tabs = view->getTabView();
    EXPECT_EQ(tabs->getViewSize(), CRect(0, 32, 660, 440));
    ASSERT_EQ(tabs->getTabCount(), 6);
    const char* titles[] = {"SOUNDS", "GRAPHICS", "MIDI", "GLOBAL", "RANDOM", "ABOUT"};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(tabs->getTab(i)->getTitle(), titles[i]);
        // Tab i starts at i × 109.5 and is 111.5 wide, so neighbouring tabs overlap by 2. For
        // example, tab 1 spans 109.5..221 and tab 5 spans 547.5..659.
        EXPECT_EQ(tabs->getTab(i)->getViewSize(), CRect(i * 109.5, 0, i * 109.5 + 111.5, 33));
    }
    // SOUNDS, tab 0, is current after build.
    EXPECT_EQ(tabs->getCurrent(), 0);
    // The quit button hides the overlay.
    window->click(win(630, 12));
    // Point (630, 12) lies inside the quit button's rectangle, 624..648 by 6..30.
    EXPECT_FALSE(view->isVisible());
}

TEST_F(SettingsViewTest, SoundsMidiGlobalRandomAndAboutPages)
{
    build();
    // Rows follow the page's child order. Tags are parameter ids, and checkPage also checks them
    // against the editor's registry.
    checkPage(SettingsView2::kSounds, {
        {CRect(24, 8, 180, 38), "check", 34, "LEGACY SOUND"},
        {CRect(24, 30, 180, 60), "check", 39, "CUTOFF RAISE"},
        {CRect(24, 52, 180, 82), "check", 90, "RETRIG OSC"},
        {CRect(24, 96, 184, 116), "label", -1, "SUB-OSC WAVEFORM"},
        {CRect(24, 120, 36, 160), "switch", 43, nullptr},
        {CRect(44, 120, 144, 140), "label", -1, "SINUS (POST)"},
        {CRect(44, 140, 144, 160), "label", -1, "SQUARE (PRE)"},
        {CRect(24, 180, 210, 210), "check", 135, "REMOVE DC OFFSET (SUB)"},
        {CRect(24, 220, 144, 240), "label", -1, "CUTOFF CHANGES"},
        {CRect(154, 220, 186, 236), "label", -1, "tight"},
        {CRect(194, 220, 274, 236), "mini", 89, nullptr},
        {CRect(288, 220, 328, 236), "label", -1, "smooth"},
    });
    // Index 17 is the MIDI chart, a 320-pixel square at the right of the page.
    checkPage(SettingsView2::kMidi, {
        {CRect(24, 20, 196, 50), "label", -1, "MIDI IN SETTINGS"},
        {CRect(24, 60, 166, 80), "label", -1, "VELOCITY THRESHOLD"},
        {CRect(170, 60, 226, 80), "spin", 35, nullptr},
        {CRect(24, 86, 166, 106), "label", -1, "SLIDE TIME"},
        {CRect(170, 86, 226, 106), "mini", 12, nullptr},
        {CRect(24, 110, 166, 130), "label", -1, "PITCHBEND RANGE"},
        {CRect(170, 110, 226, 130), "spin", 41, nullptr},
        {CRect(24, 168, 216, 198), "label", -1, "MIDI OUT SETTINGS"},
        {CRect(24, 210, 170, 234), "label", -1, "MIDI OUT TRANSPOSE"},
        {CRect(170, 210, 226, 230), "spin", 36, nullptr},
        {CRect(24, 236, 170, 260), "label", -1, "ACCENT VELOCITY"},
        {CRect(170, 236, 226, 256), "spin", 37, nullptr},
        {CRect(24, 262, 170, 286), "label", -1, "NO ACCENT VELOCITY"},
        {CRect(170, 262, 226, 282), "spin", 38, nullptr},
        {CRect(24, 320, 184, 340), "check", 91, "NO MIDI PATTERN TRIGGER"},
        {CRect(320, 20, 490, 50), "label", -1, "MIDI CHART"},
        {CRect(320, 46, 476, 76), "check", 40, "ACTIVATE MIDI CC"},
        {CRect(320, 80, 640, 400), "chart", -1, nullptr},
    });
    // No skin: toggle buttons of no size at their corners.
    checkPage(SettingsView2::kGlobal, {
        {CRect(20, 33, 200, 63), "label", -1, "GLOBAL PARAMETERS"},
        {CRect(168, 40, 228, 54), "switch", 99, nullptr},
        {CRect(236, 33, 416, 63), "label", -1, "PARAMETERS PER PATTERN"},
        {CRect(20, 63, 200, 93), "label", -1, "GLOBAL SEQUENCER"},
        {CRect(168, 70, 228, 84), "switch", 100, nullptr},
        {CRect(236, 63, 416, 93), "label", -1, "SEQUENCER PER PATTERN"},
        {CRect(44, 166, 270, 196), "label", -1, "RESET TO FACTORY SETTINGS"},
        {CRect(20, 170, 20, 170), "push", -1, nullptr},
        {CRect(44, 192, 300, 222), "label", -1, "SET CURRENT PATTERN AS DEFAULT"},
        {CRect(20, 196, 20, 196), "push", -1, nullptr},
        {CRect(44, 256, 230, 286), "label", -1, "SET USER PRESET PATH"},
        {CRect(18, 262, 42, 278), "browse", -1, nullptr},
    });
    // Index 1 is the flags container that build() made. Index 10 is the SCALE label and index 11
    // its menu, which later tests fetch by index.
    checkPage(SettingsView2::kRandom, {
        {CRect(14, 20, 200, 50), "label", -1, "RANDOM ASSIGN"},
        {CRect(14, 46, 214, 446), "flags", -1, nullptr},
        {CRect(454, 20, 528, 36), "label", -1, "SLIDE PROB"},
        {CRect(530, 20, 610, 36), "mini", 95, nullptr},
        {CRect(454, 40, 528, 56), "label", -1, "ACCENT PROB"},
        {CRect(530, 40, 610, 56), "mini", 96, nullptr},
        {CRect(454, 60, 528, 76), "label", -1, "EMPTY PROB"},
        {CRect(530, 60, 610, 76), "mini", 97, nullptr},
        {CRect(454, 80, 528, 96), "label", -1, "WAVEFORM P"},
        {CRect(530, 80, 610, 96), "mini", 98, nullptr},
        {CRect(176, 20, 260, 44), "label", -1, "SCALE"},
        {CRect(260, 20, 390, 44), "menu", 92, nullptr},
        {CRect(176, 60, 260, 84), "label", -1, "RANGE"},
        {CRect(260, 60, 390, 84), "menu", 93, nullptr},
        {CRect(176, 100, 260, 124), "label", -1, "ROOT NOTE"},
        {CRect(260, 100, 390, 124), "menu", 94, nullptr},
        {CRect(260, 140, 390, 164), "push", -1, "RANDOM NOW!"},
    });
    // The version label reaches x 670, beyond the 660-wide page.
    checkPage(SettingsView2::kAbout, {
        {CRect(20, 220, 240, 260), "label", -1, "Online Manual:"},
        {CRect(20, 270, 160, 310), "push", -1, "OPEN MANUAL"},
        {CRect(490, 340, 670, 380), "label", -1, "Tvk3 v1.3.0.841"},
    });
    // Index 11 on the RANDOM page is the SCALE menu, going by the checkPage list above.
    auto* scale = dynamic_cast<COptionMenu*>(view->getPage(SettingsView2::kRandom)->getView(11));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->getNbEntries(), 22);
    // With no skin the menu uses a blue frame, and its back colour is the same RGB at alpha 96.
    EXPECT_EQ(scale->getFrameColor(), CColor(0, 174, 239, 255));
    EXPECT_EQ(scale->getBackColor(), CColor(0, 174, 239, 96));
    // Parameter controls report to the editor.
    editor.log.clear();
    auto* legacy = dynamic_cast<CCheckBox*>(view->getPage(SettingsView2::kSounds)->getView(0));
    // The check box's listener is the editor itself, so its changes reach the editor's log
    // directly.
    EXPECT_EQ(legacy->getListener(), &editor);
    EXPECT_EQ(legacy->getTooltipText(), "Enable this to sounds like Tarvex V1");
}

TEST_F(SettingsViewTest, PageControlsReportToTheEditor)
{
    build();
    // SOUNDS is the first tab; its page starts at window y 64.
    editor.log.clear();
    // The box spans page y 8..38, which is window y 72..102. y 87 is its middle and x 30 is 6
    // inside its left edge.
    window->click(win(24 + 6, 64 + 8 + 15));  // LEGACY SOUND box
    // Only the presence of the change is checked. Gesture entries may surround it in the log.
    EXPECT_NE(std::find(editor.log.begin(), editor.log.end(), "change 34=1"), editor.log.end());
    editor.log.clear();
    // The mini slider spans page y 220..236, which is window y 284..300, so y 292 is its middle.
    // The drag starts near its left end and moves right by 64.
    window->mouseDown(win(196, 64 + 228));  // CUTOFF CHANGES mini slider
    window->mouseMoved(win(260, 64 + 228), kLButton);
    window->mouseUp(win(260, 64 + 228));
    // Only a change for tag 89 is required, whatever its value.
    EXPECT_NE(std::find_if(editor.log.begin(), editor.log.end(),
                           [](const std::string& e) { return e.rfind("change 89=", 0) == 0; }),
              editor.log.end());
}

TEST_F(SettingsViewTest, GraphicsPageAndViewSizeDropDown)
{
    addSkin("Default", 660, 440);
    build();
    CViewContainer* page = view->getPage(SettingsView2::kGraphics);
    // There are five children. Indexes 0, 3 and 4 are checked by type below; the two rectangles at
    // y 70 are checked only by size.
    ASSERT_EQ(page->getNbViews(), 5u);
    EXPECT_EQ(textOf(page->getView(0)), "VIEW SIZE:");
    EXPECT_EQ(page->getView(0)->getViewSize(), CRect(220, 20, 300, 44));
    EXPECT_EQ(page->getView(1)->getViewSize(), CRect(20, 70, 120, 94));
    EXPECT_EQ(page->getView(2)->getViewSize(), CRect(546, 70, 646, 94));
    auto* scroll = dynamic_cast<CScrollView*>(page->getView(3));
    ASSERT_NE(scroll, nullptr);
    // The scroll view is 659 wide and 256 high, starting 100 below the page top. The skin rows
    // live inside it.
    EXPECT_EQ(scroll->getViewSize(), CRect(0, 100, 659, 356));
    EXPECT_EQ(scroll->getScrollbarWidth(), 12);
    auto* size = dynamic_cast<DropDown*>(page->getView(4));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->getViewSize(), CRect(300, 20, 360, 44));
    EXPECT_EQ(size->getItems(), (std::vector<std::string>{"100%", "125%", "150%", "200%"}));
    // The size drop-down reports through the editor's hidden-parameter listener, and the editor
    // records it as its hidden control. The last test checks that this is cleared.
    EXPECT_EQ(size->getListener(), &editor.getHiddenParamListener());
    EXPECT_EQ(editor.getHiddenControl(), size);
    // One skin: one row of pitch 110 + 20, the list exactly as tall.
    ASSERT_EQ(view->getRowSkins(), std::vector<std::string>{"Default"});
    // The 660x440 background is shown at a quarter of its size, 165x110, inset 10 from the row
    // corner.
    EXPECT_EQ(view->getThumbnail(0)->getViewSize(), CRect(10, 10, 175, 120));
    // The highlight covers 520 by 130, which is the 110-high thumbnail plus 20.
    EXPECT_EQ(view->getRowHighlight(0)->getViewSize(), CRect(0, 0, 520, 130));
    // The default mark's parent spans the full 660-wide row.
    EXPECT_EQ(view->getDefaultMark(0)->getParentView()->getViewSize(), CRect(0, 0, 660, 130));
}

TEST_F(SettingsViewTest, ClickingEachRowSelectsTheSkinItShows)
{
    addSkin("Alpha", 400, 200);
    addSkin("Broken", 0, 0);
    // Alpha and Default have large enough backgrounds, while Broken has none. Tiny has a picture
    // but gets no row, so two rows remain.
    addSkin("Tiny", 3, 3);  // listed as a skin, but too small for a row
    addSkin("Default", 660, 440);
    // Set before build, so the overlay marks Alpha as the current skin when it fills the rows.
    editor.skinName = "Alpha";
    build();
    const std::vector<std::string> rows = view->getRowSkins();
    // Default comes first even though it was added last.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "Default");
    EXPECT_EQ(rows[1], "Alpha");
    // Row 1 is the current skin, row 0 the default one.
    EXPECT_TRUE(view->getRowHighlight(1)->isVisible());
    EXPECT_FALSE(view->getRowHighlight(0)->isVisible());
    EXPECT_TRUE(view->getDefaultMark(0)->isVisible());
    EXPECT_FALSE(view->getDefaultMark(1)->isVisible());
    // Rows: Default (110 high + 20), then Alpha (50 + 20), from the scroll
    // view's top: window y 32 (tab view) + 32 (page) + 100.
    const double rowTop[] = {164, 164 + 130};
    // The GRAPHICS tab must be current for clicks to reach the rows.
    view->getTabView()->selectTab(SettingsView2::kGraphics);
    for (size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(rows[row]);
        EXPECT_EQ(dynamic_cast<CTextLabel*>(view->getNameLabel(row))->getTextString(), rows[row]);
        // Reset so that each click must set the reload flag again.
        editor.skinReloadFlag = 0;
        // x 300 is in the row's left part, which selects the skin for the editor.
        window->click(win(300, rowTop[row] + 30));
        EXPECT_EQ(editor.skinName, rows[row]);
        EXPECT_EQ(editor.skinReloadFlag, 1);
        for (size_t other = 0; other < rows.size(); ++other) {
            // Only the clicked row is highlighted. Its thumbnail is fully opaque and the others
            // are drawn at half alpha.
            EXPECT_EQ(view->getRowHighlight(other)->isVisible(), other == row);
            EXPECT_FLOAT_EQ(view->getThumbnail(other)->getAlphaValue(), other == row ? 1.f : 0.5f);
        }
        // The right part makes it the default skin only.
        window->click(win(600, rowTop[row] + 30));
        // The right-hand click stores the default skin name through settings, and the default mark
        // then moves to that row alone.
        EXPECT_EQ(tvk3::editor::readCurrentAssetsName(), rows[row]);
        for (size_t other = 0; other < rows.size(); ++other)
            EXPECT_EQ(view->getDefaultMark(other)->isVisible(), other == row);
    }
    // markSkinRows follows the editor's skin name; an unknown name marks row 0.
    editor.skinName = "Alpha";
    // Alpha, row 1, is both highlighted and marked. The loop's last right-hand click stored Alpha
    // as the default.
    view->markSkinRows(true);
    EXPECT_TRUE(view->getRowHighlight(1)->isVisible());
    EXPECT_TRUE(view->getDefaultMark(1)->isVisible());
    editor.skinName = "Gone";
    view->markSkinRows(false);
    // The unknown name "Gone" highlights row 0. The default mark stays on row 1, the stored
    // default.
    EXPECT_TRUE(view->getRowHighlight(0)->isVisible());
    EXPECT_TRUE(view->getDefaultMark(1)->isVisible());
}

TEST_F(SettingsViewTest, SkinListSkipsHiddenAndPictureLessFoldersAndPutsDefaultFirst)
{
    // Before any addSkin call there is no skin root, so the list is empty.
    EXPECT_TRUE(tvk3::editor::listSkins().empty());  // no skin root
    for (const char* name : {"Alpha", "Zeta", ".hidden", "__MACOSX", "__macosx", "Default"})
        addSkin(name, 8, 8);
    addSkin("Empty", 0, 0);
    std::vector<std::string> skins = tvk3::editor::listSkins();
    // Hidden folders, the two __MACOSX spellings, and "Empty" (which has no picture) are all left
    // out, so three remain.
    ASSERT_EQ(skins.size(), 3u);
    EXPECT_EQ(skins[0], "Default");
    // Only Default's place is fixed. The rest are sorted so their order does not matter to the
    // comparison.
    std::sort(skins.begin() + 1, skins.end());
    EXPECT_EQ(skins, (std::vector<std::string>{"Default", "Alpha", "Zeta"}));
    // An empty name maps to the Default folder.
    EXPECT_EQ(tvk3::editor::skinFolderOf(""), tvk3::editor::getAssetsFolder() + "/Default/");
    // A name that climbs out of the skin root, such as "../Alpha", yields an empty path.
    EXPECT_EQ(tvk3::editor::skinFolderOf("../Alpha"), "");
    tvk3::editor::writeCurrentAssetsName("Zeta");
    EXPECT_EQ(tvk3::editor::readCurrentAssetsName(), "Zeta");
}

TEST_F(SettingsViewTest, RandomFlagsBoxTicksTheMaskAndRandomPageRecolours)
{
    // Set before build, so the RANDOM page starts with this skin's red colours.
    editor.skinName = "Nocturnel";
    build();
    // 0x405 is bits 0, 2 and 10, shown here inside the overlay as well.
    flags->setFlags(0x405);
    std::vector<std::string> ticked;
    for (int32_t i = 0; i < RandomFlagContainer::kBoxCount; ++i)
        if (flags->getBox(i)->isChecked())
            ticked.push_back(flags->getBox(i)->getTitle());
    EXPECT_EQ(ticked, (std::vector<std::string>{"NOTES", "ACCENTS", "NB STEP"}));
    CViewContainer* page = view->getPage(SettingsView2::kRandom);
    // Index 11 is the SCALE menu and index 16 the "RANDOM NOW!" button, as in the RANDOM page
    // list.
    auto* menu = dynamic_cast<COptionMenu*>(page->getView(11));
    auto* now = dynamic_cast<PushButton*>(page->getView(16));
    EXPECT_EQ(menu->getFrameColor(), CColor(239, 20, 10, 255));
    EXPECT_EQ(now->replacementColor, CColor(239, 20, 10, 255));
    // setMenuColor recolours both controls. The menu's back colour keeps the RGB at alpha 96.
    view->setMenuColor(CColor(1, 2, 3, 255));
    EXPECT_EQ(menu->getFrameColor(), CColor(1, 2, 3, 255));
    EXPECT_EQ(menu->getBackColor(), CColor(1, 2, 3, 96));
    EXPECT_EQ(now->replacementColor, CColor(1, 2, 3, 255));
}

TEST_F(SettingsViewTest, TabFollowsParameterAndFontIsReleasedWithTheOverlay)
{
    build();
    SharedPointer<CFontDesc> font = view->getTabFont();
    ASSERT_TRUE(font);
    EXPECT_EQ(std::string(font->getName()), "Tahoma");
    // One reference belongs to the overlay and one to the local font pointer.
    EXPECT_EQ(font->getNbReference(), 2);
    ASSERT_NE(editor.getControl(34), nullptr);
    // The frame releases the overlay. view is cleared right after because the pointer no longer
    // refers to a live view.
    frame->removeView(view);
    view = nullptr;
    // Only the local pointer still holds the font, so the overlay released its reference.
    EXPECT_EQ(font->getNbReference(), 1);
    // The editor keeps no pointer into the released overlay.
    EXPECT_EQ(editor.settingsView, nullptr);
    EXPECT_EQ(editor.randomFlagContainer, nullptr);
    EXPECT_EQ(editor.getHiddenControl(), nullptr);
    // These ids come from the SOUNDS, MIDI, GLOBAL and RANDOM pages, and every one is unregistered
    // once the overlay is removed.
    for (int32_t id : {34, 43, 89, 35, 40, 99, 92, 95})
        EXPECT_EQ(editor.getControl(id), nullptr) << id;
}

} // namespace
