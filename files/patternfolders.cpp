/*
 * Builds the path of the user default pattern file inside the application-data folder.
 */
#include "files/patternfolders.h"

#include "platform/os/paths.h"

std::string userDefaultPatternPath() {
  return tvk3::os::appDataPath("\\Sorvell\\Tvk3\\Patterns\\Default\\userdefault.tvk3").value_or(std::string());
}
