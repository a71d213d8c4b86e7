// The editor's menus and special controls, the mouse observer's context
// menus, the drop target and the in-place rename, against a real processor.
#include "editor_menus/menus_support.h"

#include "controls/knob.h"
#include "controls/minislider.h"
#include "controls/switch2.h"
#include "controls/patternselector.h"
#include "controls/textdisplays.h"
#include "platform/gui/ccontrol.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/offscreen_frame.h"
#include "platform/gui/vstgui.h"

#include <cstring>

using namespace VSTGUI;
using namespace menutest;

namespace {

// A plain control that reports to the editor with any tag.
class Probe : public CControl {
public:
    Probe(const CRect& r, IControlListener* l, int32_t tag) : CControl(r, l, tag) {}
    void draw(CDrawContext*) override {}
    CView* newCopy() const override { return new Probe(*this); }
};

class Menus : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        if (HasFatalFailure())
            return;
        frame = new CFrame(CRect(0, 0, 660, 440), nullptr);
        ASSERT_TRUE(frame->open(nullptr, PlatformType::kOffscreen));
        main = new CViewContainer(CRect(0, 0, 660, 440));
        main->remember();
        frame->addView(main);
        editor->setMain(main);
        main->setDropTarget(editor.get());
        selector = new PatternSelector(CRect(16, 100, 116, 160), editor.get());
        main->addView(selector);
        editor->registerControl(selector);
        nameDisplay = new TouchDisplay(CRect(300, 60, 400, 80), editor.get());
        main->addView(nameDisplay);
        editor->patternNameDisplay = nameDisplay;
        editor->openFlag = 1;
    }
    void TearDown() override
    {
        if (editor) {
            editor->openFlag = 0;
            editor->forgetWindowViews();
            editor->clearControls();
            editor->setMain(nullptr);
        }
        if (frame) {
            frame->close();
            frame->forget();
        }
        EditorFixture::TearDown();
    }

    double param(int32_t id) { return ctrl->getParamNormalized(id); }

    // Drops `paths` at `where` (frame coordinates) with `modifiers`.
    bool drop(std::vector<std::string> paths, CPoint where, int32_t modifiers = 0)
    {
        auto data = makeOwned<CDropSource>();
        for (const auto& p : paths)
            data->addFilePath(p);
        DragEventData e{data, where, CButtonState(modifiers)};
        EXPECT_EQ(editor->onDragEnter(e), DragOperation::Copy);
        EXPECT_EQ(editor->onDragMove(e), DragOperation::Copy);
        return editor->onDrop(e);
    }

    CFrame* frame = nullptr;
    CViewContainer* main = nullptr;
    PatternSelector* selector = nullptr;
    TouchDisplay* nameDisplay = nullptr;
};

TEST_F(Menus, SlotMenuEntriesBecomeCommands)
{
    // "select" in slot 12's menu: the selector shows it as pending and the
    // pattern trigger follows; the engine pattern changes only through it.
    editor->onPatternSlotMenu(12, 0);
    EXPECT_FLOAT_EQ(selector->getValue(), 12.f / 31.f);
    EXPECT_TRUE(selector->changePending);
    EXPECT_NEAR(param(14), 12.0 / 31.0, 1e-6);

    // "copy" slot 2, "paste" into slot 9; "clear" slot 9 again.
    Pattern& source = pattern(2);
    source.steps[0].note = 44;
    editor->onPatternSlotMenu(2, 4);
    editor->onPatternSlotMenu(9, 5);
    EXPECT_EQ(pattern(9).steps[0].note, 44);
    editor->onPatternSlotMenu(9, 1);
    EXPECT_NE(pattern(9).steps[0].note, 44);
    // Out of range does nothing.
    editor->onPatternSlotMenu(2, 11);
    editor->onPatternSlotMenu(32, 1);
    EXPECT_EQ(pattern(2).steps[0].note, 44);

    // Through the menu as the selector reports it.
    Probe menu(CRect(0, 0, 5, 5), editor.get(), 0x4000 + 2);
    menu.setMax(10.f);
    menu.setValue(1.f); // "clear notes"
    editor->valueChanged(&menu);
    EXPECT_NE(pattern(2).steps[0].note, 44);
}

