// The sequencer-parameter page: automation lanes, their speed, shape and
// step values, refreshed from the processor's sequencer snapshot.
#include "editor/tarvexeditor.h"

#include "controls/button.h"
#include "controls/fader.h"
#include "controls/minislider.h"
#include "controls/pushbutton.h"
#include "controls/skinbitmap.h"
#include "engine/automation.h"
#include "platform/gui/ccheckbox.h"
#include "platform/gui/coffscreencontext.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/ctextlabel.h"
#include "platform/gui/cviewcontainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace VSTGUI;

namespace {

// The lane select id also tags the lane menu, which is how updateControlFromParameter recognises
// it.
constexpr int32_t kParamLaneSelect = 47;
constexpr int32_t kParamLaneStep = 49;
constexpr int32_t kParamRecall = 81;
constexpr int32_t kParamAutoSelect = 82;
// kLaneNames is sized by kLaneCount, so it must list exactly one name per lane.
constexpr int32_t kLaneCount = AutomationSet::kLanes;
// Values of a snapshot's refreshMode. 2 updates the speed menu, step values, lane markers, alpha
// and recall light; 0 only moves the playhead; any other value updates neither set.
constexpr int32_t kFullRefresh = 2;
constexpr int32_t kPlayheadRefresh = 0;

const CRect kPageRect(0, 236, 660, 440);  // in the main view
const CColor kPageColor(22, 22, 22, 255);
const CColor kSliderAreaColor(40, 40, 40, 255);
const CColor kStripColor(61, 64, 68, 255);
const CColor kLabelColor(200, 200, 200, 255);
const CColor kCheckMarkColor(0, 0, 255, 255);
// Slider i spans i * 19.6875 to (i + 1) * 19.6875; for example, slider 1 runs from 19.6875 to
// 39.375.
constexpr double kSliderWidth = 19.6875;  // 32 sliders over 630 points
constexpr double kSliderHeight = 140;
// 2 pi and 3 pi / 2, used by the sine shape so that the wave starts at its lowest point.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kThreeHalfPi = 4.71238898038469;

// Entry i of the lane menu is lane i, because updateSequencerView sets the menu by lane number.
const char* const kLaneNames[kLaneCount] = {"VOLUME", "TUNE",     "CUTOFF", "RESO",     "MOD.ENV",
                                            "DECAY",  "ACCENT",   "GATE",   "SUB-OSC",  "WAVEFORM",
                                            "DRIVE",  "DELAYVOL", "DELAYTIME", "DELAYFDBK", "SEQSPEED"};
// Entry order matches speedEntry: entry 1 is speed 0.125 and entry 5 is 2.0.
const char* const kSpeedNames[] = {" / 16", " / 8", " / 4", " / 2", " X 1", " X 2"};

// Shape menu entries (entry 0 is the menu's title).
enum ShapeEntry : int32_t {
    // applyAutomationShape casts the menu's value to these and ignores anything outside
    // kRampUp..kPaste.
    kRampUp = 1,
    kRampDown,
    kTriangle,
    kSinus,
    kSquare,
    kDiracTrain,
    kInvert,
    kReverse,
    kClear,
    kCopy,
    kPaste,
};

// The speed menu's entry for a lane speed; 1/16 and unknown speeds show
// the first entry.
int32_t speedEntry(double speed)
{
    // The comparisons are exact, so only these five speeds match; 0.0625, or a value a little off
    // 0.25, falls to entry 0.
    if (speed == 0.125)
        return 1;
    if (speed == 0.25)
        return 2;
    if (speed == 0.5)
        return 3;
    if (speed == 1.0)
        return 4;
    if (speed == 2.0)
        return 5;
    return 0;
}

CTextLabel* makeLabel(const CRect& rect, const char* text)
{
    auto* label = new CTextLabel(rect, text);
    label->setTransparency(true);
    label->setFontColor(kLabelColor);
    return label;
}

// The small grey triangle drawn at the right end of a menu.
SharedPointer<CBitmap> makeArrowImage()
{
    auto context = COffscreenContext::create(CPoint(16, 16), 1.);
    // If no offscreen context can be made, the arrow image is null.
    if (!context)
        return nullptr;
    context->beginDraw();
    context->clearRect(CRect(0, 0, 16, 16));
    context->setDrawMode(kAntiAliasing);
    context->setFillColor(CColor(180, 180, 180, 255));
    // A downward triangle 10 points wide and 4 high inside the 16-point square.
    context->drawPolygon({CPoint(3, 6), CPoint(8, 10), CPoint(13, 6)}, kDrawFilled);
    context->endDraw();
    return context->getBitmap();
}

CTextLabel* makeArrowLabel(const CRect& menu, CBitmap* arrow)
{
    // The 16 x 16 label covers the last 15 points of the menu plus 1 past its right edge, 2 points
    // below its top.
    auto* label = new CTextLabel(CRect(menu.right - 15, menu.top + 2, menu.right + 1, menu.top + 18));
    label->setTransparency(true);
    label->setBackground(arrow);
    return label;
}

COptionMenu* makeMenu(const CRect& rect, IControlListener* listener, int32_t tag, const CColor& accent)
{
    auto* menu = new COptionMenu(rect, listener, tag);
    // The frame uses the full accent, and the background the same colour at alpha 96 of 255.
    menu->setFrameColor(CColor(accent.red, accent.green, accent.blue, 255));
    menu->setBackColor(CColor(accent.red, accent.green, accent.blue, 96));
    return menu;
}

CCheckBox* makeCheckBox(const CRect& rect, IControlListener* listener, int32_t tag, const char* title)
{
    auto* box = new CCheckBox(rect, listener, tag, title);
    box->setFont(ControlFonts::arial12());
    box->setFontColor(kLabelColor);
    box->setCheckMarkColor(kCheckMarkColor);
    return box;
}

MyBitmap2* loadPageBitmap(const std::string& folder, const char* base, SkinNameStyle style)
{
    return loadSkinBitmap(folder, base, style);
}

// Size in points of a bitmap, 0 x 0 when it is missing.
CPoint pointSize(const CBitmap* bitmap)
{
    return bitmap ? CPoint(bitmap->getWidth(), bitmap->getHeight()) : CPoint(0, 0);
}

// Releases the builder's reference once the views hold their own.
void dropReference(CBitmap* bitmap)
{
    if (bitmap)
        bitmap->forget();
}

} // namespace

