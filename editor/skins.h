// Skin folders: where skins are installed, which sub-folders count as skins,
// and the default skin kept in the settings store ("currentassetsname").
#pragma once

#include <string>
#include <vector>

namespace tvk3::editor {

// The skin root (local application data + "Sorvell/Tvk3/Assets"), without
// trailing separator; empty when that folder does not exist.
std::string getAssetsFolder();
// The installed skins: every visible sub-folder of the root (not "__MACOSX"
// or "__macosx") whose "background.png" loads, in listing order, with
// "Default" swapped into the first place.
std::vector<std::string> listSkins();
// root + "/" + name + "/" ("Default" for an empty name). A name that is not
// one path component gives a folder in which nothing loads.
std::string skinFolderOf(const std::string& name);
// The stored default skin name, up to its first zero byte; empty when missing.
std::string readCurrentAssetsName();
// Stores the default skin name (its bytes and one zero byte); failures ignored.
void writeCurrentAssetsName(const std::string& name);

} // namespace tvk3::editor