TEST_F(Menus, RandomWaveAutomationAndSliderControls)
{
    // Random menu: "random accents" (entry 3) sets RandomCustom to 0.5.
    editor->popupRandomMenu(CPoint(100, 100));
    auto* random = dynamic_cast<COptionMenu*>(main->getView(main->getNbViews() - 1));
    ASSERT_NE(random, nullptr);
    EXPECT_EQ(random->getTag(), 16418);
    EXPECT_EQ(random->getNbEntries(), 7);
    EXPECT_EQ(random->getEntry(6)->getTitle(), "random ALL Patterns");
    random->closePopup();
    random->setValue(3.f);
    editor->valueChanged(random);
    EXPECT_NEAR(param(29), 0.5, 1e-6);

    // Step-value sliders: slider 0 does not edit parameter 49; slider 5 does.
    const double before = param(49);
    Probe slider0(CRect(0, 0, 5, 5), editor.get(), 49);
    slider0.setValueNormalized(0.25f);
    editor->valueChanged(&slider0);
    EXPECT_DOUBLE_EQ(param(49), before);
    Probe slider5(CRect(0, 0, 5, 5), editor.get(), 54);
    slider5.setValueNormalized(0.75f);
    editor->valueChanged(&slider5);
    EXPECT_NEAR(param(49), 0.75, 1e-6);

    // Waveform menu: wave 10 goes to the wave selector, the menu hides.
    Probe wave(CRect(586, 168, 650, 216), editor.get(), 45);
    editor->registerControl(&wave);
    Probe waveMenu(CRect(0, 0, 200, 2), editor.get(), 16420);
    waveMenu.setMax(31.f);
    waveMenu.setValue(10.f);
    editor->valueChanged(&waveMenu);
    EXPECT_FLOAT_EQ(wave.getValue(), 10.f / 31.f);
    EXPECT_FALSE(waveMenu.isVisible());
    editor->forgetControl(&wave);
}

TEST_F(Menus, RightClickOnTheSubOscKnobOffersTheSubWaves)
{
    auto* knob = new Knob(CRect(400, 300, 440, 340), editor.get(), 42);
    main->addView(knob);
    editor->registerControl(knob);
    ctrl->setParamNormalized(43, 1.0); // square sub-oscillator

    EXPECT_EQ(editor->onMouseDown(frame, CPoint(420, 320), CButtonState(kRButton)), kMouseEventHandled);
    COptionMenu* menu = nullptr;
    for (uint32_t i = 0; i < main->getNbViews(); ++i)
        if (auto* m = dynamic_cast<COptionMenu*>(main->getView(i)); m && m->getTag() == 16421)
            menu = m;
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getNbEntries(), 4);
    EXPECT_EQ(menu->getEntry(2)->getTitle(), "sinus sub (post)");
    EXPECT_EQ(menu->getEntry(3)->getTitle(), "square sub (pre)");
    EXPECT_TRUE(menu->getEntry(3)->isChecked());
    EXPECT_FALSE(menu->getEntry(2)->isChecked());
    menu->closePopup();

    // "sinus sub (post)" edits the sub wave; "show automation" selects lane 8.
    menu->setValue(2.f);
    editor->valueChanged(menu);
    EXPECT_DOUBLE_EQ(param(43), 0.0);
    ctrl->setParamNormalized(46, 0.0);
    menu->setValue(0.f);
    editor->valueChanged(menu);
    EXPECT_NEAR(param(47), 8.0 / 14.0, 1e-6);
    EXPECT_DOUBLE_EQ(param(46), 1.0);

    // A left click there, or a closed editor, opens nothing.
    EXPECT_EQ(editor->onMouseDown(frame, CPoint(420, 320), CButtonState(kLButton)), kMouseEventNotHandled);
    editor->openFlag = 0;
    EXPECT_EQ(editor->onMouseDown(frame, CPoint(420, 320), CButtonState(kRButton)), kMouseEventHandled);
    editor->forgetControl(knob);
}

