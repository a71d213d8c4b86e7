// The editor's per-user settings (stored on every close, read by new
// instances, reset to the factory values) and the choice of its skin: the
// project's skin when installed, else the user's default, else "Default".
#include "editor_core/editor_rig.h"

#include "controls/randomflagcontainer.h"
#include "editor/skins.h"
#include "engine/usersettings.h"
#include "platform/os/paths.h"

#include <cairo.h>

#include <filesystem>

namespace editortest {
namespace {

namespace fs = std::filesystem;

class EditorSettings : public EditorRig {
protected:
    // The editor holds only the raw pointer that giveFlags handed it, so that pointer is cleared
    // before flags releases the container and before the rig closes the view.
    void TearDown() override
    {
        if (editor)
            editor->randomFlagContainer = nullptr;
        flags = nullptr;
        EditorRig::TearDown();
    }

    // An installed skin: a folder of the skin root with a usable background.
    void addSkin(const std::string& name)
    {
        // The skin root under the local application-data folder; the rig points that folder at a
        // scratch directory, so skins made here do not outlive the run.
        const fs::path folder = fs::path(tvk3::os::localAppDataFolder()) / "Sorvell/Tvk3/Assets" / name;
        fs::create_directories(folder);
        // A 4 by 4 image is enough: the test needs only a background.png that decodes, not a real
        // skin.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
        ASSERT_EQ(cairo_surface_write_to_png(s, (folder / "background.png").c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }

    // The fixture owns the container through flags; the editor reads and resets it through
    // randomFlagContainer.
    void giveFlags(RecordingEditor& ed)
    {
        flags = VSTGUI::owned(new RandomFlagContainer(VSTGUI::CRect(0, 0, 200, 400), &ed));
        ed.randomFlagContainer = flags.get();
    }

    static std::string storedText(const char* name) { return readSettingsText(name); }

    // What the processor keeps in the project.
    std::string projectSkin() { return engine().skinName; }
    // Writes the engine's field directly, as a restored project would, with no message to the
    // editor.
    void setProjectSkin(const std::string& name) { engine().skinName = name; }

    VSTGUI::SharedPointer<RandomFlagContainer> flags;
};

TEST_F(EditorSettings, ClosingStoresTheSettingsThatANewInstanceStartsFrom)
{
    RecordingEditor& ed = openView();
    giveFlags(ed);
    flags->setFlags(0x155);
    // Each setting gets its own value (0.05, 0.10, 0.15 and so on), so a value stored under the
    // wrong name fails the comparison.
    double value = 0.05;
    for (const auto& setting : tvk3::kParamSettings) {
        controller->setParamNormalized(setting.id, value);
        value += 0.05;
    }
    // Removing the view is the close that stores the settings.
    removeView();
    ed.randomFlagContainer = nullptr;

    for (const auto& setting : tvk3::kParamSettings) {
        uint32_t bytes = 0;
        EXPECT_DOUBLE_EQ(storedDouble(setting.name, &bytes), controller->getParamNormalized(setting.id))
            << setting.name;
        // Each setting is stored as an 8-byte double, while the flag mask below is a 4-byte
        // integer.
        EXPECT_EQ(bytes, 8u) << setting.name;
    }
    tvk3::os::SettingsKey key;
    ASSERT_EQ(tvk3::os::Settings::openKey(tvk3::os::Hive::CurrentUser, kSettingsKeyPath, key),
              tvk3::os::SettingsStatus::Ok);
    int32_t mask = 0;
    uint32_t size = sizeof mask;
    ASSERT_EQ(key.queryValue("randomflags", nullptr, &mask, &size), tvk3::os::SettingsStatus::Ok);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(mask, 0x155);

    // A new instance: controller and engine start from the stored values.
    closeView();
    // The memory backend is reset only in TearDown, so the values stored above survive this
    // shutdown and are read by the new instance.
    shutdownPlugin();
    makePlugin();
    value = 0.05;
    for (const auto& setting : tvk3::kParamSettings) {
        // The expected value is built by repeated addition of 0.05, so it is compared within a
        // tolerance rather than exactly.
        EXPECT_NEAR(controller->getParamNormalized(setting.id), value, 1e-6) << setting.name;
        value += 0.05;
    }
    EXPECT_EQ(engine().randomFlags, 0x155);
}

TEST_F(EditorSettings, FactoryResetRestoresTheDefaultsAndKeepsTheProbabilities)
{
    addSkin("Default");
    addSkin("Zeta");
    tvk3::editor::writeCurrentAssetsName("Zeta");
    RecordingEditor& ed = openView();
    giveFlags(ed);
    flags->setFlags(0x7FF);
    EXPECT_EQ(ed.getSkinName(), "Zeta");
    for (ParamID id : {12, 34, 35, 36, 37, 38, 39, 40, 41, 90, 91, 95})
        controller->setParamNormalized(id, 0.3);
    controller->getHiddenParamTable().values[0] = 1.0;
    ed.skinReloadFlag = 0;
    ed.zoomRefreshFlag = 0;
    handler->clearHistory();

    // Parameter 95 and the flag mask 0x7FF were set before the reset, so the checks below show
    // what the reset leaves alone and what it cuts back.
    ed.resetSettings();
    // The exact order in which the reset performs its edits through the host; parameter 95 is not
    // in the list, so it keeps its 0.3.
    const std::pair<ParamID, double> factory[] = {{34, 0}, {35, 0.6725}, {12, 0}, {39, 1}, {36, 0.5}, {37, 1},
                                                 {38, 0.5}, {40, 0},      {41, 1}, {91, 0}, {90, 0}};
    std::vector<std::pair<ParamID, double>> performed;
    for (const auto& e : handler->edits())
        if (e.kind == host::ComponentHandler::EditKind::Perform)
            performed.emplace_back(e.id, e.value);
    const std::vector<std::pair<ParamID, double>> expected(std::begin(factory), std::end(factory));
    EXPECT_EQ(performed, expected);
    EXPECT_EQ(controller->getParamNormalized(95), 0.3);
    // The zoom value goes from 1.0 back to one third, computed in float and then widened, so the
    // comparison is exact.
    EXPECT_EQ(controller->getHiddenParamTable().values[0], static_cast<double>(1.0f / 3.0f));
    EXPECT_TRUE(ed.zoomRefreshFlag);
    // The mask 0x7FF is cut back to 7, and the engine gets the same value.
    EXPECT_EQ(flags->getFlags(), 7);
    EXPECT_EQ(engine().randomFlags, 7);
    EXPECT_EQ(ed.getSkinName(), "Default");
    EXPECT_EQ(projectSkin(), "Default");
    EXPECT_EQ(storedText("currentassetsname"), "Default");
    EXPECT_TRUE(ed.skinReloadFlag);

    removeView();
    // The reset values reach the stored settings only when the view closes.
    EXPECT_EQ(storedDouble("velthrshld"), 0.6725);
    EXPECT_NEAR(storedDouble("slideprob"), 0.3, 1e-9);
    EXPECT_EQ(storedDouble("size"), static_cast<double>(1.0f / 3.0f));
}

TEST_F(EditorSettings, ResetWithoutControllerStillSetsTheMaskAndTheSkin)
{
    // An editor with no controller is never attached; the reset must still work on the flags and
    // the skin.
    editor = Steinberg::owned(new RecordingEditor(nullptr));
    giveFlags(*editor);
    editor->resetSettings();
    EXPECT_EQ(flags->getFlags(), 7);
    EXPECT_EQ(editor->getSkinName(), "Default");
    EXPECT_EQ(storedText("currentassetsname"), "Default");
    // Without a controller the close-time settings are zeros.
    editor->setSettingsAsDefaut();
    EXPECT_EQ(storedDouble("velthrshld"), 0.0);
}

TEST_F(EditorSettings, TheProjectsSkinIsUsedOnlyWhenInstalled)
{
    addSkin("Default");
    addSkin("Alpha");
    addSkin("Zeta");
    tvk3::editor::writeCurrentAssetsName("Zeta");

    struct Case {
        const char* what;
        std::string project;
        std::string expected;        // the editor's skin after opening
        std::string projectAfter;    // what the processor keeps afterwards
    } cases[] = {
        {"installed project skin", "Alpha", "Alpha", "Alpha"},
        {"no project skin: the user's default, told to the processor", "", "Zeta", "Zeta"},
        {"project skin not installed", "Gone", "Default", "Gone"},
        {"project skin that is a path", "../Alpha", "Default", "../Alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case closes the view, so openView builds a new editor and the skin is chosen again.
        closeView();
        setProjectSkin(c.project);
        RecordingEditor& ed = openView();
        EXPECT_EQ(ed.getSkinName(), c.expected);
        EXPECT_EQ(projectSkin(), c.projectAfter);
        EXPECT_EQ(ed.getSkinFolder(), tvk3::editor::getAssetsFolder() + "/" + c.expected + "/");
    }

    // No default stored and none in the project: "Default", and the
    // processor is told the empty name.
    closeView();
    // With no stored default and no project skin, the editor falls back to the literal "Default".
    tvk3::editor::writeCurrentAssetsName("");
    setProjectSkin("");
    EXPECT_EQ(openView().getSkinName(), "Default");
    EXPECT_EQ(projectSkin(), "");
}

TEST_F(EditorSettings, ASkinReportedByTheProcessorIsCheckedWhileOpen)
{
    addSkin("Default");
    addSkin("Alpha");
    tvk3::editor::writeCurrentAssetsName("Default");
    RecordingEditor& ed = openView();
    ASSERT_EQ(ed.getSkinName(), "Default");

    ed.skinReloadFlag = 0;
    // A name equal to the current skin leaves the reload flag at zero.
    ed.onSkinNameUpdate("Default");
    EXPECT_FALSE(ed.skinReloadFlag) << "the same name reloads nothing";

    ed.onSkinNameUpdate("Alpha");
    EXPECT_EQ(ed.getSkinName(), "Alpha");
    EXPECT_TRUE(ed.skinReloadFlag);

    // Not installed: the user's default takes its place.
    ed.skinReloadFlag = 0;
    // A skin that is not installed is replaced by the user's default written above, and that still
    // counts as a reload.
    ed.onSkinNameUpdate("Missing");
    EXPECT_EQ(ed.getSkinName(), "Default");
    EXPECT_TRUE(ed.skinReloadFlag);

    // Closed: stored as it is; the next opening checks it.
    removeView();
    ed.skinReloadFlag = 0;
    // While the editor is closed, the name is kept without any check.
    ed.onSkinNameUpdate("Missing");
    EXPECT_EQ(ed.getSkinName(), "Missing");
    EXPECT_FALSE(ed.skinReloadFlag);
    setProjectSkin("");
    // openView reuses the same editor here; on attach, the kept "Missing" is checked and gives way
    // to the user's default.
    openView();
    EXPECT_EQ(ed.getSkinName(), "Default");
}

} // namespace
} // namespace editortest
