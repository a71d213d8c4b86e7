// The top panel of the main window (y 0 to 236): synth and effect knobs,
// transport, sync and tempo, the pattern name with its browse arrows, the
// distortion and delay sections, the oscilloscope with the waveform stepper,
// and the pattern-sync menu built later over the pages.
#include "editor/tarvexeditor.h"

#include "controls/button.h"
#include "controls/knob.h"
#include "controls/lcddisplay.h"
#include "controls/oscilloscope.h"
#include "controls/pushbutton.h"
#include "controls/switch2.h"
#include "controls/textdisplays.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/cviewcontainer.h"

#include <cmath>
#include <mutex>

using namespace VSTGUI;

namespace {

constexpr int32_t kParamSyncType = 26;
constexpr int32_t kParamDistoSelect = 23;
constexpr int32_t kParamPatternSync = 11;
constexpr int32_t kParamScopeMode = 87;

const CColor kPatternNameGrey(172, 174, 176, 255);
const CColor kMenuText(20, 20, 20, 255);
const CColor kMenuTextWithoutSkin(200, 200, 200, 255);
const CColor kTraceGreen(13, 247, 157, 255);
const CColor kTraceBlue(26, 148, 255, 255);
const CColor kSkinRed(230, 48, 32, 255);

// The knobs of the panel in building order, with the value Ctrl-click or
// double-click restores (the knobs' own, not the parameters' defaults).
struct KnobPlace {
    Knob* TarvexEditor::* field;
    CRect rect;
    int32_t tag;
    const char* bitmap;
    float knobDefault;
};

const KnobPlace kVolumeKnob{&TarvexEditor::volumeKnob, CRect(6, 0, 50, 44), 0, "knob_volume", 1.f};
const KnobPlace kDistortionKnobs[] = {
    {&TarvexEditor::driveKnob, CRect(146, 96, 196, 146), 24, "knob_drive", 0.5f},
    {&TarvexEditor::dryKnob, CRect(208, 96, 258, 146), 25, "knob_dry", 0.5f},
};
const KnobPlace kDelayKnobs[] = {
    {&TarvexEditor::delayVolumeKnob, CRect(314, 96, 364, 146), 19, "knob_delay_volume", 0.4f},
    {&TarvexEditor::delayTimeKnob, CRect(376, 96, 426, 146), 18, "knob_delay_time", 0.5f},
    {&TarvexEditor::delayFeedbackKnob, CRect(438, 96, 488, 146), 20, "knob_delay_feedback", 0.3f},
    {&TarvexEditor::delayFilterKnob, CRect(502, 96, 552, 146), 21, "knob_delay_filter", 0.5f},
};
const KnobPlace kSynthKnobs[] = {
    {&TarvexEditor::tuneKnob, CRect(42, 168, 92, 218), 2, "knob_tune", 0.5f},
    {&TarvexEditor::cutoffKnob, CRect(102, 168, 152, 218), 3, "knob_cutoff", 0.25f},
    {&TarvexEditor::resonanceKnob, CRect(162, 168, 212, 218), 4, "knob_res", 1.f},
    {&TarvexEditor::envModKnob, CRect(222, 168, 272, 218), 5, "knob_menv", 0.5f},
    {&TarvexEditor::decayKnob, CRect(282, 168, 332, 218), 6, "knob_decay", 0.5f},
    {&TarvexEditor::accentKnob, CRect(342, 168, 392, 218), 7, "knob_accent", 1.f},
    {&TarvexEditor::gateKnob, CRect(402, 168, 452, 218), 8, "knob_gate", 0.5f},
    {&TarvexEditor::grooveKnob, CRect(464, 168, 514, 218), 9, "knob_groove", 0.f},
    {&TarvexEditor::subOscKnob, CRect(524, 168, 574, 218), 42, "knob_subosc", 0.f},
};

// A rectangle moved by (dx, dy).
CRect moved(CRect r, CCoord dx, CCoord dy)
{
    return r.offset(dx, dy);
}

} // namespace

