// The editor's refresh: parameter changes shown on their controls at once,
// and the 100 ms tick that applies what needs more than one control (page
// slides, zoom, skin reload, effect panels) from the dirty flags.
#include "editor/tarvexeditor.h"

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
#include "platform/gui/animation.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/cviewcontainer.h"
#include "platform/gui/filepicture.h"

#include <cmath>
#include <algorithm>
#include <cstring>

using namespace VSTGUI;

namespace {

// Parameter ids as the plugin link numbers them. The code below scales their values to indices,
// for example times 3 for the sync type or times 14 for the lane.
constexpr int32_t kParamPatternSync = 11;
constexpr int32_t kParamPatternTrigger = 14;
constexpr int32_t kParamDistortionType = 23;
constexpr int32_t kParamSyncType = 26;
constexpr int32_t kParamInternalTempo = 27;
constexpr int32_t kParamHostPlaying = 30;
constexpr int32_t kParamInternalPlaying = 31;
constexpr int32_t kParamHostTempo = 32;
constexpr int32_t kParamWaveform = 45;
constexpr int32_t kParamSeqPage = 46;
constexpr int32_t kParamLaneSelect = 47;
constexpr int32_t kParamRecall = 81;
constexpr int32_t kParamFxEdit = 85;
constexpr int32_t kParamFxTab = 86;
constexpr int32_t kParamScopeMode = 87;
constexpr int32_t kParamScale = 92;
constexpr int32_t kParamFirstFxType = 101;
constexpr int32_t kParamLastFxType = 103;

// The four sync types in the order syncTypeOf yields them. An editor without a controller is
// treated as kSyncHost further down.
constexpr int32_t kSyncHost = 0;
constexpr int32_t kSyncInternal = 1;
constexpr int32_t kSyncMidiIn = 2;
constexpr int32_t kSyncArp = 3;

// Where a sliding page rests when shown (the lower part of the window) and
// when put away (below the window's bottom edge).
const CRect kPageShown(0, 236, 660, 440);
// Both rectangles are 660 x 204, so a slide only moves a page down or up by 214 points.
const CRect kPageAway(0, 450, 660, 654);
constexpr uint32_t kSlideMs = 150;
// movePage cancels a running slide by its name, so the keyboard page and the sequencer page each
// have their own name and never cancel each other.
constexpr IdStringPtr kKeyboardSlide = "AlphaValueAnimation";
constexpr IdStringPtr kSeqPageSlide = "AlphaValueAnimation2";

// Rounds halves away from zero.
int32_t roundHalfAway(double x) { return static_cast<int32_t>(std::lround(x)); }

// The sync type 0..3 from parameter 26 (HostSync, Internal, MIDI In, Arp).
int32_t syncTypeOf(const PluginLink& link) { return static_cast<int32_t>(link.getParameter(kParamSyncType) * 3.); }

// Returns null both when no control sits under id and when the control there is of another type,
// so each caller checks the result.
template <typename T>
T* controlAs(const TarvexEditor& editor, int32_t id)
{
    return dynamic_cast<T*>(editor.getControl(id));
}

// ---- views the window builders create --------------------------------------------------

FxView* fxViewOf(const TarvexEditor& editor) { return editor.fxView; }
// Accessors for views stored on the editor; every caller below tests the result for null before
// use.
PushButton* playButtonOf(const TarvexEditor& editor) { return editor.playButton; }
PushButton* selectOnOf(const TarvexEditor& editor) { return editor.selectOnLight; }
PushButton* selectOffOf(const TarvexEditor& editor) { return editor.selectOffLight; }
CControl* mainRecallOf(const TarvexEditor& editor) { return editor.recallButton; }
Switch2* distortionLabelOf(const TarvexEditor& editor) { return editor.distortionLabel; }
COptionMenu* waveformMenuOf(const TarvexEditor& editor) { return editor.waveformMenu; }

CView* keyboardPageOf(const TarvexEditor& editor) { return editor.keyboardPage; }
CView* seqPageOf(const TarvexEditor& editor) { return editor.seqParamPage; }

// Moves `page` to `target`: at once (cancelling a running slide of that
// name) when `atOnce` or when the page is not in an open frame, else by a
// 150 ms cubic-Bezier slide with the control points p1, p2.
void movePage(CView* page, const CRect& target, bool atOnce, IdStringPtr name, CPoint p1, CPoint p2)
{
    // A page outside a frame, or in a frame that is not open, gets no animator and is placed
    // directly.
    CFrame* frame = page->getFrame();
    Animation::Animator* animator = frame && frame->isOpen() ? frame->getAnimator() : nullptr;
    if (atOnce || !animator) {
        if (animator)
            animator->removeAnimation(page, name);
        // The mouse area moves with the drawn size, so a page put away below the window also stops
        // taking clicks at its old place.
        page->setViewSize(target);
        page->setMouseableArea(target);
        page->invalid();
        return;
    }
    // The timing function carries the 150 ms duration; p1 and p2 shape the curve of the move from
    // the current rectangle to target.
    animator->addAnimation(page, name, new Animation::ViewSizeAnimation(target, true),
                           new Animation::CubicBezierTimingFunction(kSlideMs, p1, p2));
}

// Bezier control points: (0,0)-(0.58,1) starts fast and slows at the end, used when a page comes
// in; (0.42,0)-(1,1) starts slow, used when a page goes away.
const CPoint kEaseOut1(0, 0), kEaseOut2(0.58, 1);
const CPoint kEaseIn1(0.42, 0), kEaseIn2(1, 1);

} // namespace