TEST_F(Menus, PressesOpenTheWaveDisplayAndShapeMenus)
{
    auto menuWith = [&](int32_t tag, int count) {
        auto* m = new COptionMenu(CRect(0, 0, 200, 2), editor.get(), tag);
        for (int i = 0; i < count; ++i)
            m->addEntry(("entry " + std::to_string(i)).c_str());
        main->addView(m);
        return m;
    };
    COptionMenu* waveMenu = menuWith(16420, 32);
    COptionMenu* modeMenu = menuWith(87, 3);
    COptionMenu* shapeMenu = menuWith(16419, 0);
    COptionMenu* laneMenu = menuWith(47, 15);
    laneMenu->setValue(2.f);
    editor->registerControl(laneMenu);
    auto* stepper = new HoverButton(CRect(586, 168, 650, 216), editor.get());
    main->addView(stepper);
    editor->waveformStepper = stepper;
    editor->waveformMenu = waveMenu;
    editor->displayModeMenu = modeMenu;
    auto* page = new CViewContainer(CRect(0, 240, 660, 440));
    main->addView(page);
    auto* sliders = new SliderContainer(CRect(20, 20, 620, 120));
    page->addView(sliders);
    editor->seqParamPage = page;
    editor->sliderContainer = sliders;
    editor->shapeMenu = shapeMenu;
    editor->laneMenu = laneMenu;

    // Between the stepper's chevrons, or a right click on it: the wave menu.
    EXPECT_EQ(editor->onMouseDown(frame, CPoint(618, 190), CButtonState(kLButton)), kMouseEventHandled);
    EXPECT_TRUE(waveMenu->isPopupOpen());
    waveMenu->closePopup();
    EXPECT_EQ(editor->onMouseDown(frame, CPoint(590, 190), CButtonState(kLButton)), kMouseEventNotHandled);
    EXPECT_FALSE(waveMenu->isPopupOpen());
    EXPECT_EQ(editor->onMouseDown(frame, CPoint(590, 190), CButtonState(kRButton)), kMouseEventHandled);
    EXPECT_TRUE(waveMenu->isPopupOpen());
    waveMenu->closePopup();

    // The display-mode area.
    EXPECT_EQ(editor->onMouseDown(frame, CPoint(583, 218), CButtonState(kRButton)), kMouseEventHandled);
    EXPECT_TRUE(modeMenu->isPopupOpen());
    modeMenu->closePopup();

    // The sequencer page down to 14 below its slider box: the shape menu,
    // titled with the lane menu's entry.
    EXPECT_EQ(editor->onMouseDown(frame, CPoint(300, 240 + 100 + 13), CButtonState(kRButton)), kMouseEventHandled);
    EXPECT_TRUE(shapeMenu->isPopupOpen());
    ASSERT_EQ(shapeMenu->getNbEntries(), 12);
    EXPECT_EQ(shapeMenu->getEntry(0)->getTitle(), "entry 2");
    EXPECT_EQ(shapeMenu->getEntry(11)->getTitle(), "paste");
    shapeMenu->closePopup();
    EXPECT_EQ(editor->onMouseDown(frame, CPoint(300, 240 + 100 + 15), CButtonState(kRButton)), kMouseEventNotHandled);
    EXPECT_FALSE(shapeMenu->isPopupOpen());
    editor->forgetControl(laneMenu);
    editor->seqParamPage = nullptr;
    editor->sliderContainer = nullptr;
    editor->shapeMenu = nullptr;
    editor->laneMenu = nullptr;
}