void TarvexEditor::buildTopPanel()
{
    auto addKnob = [this](const KnobPlace& k) {
        auto* knob = new Knob(k.rect, this, k.tag, skinBitmap(k.bitmap));
        knob->setValueNormalized(static_cast<float>(pluginLink.getParameter(k.tag)));
        knob->setDefaultValue(k.knobDefault);
        registerControl(knob);
        mainView->addView(knob);
        this->*k.field = knob;
    };
    // A toggle Button on a three-frame strip, showing its parameter.
    auto addButton = [this](const CRect& r, int32_t tag, const char* bitmap) {
        auto* button = new Button(r, this, tag);
        button->setBitmap(skinBitmap(bitmap));
        button->setToggleMode();
        button->setValueNormalized(static_cast<float>(pluginLink.getParameter(tag)));
        mainView->addView(button);
        return button;
    };
    auto addPush = [this](const CRect& r, TarvexEditor* owner, const char* bitmap, int32_t frames) {
        auto* push = new PushButton(r, owner, 0);
        push->setBitmap(skinBitmap(bitmap), frames);
        mainView->addView(push);
        return push;
    };

    addKnob(kVolumeKnob);

    // Pattern name and its browse arrows, laid out from one base rectangle.
    const CRect nameBase(74, 12, 236, 32);
    patternNameDisplay = new TouchDisplay(CRect(nameBase.left + 14, nameBase.top, nameBase.right + 10, nameBase.bottom),
                                          this);
    patternNameDisplay->setTextColor(kPatternNameGrey);
    patternNameDisplay->setFont(ControlFonts::tahoma13Bold());
    patternNameDisplay->setText("Aciiiied");
    // A long name stops where the browser's box begins (242, two pixels
    // inside the display): the box keeps its own picture.
    patternNameDisplay->setTextRight(242);
    mainView->addView(patternNameDisplay);

    auto* previousArrow = new ArrowButton(moved(CRect(0, 0, 12, 30), nameBase.left - 12, nameBase.top - 4), this);
    previousArrow->setClickCallback(&TarvexEditor::previousPatternFile);
    mainView->addView(previousArrow);
    auto* nextArrow = new ArrowButton(moved(CRect(0, 0, 12, 30), nameBase.left, nameBase.top - 4), this);
    nextArrow->setDirection(ArrowButton::kRight);
    nextArrow->setClickCallback(&TarvexEditor::nextPatternFile);
    mainView->addView(nextArrow);
    // Only marks the pattern browser button, which lies over it.
    auto* browserArrow = new ArrowButton(moved(CRect(0, 0, 18, 26), nameBase.right + 8, nameBase.top), this);
    browserArrow->setDirection(ArrowButton::kDown);
    mainView->addView(browserArrow);

    buildPatternBrowser();
    addUserPatternMenu();

    reverseButton = addButton(CRect(278, 6, 310, 38), 88, "ctrl_back");
    reverseButton->setTooltipText("Play Pattern In Reverse");
    registerControl(reverseButton);

    playButton = addPush(CRect(310, 6, 340, 38), this, "ctrl_play", 3);
    playButton->setToggleMode();
    playButton->setOwnerToggled();
    playButton->setClickCallback(&TarvexEditor::onPlayButton);

    stopButton = addPush(CRect(340, 6, 370, 38), this, "ctrl_stop", 3);
    stopButton->setClickCallback(&TarvexEditor::onStopButton);

    recordButton = addButton(CRect(370, 6, 400, 38), 28, "ctrl_rec");
    recordButton->setModifierLevels();
    // On/off buttons turn on from the plug-in's threshold (lower in NKS mode).
    recordButton->setThreshold(pluginLink.getDelaySyncThreshold());
    registerControl(recordButton);

    changeSpeedButton = addPush(CRect(400, 6, 430, 38), this, "ctrl_fwd", 3);
    changeSpeedButton->setTooltipText("Change Speed");
    changeSpeedButton->setClickCallback([](TarvexEditor& editor, int32_t) { editor.onChangeSpeedButton(); });

    // Follows parameter 81 only through the refresh, which mirrors the
    // sequencer page's recall button.
    recallButton = addButton(CRect(626, 32, 648, 52), 81, "total_recall");

    // Sync type: without its picture the switch is a narrow track.
    CBitmap* hostSwitch = skinBitmap("switch_host");
    const CRect syncRect = isBitmapMissing(hostSwitch) ? CRect(462, 2, 478, 52) : CRect(462, 2, 550, 52);
    syncTypeSwitch = new Switch2(syncRect, this, kParamSyncType, 4, Switch2::kVertical);
    syncTypeSwitch->setBitmap(hostSwitch);
    syncTypeSwitch->setValueNormalized(static_cast<float>(pluginLink.getParameter(kParamSyncType)));
    registerControl(syncTypeSwitch);
    mainView->addView(syncTypeSwitch);

    tempoDisplay = new LCDDisplay(CRect(558, 8, 608, 34), this);
    for (const char* digit : {"led1", "led2", "led3"})
        tempoDisplay->addDigitBitmap(skinBitmap(digit));
    tempoDisplay->setValueNormalized(static_cast<float>(pluginLink.getParameter(LCDDisplay::kTag)));
    registerControl(tempoDisplay);
    mainView->addView(tempoDisplay);
    // The host drives the transport and the tempo in HostSync.
    if (static_cast<int32_t>(pluginLink.getParameter(kParamSyncType) * 3.0) == 0) {
        playButton->setDisabled(true);
        tempoDisplay->setReadOnly();
    }

    settingsButton = addPush(CRect(618, 2, 654, 32), this, "burger_menu", 2);
    settingsButton->setClickCallback([](TarvexEditor& editor, int32_t) { editor.showSettingsView(); });

    createPatternSelector();

    // The pattern-change lights: shown by the refresh, deaf to the mouse.
    selectOnLight = addPush(CRect(88, 60, 98, 72), nullptr, "select_on", 2);
    selectOnLight->setToggleMode();
    selectOnLight->setDisabled(true);
    selectOffLight = addPush(CRect(78, 60, 88, 72), nullptr, "select_off", 2);
    selectOffLight->setToggleMode();
    selectOffLight->setDisabled(true);

    for (const KnobPlace& k : kDistortionKnobs)
        addKnob(k);
    distortionButton = addButton(CRect(140, 74, 158, 94), 22, "push_distortion");
    distortionButton->setThreshold(pluginLink.getDelaySyncThreshold());
    registerControl(distortionButton);

    // Shows the distortion type's name only.
    distortionLabel = new Switch2(CRect(134, 146, 266, 160), nullptr, -1, 7, Switch2::kVertical);
    distortionLabel->setBitmap(skinBitmap("disto_label"));
    distortionLabel->setValue(distortionLabelPosition(pluginLink.getParameter(kParamDistoSelect)));
    distortionLabel->setMouseEnabled(false);
    mainView->addView(distortionLabel);

    distortionTypeMenu = new COptionMenu(CRect(162, 79, 238, 91), this, kParamDistoSelect, nullptr, nullptr, 0);
    distortionTypeMenu->setStyle(kCheckStyle);
    distortionTypeMenu->setTransparency(true);
    // The kit's shared system font is set to 10 for every view that uses it,
    // once: other editors draw with it meanwhile.
    static std::once_flag systemFontSized;
    std::call_once(systemFontSized, [] { kSystemFont->setSize(10); });
    distortionTypeMenu->setFont(kSystemFont);
    distortionTypeMenu->setFontColor(isBitmapMissing(skinBitmap("knob_accent")) ? kMenuTextWithoutSkin : kMenuText);
    distortionTypeMenu->setHoriAlign(kLeftText);
    for (const char* name : {"Overdrive", "Clip Inferno", "Hot Valve", "Ultracrunch", "Bit Reducer", "TurboFuzz",
                             "RageClip", "Brutal Bill"})
        distortionTypeMenu->addEntry(name);
    distortionTypeMenu->setValueNormalized(static_cast<float>(pluginLink.getParameter(kParamDistoSelect)));
    registerControl(distortionTypeMenu);
    mainView->addView(distortionTypeMenu);

    for (const KnobPlace& k : kDelayKnobs)
        addKnob(k);
    delayButton = addButton(CRect(320, 74, 338, 94), 15, "push_delay");
    pingPongButton = addButton(CRect(390, 74, 408, 94), 17, "push_pingpong");
    delaySyncButton = addButton(CRect(488, 74, 506, 94), 16, "push_delay_sync");
    for (Button* b : {delayButton, pingPongButton, delaySyncButton}) {
        b->setThreshold(pluginLink.getDelaySyncThreshold());
        registerControl(b);
    }

    for (const KnobPlace& k : kSynthKnobs)
        addKnob(k);

    // The oscilloscope and, over it on the same rectangle, the stepper that
    // takes its clicks.
    const CRect scopeRect(586, 168, 650, 216);
    oscilloscope = new Oscilloscope(scopeRect);
    if (skinName == "Default" || skinName == "Fluxcollective" || skinName.empty())
        oscilloscope->setTextColor(kTraceGreen);
    else
        oscilloscope->setTextColor(kTraceBlue);
    if (skinName == "Nocturnel")
        oscilloscope->setTextColor(kSkinRed);
    oscilloscope->setMode(0.5f);
    mainView->addView(oscilloscope);

    waveformStepper = new HoverButton(scopeRect, this);
    waveformStepper->setStepCount(32);
    waveformStepper->setValueNormalized(static_cast<float>(pluginLink.getParameter(HoverButton::kTag)));
    registerControl(waveformStepper);
    mainView->addView(waveformStepper);

    loadWaveNames();
    createWaveformMenu();

    // Never shown: maps parameter 87 to the oscilloscope's mode by its
    // entries' titles.
    displayModeMenu = new COptionMenu(CRect(0, 0, 200, 0), this, kParamScopeMode, nullptr, nullptr, 0);
    displayModeMenu->setStyle(kCheckStyle);
    displayModeMenu->setTransparency(true);
    for (const char* entry : {"show waveform", "show scope", "show scope2"})
        displayModeMenu->addEntry(entry);
    displayModeMenu->setValueNormalized(static_cast<float>(pluginLink.getParameter(kParamScopeMode)));
    displayModeMenu->checkEntry(displayModeMenu->getCurrentIndex(), true);
    displayModeMenu->setVisible(false);
    registerControl(displayModeMenu);
    mainView->addView(displayModeMenu);

    noteParamSwitch = new Switch2(CRect(8, 178, 34, 218), this, 46, 2, Switch2::kVertical);
    noteParamSwitch->setBitmap(skinBitmap("switch_destroyer"));
    noteParamSwitch->setValueNormalized(static_cast<float>(pluginLink.getParameter(46)));
    registerControl(noteParamSwitch);
    mainView->addView(noteParamSwitch);
}

void TarvexEditor::buildPatternSyncMenu()
{
    patternSyncMenu = new COptionMenu(CRect(48, 144, 98, 158), this, kParamPatternSync, nullptr, nullptr, 0);
    patternSyncMenu->setStyle(kCheckStyle);
    patternSyncMenu->setTransparency(true);
    for (const char* entry : {"Free", "1 step", "1 beat", "1 BAR", "AUTO"})
        patternSyncMenu->addEntry(entry);
    patternSyncMenu->setFont(kSystemFont);
    patternSyncMenu->setFontColor(kMenuText);
    patternSyncMenu->setHoriAlign(kLeftText);
    patternSyncMenu->setValueNormalized(static_cast<float>(pluginLink.getParameter(kParamPatternSync)));
    registerControl(patternSyncMenu);
    mainView->addView(patternSyncMenu);
}
