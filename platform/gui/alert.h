// A message for the user in a window of its own: the desktop's dialog program
// (zenity or kdialog, the same one the file selectors use) started without a
// shell and not waited for, so the caller's UI thread goes on at once.
#pragma once

#include <string>
#include <vector>

namespace VSTGUI {

// Shows `text` as an error message titled `title`. False when no dialog
// program is installed or it could not be started (the caller then has only
// its debug output).
bool showErrorAlert(const std::string& title, const std::string& text);

// Test hook: while recording, alerts start no program; each one is kept.
namespace AlertTesting {
struct Alert {
    std::string title;
    std::string text;
};
void startRecording();
void stopRecording();
// A copy: alerts may come from several threads.
std::vector<Alert> recorded();
} // namespace AlertTesting

} // namespace VSTGUI
