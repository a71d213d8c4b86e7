// The main window: the skin bitmap set, the main container and every area in
// drawing order (a later view draws over an earlier one and gets the mouse
// first).
#include "editor/tarvexeditor.h"

#include "controls/controlbase.h"
#include "controls/skinbitmap.h"
#include "platform/gui/cviewcontainer.h"

using namespace VSTGUI;

namespace {

// Skin bitmaps the window loads before it builds (every area's but the two
// loaded just before their use: "seqparam_screen" and "halo_knob").
const std::vector<std::string>& mainBitmapNames()
{
    // Built on the first call only; the names follow a fixed order, with six 16-entry columns made
    // by the lambda below.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v{"background",
                                   "knob_volume",
                                   "knob_drive",
                                   "knob_dry",
                                   "knob_delay_volume",
                                   "knob_delay_time",
                                   "knob_delay_feedback",
                                   "knob_delay_filter",
                                   "knob_subosc",
                                   "knob_groove",
                                   "knob_gate",
                                   "knob_accent",
                                   "knob_decay",
                                   "knob_menv",
                                   "knob_res",
                                   "knob_cutoff",
                                   "knob_tune",
                                   "ctrl_back",
                                   "ctrl_play",
                                   "ctrl_stop",
                                   "ctrl_rec",
                                   "ctrl_fwd",
                                   "switch_host",
                                   "led2",
                                   "led1",
                                   "led3",
                                   "burger_menu",
                                   "select_off",
                                   "select_on",
                                   "push_distortion",
                                   "push_delay",
                                   "push_pingpong",
                                   "push_delay_sync"};
        // column("slide") appends "slide1" through "slide16".
        auto column = [&v](const char* prefix) {
            for (int i = 1; i <= 16; ++i)
                v.push_back(prefix + std::to_string(i));
        };
        column("accent");
        for (const char* n : {"randomize_accent", "clear_accent", "randomize_slide", "randomize_note",
                              "randomize_octave", "randomize_step", "randomize_finetune", "randomize_finetime",
                              "randomize_pan", "randomize", "clear_slide", "clear_note", "clear_octave",
                              "clear_step", "clear", "clear_finetune", "clear_finetime", "clear_pan"})
            v.push_back(n);
        for (const char* prefix : {"slide", "step", "finetune", "finetime", "pan"})
            column(prefix);
        for (const char* n : {"push_copy", "push_paste", "push_import", "push_export", "push_stepshift_left",
                              "push_stepshift_right", "push_transpose_down", "push_transpose_up", "steps1",
                              "steps2", "steps3", "steps4", "push_edit", "switch_destroyer", "stepper", "fxedit",
                              "total_recall", "disto_label"})
            v.push_back(n);
        return v;
    }();
    return names;
}

} // namespace

// Null for a name never loaded, for one whose file failed, and for every name once buildMainWindow
// has cleared the set.
CBitmap* TarvexEditor::skinBitmap(const std::string& baseName) const
{
    const auto found = buildBitmaps.find(baseName);
    return found == buildBitmaps.end() ? nullptr : found->second.get();
}

// "knob_drive" loads "knob_drive.png", then tries "knob_drive_x1.5.png" and "knob_drive_x2.png"; a
// later load of the same name replaces the set's entry.
CBitmap* TarvexEditor::loadIntoSet(const std::string& baseName)
{
    const std::string folder = getSkinFolder();
    MyBitmap2* bitmap = loadSkinBitmap(folder, baseName + ".png");
    // A missing base file adds nothing to the set, so skinBitmap returns null for that name.
    if (!bitmap)
        return nullptr;
    // A missing scaled file only leaves the window less sharp at that zoom.
    bitmap->addScaledBitmap(folder, baseName + "_x1.5.png");
    bitmap->addScaledBitmap(folder, baseName + "_x2.png");
    buildBitmaps[baseName] = owned<CBitmap>(bitmap);
    return bitmap;
}

// Must run before createMainContainer and the area builders, which look bitmaps up by name.
void TarvexEditor::loadMainSkinBitmaps()
{
    for (const std::string& name : mainBitmapNames())
        loadIntoSet(name);
}

// The container is the size of editorRect at zoom 1, with its origin at 0,0.
void TarvexEditor::createMainContainer()
{
    // The layout's size: the frame's zoom alone maps it to the window.
    mainView = new CViewContainer(CRect(0, 0, editorRect.getWidth(), editorRect.getHeight()));
    CBitmap* background = skinBitmap("background");
    if (!isBitmapMissing(background)) {
        mainView->setBackground(background);
    } else {
        // No skin picture: black, with the module's label image on it.
        mainView->setBackgroundColor(CColor(0, 0, 0, 255));
        if (MyBitmap* labels = loadLabelsBitmap()) {
            mainView->setBackground(labels);
            // The reference loadLabelsBitmap returned is dropped once the container has been given
            // the bitmap.
            labels->forget();
        }
    }
    // Files dropped anywhere on the window arrive in this editor's onDrop.
    mainView->setDropTarget(this);
}

// Clears every pointer into the previous window's views before a rebuild, so no handler touches a
// destroyed view; the readout timer is stopped so its callback cannot reach one.
void TarvexEditor::forgetWindowViews()
{
    volumeKnob = driveKnob = dryKnob = nullptr;
    delayVolumeKnob = delayTimeKnob = delayFeedbackKnob = delayFilterKnob = nullptr;
    tuneKnob = cutoffKnob = resonanceKnob = envModKnob = decayKnob = accentKnob = gateKnob = grooveKnob =
        subOscKnob = nullptr;
    patternNameDisplay = nullptr;
    reverseButton = recordButton = recallButton = nullptr;
    playButton = stopButton = changeSpeedButton = settingsButton = selectOnLight = selectOffLight = nullptr;
    syncTypeSwitch = distortionLabel = noteParamSwitch = nullptr;
    tempoDisplay = nullptr;
    distortionButton = delayButton = pingPongButton = delaySyncButton = fxEditButton = nullptr;
    distortionTypeMenu = waveformMenu = displayModeMenu = patternSyncMenu = nullptr;
    waveformStepper = nullptr;
    oscilloscope = nullptr;
    valueReadout = nullptr;
    notice = nullptr;
    noticeHideAtMs = 0;
    if (readoutTimer)
        readoutTimer->stop();
    readoutTimer = nullptr;
    fxView = nullptr;
    laneMarkers.fill(nullptr);
}

// Pointers are cleared first, then the bitmaps are loaded before anything that uses them, then the
// areas are built in drawing order.
void TarvexEditor::buildMainWindow()
{
    forgetWindowViews();
    loadMainSkinBitmaps();
    createMainContainer();
    // The four fonts of the window, made once for every editor of the module.
    ControlFonts::tahoma10();
    ControlFonts::impact12();
    ControlFonts::tahoma13Bold();
    ControlFonts::tahoma14Bold();

    // The call order sets which area draws on top and receives the mouse first.
    buildTopPanel();
    buildStepGrid();
    createKeyboardPage();
    createSeqParamPage();
    buildReadout();
    buildFxRack();
    buildPatternSyncMenu();
    buildLaneMarkers();

    // The views hold their own references now.
    buildBitmaps.clear();
}
