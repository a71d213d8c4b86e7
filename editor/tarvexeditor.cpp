#include "editor/tarvexeditor.h"
#include "engine/automation.h"

#include "controls/settingsview.h"
#include "editor/skins.h"
#include "controls/skinbitmap.h"
#include "platform/gui/ctextlabel.h"
#include "platform/gui/cviewcontainer.h"
#include "platform/gui/filepicture.h"
#include "platform/gui/cvstguitimer.h"
#include "platform/os/debug.h"
#include "platform/os/opener.h"
#include "platform/os/paths.h"
#include "plugin/controller.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace VSTGUI;

namespace {
// The maker's online user manual.
constexpr const char* kUserManualUrl = "https://www.sorvell.com/tvk3/manual";
constexpr int32_t kParamScopeMode = 87;
constexpr uint32_t kTooltipDelayMs = 1000;

Steinberg::Vst::EditController* asEditController(Steinberg::Vst::TarvexController* controller)
{
    return controller;
}

void sendText(const PluginLink& link, const char* key, const std::string& text)
{
    link.sendBinaryMessage(key, text.data(), static_cast<uint32_t>(text.size()));
}
} // namespace

TarvexEditor::TarvexEditor(Steinberg::Vst::TarvexController* controller, const Steinberg::ViewRect& rect)
    : TarvexEditor(std::make_unique<ControllerLink>(controller), rect)
{
}

TarvexEditor::TarvexEditor(std::unique_ptr<PluginLink> link, const Steinberg::ViewRect& rect)
    : VSTGUIEditor(asEditController(link ? link->getController() : nullptr), const_cast<Steinberg::ViewRect*>(&rect)),
      ownedLink(link ? std::move(link) : std::make_unique<PluginLink>()),
      pluginLink(*ownedLink),
      hiddenParamListener(&pluginLink),
      uiThread(std::this_thread::get_id())
{
    // The pattern browser's list of files for the previous/next arrows.
    scanDefaultPatterns();
}

TarvexEditor::~TarvexEditor()
{
    // A host that releases the view without removing it first: the window
    // goes, nothing is stored or sent.
    openFlag = 0;
    // A main container built without a window (tests) is the editor's own.
    if (mainView && !mainView->getParentView())
        mainView->forget();
    mainView = nullptr;
    releaseFrame();
    forgetWindowViews();
    endOpenHostGestures();
    detachParameterListener();
    if (auto* controller = pluginLink.getController(); controller && controller->getEditor() == this)
        controller->setEditor(nullptr);
}

Steinberg::IPlugView* TarvexEditor::createView(Steinberg::Vst::TarvexController* controller,
                                               const Steinberg::ViewRect& rect)
{
    return new TarvexEditor(controller, rect);
}

// ---- opening and closing --------------------------------------------------------------------

void TarvexEditor::attachParameterListener()
{
    auto* controller = pluginLink.getController();
    parameterListener.setOwner(this);
    if (!controller)
        return;
    for (int32_t id = 0; id < kControlTableSize; ++id)
        if (auto* parameter = controller->getParameterObject(static_cast<Steinberg::Vst::ParamID>(id)))
            parameter->addDependent(&parameterListener);
}

void TarvexEditor::detachParameterListener()
{
    if (auto* controller = pluginLink.getController()) {
        for (int32_t id = 0; id < kControlTableSize; ++id)
            if (auto* parameter = controller->getParameterObject(static_cast<Steinberg::Vst::ParamID>(id)))
                parameter->removeDependent(&parameterListener);
    }
    parameterListener.setOwner(nullptr);
}

void TarvexEditor::releaseFrame()
{
    if (mainView && mainView->getDropTarget() == this)
        mainView->setDropTarget(nullptr);
    mainView = nullptr; // the frame owns it
    if (!frame)
        return;
    frame->unregisterMouseObserver(this);
    // Closed in every case: whoever still holds the frame must not draw into
    // a window the host is taking away.
    CFrame* old = frame;
    frame = nullptr;
    old->close();
    old->forget();
}

