// Skin folders: where skins are installed, which sub-folders count as skins,
// and the default skin kept in the settings store ("currentassetsname").
#pragma once

#include <string>
#include <vector>

namespace tvk3::editor {

// The skin root (local application data + "Sorvell/Tvk3/Assets"), without
// trailing separator; empty when that folder does not exist.
std::string getAssetsFolder();
// The skins the module carries (<module resources>/Assets, see
// tvk3::os::moduleResourceFolder); empty when it carries none.
std::string getCarriedAssetsFolder();
// The installed skins: every visible sub-folder (not "__MACOSX" or
// "__macosx") whose "background.png" loads, first of the user's root, then of
// the carried root (a name already listed is not repeated), in listing order,
// with "Default" swapped into the first place.
std::vector<std::string> listSkins();
// The folder of a skin ("Default" for an empty name), ending in "/": the
// user's root + "/" + name + "/" when that is a usable skin, else the carried
// copy when that is one, else the user's (where nothing loads). A name that is
// not one path component gives the empty folder, in which nothing loads.
std::string skinFolderOf(const std::string& name);
// True when skinFolderOf(name) is a usable skin.
bool isSkinInstalled(const std::string& name);
// The stored default skin name, up to its first zero byte; empty when missing.
std::string readCurrentAssetsName();
// Stores the default skin name (its bytes and one zero byte); failures ignored.
void writeCurrentAssetsName(const std::string& name);

} // namespace tvk3::editor
