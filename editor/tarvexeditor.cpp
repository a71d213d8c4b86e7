#include "editor/tarvexeditor.h"

#include "controls/settingsview.h"
#include "editor/skins.h"
#include "files/bankfile.h"
#include "platform/os/opener.h"
#include "plugin/controller.h"

#include <algorithm>
#include <vector>

namespace {
// The maker's online user manual.
constexpr const char* kUserManualUrl = "https://www.sorvell.com/tvk3/manual";
} // namespace

TarvexEditor::TarvexEditor(Steinberg::Vst::TarvexController* controller, const Steinberg::ViewRect& rect)
    : pluginLink(controller), hiddenParamListener(&pluginLink), rect(rect)
{
}

TarvexEditor::~TarvexEditor() = default;

Steinberg::IPlugView* TarvexEditor::createView(Steinberg::Vst::TarvexController*, const Steinberg::ViewRect&)
{
    return nullptr;
}

void TarvexEditor::onSkinNameUpdate(std::string name)
{
    if (name != skinName && !openFlag)
        skinName = std::move(name);
}

namespace {

// Parameter ids of the 15 automation lanes, by lane.
constexpr int32_t kLaneParameters[15] = {0, 2, 3, 4, 5, 6, 7, 8, 42, 45, 24, 19, 18, 20, 84};
constexpr int32_t kParamLaneSelect = 47;
constexpr int32_t kParamLaneAutoSelect = 82;
constexpr int32_t kParamRecall = 81;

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
    for (int32_t lane = 0; lane < 15; ++lane)
        if (kLaneParameters[lane] == id)
            return lane;
    return -1;
}

void TarvexEditor::registerControl(VSTGUI::CControl* control)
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
    const int32_t tag = control->getTag();
    if (isSpecialTag(tag))
        return;
    pluginLink.setParameter(tag, static_cast<double>(control->getValueNormalized()));
    // The recall button acts as a momentary trigger.
    if (tag == kParamRecall && control->getValue() == 1.f)
        control->setValue(0.f);
}

void TarvexEditor::controlBeginEdit(VSTGUI::CControl* control)
{
    if (!showsParameter(control))
        return;
    const int32_t tag = control->getTag();
    const int32_t lane = laneOfParameter(tag);
    if (lane >= 0 && pluginLink.getParameter(kParamLaneAutoSelect) >= 0.5)
        pluginLink.setParameter(kParamLaneSelect, static_cast<double>(static_cast<float>(lane) / 14.f));
    pluginLink.sendIntMessage("beginedit", tag);
}

void TarvexEditor::controlEndEdit(VSTGUI::CControl* control)
{
    if (!showsParameter(control))
        return;
    pluginLink.sendIntMessage("endedit", control->getTag());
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
    pluginLink.sendBankImport(path);

    std::vector<uint8_t> bytes;
    if (!readBankFile(path, bytes))
        return;
    if (static_cast<int8_t>(bytes[0]) >= 3)
        return;
    // The same reader as the processor's, so the controller shows exactly
    // the values the engine took, and nothing when the engine refused it.
    const std::optional<BankImport> bank = readBankV0to2(bytes.data(), bytes.size(), false);
    if (!bank)
        return;
    for (const auto& [id, value] : bank->params)
        pluginLink.setParameter(id, std::clamp(value, 0.0, 1.0));
}