// The value is scaled to 0..7 and rounded to pick the label position; for example 0.43 gives 3.01,
// rounded to 3, which yields 0.5. Values that round outside 0..7 give 0.
float TarvexEditor::distortionLabelPosition(double value)
{
    const float k = std::round(static_cast<float>(value * 7.));
    // Written as a negated range test so that NaN, which fails every comparison, also returns 0.
    if (!(k >= 0.f && k <= 7.f))
        return 0.f;
    switch (static_cast<int32_t>(k)) {
    case 0:
        return 0.f;
    case 1:
        return 1.f / 6.f;
    case 2:
        return 1.f / 3.f;
    case 3:
        return 0.5f;
    case 4:
        return 2.f / 3.f;
    case 5:
        return 1.f / 3.f;
    case 6:
    case 7:
        return 1.f;
    default:
        return 0.f;
    }
}

// Runs on every parameter update, so only the buttons whose threshold differs from the plugin's
// current one are touched; null buttons are skipped.
void TarvexEditor::refreshButtonThresholds()
{
    if (!openFlag)
        return;
    const double threshold = pluginLink.getDelaySyncThreshold();
    for (Button* b : {recordButton, distortionButton, delayButton, pingPongButton, delaySyncButton}) {
        if (!b || b->getThreshold() == threshold)
            continue;
        b->setThreshold(threshold);
        b->setValue(b->getValue());
    }
}

// Shows one parameter change on its control at once and raises dirty flags for the views the timer
// rearranges.
void TarvexEditor::updateControlFromParameter(int32_t id, double value)
{
    // Out-of-range ids return before the thresholds are refreshed or any control is looked up.
    if (!openFlag || id < 0 || id >= kControlTableSize)
        return;
    refreshButtonThresholds();
    CControl* c = getControl(id);
    if (c) {
        // The lane select is matched by the control's tag and returns early, so none of the
        // branches below run for it; a value of 0.5 shows lane 7.
        if (c->getTag() == kParamLaneSelect) {
            // The lane menu shows the lane index, not the normalised value.
            c->setValue(static_cast<float>(roundHalfAway(value * 14.)));
            return;
        }
        c->setValueNormalized(static_cast<float>(value));
    }

    // Only flags are set here; the slides and panel changes they stand for run in
    // refreshFromTimer, so several changes within one tick are applied once.
    if (id == kParamSyncType)
        syncTypeDirty = true;
    else if (id == kParamSeqPage)
        seqPageDirty = true;
    else if (id == kParamFxEdit)
        fxEditDirty = true;

    // The mode is read from the title of the entry the menu now holds; a title matching none of
    // the three leaves the mode as it was but still marks the scope dirty.
    if (c && c->getTag() == kParamScopeMode) {
        // The hidden display-mode menu maps the value to a mode by its titles.
        if (auto* menu = dynamic_cast<COptionMenu*>(c)) {
            if (CMenuItem* item = menu->getCurrent()) {
                const std::string& title = item->getTitle();
                if (oscilloscope) {
                    if (title == "show waveform")
                        oscilloscope->displayMode = Oscilloscope::kWaveform;
                    else if (title == "show scope")
                        oscilloscope->displayMode = Oscilloscope::kScope;
                    else if (title == "show scope2")
                        oscilloscope->displayMode = Oscilloscope::kScope2;
                    oscilloscope->setDirty(true);
                }
            }
            // The menu is hidden again after each value it receives.
            menu->setVisible(false);
        }
    }

    // The waveform menu comes from its own accessor, so it gets the value here besides the table
    // control; checkEntryAlone then leaves only its current entry checked.
    if (id == kParamWaveform) {
        if (COptionMenu* menu = waveformMenuOf(*this)) {
            menu->setValueNormalized(static_cast<float>(value));
            menu->checkEntryAlone(menu->getCurrentIndex());
        }
    } else if (id == kParamDistortionType) {
        if (Switch2* label = distortionLabelOf(*this))
            label->setValue(distortionLabelPosition(value));
    } else if (id >= kParamFirstFxType && id <= kParamLastFxType) {
        // An FX type change (ids 101..103) flags the slot pages for the timer, while the FX view's
        // controls are registered again at once.
        fxSlotDirty = true;
        if (FxView* fx = fxViewOf(*this))
            fx->registerControls();
    } else if (id == kParamScale) {
        // The scale control is redrawn by the timer, and only while the settings view is visible.
        scaleDirty = true;
    }
}

