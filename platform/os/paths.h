// File-system locations and small helpers. Paths are UTF-8 std::string.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvk3::os {

// The user's home folder ($HOME, else the password database); empty when
// none can be found.
std::string homeFolder();

// A per-user base folder, without trailing separator: $<overrideVar>, else
// $TVK3_TEST_ROOT/<testSub> (test runs), else $<xdgVar> (absolute), else
// ~/<homeRelative>. Empty when no home can be found. Not created here.
std::string userBaseFolder(const char* overrideVar, const char* testSub, const char* xdgVar,
                           const char* homeRelative);

// The per-user local application-data folder, without trailing separator:
// $TVK3_DATA_DIR, else $TVK3_TEST_ROOT/data (test runs), else $XDG_DATA_HOME (absolute),
// else ~/.local/share. Empty when no home can be found. Not created here.
std::string localAppDataFolder();

// The path of the shared library (or program) that holds this code, as the
// loader knows it (dladdr); empty when it cannot be found.
std::string moduleFile();

// The folder of files the module carries, without trailing separator:
// for a module inside a VST3 bundle (<bundle>/Contents/<arch>/<name>.so)
// <bundle>/Contents/Resources; for any other library <name>.resources beside
// it (Tvk3NKS.so: Tvk3NKS.resources). Tried for the path the module was
// loaded by, then for the real path behind its links. Empty when none exists.
std::string moduleResourceFolder();

// The folder of the module file `file` by the rule above, whether or not it
// exists; empty for an empty name.
std::string resourceFolderOf(const std::string& file);

// The temporary folder, ending in '/': $TMPDIR (absolute) or "/tmp/".
std::string tempFolder();

// Joins two path parts with exactly one '/' between them.
std::string joinPath(std::string_view a, std::string_view b);

// Turns a Windows-style relative name such as "\\Sorvell\\Tvk3\\Assets" into a
// native relative path "Sorvell/Tvk3/Assets" (both separators accepted, empty
// and "." components dropped). Refuses (nullopt) any ".." component.
std::optional<std::string> nativeRelative(std::string_view windowsRelative);

// localAppDataFolder() + nativeRelative(rel); nullopt when either fails.
// A trailing separator in rel is kept ("\\...\\Default\\" -> ".../Default/").
std::optional<std::string> appDataPath(std::string_view windowsRelative);

// Turns every backslash of a path into '/' (paths built with Windows
// separators are handed to the file system through this).
std::string toNativePath(std::string_view path);

bool pathExists(const std::string& path);
bool isFolder(const std::string& path);
bool isFile(const std::string& path);  // regular file (symlinks followed)

// Creates a folder and its parents (mode 0755); true when it exists afterwards.
bool createFolders(const std::string& path);

// Names (not paths) of the regular files / sub-folders of a folder, sorted by
// byte value; "." and ".." excluded; empty when the folder cannot be read.
std::vector<std::string> listFiles(const std::string& folder);
std::vector<std::string> listFolders(const std::string& folder);

}  // namespace tvk3::os