CColor TarvexEditor::laneSliderColor(const std::string& skin)
{
    // Skin names are compared exactly; two named skins get their own colour and any other name
    // gets the default.
    if (skin == "Nocturnel")
        return CColor(200, 0, 0, 255);
    if (skin == "Fluxcollective")
        return CColor(57, 181, 74, 255);
    return CColor(0, 174, 239, 255);
}

CColor TarvexEditor::laneMenuColor(const std::string& skin)
{
    // Same choice as laneSliderColor, with different values for the first named skin.
    if (skin == "Nocturnel")
        return CColor(239, 20, 10, 255);
    if (skin == "Fluxcollective")
        return CColor(57, 181, 74, 255);
    return CColor(0, 174, 239, 255);
}

// Builds the hidden sequencer-parameter page and adds it and the shape menu to the main view;
// without mainView it does nothing. Colours follow skinName, and each bitmap's builder reference
// is released once its views are set up.
void TarvexEditor::createSeqParamPage()
{
    if (!mainView)
        return;
    const std::string folder = getSkinFolder();

    seqParamPage = new CViewContainer(kPageRect);
    MyBitmap2* screen = loadPageBitmap(folder, "seqparam_screen", SkinNameStyle::kInfix);
    // A missing or zero-width screen bitmap falls back to the flat page colour.
    if (screen && screen->getWidth() != 0)
        seqParamPage->setBackground(screen);
    else
        seqParamPage->setBackgroundColor(kPageColor);
    dropReference(screen);

    // The 32 step sliders.
    sliderContainer = new SliderContainer(CRect(14, 14, 644, 154));
    sliderContainer->setBackgroundColor(kSliderAreaColor);
    // Slider tags run from kStepSliderTag upward by step, and stepSliders keeps them by step index
    // for updateSequencerView and applyAutomationShape.
    for (int32_t i = 0; i < kLaneSteps; ++i) {
        auto* slider = new Slider(CRect(i * kSliderWidth, 0, (i + 1) * kSliderWidth, kSliderHeight), this,
                                  kStepSliderTag + i);
        stepSliders[static_cast<size_t>(i)] = slider;
        sliderContainer->addView(slider);
    }
    sliderContainer->setSliderColor(laneSliderColor(skinName));
    sliderContainer->invalid();
    seqParamPage->addView(sliderContainer);

    // The strip under the sliders that carries the page's controls.
    const CRect area = sliderContainer->getViewSize();
    // The strip spans 1 point past the sliders on each side. Its height is the page height minus
    // the slider height minus 20: 204 - 140 - 20 = 44 points, from y 154 to 198.
    auto* strip = new CTextLabel(CRect(area.left - 1, area.bottom, area.right + 1,
                                       area.bottom + kPageRect.getHeight() - area.getHeight() - 20));
    strip->setBackColor(kStripColor);
    seqParamPage->addView(strip);

    const CColor accent = laneMenuColor(skinName);
    const SharedPointer<CBitmap> arrow = makeArrowImage();

    // Lane menu: which lane the page shows (parameter 47).
    seqParamPage->addView(makeLabel(CRect(14, 170, 54, 190), "param"));
    COptionMenu* lanes = makeMenu(CRect(56, 170, 154, 190), this, kParamLaneSelect, accent);
    lanes->setFrameWidth(1);
    for (const char* name : kLaneNames)
        lanes->addEntry(name);
    laneMenu = lanes;
    // The menu starts at the current lane value; with a controller attached, that value is also
    // sent back as an edit of parameter 47.
    lanes->setValueNormalized(static_cast<float>(pluginLink.getParameter(kParamLaneSelect)));
    if (pluginLink.getController())
        editParameter(kParamLaneSelect, pluginLink.getParameter(kParamLaneSelect));
    // Registered so that updateControlFromParameter reaches it and shows the lane index.
    registerControl(lanes);
    seqParamPage->addView(lanes);
    seqParamPage->addView(makeArrowLabel(lanes->getViewSize(), arrow));

    // Speed menu: the selected lane's speed.
    seqParamPage->addView(makeLabel(CRect(156, 170, 196, 190), "speed"));
    COptionMenu* speeds = makeMenu(CRect(196, 170, 272, 190), this, kSpeedMenuTag, accent);
    for (const char* name : kSpeedNames)
        speeds->addEntry(name);
    // Starts at the first entry; updateSequencerView sets it from full snapshots. It is not
    // registered as a parameter control.
    speeds->setValue(0.f);
    speedMenu = speeds;
    seqParamPage->addView(speeds);
    seqParamPage->addView(makeArrowLabel(speeds->getViewSize(), arrow));

    // Clear button: the selected lane, or every lane with Shift.
    seqParamPage->addView(makeLabel(CRect(280, 170, 320, 190), "clear"));
    MyBitmap2* clearNormal = loadPageBitmap(folder, "clearseq", SkinNameStyle::kSuffix);
    MyBitmap2* clearPressed = loadPageBitmap(folder, "clearseq_pressed", SkinNameStyle::kSuffix);
    // The button's size comes from the pressed bitmap, so without that bitmap it is 0 x 0.
    const CPoint clearSize = pointSize(clearPressed);
    clearLaneButton = new PushButton(CRect(320, 170, 320 + clearSize.x, 170 + clearSize.y), this, 0);
    clearLaneButton->normalBitmap = clearNormal;
    clearLaneButton->currentBitmap = clearNormal;
    clearLaneButton->pressedBitmap = clearPressed;
    clearLaneButton->onBitmap = clearPressed;
    // A plain click clears the selected lane and a shift click clears all lanes; both only send a
    // message to the plugin.
    clearLaneButton->setClickCallback([](TarvexEditor& editor, int32_t) { editor.onClearCurrentAutomation(); });
    clearLaneButton->setShiftClickCallback(&TarvexEditor::onClearAllAutomation);
    dropReference(clearNormal);
    dropReference(clearPressed);
    seqParamPage->addView(clearLaneButton);

    // Check boxes. "interpolate" shows the selected lane's switch, which
    // only the snapshot sets; "autoselect" is parameter 82.
    interpolateBox = makeCheckBox(CRect(350, 164, 470, 194), this, kInterpolateTag, "interpolate");
    seqParamPage->addView(interpolateBox);
    // Only autoselect is registered under a parameter id; the interpolate box is set solely by
    // updateSequencerView.
    autoSelectBox = makeCheckBox(CRect(470, 164, 590, 194), this, kParamAutoSelect, "autoselect");
    autoSelectBox->setValueNormalized(static_cast<float>(pluginLink.getParameter(kParamAutoSelect)));
    registerControl(autoSelectBox);
    seqParamPage->addView(autoSelectBox);

    // Recall button: lights while a lane holds data that is switched off;
    // a click brings such lanes back (parameter 81).
    seqParamPage->addView(makeLabel(CRect(580, 170, 620, 190), "recall"));
    MyBitmap2* recall = loadPageBitmap(folder, "recall", SkinNameStyle::kSuffix);
    MyBitmap2* recallOn = loadPageBitmap(folder, "recall_on", SkinNameStyle::kSuffix);
    // Sized from the unlit bitmap, which also serves as the pressed image.
    const CPoint recallSize = pointSize(recall);
    seqRecallButton = new Button(CRect(620, 170, 620 + recallSize.x, 170 + recallSize.y), nullptr, -1);
    seqRecallButton->setTag(kParamRecall);
    seqRecallButton->setListener(this);
    seqRecallButton->normalBitmap = recall;
    seqRecallButton->pressedBitmap = recall;
    seqRecallButton->onBitmap = recallOn;
    seqRecallButton->setToggleMode();
    seqRecallButton->setValue(static_cast<float>(pluginLink.getParameter(kParamRecall)));
    dropReference(recall);
    dropReference(recallOn);
    registerControl(seqRecallButton);
    seqParamPage->addView(seqRecallButton);

    // The shape menu pops up over the sliders; it lives in the main view and
    // shows nothing of its own.
    auto* shapes = new COptionMenu(CRect(0, 0, 200, 0), this, kShapeMenuTag, nullptr, nullptr,
                                   kNoTextStyle | kNoFrame);
    shapes->setTransparency(true);
    shapeMenu = shapes;
    // Lives in the main view, outside seqParamPage, so hiding the page does not hide it.
    mainView->addView(shapes);

    // Starts hidden; updateSeqPageView shows it and slides it in.
    seqParamPage->setVisible(false);
    mainView->addView(seqParamPage);
}