// Applies whatever the dirty flags collected since the last tick. The transport, tempo, select
// lights and recall mirror are then set from the parameters on every tick, changed or not.
void TarvexEditor::refreshFromTimer()
{
    if (!openFlag)
        return;
    // Parameter changes made on other threads are shown from here.
    applyDeferredParameterChanges();
    // A zero hide time means nothing is waiting; otherwise the readout goes once the platform
    // clock reaches it.
    if (readoutHideAtMs && getPlatformTimeMs() >= readoutHideAtMs)
        hideValueReadout();
    if (noticeHideAtMs && getPlatformTimeMs() >= noticeHideAtMs)
        hideNotice();

    if (syncTypeDirty)
        updateSyncTypeView();

    if (zoomRefreshFlag) {
        // Cleared before the zoom is applied, so a request raised during applyZoom is kept for the
        // next tick.
        zoomRefreshFlag = 0;
        const double size = pluginLink.getEditorSize();
        applyZoom(size);
        // The hidden control takes the editor size as its value.
        if (hiddenControl)
            hiddenControl->setValue(static_cast<float>(size));
    }

    if (seqPageDirty)
        updateSeqPageView();
    if (fxEditDirty)
        updateFxEditView();

    if (skinReloadFlag) {
        // Cleared first, as with the zoom, then the skin bitmaps are reloaded.
        skinReloadFlag = 0;
        reloadSkinBitmaps();
        // The previous skin's pictures that no view draws any more go.
        VSTGUI::dropUnusedFilePictures();
    }

    // For each slot, every type page is hidden first and then only the selected one is shown. The
    // type value times 7 is rounded, so 0.43 gives page 3. If no page exists for that index, the
    // slot shows none.
    if (fxSlotDirty) {
        fxSlotDirty = false;
        if (FxView* fx = fxViewOf(*this)) {
            for (int32_t s = 0; s < FxView::kSlots; ++s) {
                const int32_t k = roundHalfAway(pluginLink.getParameter(kParamFirstFxType + s) * 7.);
                for (int32_t t = 0; t < FxView::kTypes; ++t)
                    if (CView* page = fx->getPage(s, t))
                        page->setVisible(false);
                if (CView* page = fx->getPage(s, k))
                    page->setVisible(true);
            }
            fx->updateMenuExclusion();
            fx->registerControls();
            // The tab value times 2 is rounded, so 0.5 picks menu 1, and only that menu is
            // redrawn.
            const int32_t tab = roundHalfAway(pluginLink.getParameter(kParamFxTab) * 2.);
            if (FxSlotMenu* menu = fx->getMenu(tab))
                menu->invalid();
        }
    }

    // Without a controller the sync type counts as host (0), for both the tempo block and the
    // select lights below.
    const bool linked = pluginLink.getController() != nullptr;
    const int32_t st = linked ? syncTypeOf(pluginLink) : 0;
    // Internal sync is the only type that skips this block; updateSyncTypeView makes the tempo
    // display editable in that mode.
    if (!linked || st == kSyncHost || st == kSyncMidiIn || st == kSyncArp) {
        const double hostTempo = pluginLink.getParameter(kParamHostTempo);
        if (linked && hostTempo != 0.) {
            // The host tempo value becomes a whole number capped at 2000: 0.06 gives 120.06,
            // truncated to 120, and 1.0 gives 2001, capped to 2000.
            const int32_t n = std::min(static_cast<int32_t>(hostTempo * 2001.), 2000);
            // Only a changed number is set and redrawn, so a steady tempo does not redraw the
            // display on every tick.
            if (auto* tempo = controlAs<LCDDisplay>(*this, kParamInternalTempo)) {
                if (tempo->getNumber() != n) {
                    tempo->setNumber(n);
                    tempo->invalid();
                }
            }
        } else {
            // With no controller or a zero host tempo, the plugin is sent a "refreshtempo" message
            // instead of the display being written here.
            pluginLink.sendIntMessage("refreshtempo", 1);
        }
        if (PushButton* play = playButtonOf(*this))
            play->setValue(pluginLink.getParameter(kParamHostPlaying) != 0. ? 1.f : 0.f);
    }

    {
        auto* selector = controlAs<PatternSelector>(*this, kParamPatternTrigger);
        // A pattern change counts as pending only while the selector holds one and pattern sync
        // (parameter 11) is nonzero.
        const bool pending =
            selector && selector->changePending && pluginLink.getParameter(kParamPatternSync) != 0.;
        const bool hostPlaying = pluginLink.getParameter(kParamHostPlaying) != 0.;
        const bool internalPlaying = pluginLink.getParameter(kParamInternalPlaying) != 0.;
        // Host sync follows the host transport, Internal and Arp the internal one. MIDI In is
        // neither playing nor stopped, so there the on light stays dark and the off light shows
        // just the pending state.
        const bool playing = (st == kSyncHost && hostPlaying) || (st == kSyncInternal && internalPlaying) ||
                             (st == kSyncArp && internalPlaying);
        const bool stopped = (st == kSyncHost && !hostPlaying) || (st == kSyncInternal && !internalPlaying);
        if (PushButton* on = selectOnOf(*this))
            on->setValue(playing && !pending ? 1.f : 0.f);
        if (PushButton* off = selectOffOf(*this))
            off->setValue(pending && !stopped ? 1.f : 0.f);
    }

    if (CControl* pageRecall = getControl(kParamRecall)) {
        CControl* mainRecall = mainRecallOf(*this);
        // The main-view recall button copies the value of the control under the recall id, but
        // only when they are two different controls and their values differ.
        if (mainRecall && mainRecall != pageRecall && mainRecall->getValue() != pageRecall->getValue())
            mainRecall->setValue(pageRecall->getValue());
    }

    if (scaleDirty) {
        // Cleared even while the settings view is hidden, so a change made then is not redrawn
        // later by this path.
        scaleDirty = false;
        if (settingsView && settingsView->isVisible())
            if (CControl* scale = getControl(kParamScale))
                scale->invalid();
    }
}

