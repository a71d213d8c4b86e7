// The editor's refresh: parameter changes on their controls and the dirty
// flags they raise; the 100 ms tick applying each flag (page slides on the
// kit's animator, FX panels, tempo display, settings overlay).
#include "refresh_support.h"

#include "controls/button.h"
#include "controls/fxview.h"
#include "controls/keyboard.h"
#include "controls/lcddisplay.h"
#include "controls/oscilloscope.h"
#include "controls/patternselector.h"
#include "controls/pushbutton.h"
#include "controls/randomflagcontainer.h"
#include "controls/settingsview.h"
#include "controls/switch2.h"
#include "platform/gui/coptionmenu.h"

namespace refreshtest {
namespace {

// kShown is where a page sits when it is in view, and kAway is the same 660x204 rectangle moved
// 214 units down, so it starts at 450, below the 440-unit-high layout. Tests compare page
// rectangles with these two to tell whether a slide has finished.
const CRect kShown(0, 236, 660, 440);
const CRect kAway(0, 450, 660, 654);

// SetUp runs the base setup, then init and then openWindow, in that order. Each test then builds
// only the pages, panels and controls it needs, and fills in the editor's matching pointers
// itself.
class EditorRefreshTest : public RefreshTest {
protected:
    void SetUp() override
    {
        RefreshTest::SetUp();
        init();
        openWindow();
    }

    // The keyboard page (a container holding the editor's keyboard) and the
    // sequencer-parameter page (holding the lane menu), both put away.
    void buildPages()
    {
        // Both pages start at kAway, so showing one is a visible change of its rectangle that the
        // tests can measure.
        keyboardPage = new CViewContainer(kAway);
        mainView->addView(keyboardPage);
        auto* kb = new Keyboard(CRect(10, 36, 650, 246), nullptr, 0, editor.get(), nullptr, nullptr);
        keyboardPage->addView(kb);
        editor->keyboard = kb;
        editor->keyboardPage = keyboardPage;

        seqPage = new CViewContainer(kAway);
        mainView->addView(seqPage);
        editor->seqParamPage = seqPage;
        // Tag 47 is the lane parameter. Its 15 entries take indices 0 to 14, so the lane-menu test
        // expects a normalized value v to pick entry v times 14: 3/14 gives 3 and 1.0 gives 14.
        laneMenu = add(new COptionMenu(CRect(56, 170, 154, 190), editor.get(), 47), seqPage);
        for (const char* lane : {"VOLUME", "TUNE", "CUTOFF", "RESO", "MOD.ENV", "DECAY", "ACCENT", "GATE", "SUB-OSC",
                                 "WAVEFORM", "DRIVE", "DELAYVOL", "DELAYTIME", "DELAYFDBK", "SEQSPEED"})
            laneMenu->addEntry(lane);
    }
    void buildFxRack()
    {
        // The rack starts hidden at kShown. Only the tick shows or hides it, according to
        // parameter 85 (fxEditDirty).
        fx = new FxView(kShown, editor.get());
        fx->setVisible(false);
        mainView->addView(fx);
        editor->fxView = fx;
    }
    // Runs the kit's timers (the animator) for `ms` of the fake clock.
    void elapse(uint64_t ms) { FakeClock::advance(ms); }

