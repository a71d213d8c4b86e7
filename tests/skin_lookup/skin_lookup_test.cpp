// Where skins are found: the user's application-data folder first, then the
// copy the module carries (for this test program: the folder
// tests_skin_lookup.resources beside it, made by the test; no other test of
// this program may look at skins while it exists).
#include "editor/skins.h"
#include "platform/os/paths.h"
#include "support/plugin_fixture.h"
#include "support/scoped_env.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace tvk3::editor;

void writeBackground(const fs::path& skin)
{
    fs::create_directories(skin);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 66, 44);
    EXPECT_EQ(cairo_surface_write_to_png(s, (skin / "background.png").c_str()), CAIRO_STATUS_SUCCESS) << "cannot write a picture";
    cairo_surface_destroy(s);
}

TEST(SkinLookup, UserSkinsComeFirstThenTheCarriedOnesEachNameListedOnce)
{
    const fs::path scratch = tvk3::test::scratchDir();
    const tvk3::test::ScopedEnv data("TVK3_DATA_DIR", (scratch / "data").string());
    const fs::path user = scratch / "data/Sorvell/Tvk3/Assets";
    const fs::path resources = tvk3::os::resourceFolderOf(tvk3::os::moduleFile());
    ASSERT_FALSE(resources.empty());
    fs::remove_all(resources);
    EXPECT_EQ(getCarriedAssetsFolder(), "");
    EXPECT_TRUE(listSkins().empty());

    const fs::path carried = resources / "Assets";
    writeBackground(carried / "Carried");
    fs::create_directories(carried / "NoBackground");
    writeBackground(user / "Mine");
    EXPECT_EQ(getCarriedAssetsFolder(), carried.string());
    // The user's skins are listed before the carried ones.
    EXPECT_EQ(listSkins(), (std::vector<std::string>{"Mine", "Carried"}));
    EXPECT_FALSE(isSkinInstalled("Default"));

    writeBackground(carried / "Default");
    std::vector<std::string> skins = listSkins();
    ASSERT_EQ(skins.size(), 3u);
    EXPECT_EQ(skins[0], "Default");
    EXPECT_TRUE(isSkinInstalled("Default"));
    EXPECT_FALSE(isSkinInstalled("NoBackground"));
    EXPECT_EQ(skinFolderOf("Default"), carried.string() + "/Default/");
    EXPECT_EQ(skinFolderOf(""), carried.string() + "/Default/");
    EXPECT_EQ(skinFolderOf("Mine"), user.string() + "/Mine/");
    // A skin found nowhere: the user's folder, where nothing loads.
    EXPECT_EQ(skinFolderOf("Elsewhere"), user.string() + "/Elsewhere/");

    // The user's skin of a carried skin's name replaces it and is listed once.
    writeBackground(user / "Default");
    skins = listSkins();
    EXPECT_EQ(std::count(skins.begin(), skins.end(), "Default"), 1);
    EXPECT_EQ(skins.size(), 3u);
    EXPECT_EQ(skinFolderOf("Default"), user.string() + "/Default/");
    fs::remove_all(resources);
}

TEST(SkinLookup, AModuleFindsItsFilesInItsBundleOrBesideIt)
{
    struct {
        const char* module;
        const char* folder;
    } cases[] = {
        {"/home/u/.vst3/Tvk3.vst3/Contents/x86_64-linux/Tvk3.so", "/home/u/.vst3/Tvk3.vst3/Contents/Resources"},
        {"/home/u/.vst/Tvk3NKS.so", "/home/u/.vst/Tvk3NKS.resources"},
        {"/opt/aax/Tvk3AAX.so", "/opt/aax/Tvk3AAX.resources"},
        {"Tvk3NKS.so", "./Tvk3NKS.resources"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tvk3::os::resourceFolderOf(c.module), c.folder) << c.module;
}

} // namespace
