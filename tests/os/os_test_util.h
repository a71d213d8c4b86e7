// Helpers for the os-layer tests: a scratch folder and scoped environment edits.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvk3::os::testing {

// Sets (or with nullopt unsets) environment variables; restores them on exit.
class ScopedEnv {
 public:
  ScopedEnv& set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
    return *this;
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh empty folder in the running test's scratch folder.
std::string makeScratchFolder(const std::string& label);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);

}  // namespace tvk3::os::testing
