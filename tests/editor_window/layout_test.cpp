// The main window's layout: where each view lies, what it shows and edits,
// its settings, and the order the views are stacked in, which decides what
// draws on top and what a click reaches.
#include "window_support.h"

#include "controls/button.h"
#include "controls/fxview.h"
#include "controls/knob.h"
#include "controls/lcddisplay.h"
#include "controls/oscilloscope.h"
#include "controls/pushbutton.h"
#include "controls/switch2.h"
#include "controls/tabview.h"
#include "controls/textdisplays.h"

#include <functional>

namespace {

using namespace wintest;

// Formats all four edges as text, so a failed comparison shows every coordinate; %g drops trailing
// zeros.
std::string rectText(const CRect& r)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", r.left, r.top, r.right, r.bottom);
    return buf;
}

// One row of expectations for one view of the main window.
struct Row {
    const char* name;
    std::function<CView*(TarvexEditor&)> view;
    CRect rect;
    // A row with -2 gets only its rectangle and container checks; the distortion label's -1 is
    // still compared as a control tag.
    int32_t tag;        // -2: not a control
    bool registered;    // in the control table at its tag
    float knobDefault;  // for knobs; otherwise unused
};

// Builds an accessor that reads editor member f, so the table can name views before any editor
// exists.
#define FIELD(f) [](TarvexEditor& e) -> CView* { return e.f; }

// Overlapping rectangles are intended here: the oscilloscope and the waveform stepper share one
// square. The two menus of height 0 or 2 exist only to carry a value.
const Row kRows[] = {
    {"volume", FIELD(volumeKnob), CRect(6, 0, 50, 44), 0, true, 1.f},
    {"drive", FIELD(driveKnob), CRect(146, 96, 196, 146), 24, true, 0.5f},
    {"dry", FIELD(dryKnob), CRect(208, 96, 258, 146), 25, true, 0.5f},
    {"delay volume", FIELD(delayVolumeKnob), CRect(314, 96, 364, 146), 19, true, 0.4f},
    {"delay time", FIELD(delayTimeKnob), CRect(376, 96, 426, 146), 18, true, 0.5f},
    {"delay feedback", FIELD(delayFeedbackKnob), CRect(438, 96, 488, 146), 20, true, 0.3f},
    {"delay filter", FIELD(delayFilterKnob), CRect(502, 96, 552, 146), 21, true, 0.5f},
    {"tune", FIELD(tuneKnob), CRect(42, 168, 92, 218), 2, true, 0.5f},
    {"cutoff", FIELD(cutoffKnob), CRect(102, 168, 152, 218), 3, true, 0.25f},
    {"resonance", FIELD(resonanceKnob), CRect(162, 168, 212, 218), 4, true, 1.f},
    {"env mod", FIELD(envModKnob), CRect(222, 168, 272, 218), 5, true, 0.5f},
    {"decay", FIELD(decayKnob), CRect(282, 168, 332, 218), 6, true, 0.5f},
    {"accent", FIELD(accentKnob), CRect(342, 168, 392, 218), 7, true, 1.f},
    {"gate", FIELD(gateKnob), CRect(402, 168, 452, 218), 8, true, 0.5f},
    {"groove", FIELD(grooveKnob), CRect(464, 168, 514, 218), 9, true, 0.f},
    {"sub-osc", FIELD(subOscKnob), CRect(524, 168, 574, 218), 42, true, 0.f},
    {"reverse", FIELD(reverseButton), CRect(278, 6, 310, 38), 88, true, 0},
    {"record", FIELD(recordButton), CRect(370, 6, 400, 38), 28, true, 0},
    {"recall", FIELD(recallButton), CRect(626, 32, 648, 52), 81, false, 0},
    {"distortion on", FIELD(distortionButton), CRect(140, 74, 158, 94), 22, true, 0},
    {"delay on", FIELD(delayButton), CRect(320, 74, 338, 94), 15, true, 0},
    {"ping-pong", FIELD(pingPongButton), CRect(390, 74, 408, 94), 17, true, 0},
    {"delay sync", FIELD(delaySyncButton), CRect(488, 74, 506, 94), 16, true, 0},
    {"play", FIELD(playButton), CRect(310, 6, 340, 38), -2, false, 0},
    {"stop", FIELD(stopButton), CRect(340, 6, 370, 38), -2, false, 0},
    {"change speed", FIELD(changeSpeedButton), CRect(400, 6, 430, 38), -2, false, 0},
    {"settings", FIELD(settingsButton), CRect(618, 2, 654, 32), -2, false, 0},
    {"select-on", FIELD(selectOnLight), CRect(88, 60, 98, 72), -2, false, 0},
    {"select-off", FIELD(selectOffLight), CRect(78, 60, 88, 72), -2, false, 0},
    {"pattern name", FIELD(patternNameDisplay), CRect(88, 12, 246, 32), -2, false, 0},
    {"sync type", FIELD(syncTypeSwitch), CRect(462, 2, 550, 52), 26, true, 0},
    {"tempo", FIELD(tempoDisplay), CRect(558, 8, 608, 34), 27, true, 0},
    {"distortion label", FIELD(distortionLabel), CRect(134, 146, 266, 160), -1, false, 0},
    {"distortion type", FIELD(distortionTypeMenu), CRect(162, 79, 238, 91), 23, true, 0},
    {"oscilloscope", FIELD(oscilloscope), CRect(586, 168, 650, 216), -2, false, 0},
    {"waveform stepper", FIELD(waveformStepper), CRect(586, 168, 650, 216), 45, true, 0},
    {"waveform menu", FIELD(waveformMenu), CRect(0, 0, 200, 2), 16420, false, 0},
    {"display mode", FIELD(displayModeMenu), CRect(0, 0, 200, 0), 87, true, 0},
    {"note/param switch", FIELD(noteParamSwitch), CRect(8, 178, 34, 218), 46, true, 0},
    {"value readout", FIELD(valueReadout), CRect(0, 0, 150, 24), -2, false, 0},
    {"fx edit", FIELD(fxEditButton), CRect(580, 54, 602, 78), 85, true, 0},
    {"fx rack", FIELD(fxView), CRect(0, 236, 660, 440), -2, false, 0},
    {"pattern sync", FIELD(patternSyncMenu), CRect(48, 144, 98, 158), 11, true, 0},
};

