/*
 * Finds the folders the plug-in reads and writes on Linux, and offers the path helpers the rest of
 * the module uses. Per-user base folders come from an override variable first, then
 * TVK3_TEST_ROOT, then an absolute XDG variable, then the home folder. appDataPath joins that base
 * with a caller's relative path after normalizing its separators. The resource folder is derived
 * from the loaded module's own file. The existence and type checks use stat, so they follow
 * symbolic links.
 */
#include "platform/os/paths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace tvk3::os {

namespace {

const char* envValue(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

// Returns bare names sorted by byte order. Entries whose stat fails, such as a dangling link, are
// skipped, and a folder that cannot be opened gives an empty list.
std::vector<std::string> listEntries(const std::string& folder, bool wantFolders) {
  std::vector<std::string> names;
  // Closed also when an exception (out of memory) leaves.
  const std::unique_ptr<DIR, int (*)(DIR*)> open(opendir(folder.empty() ? "." : folder.c_str()), closedir);
  DIR* dir = open.get();
  if (!dir) return names;
  while (const dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Follow symbolic links, as a user opening the folder would.
    if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0) continue;
    if (wantFolders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string homeFolder() {
  if (const char* home = envValue("HOME")) return home;
  struct passwd pw {};
  struct passwd* result = nullptr;
  // If the password record does not fit this buffer, getpwuid_r fails and the result is empty.
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir &&
      *result->pw_dir)
    return result->pw_dir;
  return {};
}

// Returns empty only when HOME and the password entry both give nothing and no variable applied.
std::string userBaseFolder(const char* overrideVar, const char* testSub, const char* xdgVar,
                           const char* homeRelative) {
  std::string folder;
  if (const char* dir = envValue(overrideVar)) {
    folder = dir;
  } else if (const char* root = envValue("TVK3_TEST_ROOT")) {
    // Tests never touch the user's own files.
    folder = joinPath(root, testSub);
  } else if (const char* xdg = envValue(xdgVar); xdg && xdg[0] == '/') {
    folder = xdg;
  } else {
    std::string home = homeFolder();
    if (home.empty()) return {};
    folder = joinPath(home, homeRelative);
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string localAppDataFolder() {
  return userBaseFolder("TVK3_DATA_DIR", "data", "XDG_DATA_HOME", ".local/share");
}

std::string moduleFile() {
  Dl_info info {};
  // Asks the dynamic loader which loaded file holds this function, so the path is the one the
  // loader recorded, which may be a symbolic link.
  if (dladdr(reinterpret_cast<const void*>(&moduleFile), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

std::string resourceFolderOf(const std::string& file) {
  if (file.empty()) return {};
  const size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  // <bundle>/Contents/<arch>/<name>.so: the bundle's own Resources folder.
  const size_t archSlash = dir.rfind('/');
  if (archSlash != std::string::npos && archSlash >= 9 && dir.compare(archSlash - 9, 9, "/Contents") == 0)
    return dir.substr(0, archSlash) + "/Resources";
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return joinPath(dir, name + ".resources");
}

std::string moduleResourceFolder() {
  const std::string file = moduleFile();
  if (file.empty()) return {};
  if (std::string folder = resourceFolderOf(file); isFolder(folder)) return folder;
  // Tried second, so a module loaded through a symbolic link also finds the resources beside its
  // target.
  char real[PATH_MAX];
  if (realpath(file.c_str(), real)) {
    if (std::string folder = resourceFolderOf(real); isFolder(folder)) return folder;
  }
  return {};
}

std::string tempFolder() {
  std::string folder = "/tmp/";
  // A relative TMPDIR is ignored, and the result always ends in '/'.
  if (const char* tmp = envValue("TMPDIR"); tmp && tmp[0] == '/') folder = tmp;
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Exactly one '/' joins the parts: ("a//", "/b") gives "a/b" and ("/", "x") gives "/x". An empty
// side returns the other unchanged.
std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  size_t skip = 0;
  while (skip < b.size() && b[skip] == '/') ++skip;
  if (out.back() != '/') out += '/';
  out.append(b.substr(skip));
  return out;
}

// Splits on both separators, drops empty and "." parts and refuses any "..". For example,
// "a\\.\\b\\" gives "a/b/" and "" gives "". Leading separators are dropped, so the result is
// always relative.
std::optional<std::string> nativeRelative(std::string_view rel) {
  std::string out;
  size_t pos = 0;
  while (pos <= rel.size()) {
    size_t end = rel.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = rel.size();
    std::string_view part = rel.substr(pos, end - pos);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out.append(part);
    }
    pos = end + 1;
  }
  if (!rel.empty() && (rel.back() == '\\' || rel.back() == '/') && !out.empty()) out += '/';
  return out;
}

std::optional<std::string> appDataPath(std::string_view rel) {
  std::string base = localAppDataFolder();
  if (base.empty()) return std::nullopt;
  auto native = nativeRelative(rel);
  if (!native) return std::nullopt;
  return joinPath(base, *native);
}

std::string toNativePath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// For "/a/b" this makes "/a", then "/a/b". EEXIST is accepted for every prefix, so a file standing
// where a folder should be is caught by a later mkdir or by the final isFolder check.
bool createFolders(const std::string& path) {
  if (path.empty()) return false;
  if (isFolder(path)) return true;
  // Create each missing ancestor in turn.
  for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    std::string part = path.substr(0, pos);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) break;
  }
  return isFolder(path);
}

std::vector<std::string> listFiles(const std::string& folder) { return listEntries(folder, false); }

std::vector<std::string> listFolders(const std::string& folder) {
  return listEntries(folder, true);
}

}  // namespace tvk3::os
