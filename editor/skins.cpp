#include "editor/skins.h"

#include "controls/skinbitmap.h"
#include "editor/textutils.h"
#include "platform/os/paths.h"
#include "platform/os/settings.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tvk3::editor {

std::string getAssetsFolder()
{
    const auto root = tvk3::os::appDataPath("\\Sorvell\\Tvk3\\Assets");
    if (!root || root->empty())
        return {};
    std::error_code ec;
    if (!std::filesystem::is_directory(*root, ec))
        return {};
    return *root;
}

namespace {

// A folder that exists, or the empty text.
std::string existingFolder(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec) ? path : std::string();
}

// A skin is a folder whose "background.png" loads (its header is enough).
bool isUsableSkin(const std::string& folder)
{
    auto* background = loadSkinBitmap(folder, "background.png");
    const bool usable = background && background->getWidth() > 0;
    if (background)
        background->forget();
    return usable;
}

// The usable skins of one root, in listing order, appended to `skins` unless
// a skin of that name is already there.
void scanSkins(const std::string& root, std::vector<std::string>& skins)
{
    if (root.empty())
        return;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_directory(typeError))
            continue;
        const std::string name = it->path().filename().string();
        // Hidden folders start with a dot (".", ".." included).
        if (name.empty() || name[0] == '.' || name == "__MACOSX" || name == "__macosx")
            continue;
        if (!isSinglePathComponent(name))
            continue;
        if (std::find(skins.begin(), skins.end(), name) != skins.end())
            continue;
        if (isUsableSkin(root + "/" + name + "/"))
            skins.push_back(name);
    }
}

} // namespace

std::string getCarriedAssetsFolder()
{
    const std::string resources = tvk3::os::moduleResourceFolder();
    return resources.empty() ? std::string() : existingFolder(resources + "/Assets");
}

std::vector<std::string> listSkins()
{
    std::vector<std::string> skins;
    scanSkins(getAssetsFolder(), skins);
    scanSkins(getCarriedAssetsFolder(), skins);
    auto found = std::find(skins.begin(), skins.end(), "Default");
    if (found != skins.end() && found != skins.begin())
        std::iter_swap(skins.begin(), found);
    return skins;
}

std::string skinFolderOf(const std::string& name)
{
    const std::string skin = name.empty() ? std::string("Default") : name;
    // A name that is not a plain folder name never reaches the file system:
    // the empty folder names the module's pictures, which hold no skin file.
    if (!isSinglePathComponent(skin))
        return {};
    // The user's skin of that name first, then the module's own copy.
    const std::string user = getAssetsFolder() + "/" + skin + "/";
    if (isUsableSkin(user))
        return user;
    if (const std::string carried = getCarriedAssetsFolder(); !carried.empty()) {
        const std::string folder = carried + "/" + skin + "/";
        if (isUsableSkin(folder))
            return folder;
    }
    return user;
}

bool isSkinInstalled(const std::string& name)
{
    const std::string folder = skinFolderOf(name);
    return !folder.empty() && isUsableSkin(folder);
}

std::string readCurrentAssetsName()
{
    return readSettingsText("currentassetsname");
}

void writeCurrentAssetsName(const std::string& name)
{
    using namespace tvk3::os;
    SettingsKey key;
    if (Settings::createKey(Hive::CurrentUser, kSettingsKeyPath, key) != SettingsStatus::Ok)
        return;
    key.setValue("currentassetsname", ValueType::String, name.c_str(), static_cast<uint32_t>(name.size() + 1));
}

} // namespace tvk3::editor

#include "editor/tarvexeditor.h"

void TarvexEditor::selectSkin(const std::string& name, bool check)
{
    if (!check) {
        skinName = name;
        return;
    }
    const std::vector<std::string> skins = listSkins();
    if (std::find(skins.begin(), skins.end(), name) != skins.end())
        skinName = name;
    else
        skinName = readCurrentAssetsName();
}
