// Skin reload: a new skin chosen while the window is open is applied in
// place. The views keep their values, positions and pages; they only receive
// the new skin's bitmaps and the colours that go with its name.
#include "editor/tarvexeditor.h"

#include "controls/button.h"
#include "controls/fader.h"
#include "controls/fxview.h"
#include "controls/keyboard.h"
#include "controls/knob.h"
#include "controls/lcddisplay.h"
#include "controls/minislider.h"
#include "controls/oscilloscope.h"
#include "controls/patternselector.h"
#include "controls/pushbutton.h"
#include "controls/settingsview.h"
#include "controls/skinbitmap.h"
#include "controls/switch2.h"
#include "platform/gui/cframe.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/ctextlabel.h"
#include "platform/gui/cviewcontainer.h"

#include <tuple>

using namespace VSTGUI;

namespace {

using Bitmap = SharedPointer<CBitmap>;

// Wraps the loader's bitmap in a SharedPointer with owned(), so the pointer adopts the reference
// the loader returns instead of adding one. Without a style argument the file name is built in the
// infix style.
Bitmap load(const std::string& folder, const char* baseName, SkinNameStyle style = SkinNameStyle::kInfix)
{
    return owned<CBitmap>(loadSkinBitmap(folder, baseName, style));
}

// The colours that depend on the skin's name.
struct SkinColours {
    // Text colour of the oscilloscope.
    CColor scope;
    // Passed unchanged to the slider container's setColorIndex.
    float sliderIndex;
    // Frame colour of the lane and speed menus; their back colour is this colour with alpha 96.
    CColor laneMenu;
    // Accent colour of the effects page, also used as the settings view's menu colour.
    CColor accent;
};

// Names are compared exactly and case-sensitively. "Default" and the empty name give the same set.
// Any other name, "nocturnel" in lower case included, falls through to the last line, whose only
// difference from the default set is the scope colour (26, 148, 255).
SkinColours coloursFor(const std::string& skin)
{
    const CColor blue(0, 174, 239, 255);
    if (skin == "Nocturnel")
        return {CColor(230, 48, 32, 255), 0.f, CColor(239, 20, 10, 255), CColor(230, 48, 32, 255)};
    if (skin == "Fluxcollective")
        return {CColor(13, 247, 157, 255), 1.f, CColor(57, 181, 74, 255), CColor(57, 181, 74, 255)};
    if (skin == "Default" || skin.empty())
        return {CColor(13, 247, 157, 255), 0.8f, blue, blue};
    return {CColor(26, 148, 255, 255), 0.8f, blue, blue};
}

// One row of the tables below: the bitmap is loaded under baseName, and the control is looked up
// in the control table by tag.
struct TaggedBitmap {
    const char* baseName;
    int32_t tag;
};

// Knobs (frame count from the strip) and three-state buttons, by tag.
constexpr TaggedBitmap kKnobs[] = {
    {"knob_volume", 0},         {"knob_drive", 24},        {"knob_dry", 25},          {"knob_delay_volume", 19},
    {"knob_delay_time", 18},    {"knob_delay_feedback", 20}, {"knob_delay_filter", 21}, {"knob_tune", 2},
    {"knob_cutoff", 3},         {"knob_res", 4},           {"knob_menv", 5},          {"knob_decay", 6},
    {"knob_accent", 7},         {"knob_gate", 8},          {"knob_groove", 9},        {"knob_subosc", 42},
};
// The "fxedit" row covers the effects edit button only when the table holds it under tag 85; the
// code further down handles the other case.
constexpr TaggedBitmap kButtons[] = {
    {"ctrl_back", 88},   {"ctrl_rec", 28},      {"push_distortion", 22},
    {"push_delay", 15},  {"push_pingpong", 17}, {"push_delay_sync", 16}, {"fxedit", 85},
};
constexpr TaggedBitmap kSwitches[] = {{"switch_host", 26}, {"switch_destroyer", 46}};

} // namespace