bool PLUGIN_API TarvexEditor::open(void* parent, const PlatformType& platformType)
{
    if (openFlag)
        return false;
    try {
        return openWindow(parent, platformType);
    } catch (...) {
        // Out of memory halfway: what was made goes again, as when the frame
        // cannot open.
        try {
            if (openFlag)
                close();
            else
                abandonOpening();
        } catch (...) {
        }
        return false;
    }
}

void TarvexEditor::abandonOpening()
{
    detachParameterListener();
    releaseFrame();
    forgetWindowViews();
    clearControls();
    auto* controller = pluginLink.getController();
    if (controller && controller->getEditor() == this)
        controller->setEditor(nullptr);
}

bool TarvexEditor::openWindow(void* parent, const PlatformType& platformType)
{
    auto* controller = pluginLink.getController();
    uiThread = std::this_thread::get_id();
    for (auto& changed : deferredChanges)
        changed.store(0, std::memory_order_relaxed);
    anyDeferredChange.store(false, std::memory_order_relaxed);

    if (controller)
        controller->setEditor(this);
    shownPage = 0;
    syncTypeDirty = false;
    editMode = false;
    importSelector = nullptr;
    exportSelector = nullptr;
    waveSelector = nullptr;
    userFolderSelector = nullptr;
    // A dialog of an earlier opening is over: pattern actions address the
    // pattern on screen again.
    importTargetSlot = -1;

    // The frame holds the layout at 100 % and is zoomed to the view's
    // current size: a host that opens the view again after a resize keeps
    // its window, and the layout fills it.
    frame = new CFrame(CRect(0, 0, editorRect.getWidth(), editorRect.getHeight()), this);
    if (rect.getWidth() > 0 && rect.getWidth() != kDefaultWidth)
        frame->setZoom(static_cast<double>(rect.getWidth()) / editorRect.getWidth());
    frame->enableTooltips(true, kTooltipDelayMs);
    frame->setBackgroundColor(CColor(0, 0, 0, 255));

    // The skin: the processor's (project) name when it has one, else the
    // user's default; a skin that is not installed gives way to "Default".
    requestSkinName();
    if (skinName.empty()) {
        skinName = readCurrentAssetsName();
        sendText(pluginLink, "setskinname", skinName);
    }
    const std::vector<std::string> skins = listSkins();
    if (std::find(skins.begin(), skins.end(), skinName) == skins.end())
        selectSkin("Default", false);

    // The whole window, the value readout and its timer included.
    buildMainWindow();
    if (mainView) {
        frame->addView(mainView);
        mainView->setDropTarget(this);
    }
    showMissingSkinNotice();
    updatePageButtons(true, 0);
    createSettingsView();
    frame->registerMouseObserver(this);
    attachParameterListener();

    if (!frame->open(parent, platformType)) {
        abandonOpening();
        return false;
    }
    openFlag = 1;

    // First refreshes.
    updateSeqPageView();
    updateSyncTypeView();
    updateFxEditView();
    const uint8_t zero = 0;
    pluginLink.sendBinaryMessage("needUpdateDisplay", &zero, 1);
    const uint8_t one = 1;
    pluginLink.sendBinaryMessage("needUpdateSequencerDisplay", &one, 1);
    updateControlFromParameter(kParamScopeMode, pluginLink.getParameter(kParamScopeMode));
    // The stored window size: the host is asked for it at once.
    if (const double size = pluginLink.getEditorSize(); size != 0.0)
        applyZoom(size);
    pluginLink.sendIntMessage("getcurrentpresetindex", 1);
    pluginLink.sendFloatMessage("getwaveform", 1.f);
    // Pictures decoded for skins that no open window uses any more go now.
    VSTGUI::dropUnusedFilePictures();
    return true;
}