void TarvexEditor::requestSequencerDisplayUpdate()
{
    const uint8_t full = 1;
    // The one-byte payload holds 1.
    pluginLink.sendBinaryMessage("needUpdateSequencerDisplay", &full, sizeof full);
}

void TarvexEditor::onClearCurrentAutomation()
{
    pluginLink.sendIntMessage("clearcurrentautomation", 1);
}

void TarvexEditor::onClearAllAutomation()
{
    pluginLink.sendIntMessage("clearallautomation", 1);
}

// Brings the page in line with a processor snapshot. The lane comes from parameter 47, not from
// the snapshot, and refreshMode decides how much is updated.
void TarvexEditor::updateSequencerView(const void* payload, uint32_t size)
{
    if (!openFlag || !seqParamPage)
        return;
    // Only a whole snapshot is taken; bytes beyond it are not read.
    SequencerSnapshot snapshot{};
    // A null payload, or one shorter than a snapshot, leaves everything as it was.
    if (!payload || size < sizeof snapshot)
        return;
    std::memcpy(&snapshot, payload, sizeof snapshot);

    // The lane value is scaled by 14, rounded and clamped: 0.5 gives lane 7, 1.2 gives 17 and
    // lands on 14, and a negative value gives 0.
    const int32_t lane = std::clamp(
        static_cast<int32_t>(std::round(pluginLink.getParameter(kParamLaneSelect) * 14.0)), 0, kLaneCount - 1);
    const LaneSnapshot& shown = snapshot.lanes[lane];
    const int32_t mode = snapshot.refreshMode;

    // shownLane holds the lane last shown, so the menu is compared only when the lane changes.
    if (lane != shownLane) {
        if (laneMenu && laneMenu->getCurrentIndex() != lane) {
            laneMenu->setValue(static_cast<float>(lane));
            laneMenu->invalid();
        }
        shownLane = lane;
    }

    if (mode == kFullRefresh && speedMenu) {
        const auto entry = static_cast<float>(speedEntry(shown.speed));
        if (speedMenu->getValue() != entry) {
            speedMenu->setValue(entry);
            speedMenu->invalid();
        }
    }

    // Followed on every snapshot, whatever the mode.
    const bool interpolate = shown.interpolate != 0;
    if (interpolateBox && interpolate != (interpolateBox->getValue() >= 0.5f)) {
        interpolateBox->setValue(interpolate ? 1.f : 0.f);
        interpolateBox->invalid();
    }

    // Recall lights when any lane holds data but is switched off, meaning its active and empty
    // fields are both 0.
    bool recallable = false;
    for (const LaneSnapshot& record : snapshot.lanes)
        recallable |= !record.active && !record.empty;

    if (mode == kPlayheadRefresh) {
        for (int32_t i = 0; i < kLaneSteps; ++i) {
            Slider* slider = stepSliders[static_cast<size_t>(i)];
            if (!slider)
                continue;
            // Only the slider at the lane's position is marked, so a position outside the step
            // range marks none.
            slider->setCurrentStep(i == shown.position);
            slider->invalid();
            slider->setDirty(true);
        }
    } else if (mode == kFullRefresh) {
        for (int32_t i = 0; i < kLaneSteps; ++i) {
            Slider* slider = stepSliders[static_cast<size_t>(i)];
            const double value = shown.values[i];
            // Non-finite values leave their slider unchanged; the others are clamped, so 1.3 shows
            // as 1.
            if (slider && std::isfinite(value))
                slider->setValue(static_cast<float>(std::clamp(value, 0.0, 1.0)));
        }
        // The highlight under the control of each lane that plays.
        for (int32_t n = 0; n < kLaneCount; ++n)
            if (CTextLabel* marker = laneMarkers[static_cast<size_t>(n)])
                marker->setVisible(snapshot.lanes[n].active != 0);
        if (sliderContainer) {
            // A switched-off lane's sliders are drawn at 0.375 alpha.
            sliderContainer->setAlphaValue(shown.active ? 1.f : 0.375f);
            sliderContainer->invalid();
        }
        if (seqRecallButton)
            seqRecallButton->setValue(recallable ? 1.f : 0.f);
    }
}