// Every view is checked before use, either against null or through dynamic_cast, so a view that is
// absent or of another class is skipped. The steps run in order: bitmaps first, then the
// name-dependent colours, then one redraw.
void TarvexEditor::reloadSkinBitmaps()
{
    // The processor, and with it the saved project, holds the new name.
    pluginLink.sendBinaryMessage("setskinname", skinName.data(), static_cast<uint32_t>(skinName.size()));
    // Read once after the name has been sent, so every bitmap below comes from the same folder.
    const std::string folder = getSkinFolder();

    if (mainView)
        mainView->setBackground(load(folder, "background"));
    // dynamic_cast drops a tag that has no control or whose control is not a Knob. The bitmap is
    // then left as it was.
    for (const TaggedBitmap& row : kKnobs)
        if (auto* knob = dynamic_cast<Knob*>(getControl(row.tag)))
            knob->setBitmap(load(folder, row.baseName));
    for (const TaggedBitmap& row : kButtons)
        if (auto* button = dynamic_cast<Button*>(getControl(row.tag)))
            button->setBitmap(load(folder, row.baseName));
    // Two buttons share tag 81: the main window's recall button takes the
    // "total_recall" strip, the sequencer page's (the one the control table
    // holds) its own single pictures.
    if (recallButton)
        recallButton->setBitmap(load(folder, "total_recall"));
    // The normal and pressed states share one picture object, and only the "on" state differs.
    // Both names use the suffix style.
    if (seqRecallButton) {
        seqRecallButton->normalBitmap = load(folder, "recall", SkinNameStyle::kSuffix);
        seqRecallButton->pressedBitmap = seqRecallButton->normalBitmap;
        seqRecallButton->onBitmap = load(folder, "recall_on", SkinNameStyle::kSuffix);
        // Passes the button's current value back through setValue once the three bitmaps have been
        // replaced; the state itself stays the same.
        seqRecallButton->setValue(seqRecallButton->getValue());
    }
    // The buttons the control table does not hold.
    if (fxEditButton && getControl(fxEditButton->getTag()) != fxEditButton)
        fxEditButton->setBitmap(load(folder, "fxedit"));
    // The third field is the count of sub-images in the strip: 3 for the transport buttons, 2 for
    // the menu button and the two select lights.
    const std::tuple<PushButton*, const char*, int32_t> pushButtons[] = {
        {playButton, "ctrl_play", 3},       {stopButton, "ctrl_stop", 3},       {changeSpeedButton, "ctrl_fwd", 3},
        {settingsButton, "burger_menu", 2}, {selectOnLight, "select_on", 2},    {selectOffLight, "select_off", 2},
    };
    for (const auto& [button, name, frames] : pushButtons)
        if (button)
            button->setBitmap(load(folder, name), frames);
    if (distortionLabel)
        distortionLabel->setBitmap(load(folder, "disto_label"));
    for (const TaggedBitmap& row : kSwitches)
        if (auto* sw = dynamic_cast<Switch2*>(getControl(row.tag)))
            sw->setBitmap(load(folder, row.baseName));
    // The digit bitmaps are loaded before the old ones are cleared. They are then added in the
    // order led1, led2, led3.
    if (auto* tempo = dynamic_cast<LCDDisplay*>(getControl(27))) {
        const Bitmap digits[] = {load(folder, "led1"), load(folder, "led2"), load(folder, "led3")};
        tempo->clearDigitBitmaps();
        for (const Bitmap& digit : digits)
            tempo->addDigitBitmap(digit);
    }
    if (auto* selector = dynamic_cast<PatternSelector*>(getControl(14)))
        selector->setBitmap(load(folder, "select_pavnum"));

    // The step columns.
    for (size_t c = 0; c < static_cast<size_t>(kStepColumns); ++c) {
        // Bitmap names are 1-based, so column 0 loads "slide1", "accent1", "step1" and so on.
        const std::string n = std::to_string(c + 1);
        if (slideButtons[c])
            slideButtons[c]->setBitmap(load(folder, ("slide" + n).c_str()), 3);
        if (accentButtons[c])
            accentButtons[c]->setBitmap(load(folder, ("accent" + n).c_str()), 3);
        if (stepButtons[c])
            stepButtons[c]->setBitmap(load(folder, ("step" + n).c_str()), 4);
        if (fineTuneFaders[c])
            fineTuneFaders[c]->setBitmap(load(folder, ("finetune" + n).c_str()), 32);
        if (fineTimeFaders[c])
            fineTimeFaders[c]->setBitmap(load(folder, ("finetime" + n).c_str()), 32);
        if (panFaders[c])
            panFaders[c]->setBitmap(load(folder, ("pan" + n).c_str()), 32);
    }
    // The pattern tools, page buttons, edit, transpose and shift buttons.
    const std::pair<PushButton*, const char*> tools[] = {
        {clearButton, "clear"},
        {randomButton, "randomize"},
        {copyButton, "push_copy"},
        {pasteButton, "push_paste"},
        {importButton, "push_import"},
        {exportButton, "push_export"},
        {pageButtons[0], "steps1"},
        {pageButtons[1], "steps2"},
        {pageButtons[2], "steps3"},
        {pageButtons[3], "steps4"},
        {editButton, "push_edit"},
        {transposeDownButton, "push_transpose_down"},
        {transposeUpButton, "push_transpose_up"},
        {shiftLeftButton, "push_stepshift_left"},
        {shiftRightButton, "push_stepshift_right"},
    };
    // Every tool strip holds three sub-images, as in the grid's build.
    for (const auto& [button, name] : tools)
        if (button)
            button->setBitmap(load(folder, name), 3);
    if (pageIndicator)
        pageIndicator->setBitmap(load(folder, "stepper"));
    // The row tools, by row.
    const char* const rowNames[kStepRows] = {"accent", "slide",    "note",     "octave",
                                             "step",   "finetune", "finetime", "pan"};
    // The row index picks the name. For example, r = 5 loads "randomize_finetune" and
    // "clear_finetune"; a row whose button is null is skipped.
    for (size_t r = 0; r < static_cast<size_t>(kStepRows); ++r) {
        if (rowRandomButtons[r])
            rowRandomButtons[r]->setBitmap(load(folder, (std::string("randomize_") + rowNames[r]).c_str()), 3);
        if (rowClearButtons[r])
            rowClearButtons[r]->setBitmap(load(folder, (std::string("clear_") + rowNames[r]).c_str()), 3);
    }

    if (keyboardPage)
        keyboardPage->setBackground(load(folder, "background_keyboard"));
    if (keyboard) {
        // The keyboard's key pictures use the suffix naming style, unlike the infix default.
        keyboard->setWhiteKeyBitmap(load(folder, "whitekey", SkinNameStyle::kSuffix));
        keyboard->setBlackKeyBitmap(load(folder, "blackkey", SkinNameStyle::kSuffix));
    }

    FxView* fxPage = fxView;
    SliderContainer* sliders = sliderContainer;
    if (seqParamPage)
        seqParamPage->setBackground(load(folder, "seqparam_screen"));
    if (fxPage)
        fxPage->setBackground(load(folder, "seqparam_screen"));
    // One halo picture shared by the 15 lane markers.
    const Bitmap halo = load(folder, "halo_knob");
    // One halo bitmap is loaded, and that same object is set on each marker.
    for (CTextLabel* marker : laneMarkers)
        if (marker)
            marker->setBackground(halo);

    // Colours depend only on the name and not on the folder, so a skin found in either root gets
    // the same colours.
    const SkinColours colours = coloursFor(skinName);
    if (oscilloscope)
        oscilloscope->setTextColor(colours.scope);
    if (sliders)
        sliders->setColorIndex(colours.sliderIndex);
    // The back colour keeps the frame colour's RGB at alpha 96 of 255. For "Nocturnel" that gives
    // frame (239, 20, 10, 255) and back (239, 20, 10, 96).
    for (COptionMenu* menu : {laneMenu, speedMenu})
        if (menu) {
            menu->setFrameColor(colours.laneMenu);
            CColor back = colours.laneMenu;
            back.alpha = 96;
            menu->setBackColor(back);
        }
    if (fxPage)
        fxPage->setAccentColor(colours.accent);
    if (settingsView)
        settingsView->setMenuColor(colours.accent);

    // When the main view is attached to a frame, the whole frame is invalidated. Otherwise only
    // the main view is.
    if (mainView) {
        if (CFrame* frame = mainView->getFrame())
            frame->invalid();
        else
            mainView->invalid();
    }
}