void TarvexEditor::showMissingSkinNotice()
{
    if (!frame)
        return;
    {
        auto background = owned<CBitmap>(loadSkinBitmap(getSkinFolder(), "background.png"));
        if (background && background->getWidth() > 0)
            return;
    }
    const std::string name = skinName.empty() ? std::string("Default") : skinName;
    const std::string text = "Skin \"" + name + "\" not found: neither in " +
                             tvk3::os::appDataPath("\\Sorvell\\Tvk3\\Assets\\").value_or("") +
                             " nor beside the plug-in";
    tvk3::os::debugPrint("TarvexEditor::open > %s\n", text.c_str());
    auto* notice = new CTextLabel(CRect(0, 0, kDefaultWidth, 18), text.c_str());
    notice->setBackColor(CColor(0, 0, 0, 255));
    notice->setFrameColor(CColor(0, 0, 0, 255));
    notice->setFontColor(CColor(255, 255, 255, 255));
    notice->setMouseEnabled(false);
    frame->addView(notice);
}

void PLUGIN_API TarvexEditor::close()
{
    if (!openFlag)
        return;
    openFlag = 0;
    if (readoutTimer)
        readoutTimer->stop();
    // What the close saves (the preset index for the processor, the window
    // size and the settings page's values as the defaults of new instances)
    // is left unsaved when memory runs out: the window goes all the same.
    auto save = [](auto&& step) {
        try {
            step();
        } catch (...) {
        }
    };
    save([&] { pluginLink.sendIntMessage("savecurrentpresetindex", currentPresetIndex); });
    save([&] { writeCurrentSize(); });
    save([&] { setSettingsAsDefaut(); });
    // A selector still running belongs to the window that goes away.
    for (auto* selector : {&exportSelector, &importSelector, &waveSelector, &userFolderSelector}) {
        if (*selector && (*selector)->isRunning())
            (*selector)->cancel();
        *selector = nullptr;
    }
    // The cancelled dialogs are over like any other end of a selector.
    importTargetSlot = -1;
    releaseFrame();
    forgetWindowViews();
    // A drag or press still open when the window goes: its control ended it
    // as the frame closed; whatever is left is ended here.
    endOpenHostGestures();
    detachParameterListener();
    if (auto* controller = pluginLink.getController(); controller && controller->getEditor() == this)
        controller->setEditor(nullptr);
    clearControls();
}

CMessageResult TarvexEditor::notify(CBaseObject* sender, IdStringPtr message)
{
    if (message && (message == CVSTGUITimer::kMsgTimer || std::strcmp(message, CVSTGUITimer::kMsgTimer) == 0)) {
        if (openFlag) {
            applyDeferredParameterChanges();
            refreshFromTimer();
        }
        return VSTGUIEditor::notify(sender, message);
    }
    if (message && std::strcmp(message, CNewFileSelector::kSelectEndMessage) == 0 && onFileSelectorEnd(sender))
        return kMessageNotified;
    return VSTGUIEditor::notify(sender, message);
}

void TarvexEditor::deferParameterChange(int32_t id)
{
    if (id < 0 || id >= kControlTableSize)
        return;
    deferredChanges[static_cast<size_t>(id)].store(1, std::memory_order_relaxed);
    anyDeferredChange.store(true, std::memory_order_release);
}

void TarvexEditor::applyDeferredParameterChanges()
{
    if (!anyDeferredChange.exchange(false, std::memory_order_acquire))
        return;
    for (int32_t id = 0; id < kControlTableSize; ++id) {
        if (deferredChanges[static_cast<size_t>(id)].exchange(0, std::memory_order_acq_rel) && openFlag)
            updateControlFromParameter(id, pluginLink.getParameter(id));
    }
}

void TarvexEditor::onSkinNameUpdate(std::string name)
{
    if (name == skinName)
        return;
    if (!openFlag) {
        skinName = std::move(name);
        return;
    }
    const std::string before = skinName;
    selectSkin(name, true);
    if (skinName != before) {
        skinReloadFlag = 1;
        if (settingsView)
            settingsView->markSkinRows(false);
    }
}

