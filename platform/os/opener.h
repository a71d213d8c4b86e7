// Opens a web page or a local file with the desktop's default application
// (xdg-open), without a shell and without waiting for it.
#pragma once

#include <string_view>

namespace tvk3::os {

// Accepts only an http:// or https:// URL (no spaces or control characters)
// or the path of an existing local file or folder; anything else is refused.
// Returns true when the opener was started (not whether it succeeded).
bool openWithDesktop(std::string_view urlOrPath);

}  // namespace tvk3::os