// MIDI In slides the keyboard page in and returns early. Every other type slides the keyboard away
// and then sets the play button and tempo display for that type.
void TarvexEditor::updateSyncTypeView()
{
    // Cleared before the open check, so a flag raised while closed does not survive.
    syncTypeDirty = false;
    if (!openFlag)
        return;
    const int32_t st = syncTypeOf(pluginLink);
    FxView* fx = fxViewOf(*this);
    // While the FX view is visible, pages move at once instead of sliding.
    const bool fxShown = fx && fx->isVisible();
    CView* page = keyboardPageOf(*this);
    auto* tempo = controlAs<LCDDisplay>(*this, kParamInternalTempo);
    PushButton* play = playButtonOf(*this);

    if (st == kSyncMidiIn) {
        // The keyboard takes the lower part; the sequencer-parameter page
        // gives way on the next refresh.
        if (pluginLink.getParameter(kParamSeqPage) >= 0.5)
            editParameter(kParamSeqPage, 0.);
        if (page) {
            // Made visible before the slide starts so that it is seen coming in.
            page->setVisible(true);
            movePage(page, kPageShown, fxShown, kKeyboardSlide, kEaseOut1, kEaseOut2);
        }
        if (tempo)
            tempo->setEditable(false);
        return;
    }

    if (page) {
        movePage(page, kPageAway, fxShown, kKeyboardSlide, kEaseIn1, kEaseIn2);
        // After an immediate move behind the FX view the page is also hidden; after a slide it
        // stays visible below the window.
        if (fxShown)
            page->setVisible(false);
        // Keys held when the page went away are not held when it comes back.
        if (keyboard) {
            keyboard->releaseAllKeys();
            keyboard->invalid();
        }
    }
    if (st == kSyncHost) {
        const bool hostPlaying = pluginLink.getParameter(kParamHostPlaying) != 0.;
        // In host sync the play button is disabled and only mirrors the host transport.
        if (play) {
            play->setDisabled(true);
            play->setValue(hostPlaying ? 1.f : 0.f);
            play->setDirty(true);
        }
        // The host plays: no step page can be chosen meanwhile.
        if (hostPlaying)
            updatePageButtons(true, 0);
        // updatePageButtons(true, 0) runs only while the host plays; a stopped host leaves the
        // page buttons as they are.
        if (tempo)
            tempo->setEditable(false);
    } else if (st == kSyncInternal) {
        // Internal sync enables the play button and resets it to off; the tempo display becomes
        // editable and is loaded from the internal-tempo parameter.
        if (play) {
            play->setDisabled(false);
            play->setValue(0.f);
        }
        if (tempo) {
            tempo->setEditable(true);
            tempo->setValueNormalized(static_cast<float>(pluginLink.getParameter(kParamInternalTempo)));
            tempo->invalid();
        }
    } else if (tempo) {
        // Arp sync ends here: the tempo is read-only and the play button is left as it was.
        tempo->setEditable(false);
    }
}

