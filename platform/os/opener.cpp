#include "platform/os/opener.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/os/paths.h"

namespace tvk3::os {

namespace {

bool isWebUrl(std::string_view s) {
  auto startsWith = [&](std::string_view p) {
    if (s.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(s[i])) != p[i]) return false;
    return true;
  };
  size_t prefix = startsWith("https://") ? 8 : startsWith("http://") ? 7 : 0;
  if (prefix == 0 || s.size() == prefix) return false;
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// Finds the opener in PATH before forking (nothing but exec after the fork).
std::string findProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = (path && *path) ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string_view::npos) end = dirs.size();
    std::string dir(dirs.substr(pos, end - pos));
    if (!dir.empty()) {
      std::string candidate = joinPath(dir, name);
      if (access(candidate.c_str(), X_OK) == 0 && isFile(candidate)) return candidate;
    }
    pos = end + 1;
  }
  return {};
}

}  // namespace

bool openWithDesktop(std::string_view target) {
  std::string argument;
  if (isWebUrl(target)) {
    argument = std::string(target);
  } else {
    // A local file: must exist; its absolute form never looks like an option.
    std::string path(target);
    if (path.empty() || path.find('\0') != std::string::npos || !pathExists(path)) return false;
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return false;
    argument = resolved;
  }
  std::string program = findProgram("xdg-open");
  if (program.empty()) return false;

  // Double fork: the grandchild runs the opener and is adopted by init, so we
  // wait only for the short-lived child and leave no zombie behind.
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    close_range(3, ~0u, 0);  // none of the host's descriptors leak into the opener
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                          nullptr};
    execv(program.c_str(), argv);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tvk3::os