TEST_F(Menus, DropsOnTheSelectorFillConsecutiveSlots)
{
    const std::string dir = root + "files/";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 3; ++i) {
        mark(20 + i, "Drop" + std::to_string(i), 30 + i);
        ASSERT_TRUE(engine().savePatternFile(dir + "f" + std::to_string(i) + ".tvk3", 20 + i));
    }
    const std::vector<std::string> three = {dir + "f0.tvk3", dir + "f1.tvk3", dir + "f2.tvk3"};
    // The selector is 100 x 60: rows of 20, columns of 25. Slot 6 is the
    // second row's third cell of the first page.
    EXPECT_TRUE(drop(three, CPoint(16 + 2 * 25 + 5, 100 + 2 * 20 + 5)));
    EXPECT_EQ(pattern(6).steps[0].note, 30);
    EXPECT_EQ(pattern(7).steps[0].note, 31);
    EXPECT_EQ(pattern(8).steps[0].note, 32);

    // Row 0 is the current pattern.
    selector->setValue(17.f / 31.f);
    EXPECT_TRUE(drop({dir + "f2.tvk3"}, CPoint(20, 105)));
    EXPECT_EQ(pattern(17).steps[0].note, 32);

    // One file outside the selector: the current pattern.
    engine().currentIndex = 4;
    EXPECT_TRUE(drop({dir + "f1.tvk3"}, CPoint(500, 400)));
    EXPECT_EQ(pattern(4).steps[0].note, 31);

    // On the last page's last cell, three files: only slot 31 is filled.
    selector->setValue(31.f / 31.f);
    pattern(0).steps[0].note = 25;
    EXPECT_TRUE(drop(three, CPoint(16 + 99, 100 + 59)));
    EXPECT_EQ(pattern(31).steps[0].note, 30);
    EXPECT_EQ(pattern(0).steps[0].note, 25);

    // Text items and other extensions are ignored; a drop always succeeds.
    auto text = makeOwned<CDropSource>();
    text->addText(dir + "f0.tvk3");
    pattern(5).steps[0].note = 25;
    EXPECT_TRUE(editor->onDrop(DragEventData{text, CPoint(16 + 30, 125), CButtonState()}));
    EXPECT_EQ(pattern(5).steps[0].note, 25);
}

TEST_F(Menus, RenameCleansCutsAndSendsOnlyAChange)
{
    editor->patternName = "Old";
    nameDisplay->setText("Old");
    EXPECT_EQ(editor->onMouseDown(frame, CPoint(350, 70), CButtonState(kLButton | kDoubleClick)),
              kMouseEventHandled);
    CTextEdit* edit = editor->getRenameEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_STREQ(edit->getText(), "Old");
    EXPECT_EQ(frame->getModalView(), edit);
    const CRect r = edit->getViewSize();
    EXPECT_EQ(r, CRect(300, 62, 398, 80));

    edit->setText("a/b");
    frame->setFocusView(nullptr); // the edit loses the focus
    EXPECT_EQ(editor->getRenameEdit(), nullptr);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(current().name, "a b");
    EXPECT_EQ(editor->patternName, "a b"); // the processor's answer

    // A long UTF-8 name is cut at a character boundary within 24 bytes.
    const std::string longName = std::string(23, 'x') + "\xc3\xa9" + "tail";
    editor->beginPresetRename();
    ASSERT_NE(editor->getRenameEdit(), nullptr);
    editor->getRenameEdit()->setText(longName.c_str());
    frame->setFocusView(nullptr);
    EXPECT_EQ(current().name, std::string(23, 'x'));

    // An empty text takes the displayed name; the same name sends nothing.
    nameDisplay->setText("Shown");
    editor->beginPresetRename();
    editor->getRenameEdit()->setText("");
    frame->setFocusView(nullptr);
    EXPECT_EQ(current().name, "Shown");
    current().name = "changed behind";
    editor->beginPresetRename();
    editor->getRenameEdit()->setText(editor->patternName.c_str());
    frame->setFocusView(nullptr);
    EXPECT_EQ(current().name, "changed behind");
}

TEST_F(Menus, LogoAndRequests)
{
    EXPECT_EQ(editor->onMouseDown(frame, CPoint(600, 120), CButtonState(kLButton)), kMouseEventHandled);
    EXPECT_EQ(editor->onMouseDown(frame, CPoint(10, 430), CButtonState(kLButton)), kMouseEventNotHandled);

    engine().skinName = "Stored";
    editor->skinName = "";
    editor->requestSkinName();
    EXPECT_EQ(editor->skinName, "Stored");
    editor->currentPresetIndex = 0;
    engine().currentPresetIndex = 5;
    editor->requestCurrentPresetIndex();
    EXPECT_EQ(editor->currentPresetIndex, 5);
}

} // namespace