    // These stay null unless buildPages or buildFxRack has run in the test.
    CViewContainer* keyboardPage{nullptr};
    CViewContainer* seqPage{nullptr};
    COptionMenu* laneMenu{nullptr};
    FxView* fx{nullptr};
};

TEST_F(EditorRefreshTest, ParameterChangesShowOnTheirControlAndRaiseOnlyTheirFlag)
{
    struct Case {
        int32_t id;
        // The member pointer lets one loop clear and check every flag. Ids 101 and 103 both map to
        // fxSlotDirty, and ids 3 and 0 map to none.
        bool TarvexEditor::*flag; // nullptr: no flag
    };
    const Case cases[] = {
        {26, &TarvexEditor::syncTypeDirty}, {46, &TarvexEditor::seqPageDirty}, {85, &TarvexEditor::fxEditDirty},
        {101, &TarvexEditor::fxSlotDirty},  {103, &TarvexEditor::fxSlotDirty}, {92, &TarvexEditor::scaleDirty},
        {3, nullptr},                       {0, nullptr},
    };
    bool TarvexEditor::*const all[] = {&TarvexEditor::syncTypeDirty, &TarvexEditor::seqPageDirty,
                                       &TarvexEditor::fxEditDirty, &TarvexEditor::fxSlotDirty,
                                       &TarvexEditor::scaleDirty};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // All flags are cleared before each case, so a flag raised by an earlier case cannot pass
        // for this one.
        for (auto f : all)
            editor.get()->*f = false;
        // A fresh control with the case's tag is added each round. The update reaches it only
        // through that tag.
        auto* knob = add(new CControl(CRect(0, 0, 10, 10), editor.get(), c.id));
        editor->updateControlFromParameter(c.id, 0.75);
        EXPECT_FLOAT_EQ(knob->getValueNormalized(), 0.75f);
        for (auto f : all)
            EXPECT_EQ(editor.get()->*f, f == c.flag);
    }
}

TEST_F(EditorRefreshTest, ClosedEditorLeavesControlsAndFlagsAlone)
{
    auto* knob = add(new CControl(CRect(0, 0, 10, 10), editor.get(), 26));
    knob->setValueNormalized(0.25f);
    // With openFlag at 0, an update must leave both the control's value and the dirty flag
    // untouched.
    editor->openFlag = 0;
    editor->updateControlFromParameter(26, 1.0);
    EXPECT_FLOAT_EQ(knob->getValueNormalized(), 0.25f);
    EXPECT_FALSE(editor->syncTypeDirty);
    // Id 136, and -1 below, lie outside the parameter range. These calls carry no expectation, so
    // they only have to return without touching anything.
    editor->updateControlFromParameter(136, 1.0); // out of range, open or not
    editor->openFlag = 1;
    editor->updateControlFromParameter(136, 1.0);
    editor->updateControlFromParameter(-1, 1.0);
}

TEST_F(EditorRefreshTest, LaneMenuShowsTheLaneIndex)
{
    buildPages();
    editor->updateControlFromParameter(47, 3.0 / 14.0);
    EXPECT_EQ(laneMenu->getCurrentIndex(), 3);
    editor->updateControlFromParameter(47, 1.0);
    EXPECT_EQ(laneMenu->getCurrentIndex(), 14);
    // The lane parameter moves only the menu and raises none of the page, sync or FX flags.
    EXPECT_FALSE(editor->seqPageDirty || editor->syncTypeDirty || editor->fxEditDirty);
}

TEST_F(EditorRefreshTest, DisplayModeMenuChoosesTheScopeModeByTitleAndStaysHidden)
{
    auto* scope = new Oscilloscope(CRect(586, 168, 650, 216));
    mainView->addView(scope);
    editor->oscilloscope = scope;
    auto* menu = add(new COptionMenu(CRect(0, 0, 200, 0), editor.get(), 87));
    for (const char* t : {"show waveform", "show scope", "show scope2"})
        menu->addEntry(t);
    // The three entries are spread over 0..1, so 0.0, 0.5 and 1.0 pick entries 0, 1 and 2. Each
    // entry's title decides the scope mode.
    const std::pair<double, int32_t> cases[] = {{0.0, Oscilloscope::kWaveform},
                                                {0.5, Oscilloscope::kScope},
                                                {1.0, Oscilloscope::kScope2}};
    for (auto [value, mode] : cases) {
        // The menu is made visible before each update so the check below proves that the update
        // hides it again.
        menu->setVisible(true);
        editor->updateControlFromParameter(87, value);
        EXPECT_EQ(scope->displayMode, mode) << value;
        EXPECT_FALSE(menu->isVisible());
    }
    editor->oscilloscope = nullptr;
}

TEST_F(EditorRefreshTest, DistortionLabelAndWaveformMenuFollowTheirParameters)
{
    auto* label = new Switch2(CRect(134, 146, 266, 160), nullptr, -1, 7, Switch2::kVertical);
    mainView->addView(label);
    editor->distortionLabel = label;
    // Parameter 23 holds eight distortion types as type/7. Type 5 must land on label position 1/3,
    // the same position as type 2.
    editor->updateControlFromParameter(23, 5.0 / 7.0); // TurboFuzz shares Hot Valve's label
    EXPECT_FLOAT_EQ(label->getValue(), 1.f / 3.f);

    auto* menu = new COptionMenu(CRect(0, 0, 10, 10), editor.get(), 16420);
    for (int i = 0; i < 32; ++i)
        menu->addEntry(("wave " + std::to_string(i)).c_str());
    mainView->addView(menu);
    editor->waveformMenu = menu;
    // The value is first set to 7 and then to 12 so the check below proves that the earlier check
    // mark is cleared. Only entry 12 (12/31 of the way across 32 entries) may stay checked.
    editor->updateControlFromParameter(45, 7.0 / 31.0);
    editor->updateControlFromParameter(45, 12.0 / 31.0);
    EXPECT_EQ(menu->getCurrentIndex(), 12);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(menu->isCheckEntry(i), i == 12) << i;
}

TEST_F(EditorRefreshTest, PatternChangeLightsShowPlayingAndWaiting)
{
    auto* on = new PushButton(CRect(88, 60, 98, 72), nullptr, 0);
    auto* off = new PushButton(CRect(78, 60, 88, 72), nullptr, 0);
    mainView->addView(on);
    mainView->addView(off);
    editor->selectOnLight = on;
    editor->selectOffLight = off;
    auto* selector = add(new PatternSelector(CRect(6, 72, 100, 142), editor.get()));
    // The selector has to carry tag 14, because the editor looks it up by that tag to read
    // changePending.
    ASSERT_EQ(selector->getTag(), 14);

    struct Case {
        double syncType, hostPlaying, internalPlaying, patternSync;
        bool pending;
        float on, off;
    };
    // The fields are sync type (26), host playing (30), internal playing (31), pattern sync (11,
    // where 0 is Free), a pending change, and the expected on and off lights. Both lights are dark
    // when the running transport is stopped, and only MIDI In lights "off" while both transports
    // run.
    const Case cases[] = {
        {1.0 / 3, 0, 1, 0.75, false, 1, 0}, // Internal, playing, nothing waiting
        {1.0 / 3, 0, 1, 0.75, true, 0, 1},  // a chosen pattern waits for the bar
        {1.0 / 3, 0, 1, 0.0, true, 1, 0},   // pattern sync "Free": nothing waits
        {1.0 / 3, 0, 0, 0.75, true, 0, 0},  // stopped
        {0.0, 1, 0, 0.75, false, 1, 0},     // HostSync, host playing
        {0.0, 0, 1, 0.75, true, 0, 0},      // HostSync, host stopped
        {1.0, 0, 1, 0.75, false, 1, 0},     // Arp playing
        {2.0 / 3, 1, 1, 0.75, true, 0, 1},  // MIDI In: never "playing", never "stopped"
    };
    for (const Case& c : cases) {
        controller->setParamNormalized(26, c.syncType);
        controller->setParamNormalized(30, c.hostPlaying);
        controller->setParamNormalized(31, c.internalPlaying);
        controller->setParamNormalized(11, c.patternSync);
        selector->changePending = c.pending;
        editor->refreshFromTimer();
        EXPECT_EQ(on->getValue(), c.on) << c.syncType << " " << c.pending;
        EXPECT_EQ(off->getValue(), c.off) << c.syncType << " " << c.pending;
    }
}

TEST_F(EditorRefreshTest, MainRecallButtonCopiesThePagesOnTheNextTick)
{
    auto* mainRecall = new Button(CRect(626, 32, 648, 52), editor.get(), 81);
    mainView->addView(mainRecall);
    editor->recallButton = mainRecall;
    auto* pageRecall = add(new Button(CRect(620, 406, 640, 426), editor.get(), 81));
    // getControl(81) returns the page's button, so a parameter update reaches only that button.
    // The main button must wait for the tick to copy the value over.
    ASSERT_EQ(editor->getControl(81), pageRecall);

    editor->updateControlFromParameter(81, 1.0);
    EXPECT_EQ(pageRecall->getValue(), 1.f);
    EXPECT_EQ(mainRecall->getValue(), 0.f) << "not before the tick";
    editor->refreshFromTimer();
    EXPECT_EQ(mainRecall->getValue(), 1.f);
    editor->updateControlFromParameter(81, 0.0);
    editor->refreshFromTimer();
    EXPECT_EQ(mainRecall->getValue(), 0.f);
}

TEST_F(EditorRefreshTest, PlayButtonFollowsTheHostUnlessInternal)
{
    auto* play = new PushButton(CRect(310, 6, 340, 38), editor.get(), 0);
    mainView->addView(play);
    editor->playButton = play;

    controller->setParamNormalized(30, 1.0);
    // Parameter 30 is already 1, so under HostSync the tick shows the host's running state on a
    // disabled button.
    hostSets(26, 0.0); // HostSync: the host plays, the button cannot start it
    editor->refreshFromTimer();
    EXPECT_TRUE(play->isDisabled());
    EXPECT_EQ(play->getValue(), 1.f);

    hostSets(26, 1.0 / 3.0); // Internal: the button is the user's
    editor->refreshFromTimer();
    EXPECT_FALSE(play->isDisabled());
    // Switching to Internal re-enables the button and shows 0 here. After that, a value the user
    // sets survives later ticks.
    EXPECT_EQ(play->getValue(), 0.f);
    play->setValue(1.f);
    editor->refreshFromTimer();
    EXPECT_EQ(play->getValue(), 1.f) << "the tick leaves it alone";
}

TEST(DistortionLabel, SevenPositionsForEightTypes)
{
    // Eight types share seven positions, spaced k/6. Types 6 and 7 both give 1, and type 5 goes
    // back to 1/3. Inputs outside 0..1, such as -1 and 2, give 0.
    const float expected[8] = {0.f, 1.f / 6, 1.f / 3, 0.5f, 2.f / 3, 1.f / 3, 1.f, 1.f};
    for (int type = 0; type < 8; ++type)
        EXPECT_FLOAT_EQ(TarvexEditor::distortionLabelPosition(type / 7.0), expected[type]) << type;
    EXPECT_EQ(TarvexEditor::distortionLabelPosition(5.0 / 7), TarvexEditor::distortionLabelPosition(2.0 / 7));
    EXPECT_FLOAT_EQ(TarvexEditor::distortionLabelPosition(-1.0), 0.f);
    EXPECT_FLOAT_EQ(TarvexEditor::distortionLabelPosition(2.0), 0.f);
}

TEST_F(EditorRefreshTest, MidiInSlidesTheKeyboardInAndTheSequencerPageOutOnTheNextTick)
{
    buildPages();
    hostSets(46, 1.0);
    editor->refreshFromTimer();
    // 200 ms of the fake clock is enough for a slide to finish; the assertions rely on this.
    elapse(200);
    ASSERT_EQ(seqPage->getViewSize(), kShown);
    ASSERT_TRUE(seqPage->isVisible());

    hostSets(26, 2.0 / 3.0); // MIDI In
    EXPECT_TRUE(editor->syncTypeDirty);
    editor->refreshFromTimer();
    // One tick clears syncTypeDirty, starts the keyboard page sliding in, and edits parameter 46
    // to 0.
    EXPECT_FALSE(editor->syncTypeDirty);
    // The page gives way: its parameter is edited to 0 towards the host.
    EXPECT_EQ(param(46), 0.0);
    EXPECT_TRUE(keyboardPage->isVisible());
    EXPECT_NE(keyboardPage->getViewSize(), kShown) << "slides, not jumps";
    elapse(200);
    EXPECT_EQ(keyboardPage->getViewSize(), kShown);

    // The edit of 46 comes back as a parameter change; the next tick slides
    // the sequencer-parameter page away.
    editor->updateControlFromParameter(46, param(46));
    EXPECT_TRUE(editor->seqPageDirty);
    editor->refreshFromTimer();
    EXPECT_FALSE(editor->seqPageDirty);
    elapse(200);
    EXPECT_EQ(seqPage->getViewSize(), kAway);
    // After a slide the page rests at kAway but stays visible, unlike the instant moves in the
    // next test.
    EXPECT_TRUE(seqPage->isVisible()) << "a slide away keeps the page visible";

    hostSets(26, 1.0 / 3.0); // Internal
    editor->refreshFromTimer();
    elapse(200);
    EXPECT_EQ(keyboardPage->getViewSize(), kAway);
}

// While the FX rack is visible, the tick puts pages at kShown or kAway without a slide, and a page
// put away is also hidden.
TEST_F(EditorRefreshTest, WithTheFxRackShownPagesMoveAtOnce)
{
    buildPages();
    buildFxRack();
    hostSets(85, 1.0);
    editor->refreshFromTimer();
    ASSERT_TRUE(fx->isVisible());

    hostSets(26, 2.0 / 3.0);
    editor->refreshFromTimer();
    EXPECT_EQ(keyboardPage->getViewSize(), kShown);
    EXPECT_TRUE(keyboardPage->isVisible());

    hostSets(26, 0.0);
    editor->refreshFromTimer();
    EXPECT_EQ(keyboardPage->getViewSize(), kAway);
    EXPECT_FALSE(keyboardPage->isVisible());

    hostSets(46, 1.0);
    editor->refreshFromTimer();
    EXPECT_EQ(seqPage->getViewSize(), kShown);
    hostSets(46, 0.0);
    editor->refreshFromTimer();
    EXPECT_EQ(seqPage->getViewSize(), kAway);
    EXPECT_FALSE(seqPage->isVisible());

    hostSets(85, 0.0);
    editor->refreshFromTimer();
    EXPECT_FALSE(fx->isVisible());
}

TEST_F(EditorRefreshTest, FxEditButtonFollowsTheParameter)
{
    buildFxRack();
    auto* button = add(new CControl(CRect(580, 54, 602, 78), editor.get(), 85));
    // setParamNormalized raises no flag here, so the flag is set by hand. The tick then reads the
    // parameter into both the button with tag 85 and the rack's visibility.
    controller->setParamNormalized(85, 1.0); // value changed without the listener
    editor->fxEditDirty = true;
    editor->refreshFromTimer();
    EXPECT_FLOAT_EQ(button->getValueNormalized(), 1.f);
    EXPECT_TRUE(fx->isVisible());
}

TEST_F(EditorRefreshTest, EffectSlotShowsThePanelOfItsType)
{
    buildFxRack();
    // Slot parameters hold a type as t/7: 101 is slot 0 and gets type 3, and 103 is slot 2 and
    // gets type 6.
    hostSets(101, 3.0 / 7.0);
    hostSets(103, 6.0 / 7.0);
    editor->refreshFromTimer();
    EXPECT_FALSE(editor->fxSlotDirty);
    for (int t = 0; t < FxView::kTypes; ++t) {
        EXPECT_EQ(fx->getPage(0, t)->isVisible(), t == 3) << t;
        EXPECT_EQ(fx->getPage(2, t)->isVisible(), t == 6) << t;
    }
    // Slot 0's type is greyed in the other slots' menus.
    EXPECT_FALSE(fx->getMenu(1)->getEntry(3)->isEnabled());
}

TEST_F(EditorRefreshTest, TempoDisplayFollowsTheHostTempoUnlessInternal)
{
    auto* tempo = add(new LCDDisplay(CRect(558, 8, 608, 34), editor.get()));
    const int before = sent("refreshtempo");

    // While parameter 32 is 0, the tempo counts as unknown, and each HostSync tick sends one
    // "refreshtempo" message.
    hostSets(26, 0.0); // HostSync, host tempo unknown: asked for on every tick
    editor->refreshFromTimer();
    editor->refreshFromTimer();
    EXPECT_EQ(sent("refreshtempo"), before + 2);

    controller->setParamNormalized(32, 1.0);
    editor->refreshFromTimer();
    // The tempo scales by 2001 and is capped at 2000, so 1.0 gives 2000. Once the tempo is known,
    // no more requests are sent.
    EXPECT_EQ(tempo->getNumber(), 2000) << "1.0 shows 2000, not 2001";
    EXPECT_EQ(sent("refreshtempo"), before + 2);
    // 120/2001 times 2001 may round just below 120. The added 1e-9 keeps the expected reading at
    // 120.
    controller->setParamNormalized(32, 120.0 / 2001.0 + 1e-9);
    editor->refreshFromTimer();
    EXPECT_EQ(tempo->getNumber(), 120);

    hostSets(26, 1.0 / 3.0); // Internal: neither display nor request
    editor->refreshFromTimer();
    // Under Internal, the tick neither writes the display nor sends a request, so the hand-set 77
    // must survive.
    tempo->setNumber(77);
    controller->setParamNormalized(32, 0.0);
    editor->refreshFromTimer();
    EXPECT_EQ(tempo->getNumber(), 77);
    EXPECT_EQ(sent("refreshtempo"), before + 2);
}

TEST_F(EditorRefreshTest, SyncTypeSetsTheTempoDisplaysEditing)
{
    auto* tempo = add(new LCDDisplay(CRect(558, 8, 608, 34), editor.get()));
    controller->setParamNormalized(27, 0.5);
    // Only Internal (1/3) makes the tempo display editable. HostSync, MIDI In and Arp leave it
    // read-only.
    const std::pair<double, bool> cases[] = {{1.0 / 3, true}, {0.0, false}, {2.0 / 3, false}, {1.0, false}};
    for (auto [syncType, editable] : cases) {
        hostSets(26, syncType);
        editor->refreshFromTimer();
        EXPECT_EQ(tempo->isEditable(), editable) << syncType;
    }
    hostSets(26, 1.0 / 3);
    editor->refreshFromTimer();
    EXPECT_FLOAT_EQ(tempo->getValueNormalized(), 0.5f) << "Internal shows the internal tempo";
}

TEST_F(EditorRefreshTest, ZoomFlagPutsTheSizeBackIntoTheViewSizeDropDown)
{
    auto* dropDown = new CControl(CRect(0, 0, 10, 10), nullptr, 0);
    mainView->addView(dropDown);
    editor->registerHiddenControl(dropDown);
    // Setting hidden parameter 0 raises zoomRefreshFlag. The tick clears the flag and copies the
    // value, 2/3, into the registered hidden control.
    ASSERT_TRUE(editor->getPluginLink().setHiddenParam(0, 2.0 / 3.0));
    EXPECT_TRUE(editor->zoomRefreshFlag);
    editor->refreshFromTimer();
    EXPECT_FALSE(editor->zoomRefreshFlag);
    EXPECT_FLOAT_EQ(dropDown->getValue(), 2.f / 3.f);
}

TEST_F(EditorRefreshTest, ClosedEditorKeepsItsFlagsForTheNextOpen)
{
    editor->seqPageDirty = editor->fxEditDirty = editor->fxSlotDirty = true;
    editor->zoomRefreshFlag = 1;
    editor->openFlag = 0;
    // peer.received counts the messages sent. An unchanged count shows that the closed editor's
    // tick sent nothing.
    const int before = static_cast<int>(peer.received.size());
    editor->refreshFromTimer();
    EXPECT_TRUE(editor->seqPageDirty && editor->fxEditDirty && editor->fxSlotDirty && editor->zoomRefreshFlag);
    EXPECT_EQ(static_cast<int>(peer.received.size()), before);
}

TEST_F(EditorRefreshTest, SettingsOverlayIsBuiltHiddenOnTheFrameAndShownByItsButton)
{
    const int before = sent("GetRandomFlags");
    editor->createSettingsView();
    // Building the overlay asks the processor for its random flags exactly once.
    EXPECT_EQ(sent("GetRandomFlags"), before + 1);
    ASSERT_NE(editor->settingsView, nullptr);
    ASSERT_NE(editor->randomFlagContainer, nullptr);
    EXPECT_EQ(editor->settingsView->getParentView(), frame);
    EXPECT_EQ(editor->settingsView->getViewSize(), CRect(0, 0, 660, 440));
    EXPECT_FALSE(editor->settingsView->isVisible());
    EXPECT_EQ(editor->randomFlagContainer->getViewSize(), CRect(14, 46, 214, 446));

    // The processor's answer reaches the box through the controller.
    auto answer = Steinberg::owned(static_cast<IMessage*>(new host::HostMessage()));
    answer->setMessageID("IntMessage");
    answer->getAttributes()->setInt("RandomFlags", 0x5);
    controller->notify(answer);
    EXPECT_EQ(editor->randomFlagContainer->getFlags(), 0x5);

    editor->openFlag = 0;
    // showSettingsView does nothing while the editor is closed.
    editor->showSettingsView();
    EXPECT_FALSE(editor->settingsView->isVisible());
    editor->openFlag = 1;
    editor->showSettingsView();
    EXPECT_TRUE(editor->settingsView->isVisible());
    editor->hideSettingsView();
    EXPECT_FALSE(editor->settingsView->isVisible());
}

} // namespace
} // namespace refreshtest