namespace {

// Parameter ids of the automation lanes, by lane (the engine's table).
constexpr const auto& kLaneParameters = AutomationSet::kLaneParameters;
constexpr int32_t kParamLaneSelect = 47;
constexpr int32_t kParamLaneAutoSelect = 82;
constexpr int32_t kParamRecall = 81;
// Step sliders 1..31 (tags 50..80) edit the selected step's value, 49; the
// first slider (tag 49) edits no parameter.
constexpr int32_t kParamStepValue = 49;

bool editsStepValue(const VSTGUI::CControl* control)
{
    return control && control->getTag() > kParamStepValue && control->getTag() <= 80;
}

// Tags whose changes are not parameter edits: the lane speed menu (48) and
// the 32 step-value sliders (49..80), and the menus and switches at 0x4000
// and above; they are handled by their own actions.
bool isSpecialTag(int32_t tag)
{
    return tag == 48 || (tag >= 49 && tag <= 80) || tag >= 0x4000 || tag < 0;
}

} // namespace

int32_t TarvexEditor::laneOfParameter(int32_t id)
{
    for (int32_t lane = 0; lane < AutomationSet::kLanes; ++lane)
        if (kLaneParameters[lane] == id)
            return lane;
    return -1;
}

void TarvexEditor::registerControl(CControl* control)
{
    if (!control)
        return;
    const int32_t tag = control->getTag();
    if (tag >= 0 && tag < kControlTableSize)
        controlTable[static_cast<size_t>(tag)] = control;
}

VSTGUI::CControl* TarvexEditor::getControl(int32_t id) const
{
    return id >= 0 && id < kControlTableSize ? controlTable[static_cast<size_t>(id)] : nullptr;
}

bool TarvexEditor::showsParameter(VSTGUI::CControl* control) const
{
    return control && getControl(control->getTag()) == control;
}

void TarvexEditor::valueChanged(VSTGUI::CControl* control)
{
    if (!control)
        return;
    // The browser, pattern slot and editor menus, the "interpolate" box and
    // the step-value sliders first.
    if (dispatchMenuChange(control))
        return;
    const int32_t tag = control->getTag();
    if (isSpecialTag(tag))
        return;
    const double value = static_cast<double>(control->getValueNormalized());
    // A control that reports without a gesture of its own (switches, the
    // tempo display) still gives the host one around its edit.
    const bool ownGesture = !hostGestureOpen(tag);
    if (ownGesture)
        beginHostGesture(tag);
    // Recall acts on 81 becoming "ON" (0), where the parameter starts and
    // rests after every recall. An edit to the value it already has is no
    // change a host has to pass on or record: step through "OFF" first, so
    // that every press reaches the processor as a change to "ON".
    if (tag == kParamRecall && value == 0.0 && pluginLink.getParameter(kParamRecall) == 0.0)
        pluginLink.setParameter(tag, 1.0);
    pluginLink.setParameter(tag, value);
    if (ownGesture)
        endHostGesture(tag);
    // The recall button acts as a momentary trigger.
    if (tag == kParamRecall && control->getValue() == 1.f)
        control->setValue(0.f);
}

void TarvexEditor::controlBeginEdit(VSTGUI::CControl* control)
{
    // A step slider's press is one gesture of the step value, however many
    // sliders it moves.
    if (editsStepValue(control)) {
        beginHostGesture(kParamStepValue);
        return;
    }
    if (!showsParameter(control))
        return;
    const int32_t tag = control->getTag();
    const int32_t lane = laneOfParameter(tag);
    if (lane >= 0 && pluginLink.getParameter(kParamLaneAutoSelect) >= 0.5)
        editParameter(kParamLaneSelect, static_cast<double>(static_cast<float>(lane) / 14.f));
    beginHostGesture(tag);
    pluginLink.sendIntMessage("beginedit", tag);
}