void TarvexEditor::updateSeqPageView()
{
    // Cleared before the null check, so the flag is consumed even without a page; values of 0.5
    // and above bring the page in.
    seqPageDirty = false;
    const float v = static_cast<float>(pluginLink.getParameter(kParamSeqPage));
    CView* page = seqPageOf(*this);
    if (!page)
        return;
    FxView* fx = fxViewOf(*this);
    const bool fxShown = fx && fx->isVisible();
    if (v < 0.5f) {
        movePage(page, kPageAway, fxShown, kSeqPageSlide, kEaseIn1, kEaseIn2);
        if (fxShown)
            page->setVisible(false);
    } else {
        // Made visible before the slide so it is seen coming in.
        page->setVisible(true);
        movePage(page, kPageShown, fxShown, kSeqPageSlide, kEaseOut1, kEaseOut2);
    }
}

void TarvexEditor::updateFxEditView()
{
    // The edit button is brought to the parameter's value only when it differs, then the FX view
    // is shown for values of 0.5 and above.
    fxEditDirty = false;
    FxView* fx = fxViewOf(*this);
    if (!fx)
        return;
    const double v = pluginLink.getParameter(kParamFxEdit);
    if (CControl* button = getControl(kParamFxEdit))
        if (button->getValueNormalized() != static_cast<float>(v))
            button->setValueNormalized(static_cast<float>(v));
    fx->setVisible(v >= 0.5);
}

void TarvexEditor::createSettingsView()
{
    auto* flags = new RandomFlagContainer(CRect(14, 46, 214, 446), this);
    // Flag changes in the box go to the plugin through sendRandomFlags; the GetRandomFlags message
    // then requests the current flags.
    flags->setFlagsCallback([](TarvexEditor& editor, int32_t mask) { editor.sendRandomFlags(mask); });
    randomFlagContainer = flags;
    pluginLink.sendIntMessage("GetRandomFlags", 1);

    CFrame* frame = getFrame();
    // Without a frame the overlay is sized from the default window size.
    const CRect size = frame ? frame->getLayoutSize() : CRect(0, 0, kDefaultWidth, kDefaultHeight);
    auto* overlay = new SettingsView2(CRect(0, 0, size.getWidth(), size.getHeight()), this);
    settingsView = overlay;
    // Starts hidden until showSettingsView.
    overlay->setVisible(false);
    if (frame) {
        frame->addView(overlay);
    } else {
        // Nowhere to show it: the overlay goes, and with it the flags box
        // it holds (its destructor clears both pointers).
        overlay->forget();
    }
}

void TarvexEditor::showSettingsView()
{
    // Does nothing before the editor is open or before createSettingsView has made the overlay.
    if (openFlag && settingsView)
        settingsView->setVisible(true);
}
