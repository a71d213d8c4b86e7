// Context menus, the editor's own menus and special controls, the drop
// target and the in-place preset-name edit.
#include "editor/tarvexeditor.h"
#include "engine/automation.h"

#include "controls/fxview.h"
#include "controls/minislider.h"
#include "controls/patternselector.h"
#include "controls/settingsview.h"
#include "controls/switch2.h"
#include "controls/textdisplays.h"
#include "platform/gui/cframe.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/ctextlabel.h"
#include "platform/gui/cviewcontainer.h"
#include "platform/utf8cut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace VSTGUI;

namespace {

// Tags of the controls that report to the editor without being parameters.
constexpr int32_t kTagSlotMenuFirst = 0x4000;
// 32 slot menus, tags 16384..16415; the export tag follows at 16416.
constexpr int32_t kTagSlotMenuLast = 0x4000 + 31;
constexpr int32_t kTagExportMenu = 16416;
constexpr int32_t kTagImportMenu = 16417;
constexpr int32_t kTagRandomMenu = 16418;
constexpr int32_t kTagShapeMenu = 16419;
constexpr int32_t kTagWaveformMenu = 16420;
constexpr int32_t kTagAutomationMenu = 16421;
// The lane-speed menu's tag sits just below the 32 step sliders, tags 49..80.
constexpr int32_t kTagLaneSpeedMenu = 48;
constexpr int32_t kTagInterpolate = 0x8000;
constexpr int32_t kTagFirstStepSlider = 49;
constexpr int32_t kTagLastStepSlider = 80;

// Parameters the menus edit.
constexpr int32_t kParamPatternTrigger = 14;
constexpr int32_t kParamRandomCustom = 29;
constexpr int32_t kParamSubOscWave = 43;
constexpr int32_t kParamWaveform = 45;
constexpr int32_t kParamNoteParamSeq = 46;
constexpr int32_t kParamLaneSelect = 47;
constexpr int32_t kParamStepValue = 49;
constexpr int32_t kParamFxEdit = 85;
constexpr int32_t kParamDisplayMode = 87;
constexpr int32_t kParamSubOsc = 42;
constexpr int32_t kParamSeqSpeed = 84;

// Parameter ids of the automation lanes, by lane (the engine's table).
constexpr const auto& kLaneParameters = AutomationSet::kLaneParameters;

// Indexed by the slot-menu entry 0..10; entries 0, 7 and 8 are handled in onPatternSlotMenu
// itself, so their messages are null.
const char* const kSlotMessages[] = {nullptr,  "clear",  "clearparam", "clearautom", "copy",    "paste",
                                     "random", nullptr, nullptr,      "randomall",  "clearall"};

// The entry's index k, 0..6, is what "randomcustom" carries.
const char* const kRandomEntries[] = {"random",        "random notes", "random slides",      "random accents",
                                      "random params", "random ALL",   "random ALL Patterns"};
// Shown after the lane's title, which is entry 0, so "ramp up" is entry 1.
const char* const kShapeEntries[] = {"ramp up", "ramp down", "triangle", "sinus", "square", "dirac train",
                                     "invert",  "reverse",   "clear",    "copy",  "paste"};

// A pattern name is at most this many bytes.
constexpr size_t kPatternNameBytes = 24;

// The rectangle of a view in frame coordinates.
CRect frameRectOf(const CView* view)
{
    // A view's size is in its parent's coordinates; a view with no parent is returned unchanged.
    CRect r = view->getViewSize();
    if (const CView* parent = view->getParentView())
        parent->localToFrame(r);
    return r;
}

// Shown: the view and every container above it are visible.
bool isShown(const CView* view)
{
    // Walks up to the root; one hidden ancestor makes the view count as hidden.
    for (; view; view = view->getParentView())
        if (!view->isVisible())
            return false;
    return true;
}

bool contains(const CRect& r, const CPoint& p)
{
    // Half-open: a point on the right or bottom edge is outside.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The text a renamed pattern is sent with: the characters a file name
// cannot hold become blanks; at most 24 bytes, never cutting a UTF-8
// character.
std::string cleanPatternName(std::string text)
{
    // strchr also matches the terminating zero, so the '\0' test keeps NUL bytes as they are;
    // control characters are not blanked here.
    for (char& c : text)
        if (std::strchr("\"*/:<>?\\|", c) && c != '\0')
            c = ' ';
    text.resize(utf8::cutLength(text, kPatternNameBytes));
    return text;
}

// A step-value slider (tags 49..80) moved: "SetStepValue" {12 reserved
// bytes, int32 step, double value}; sliders 1..31 also edit parameter 49,
// inside the slider's gesture. Answers the step and the value.
std::pair<int32_t, double> sendStepValue(TarvexEditor& editor, CControl* slider)
{
    // Tag 49 gives step 0, which only sends the message; tag 50 gives step 1, which also edits
    // parameter 49.
    const int32_t step = slider->getTag() - kTagFirstStepSlider;
    const double v = static_cast<double>(slider->getValueNormalized());
    uint8_t record[24] = {};
    std::memcpy(record + 12, &step, sizeof step);
    std::memcpy(record + 16, &v, sizeof v);
    editor.getPluginLink().sendBinaryMessage("SetStepValue", record, sizeof record);
    if (step > 0)
        editor.editParameter(kParamStepValue, v);
    return {step, v};
}

// Pops `menu` up at `where` (frame coordinates). The menu view itself stays
// hidden: it only owns the pop-up, and shown on the panel it would draw its
// current entry's title there, which no redraw of the panel removes.
void popupHidden(COptionMenu* menu, CFrame* frame, const CPoint& where)
{
    menu->setVisible(false);
    if (frame)
        menu->popup(frame, where);
}

} // namespace

// Drops the one reference MenuViews holds for each menu and for the rename edit.
TarvexEditor::MenuViews::~MenuViews()
{
    for (COptionMenu* menu : {browser, user, random, automation})
        if (menu)
            menu->forget();
    if (rename)
        rename->forget();
}

// Replaces the held menu, dropping the reference to the one held before.
void TarvexEditor::MenuViews::hold(COptionMenu*& slot, COptionMenu* menu)
{
    if (slot)
        slot->forget();
    slot = menu;
}

// Every descendant of mainView, depth-first with a stack; mainView itself is not included, and the
// list is empty when there is no window.
std::vector<CView*> TarvexEditor::mainViewTree() const
{
    std::vector<CView*> views;
    if (!mainView)
        return views;
    std::vector<CViewContainer*> pending{mainView};
    while (!pending.empty()) {
        CViewContainer* container = pending.back();
        pending.pop_back();
        container->forEachChild([&](CView* child) {
            views.push_back(child);
            if (auto* sub = dynamic_cast<CViewContainer*>(child))
                pending.push_back(sub);
        });
    }
    return views;
}

// ---- control changes -----------------------------------------------------------------

bool TarvexEditor::dispatchMenuChange(CControl* control)
{
    if (!control)
        return false;
    // The browser menu is recognized by pointer before any tag is read.
    if (menus.browser && control == menus.browser) {
        onBrowserMenuChosen(menus.browser);
        return true;
    }
    const int32_t tag = control->getTag();
    if (tag >= kTagSlotMenuFirst && tag <= kTagSlotMenuLast) {
        onPatternSlotMenu(tag - kTagSlotMenuFirst, static_cast<int32_t>(control->getValue()));
        return true;
    }
    switch (tag) {
        case kTagRandomMenu:
            onRandomMenu(control);
            return true;
        case kTagShapeMenu:
            applyAutomationShape(control);
            return true;
        case kTagLaneSpeedMenu:
            pluginLink.sendIntMessage("setseqspeed", static_cast<int64_t>(control->getValue()));
            return true;
        case kTagWaveformMenu:
            onWaveformMenu(control);
            return true;
        case kTagAutomationMenu:
            onAutomationMenu(dynamic_cast<COptionMenu*>(control));
            return true;
        case kTagInterpolate:
            pluginLink.sendFloatMessage("seqinterpolate", control->getValueNormalized());
            return true;
        case kTagExportMenu:
            openExportDialog(static_cast<int32_t>(control->getValue()));
            return true;
        case kTagImportMenu:
            // Entries 0..2 all open the same dialog; any other entry does nothing but still counts
            // as handled.
            if (const auto entry = static_cast<int32_t>(control->getValue()); entry >= 0 && entry <= 2)
                openImportDialog();
            return true;
        default:
            break;
    }
    // Step sliders are tested after the switch; none of the switch's tags fall in 49..80.
    if (tag >= kTagFirstStepSlider && tag <= kTagLastStepSlider) {
        const auto [step, value] = sendStepValue(*this, control);
        formatStepValue(step, value);
        return true;
    }
    // False lets the caller treat the control as a parameter.
    return false;
}

void TarvexEditor::onPatternSlotMenu(int32_t slot, int32_t entry)
{
    // Out-of-range slots or entries are ignored, which also keeps kSlotMessages from being indexed
    // past 10.
    if (slot < 0 || slot > 31 || entry < 0 || entry > 10)
        return;
    // Slot 0 gives 0.0 and slot 31 gives 1.0; slot 15 gives about 0.484.
    const float value = static_cast<float>(slot) / 31.f;
    switch (entry) {
        case 0:
            // The grid follows once the processor reports the new pattern.
            if (CControl* selector = getControl(kParamPatternTrigger))
                selector->setValue(value);
            editParameter(kParamPatternTrigger, static_cast<double>(value));
            break;
        case 7:
            importTargetSlot = slot;
            openImportDialog();
            break;
        case 8: {
            // The processor answers at once with the slot's name, which the
            // export dialog proposes; a slot without a name gets no answer
            // and the dialog proposes "Default", not another pattern's name.
            importTargetSlot = slot;
            const std::string previous = patternName;
            patternName.clear();
            pluginLink.sendIntMessage("getpattername", slot);
            openExportDialog(0);
            if (patternName.empty())
                patternName = previous;
            break;
        }
        default:
            // Entries 1..6, 9 and 10 send their message with the slot number.
            pluginLink.sendIntMessage(kSlotMessages[entry], slot);
            break;
    }
}

void TarvexEditor::onRandomMenu(CControl* menu)
{
    const auto k = static_cast<int32_t>(menu->getValue());
    // Any value outside the seven entries does nothing.
    if (k < 0 || k > 6)
        return;
    // The plug-in runs the entry at once and answers with the parameters it
    // turned, which reach the host as edits of this click; "RandomCustom"
    // records the choice. Its edit comes after the entry ran, so that its
    // way back through the host runs nothing a second time.
    beginHostGesture(kParamRandomCustom);
    pluginLink.sendIntMessage("randomcustom", k);
    // k = 3 is stored as 0.5; k = 6 as 1.0.
    editParameter(kParamRandomCustom, k / 6.0);
    endHostGesture(kParamRandomCustom);
}

void TarvexEditor::onWaveformMenu(CControl* menu)
{
    // Entries 0..31 map to 0..1 in steps of 1/31; any other value moves nothing but still hides
    // the menu.
    const float w = menu->getValue() / 31.f;
    if (w >= 0.f && w <= 1.f) {
        // The stepper is preferred; otherwise the control bound to parameter 45 is used, if any.
        CControl* selector = waveformStepper;
        if (!selector)
            selector = getControl(kParamWaveform);
        if (selector) {
            selector->setValue(w);
            selector->invalid();
        }
        // The plug-in answers with the wave's parameter (45) as an edit of
        // this click, which reaches the host.
        pluginLink.sendFloatMessage("setwaveform", w);
    }
    menu->setVisible(false);
}

void TarvexEditor::onAutomationMenu(COptionMenu* menu)
{
    if (!menu)
        return;
    const auto* item = dynamic_cast<const MyMenuItem*>(menu->getEntry(menu->getCurrentIndex(true)));
    if (!item)
        return;
    const std::string& title = item->getTitle();
    // The lane index is the text onMouseDown stored in the item's payload.
    const int32_t lane = std::atoi(item->payload.c_str());
    if (title == "clear automation") {
        pluginLink.sendIntMessage("clearautomation", lane);
    } else if (title == "show automation") {
        // The 15 lanes 0..14 map onto 0..1; lane 7 gives 0.5.
        editParameter(kParamLaneSelect, static_cast<double>(static_cast<float>(lane) / 14.f));
        // Showing a lane switches the sequencer page to its parameter view and closes the FX page.
        if (pluginLink.getParameter(kParamNoteParamSeq) < 0.5) {
            editParameter(kParamNoteParamSeq, 1.0);
            updateSeqPageView();
        }
        if (pluginLink.getParameter(kParamFxEdit) >= 0.5)
            editParameter(kParamFxEdit, 0.0);
    } else if (title == "sinus sub (post)") {
        editParameter(kParamSubOscWave, 0.0);
    } else if (title == "square sub (pre)") {
        editParameter(kParamSubOscWave, 1.0);
    }
}

void TarvexEditor::popupRandomMenu(const CPoint& where)
{
    // Created once, then reused; only its parent changes when the window is rebuilt.
    if (!menus.random) {
        MenuViews::hold(menus.random, new COptionMenu(CRect(where.x, where.y, where.x + 120, where.y + 2), this,
                                                      kTagRandomMenu));
        menus.random->setTransparency(true);
        for (const char* entry : kRandomEntries)
            menus.random->addEntry(entry);
    }
    // Kept across a reopened window: it joins the new main container.
    if (mainView && menus.random->getParentView() != mainView) {
        if (CViewContainer* old = dynamic_cast<CViewContainer*>(menus.random->getParentView()))
            old->removeView(menus.random, false);
        // MenuViews keeps its own reference; this extra one is the reference the container holds.
        menus.random->remember();
        mainView->addView(menus.random);
    }
    // With no window there is no frame, and the menu stays hidden without popping up.
    popupHidden(menus.random, mainView ? mainView->getFrame() : nullptr, where);
}

void TarvexEditor::requestSkinName()
{
    // The current skin name goes with the request.
    pluginLink.sendBinaryMessage("getskinname", skinName.data(), static_cast<uint32_t>(skinName.size()));
}

void TarvexEditor::requestCurrentPresetIndex()
{
    pluginLink.sendIntMessage("getcurrentpresetindex", 1);
}

// ---- mouse --------------------------------------------------------------------------------

CMouseEventResult TarvexEditor::onMouseDown(CFrame* frame, const CPoint& where, const CButtonState& buttons)
{
    // Clicks arriving while the window is closed are reported as handled, so nothing else reacts.
    if (!openFlag)
        return kMouseEventHandled;
    const bool right = buttons.isRightButton();
    const bool left = buttons.isLeftButton();
    const bool settingsShown = settingsView && isShown(settingsView);

    // Local copies of the view pointers, read once for this click.
    FxView* fxPage = fxView;
    TouchDisplay* nameDisplay = patternNameDisplay;
    COptionMenu* waveMenu = waveformMenu;
    COptionMenu* modeMenu = displayModeMenu;
    SliderContainer* sliders = sliderContainer;
    const bool fxShown = fxPage && isShown(fxPage);
    if (!frame)
        frame = mainView ? mainView->getFrame() : nullptr;

    // The sequencer-parameter page: the shape menu.
    CView* seqPage = seqParamPage ? seqParamPage : (sliders ? sliders->getParentView() : nullptr);
    if (right && !fxShown && sliders && shapeMenu && seqPage && isShown(sliders)) {
        const CRect page = frameRectOf(seqPage);
        // The band runs from the page's top to 14 pixels below the sliders; with top 300 and
        // sliders 100 high, y from 300 up to 414 opens the menu.
        if (where.x >= page.left && where.x < page.right && where.y >= page.top &&
            where.y < page.top + sliders->getHeight() + 14) {
            // Rebuilt on each click, so entry 0 always names the lane selected now.
            shapeMenu->removeAllEntry();
            std::string laneTitle;
            auto* lanes = laneMenu ? laneMenu : dynamic_cast<COptionMenu*>(getControl(kParamLaneSelect));
            if (lanes)
                if (CMenuItem* current = lanes->getCurrent())
                    laneTitle = current->getTitle();
            shapeMenu->addEntry(laneTitle.c_str());
            for (const char* entry : kShapeEntries)
                shapeMenu->addEntry(entry);
            // A rectangle of zero height at the click, 200 wide.
            shapeMenu->setViewSize(CRect(where.x, where.y, where.x + 200, where.y), false);
            popupHidden(shapeMenu, frame, where);
            return kMouseEventHandled;
        }
    }

    // The waveform stepper: between its chevrons, or a right click.
    if (CControl* stepper = waveformStepper; stepper && waveMenu && !settingsShown && isShown(stepper)) {
        const CRect r = frameRectOf(stepper);
        // For a stepper 80 wide the quarter is 20, so a left click counts as between the chevrons
        // from left+20 up to right-20.
        const double quarter = r.getWidth() / 4;
        const bool between = where.x >= r.left + quarter && where.x < r.right - quarter;
        if (contains(r, where) && (right || (left && between))) {
            waveMenu->setViewSize(CRect(where.x, where.y, where.x + 200, where.y + 2), false);
            popupHidden(waveMenu, frame, where);
            return kMouseEventHandled;
        }
    }

    // The FX page's close mark.
    if (left && fxShown && fxPage->getCloseMark() && contains(frameRectOf(fxPage->getCloseMark()), where))
        editParameter(kParamFxEdit, 0.0);

    if (right) {
        // A fixed rectangle in frame coordinates opens the display-mode menu; the click is
        // consumed even when that menu does not exist.
        if (where.x >= 583 && where.x < 651 && where.y >= 218 && where.y < 232) {
            if (modeMenu)
                popupHidden(modeMenu, frame, where);
            return kMouseEventHandled;
        }
        // One test per automation lane; the first lane whose control is shown under the click
        // opens the menu.
        for (int32_t lane = 0; lane < 15; ++lane) {
            const int32_t id = kLaneParameters[lane];
            // The waveform lane never gets this menu; the sequencer-speed lane does not get it
            // while the FX page is shown.
            if (id == kParamWaveform || (id == kParamSeqSpeed && fxShown))
                continue;
            CControl* control = getControl(id);
            if (!control || !isShown(control) || !contains(frameRectOf(control), where))
                continue;
            if (!menus.automation) {
                MenuViews::hold(menus.automation, new COptionMenu(CRect(where.x, where.y, where.x + 160, where.y + 2),
                                                                  this, kTagAutomationMenu, nullptr, nullptr,
                                                                  kCheckStyle));
                menus.automation->setTransparency(true);
            }
            if (mainView && menus.automation->getParentView() != mainView) {
                if (auto* old = dynamic_cast<CViewContainer*>(menus.automation->getParentView()))
                    old->removeView(menus.automation, false);
                menus.automation->remember();
                mainView->addView(menus.automation);
            }
            COptionMenu* menu = menus.automation;
            // Rebuilt for each click with the lane number as payload, read back by
            // onAutomationMenu.
            menu->removeAllEntry();
            const std::string laneText = std::to_string(lane);
            auto add = [&](const char* title) {
                auto* item = new MyMenuItem(title);
                item->payload = laneText;
                menu->addEntry(item);
            };
            add("show automation");
            add("clear automation");
            if (id == kParamSubOsc) {
                add("sinus sub (post)");
                add("square sub (pre)");
                // Entries 2 and 3 are the sub-oscillator waves; the one matching parameter 43 is
                // checked alone, 2 below 0.5 and 3 otherwise.
                menu->checkEntryAlone(pluginLink.getParameter(kParamSubOscWave) < 0.5 ? 2 : 3);
            }
            menu->setViewSize(CRect(where.x, where.y, where.x + 160, where.y + 2), false);
            popupHidden(menu, frame, where);
            return kMouseEventHandled;
        }
    }

    // A double click on the pattern-name display starts the in-place rename, except while the
    // settings page is shown.
    if (buttons.isDoubleClick() && !settingsShown && nameDisplay && isShown(nameDisplay) &&
        contains(frameRectOf(nameDisplay), where)) {
        beginPresetRename();
        return kMouseEventHandled;
    }

    // The logo: a random sound. The plug-in answers with the parameters it
    // turned, which reach the host as edits of this click.
    if (left && where.x >= 590 && where.x < 638 && where.y >= 102 && where.y < 150) {
        pluginLink.sendIntMessage("randomlogo", 1);
        return kMouseEventHandled;
    }
    // Not handled, so the click goes on to the views under it.
    return kMouseEventNotHandled;
}

// ---- drop target --------------------------------------------------------------------------

DragOperation TarvexEditor::onDragEnter(DragEventData)
{
    // Copy, never Move: a move lets the source delete the user's file.
    return DragOperation::Copy;
}

// Copy for the whole drag, matching onDragEnter.
DragOperation TarvexEditor::onDragMove(DragEventData)
{
    return DragOperation::Copy;
}

// Nothing was shown on enter, so there is nothing to undo.
void TarvexEditor::onDragLeave(DragEventData) {}

bool TarvexEditor::onDrop(DragEventData data)
{
    // A drop without data is still reported as taken.
    if (!data.drag)
        return true;
    const uint32_t count = data.drag->getCount();

    // The position is in the space of the container the drop landed on.
    CPoint where = data.pos;
    if (mainView && mainView->getParentView())
        mainView->getParentView()->localToFrame(where);

    // One file outside the selector gets -1 (no chosen slot); several files outside it start at
    // slot 0.
    int32_t slot = count == 1 ? -1 : 0;
    auto* selector = dynamic_cast<PatternSelector*>(getControl(kParamPatternTrigger));
    if (selector && isShown(selector)) {
        const CRect r = frameRectOf(selector);
        if (contains(r, where)) {
            // The selector is split into 3 rows and 4 columns.
            const auto rowHeight = static_cast<int32_t>(r.getHeight()) / 3;
            const auto columnWidth = static_cast<int32_t>(r.getWidth()) / 4;
            int32_t row = rowHeight > 0 ? static_cast<int32_t>(where.y - r.top) / rowHeight : 0;
            int32_t column = columnWidth > 0 ? static_cast<int32_t>(where.x - r.left) / columnWidth : 0;
            row = std::clamp(row, 0, 2);
            column = std::clamp(column, 0, 3);
            // The top row stands for the pattern now selected: a value of 0.5 gives slot 16.
            if (row == 0)
                slot = static_cast<int32_t>(std::lround(selector->getValue() * 31.f));
            else
                slot = column + (row - 1 + selector->getShownPage() * 2) * 4;
            slot = std::clamp(slot, 0, 31);
        }
    }

    // Both Shift and Control must be held; either one alone does not import waves.
    const bool wavesToo = (data.modifiers.getModifierState() & (kShift | kControl)) == (kShift | kControl);
    // At most 32 entries are looked at, however many were dropped.
    for (uint32_t i = 0; i < count && i < 32; ++i) {
        const void* buffer = nullptr;
        IDataPackage::Type type = IDataPackage::kError;
        const uint32_t size = data.drag->getData(i, buffer, type);
        // Entries that are not file paths, or that are empty, are skipped and do not advance the
        // slot.
        if (type != IDataPackage::kFilePath || !buffer || size == 0)
            continue;
        // The path is taken with exactly size bytes, without relying on a terminating zero.
        const std::string path(static_cast<const char*>(buffer), size);
        // Several files fill consecutive slots, never past the last one.
        const int32_t target = slot < 0 ? -1 : slot + static_cast<int32_t>(i);
        if (target <= 31)
            importDroppedFile(path, target);
        // A ".wav" file, matched case-sensitively, is also sent as a wavetable; the pattern import
        // above ignores that extension.
        if (wavesToo && path.size() >= 4 && path.compare(path.size() - 4, 4, ".wav") == 0)
            sendImportWavetable(path);
    }
    return true;
}

// ---- preset rename ------------------------------------------------------------------------

void TarvexEditor::beginPresetRename()
{
    // Without a window there is nothing to edit over.
    if (!mainView)
        return;
    if (CTextEdit* old = menus.rename) {
        // A rename cut short by a closed window left its edit behind.
        if (old->isAttached())
            return;
        // The old edit's listener is removed before its reference is dropped, so it cannot call
        // back.
        old->unregisterTextEditListener(this);
        menus.rename = nullptr;
        old->forget();
    }
    CFrame* frame = mainView->getFrame();
    TouchDisplay* display = patternNameDisplay;
    if (!frame || !display)
        return;
    CRect r = frameRectOf(display);
    // The edit is drawn over the name display, 2 pixels lower at the top and narrower at the
    // right.
    r.top += 2;
    r.right -= 2;
    auto* edit = new CTextEdit(r, nullptr, -1, patternName.c_str());
    edit->registerTextEditListener(this);
    const std::optional<ModalViewSessionID> session = frame->beginModalViewSession(edit);
    // If the frame refuses the modal session, the new edit is released and nothing changes.
    if (!session) {
        edit->unregisterTextEditListener(this);
        edit->forget();
        return;
    }
    // menus.rename keeps this reference until the edit loses focus, or until MenuViews releases
    // it.
    edit->remember();
    menus.rename = edit;
    renameSession = *session;
    frame->setFocusView(edit);
}

void TarvexEditor::onTextEditPlatformControlLostFocus(CTextEdit* textEdit)
{
    // Focus changes of any other text edit are ignored.
    if (!textEdit || textEdit != menus.rename)
        return;
    std::string text = cleanPatternName(textEdit->getTextString());
    // An emptied field falls back to the name on the display; if that is empty too, the empty text
    // goes on to the comparison.
    if (text.empty() && patternNameDisplay)
        text = cleanPatternName(patternNameDisplay->getText());
    SharedPointer<CTextEdit> edit = owned(textEdit); // takes over the held reference
    menus.rename = nullptr;
    edit->unregisterTextEditListener(this);
    // The modal session ends only while the edit still has a frame; the session id is cleared in
    // any case.
    if (CFrame* frame = edit->getFrame())
        frame->endModalViewSession(renameSession);
    renameSession = 0;

    // An unchanged name sends nothing.
    if (text == patternName)
        return;
    // The name never exceeds 24 bytes after cleanPatternName; shorter names are padded with zeros,
    // and a 24-byte name fills the record with no zero.
    char bytes[kPatternNameBytes] = {};
    std::memcpy(bytes, text.data(), text.size());
    pluginLink.sendBinaryMessage("changepresetname", bytes, sizeof bytes);
}