void TarvexEditor::controlEndEdit(VSTGUI::CControl* control)
{
    if (editsStepValue(control)) {
        endHostGesture(kParamStepValue);
        return;
    }
    if (!showsParameter(control))
        return;
    pluginLink.sendIntMessage("endedit", control->getTag());
    endHostGesture(control->getTag());
}

void TarvexEditor::beginHostGesture(int32_t id)
{
    if (id < 0 || id >= kControlTableSize)
        return;
    uint16_t& open = hostGestures[static_cast<size_t>(id)];
    if (open == UINT16_MAX)
        return;
    if (open++ == 0)
        pluginLink.beginEdit(id);
}

void TarvexEditor::endHostGesture(int32_t id)
{
    if (id < 0 || id >= kControlTableSize)
        return;
    uint16_t& open = hostGestures[static_cast<size_t>(id)];
    if (open == 0)
        return;
    if (--open == 0)
        pluginLink.endEdit(id);
}

void TarvexEditor::endOpenHostGestures()
{
    for (int32_t id = 0; id < kControlTableSize; ++id) {
        uint16_t& open = hostGestures[static_cast<size_t>(id)];
        if (open != 0) {
            open = 0;
            // A host that fails to take the end still gets the others.
            try {
                pluginLink.endEdit(id);
            } catch (...) {
            }
        }
    }
}

bool TarvexEditor::hostGestureOpen(int32_t id) const
{
    return id >= 0 && id < kControlTableSize && hostGestures[static_cast<size_t>(id)] != 0;
}

void TarvexEditor::editParameter(int32_t id, double value)
{
    const bool ownGesture = !hostGestureOpen(id);
    if (ownGesture)
        beginHostGesture(id);
    pluginLink.setParameter(id, value);
    if (ownGesture)
        endHostGesture(id);
}

void TarvexEditor::sendMidiFromUI(int32_t status, int32_t note, int32_t velocity)
{
    const int32_t record[4] = {status, note, velocity, 0};
    pluginLink.sendBinaryMessage("midiFromUI", record, sizeof record);
}

void TarvexEditor::hideSettingsView()
{
    if (settingsView)
        settingsView->setVisible(false);
}

void TarvexEditor::openUserManual()
{
    tvk3::os::openWithDesktop(kUserManualUrl);
}

std::vector<std::string> TarvexEditor::listSkins() const
{
    return tvk3::editor::listSkins();
}

std::string TarvexEditor::skinFolderOf(const std::string& name) const
{
    return tvk3::editor::skinFolderOf(name);
}

std::string TarvexEditor::readCurrentAssetsName() const
{
    return tvk3::editor::readCurrentAssetsName();
}

void TarvexEditor::writeCurrentAssetsName(const std::string& name)
{
    tvk3::editor::writeCurrentAssetsName(name);
}

void TarvexEditor::forgetControl(VSTGUI::CControl* control)
{
    if (!control)
        return;
    // A control that goes away in the middle of its gesture ends it towards
    // the host; its own end no longer reaches the editor.
    if (showsParameter(control) && control->isEditing())
        endHostGesture(control->getTag());
    for (auto& entry : controlTable)
        if (entry == control)
            entry = nullptr;
    if (hiddenControl == control)
        hiddenControl = nullptr;
}

void TarvexEditor::registerHiddenControl(VSTGUI::CControl* control)
{
    if (control && control->getTag() == 0)
        hiddenControl = control;
}

void TarvexEditor::sendRandomFlags(int32_t mask)
{
    pluginLink.sendIntMessage("SetRandomFlags", mask);
}

void TarvexEditor::requestBankImport(const std::string& path)
{
    if (path.empty())
        return;
    // Every version: the processor reads the file and tells the host each
    // value the import changed (a pattern's new length among them), inside
    // gestures, as for the editor's other commands.
    pluginLink.sendBankImport(path);
}