// Parameter values distinct enough to tell each control's own.
void setDistinctValues(Steinberg::Vst::TarvexController& c)
{
    // Each continuous parameter gets 0.01 × (id + 10), so id 0 reads 0.10 and id 42 reads 0.52. A
    // control bound to the wrong parameter then shows a visibly wrong value.
    for (int32_t id : {0, 2, 3, 4, 5, 6, 7, 8, 9, 18, 19, 20, 21, 24, 25, 42})
        c.setParamNormalized(id, 0.01 * (id + 10));
    // The switches and buttons are set fully on, so an unbound one shows off.
    for (int32_t id : {15, 16, 17, 22, 28, 85, 88})
        c.setParamNormalized(id, 1.0);
    c.setParamNormalized(26, 1.0 / 3.0);  // Internal
    c.setParamNormalized(27, 0.5);
    // On the eight-entry distortion menu, 3/7 selects entry 3; the settings test below checks
    // this.
    c.setParamNormalized(23, 3.0 / 7.0);
    c.setParamNormalized(11, 0.75);
    c.setParamNormalized(45, 5.0 / 31.0);
    c.setParamNormalized(46, 1.0);
    c.setParamNormalized(87, 0.5);
}

// For each row it checks the rectangle, membership of the main container, the tag, whether the
// control table holds the view at that tag, the shown value and the knob's default.
TEST_F(WindowTest, EveryViewLiesWhereTheLayoutPutsItAndShowsItsParameter)
{
    useDataRoot(builtSkinRoot());
    setDistinctValues(*controller);
    TarvexEditor& e = openWindow();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        CView* v = row.view(e);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(rectText(v->getViewSize()), rectText(row.rect));
        EXPECT_GE(indexOf(v), 0) << "not in the main container";
        if (row.tag == -2)
            continue;
        auto* c = dynamic_cast<CControl*>(v);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getTag(), row.tag);
        EXPECT_EQ(e.getControl(row.tag) == c, row.registered);
        // Only tags 0 to 135 are compared with parameters, which skips -1 and 16420.
        if (row.tag >= 0 && row.tag < 136) {
            EXPECT_NEAR(c->getValueNormalized(), controller->getParamNormalized(row.tag), 1e-6);
        }
        if (auto* knob = dynamic_cast<Knob*>(c)) {
            EXPECT_FLOAT_EQ(knob->getDefaultValue(), row.knobDefault);
        }
    }
    // The main container is 660 x 440, and the editor itself takes drops on it.
    EXPECT_EQ(rectText(e.getMainView()->getViewSize()), rectText(CRect(0, 0, 660, 440)));
    EXPECT_EQ(e.getMainView()->getDropTarget(), static_cast<IDropTarget*>(&e));
}

