// The editor's per-user settings: the window size and the settings page's
// values stored as the defaults of new instances, the factory reset and the
// user pattern folder's selector.
#include "editor/tarvexeditor.h"

#include "controls/randomflagcontainer.h"
#include "controls/settingsview.h"
#include "editor/textutils.h"
#include "engine/usersettings.h"
#include "platform/os/debug.h"
#include "platform/os/settings.h"
#include "plugin/controller.h"

using namespace VSTGUI;

namespace {

// The random-flag mask the factory reset sends to the plug-in and puts into the settings page's
// boxes, when those exist.
constexpr int32_t kFactoryRandomFlags = 7;

// Parameters the factory reset sets, in this order.
struct FactoryValue {
    // Parameter id, as passed to editParameter.
    int32_t id;
    // Normalized value the parameter is set to.
    double value;
};
// Applied one after another through editParameter by resetSettings, so each reaches the host as an
// edit; they are applied only when a controller exists.
constexpr FactoryValue kFactoryValues[] = {
    {34, 0.0}, {35, 0.6725}, {12, 0.0}, {39, 1.0}, {36, 0.5}, {37, 1.0},
    {38, 0.5}, {40, 0.0},    {41, 1.0}, {91, 0.0}, {90, 0.0},
};

// Creates the per-user settings key, or opens it if it exists; any status other than Ok answers
// false and the caller writes nothing.
bool openSettingsForWriting(tvk3::os::SettingsKey& key)
{
    using namespace tvk3::os;
    return Settings::createKey(Hive::CurrentUser, kSettingsKeyPath, key) == SettingsStatus::Ok;
}

} // namespace

// Stores the editor size as the raw bytes of one double under "size", so a later read must take
// exactly sizeof(double) bytes.
void TarvexEditor::writeCurrentSize()
{
    const double size = pluginLink.getEditorSize();
    tvk3::os::SettingsKey key;
    if (!openSettingsForWriting(key)) {
        tvk3::os::debugText("Tvk3Editor::writeCurrentSize > Error can't create / open settings \n");
        return;
    }
    key.setBinary("size", &size, sizeof size);
}

// All values are read before the key is opened, so a failed open loses nothing but the write; each
// value is stored as an 8-byte double under its table name.
void TarvexEditor::setSettingsAsDefaut()
{
    double values[std::size(tvk3::kParamSettings)];
    for (size_t i = 0; i < std::size(tvk3::kParamSettings); ++i)
        values[i] = pluginLink.getParameter(tvk3::kParamSettings[i].id);

    tvk3::os::SettingsKey key;
    if (!openSettingsForWriting(key)) {
        tvk3::os::debugText("TarvexEditor::setSettingsAsDefaut > Error can't create / open settings \n");
        return;
    }
    for (size_t i = 0; i < std::size(tvk3::kParamSettings); ++i)
        key.setBinary(tvk3::kParamSettings[i].name, &values[i], sizeof values[i]);
    // Without the settings page's boxes there is no mask to store: the
    // stored one stays.
    if (randomFlagContainer) {
        const int32_t mask = randomFlagContainer->getFlags();
        key.setBinary("randomflags", &mask, sizeof mask);
    }
}

// Hidden parameter 0 and the factory values are set only when a controller exists and the hidden
// table is nonempty; the random flags and the skin are reset in every case.
void TarvexEditor::resetSettings()
{
    if (auto* controller = pluginLink.getController()) {
        if (controller->getHiddenParamTable().count > 0)
            pluginLink.setHiddenParam(0, HiddenParamTable::kDefaultEditorSize);
        for (const FactoryValue& factory : kFactoryValues)
            editParameter(factory.id, factory.value);
    }

    pluginLink.sendIntMessage("SetRandomFlags", kFactoryRandomFlags);
    if (randomFlagContainer)
        randomFlagContainer->setFlags(kFactoryRandomFlags);

    writeCurrentAssetsName("Default");
    skinName = "Default";
    pluginLink.sendBinaryMessage("setskinname", skinName.data(), static_cast<uint32_t>(skinName.size()));
    // Marks the skin for reloading under the name just sent.
    skinReloadFlag = 1;
    if (settingsView)
        settingsView->markSkinRows(true);
}

// The chosen folder comes back through onFileSelectorEnd, which hands the path (empty when
// cancelled) to onUserFolderChosen.
void TarvexEditor::chooseSamplesFolder()
{
    if (!dialogProgramAvailable())
        return;
    CNewFileSelector* selector = CNewFileSelector::create(frame, CNewFileSelector::kSelectDirectory);
    if (!selector)
        return;
    // A selector already running is cancelled first, so only one folder dialog is outstanding.
    if (userFolderSelector && userFolderSelector->isRunning())
        userFolderSelector->cancel();
    selector->setTitle("Select Samples Folder");
    selector->setAllowMultiFileSelection(false);
    userFolderSelector = selector;
    if (!selector->run(this))
        userFolderSelector = nullptr;
    selector->forget();
}