// Shapes are computed for every step. Clear and Copy return without sending any step. Every other
// choice sends one SetStepValue record per step and then sets parameter 49 to 1.
void TarvexEditor::applyAutomationShape(CControl* menu)
{
    if (!menu)
        return;
    const auto entry = static_cast<int32_t>(menu->getValue());
    // Entry 0, the menu's title, and any value past kPaste do nothing.
    if (entry < kRampUp || entry > kPaste)
        return;

    // Reads the sliders as shown, so Invert, Reverse and Copy work on the displayed lane; a
    // missing slider counts as 0.
    auto sliderValue = [this](int32_t i) {
        const Slider* slider = stepSliders[static_cast<size_t>(i)];
        return slider ? static_cast<double>(slider->getValue()) : 0.0;
    };

    std::array<double, kLaneSteps> v{};
    for (int32_t i = 0; i < kLaneSteps; ++i) {
        const double x = i;
        switch (entry) {
        case kRampUp:
            // Step 0 gives 0 and step 31 gives 1.
            v[i] = x / 31.0;
            break;
        case kRampDown:
            v[i] = 1.0 - x / 31.0;
            break;
        case kTriangle:
            // Rises from 0 to 1 over steps 0..15 and falls from 1 to 0 over steps 16..31, so steps
            // 15 and 16 both hold 1.
            v[i] = i < 16 ? x / 15.0 : 1.0 - (x - 16.0) / 15.0;
            break;
        case kSinus:
            // One full period over 32 steps: step 0 gives 0.5 + 0.5 * sin(3 pi / 2) = 0, and step
            // 16 gives sin(5 pi / 2) = 1, so the result is 1.
            v[i] = 0.5 + 0.5 * std::sin(x * 0.03125 * kTwoPi + kThreeHalfPi);
            break;
        case kSquare:
            v[i] = i < 16 ? 0.0 : 1.0;
            break;
        case kDiracTrain:
            v[i] = i % 2 == 0 ? 1.0 : 0.0;
            break;
        case kInvert:
            v[i] = 1.0 - sliderValue(i);
            break;
        case kReverse:
            v[i] = sliderValue(kLaneSteps - 1 - i);
            break;
        // Clear, Copy and Paste leave v at zero here; Paste fills it from the clipboard below.
        default:
            break;
        }
    }

    switch (entry) {
    case kClear:
        onClearCurrentAutomation();
        return;
    case kCopy:
        for (int32_t i = 0; i < kLaneSteps; ++i)
            laneClipboard[static_cast<size_t>(i)] = sliderValue(i);
        // The clipboard stays when the lane changes, so one lane's values can be pasted into
        // another.
        laneClipboardEmpty = false;
        return;
    case kPaste:
        // Before the first Copy, Paste does nothing.
        if (laneClipboardEmpty)
            return;
        v = laneClipboard;
        break;
    default:
        break;
    }

    // The processor writes the values into the lane selected by parameter
    // 47; its next full snapshot moves the sliders.
    for (int32_t i = 0; i < kLaneSteps; ++i) {
        // Each 24-byte record holds the step index at offset 12 and the value as a double at
        // offset 16; the first 12 bytes stay zero.
        uint8_t record[24] = {};
        std::memcpy(record + 12, &i, sizeof i);
        std::memcpy(record + 16, &v[static_cast<size_t>(i)], sizeof(double));
        pluginLink.sendBinaryMessage("SetStepValue", record, sizeof record);
    }
    // Set once, after all the step records have been sent.
    editParameter(kParamLaneStep, 1.0);
}