// Stacking order is the view's index in the main container. The list must appear at strictly
// rising indices, and later views draw above earlier ones.
TEST_F(WindowTest, ViewsAreStackedInBuildingOrder)
{
    scratchSkin("Default");  // no pictures needed: an empty application-data root
    TarvexEditor& e = openWindow();
    const CView* order[] = {e.volumeKnob,       e.patternNameDisplay, e.reverseButton,     e.playButton,
                            e.stopButton,       e.recordButton,       e.changeSpeedButton, e.recallButton,
                            e.syncTypeSwitch,   e.tempoDisplay,       e.settingsButton,    e.selectOnLight,
                            e.selectOffLight,   e.driveKnob,          e.dryKnob,           e.distortionButton,
                            e.distortionLabel,  e.distortionTypeMenu, e.delayVolumeKnob,   e.delayTimeKnob,
                            e.delayFeedbackKnob, e.delayFilterKnob,   e.delayButton,       e.pingPongButton,
                            e.delaySyncButton,  e.tuneKnob,           e.cutoffKnob,        e.resonanceKnob,
                            e.envModKnob,       e.decayKnob,          e.accentKnob,        e.gateKnob,
                            e.grooveKnob,       e.subOscKnob,         e.oscilloscope,      e.waveformStepper,
                            e.waveformMenu,     e.displayModeMenu,    e.noteParamSwitch,   e.valueReadout,
                            e.fxEditButton,     e.fxView,             e.patternSyncMenu};
    int last = -1;
    for (const CView* v : order) {
        const int i = indexOf(v);
        EXPECT_GT(i, last) << "view " << (&v - order);
        last = i;
    }
    // Lane markers come after every listed view. A null marker is passed over only while no
    // control exists at tag 84.
    for (const CTextLabel* marker : e.laneMarkers) {
        if (!marker && marker == e.laneMarkers[14] && !e.getControl(84))
            continue;  // the step grid's speed box is not there
        ASSERT_NE(marker, nullptr);
        EXPECT_GT(indexOf(marker), last);
        last = indexOf(marker);
    }
    // The last marker must be the container's final child, so nothing is stacked above the
    // markers.
    EXPECT_EQ(last + 1, static_cast<int>(e.getMainView()->getNbViews())) << "the markers lie above everything";
}

// Parameters are set before opening, so each view reads them as it is built.
TEST_F(WindowTest, TaglessViewsAndMenusCarryTheirSettings)
{
    useDataRoot(builtSkinRoot());
    controller->setParamNormalized(23, 3.0 / 7.0);
    controller->setParamNormalized(87, 0.5);
    controller->setParamNormalized(11, 1.0);
    controller->setParamNormalized(26, 1.0 / 3.0);
    TarvexEditor& e = openWindow();

    EXPECT_EQ(e.reverseButton->getTooltipText(), "Play Pattern In Reverse");
    EXPECT_EQ(e.changeSpeedButton->getTooltipText(), "Change Speed");
    EXPECT_EQ(e.patternNameDisplay->getText(), "Aciiiied");
    EXPECT_EQ(e.patternNameDisplay->getFont(), ControlFonts::tahoma13Bold());
    EXPECT_TRUE(e.selectOnLight->isDisabled());
    EXPECT_TRUE(e.selectOffLight->isDisabled());
    EXPECT_FALSE(e.playButton->isDisabled());
    EXPECT_FALSE(e.distortionLabel->getMouseEnabled());
    // 0.5 is the label's value for distortion type 3/7.
    EXPECT_FLOAT_EQ(e.distortionLabel->getValue(), 0.5f) << "Ultracrunch's label";

    // Distortion-type and pattern-sync menus: the kit's system font at 10.
    EXPECT_EQ(kSystemFont->getSize(), 10);
    for (COptionMenu* m : {e.distortionTypeMenu, e.patternSyncMenu}) {
        EXPECT_EQ(m->getFont(), kSystemFont);
        EXPECT_EQ(m->getStyle(), static_cast<int32>(kCheckStyle));
        EXPECT_EQ(m->getHoriAlign(), kLeftText);
        EXPECT_EQ(m->getFontColor(), CColor(20, 20, 20, 255));
    }
    std::vector<std::string> titles;
    for (int32 i = 0; i < e.distortionTypeMenu->getNbEntries(); ++i)
        titles.push_back(e.distortionTypeMenu->getEntry(i)->getTitle());
    EXPECT_EQ(titles, (std::vector<std::string>{"Overdrive", "Clip Inferno", "Hot Valve", "Ultracrunch",
                                                "Bit Reducer", "TurboFuzz", "RageClip", "Brutal Bill"}));
    // 3/7 on eight entries gives index 3, Ultracrunch.
    EXPECT_EQ(e.distortionTypeMenu->getCurrentIndex(), 3);
    titles.clear();
    for (int32 i = 0; i < e.patternSyncMenu->getNbEntries(); ++i)
        titles.push_back(e.patternSyncMenu->getEntry(i)->getTitle());
    EXPECT_EQ(titles, (std::vector<std::string>{"Free", "1 step", "1 beat", "1 BAR", "AUTO"}));
    // A value of 1.0 on five entries gives the last one, AUTO.
    EXPECT_EQ(e.patternSyncMenu->getCurrentIndex(), 4);

    // The display-mode menu is never shown; its checked entry names the mode.
    EXPECT_FALSE(e.displayModeMenu->isVisible());
    // A mode value of 0.5 checks entry 1, "show scope".
    EXPECT_EQ(e.displayModeMenu->getCurrent()->getTitle(), "show scope");
    EXPECT_TRUE(e.displayModeMenu->isCheckEntry(1));

    // Readout, timer, FX rack and markers start hidden.
    EXPECT_FALSE(e.valueReadout->isVisible());
    EXPECT_TRUE(e.valueReadout->text.empty());
    ASSERT_TRUE(e.readoutTimer);
    EXPECT_FALSE(e.readoutTimer->isRunning());
    // The readout's timer is built idle with a fire time of 100 and is started only later.
    EXPECT_EQ(e.readoutTimer->getFireTime(), 100u);
    EXPECT_FALSE(e.fxView->isVisible());
    for (CTextLabel* marker : e.laneMarkers) {
        if (!marker)
            continue;  // lane 14 before the step grid exists
        EXPECT_FALSE(marker->isVisible());
        EXPECT_FALSE(marker->getMouseEnabled());
        EXPECT_FALSE(isBitmapMissing(marker->getBackground()));
    }
    EXPECT_FALSE(isBitmapMissing(e.fxView->getBackground()));
}

// Most markers are their control's rectangle moved 42 down. Tune's (42, 168) becomes (42, 210),
// and drive's (146, 96) becomes (146, 138). Volume's marker moves 2 left and 33 down, and the
// scope lane's moves 6 right.
TEST_F(WindowTest, LaneMarkersSitUnderTheControlsOfTheirLanes)
{
    scratchSkin("Default");  // no pictures needed: an empty application-data root
    TarvexEditor& e = openWindow();
    const CRect expected[15] = {
        {4, 33, 48, 77},      {42, 210, 92, 260},   {102, 210, 152, 260}, {162, 210, 212, 260},
        {222, 210, 272, 260}, {282, 210, 332, 260}, {342, 210, 392, 260}, {402, 210, 452, 260},
        {524, 210, 574, 260}, {592, 210, 656, 258}, {146, 138, 196, 188}, {314, 138, 364, 188},
        {376, 138, 426, 188}, {438, 138, 488, 188}, {168, 451, 200, 467},
    };
    // Lane 14's control, the sequencer-speed box, belongs to the step grid.
    const int lanes = e.getControl(84) ? 15 : 14;
    // With no sequencer-speed box, only lanes 0 to 13 are checked.
    for (int lane = 0; lane < lanes; ++lane) {
        SCOPED_TRACE(lane);
        ASSERT_NE(e.laneMarkers[lane], nullptr);
        EXPECT_EQ(rectText(e.laneMarkers[lane]->getViewSize()), rectText(expected[lane]));
    }
}

// HostSync disables play and freezes the tempo; every other sync type leaves both usable. Each
// case sets the parameters and then opens a fresh window.
TEST_F(WindowTest, SyncTypeDecidesWhetherPlayAndTempoTakeTheMouse)
{
    scratchSkin("Default");  // no pictures needed: an empty application-data root
    struct {
        const char* what;
        double syncType;
        bool playDisabled;
        bool tempoEditable;
    } cases[] = {
        {"HostSync", 0.0, true, false},
        {"Internal", 1.0 / 3.0, false, true},
        {"MIDI In", 2.0 / 3.0, false, true},
        {"Arp", 1.0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller->setParamNormalized(26, c.syncType);
        controller->setParamNormalized(27, 0.5);
        TarvexEditor& e = openWindow();
        EXPECT_EQ(e.playButton->isDisabled(), c.playDisabled);
        EXPECT_EQ(e.tempoDisplay->isEditable(), c.tempoEditable);
        // A click in the display's upper half adds one beat per minute.
        const int32_t before = e.tempoDisplay->getNumber();
        // (583, 12) lies above the tempo display's middle row of 21, so it is the upper half.
        clickAt(583, 12);
        EXPECT_EQ(e.tempoDisplay->getNumber(), c.tempoEditable ? before + 1 : before);
        EXPECT_EQ(controller->getParamNormalized(27) != 0.5, c.tempoEditable);
    }
}

TEST_F(WindowTest, ClicksReachTheViewOnTop)
{
    scratchSkin("Default");  // no pictures needed: an empty application-data root
    controller->setParamNormalized(45, 0.0);
    TarvexEditor& e = openWindow();

    // Where views overlap, the later one takes the mouse.
    EXPECT_EQ(viewAt(640, 190), e.waveformStepper) << "not the oscilloscope under it";
    EXPECT_NE(viewAt(200, 152), e.distortionLabel) << "the label ignores the mouse";
    EXPECT_EQ(viewAt(127, 193), e.cutoffKnob);
    EXPECT_EQ(viewAt(20, 20), e.volumeKnob);

    // The right quarter of the scope steps the wave forward.
    clickAt(645, 190);
    EXPECT_NEAR(controller->getParamNormalized(45), 1.0 / 31.0, 1e-6);

    // Ctrl-click restores the knobs' own defaults, through visible markers.
    for (CTextLabel* marker : e.laneMarkers)
        if (marker)
            marker->setVisible(true);
    struct {
        double x, y;
        int32_t id;
        double value;
    } knobs[] = {{127, 193, 3, 0.25}, {489, 193, 9, 0.0}, {28, 22, 0, 1.0}, {171, 121, 24, 0.5}};
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.id);
        // Both the parameter and the control are moved to 0.7, so the restored default is seen in
        // the parameter. The expected values match the knob defaults in the layout table.
        controller->setParamNormalized(k.id, 0.7);
        e.getControl(k.id)->setValueNormalized(0.7f);
        clickAt(k.x, k.y, kLButton | kControl);
        EXPECT_NEAR(controller->getParamNormalized(k.id), k.value, 1e-6);
    }

    // The FX rack, once shown, covers the lower part of the window.
    e.fxView->setVisible(true);
    // (330, 300) lies inside the rack's 0, 236, 660, 440, so the hit is the rack or one of its
    // children.
    CView* lower = viewAt(330, 300);
    EXPECT_TRUE(lower == e.fxView || e.fxView->isChild(lower, true));
    // The settings overlay is added to the frame above the container; the
    // pattern selector and the step grid are built by their own areas.
}

// Names are matched case by case, so "nocturnel" gets the plain blue trace and no accent. Skins
// without their own accent must keep Default's. Default comes first so that ownAccent is recorded
// before it is compared.
TEST_F(WindowTest, TheSkinNameChoosesTraceAndAccentColours)
{
    const CColor green(13, 247, 157, 255), blue(26, 148, 255, 255), red(230, 48, 32, 255),
        fluxGreen(57, 181, 74, 255);
    struct {
        const char* skin;
        CColor trace;
        bool accent;
        CColor accentColor;
    } cases[] = {
        {"Default", green, false, {}},
        {"Fluxcollective", green, true, fluxGreen},
        {"Nocturnel", red, true, red},
        {"nocturnel", blue, false, {}},
        {"Chrome", blue, false, {}},
    };
    useDataRoot(builtSkinRoot());
    CColor ownAccent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        TarvexEditor& e = openWindow(c.skin);
        EXPECT_EQ(e.oscilloscope->getTraceColor(), c.trace);
        const CColor accent = e.fxView->getTabView()->accentColor;
        if (std::string(c.skin) == "Default")
            ownAccent = accent;
        EXPECT_EQ(accent, c.accent ? c.accentColor : ownAccent);
    }
}

} // namespace
