/*
 * Shows an error message in a separate desktop dialog process or, while test recording is on, only
 * stores its title and text. The recorder is one process-wide object behind a fork-safe mutex,
 * shared by showErrorAlert and the AlertTesting functions; startRecording also clears earlier
 * alerts. A started dialog is reaped on a detached thread, so the caller returns at once.
 */
#include "platform/gui/alert.h"
#include "platform/forksafe.h"

#include "platform/gui/fileselector.h"

#include <sys/wait.h>

#include <mutex>
#include <thread>

namespace VSTGUI {
namespace {

struct Recorder {
    ForkSafeMutex mutex{LockRank::kAlertRecorder};
    bool on = false;
    std::vector<AlertTesting::Alert> alerts;
};

Recorder& recorder()
{
    static Recorder r;
    return r;
}

} // namespace

bool showErrorAlert(const std::string& title, const std::string& text)
{
    {
        Recorder& r = recorder();
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        if (r.on) {
            r.alerts.push_back({title, text});
            return true;
        }
    }
    const std::string program = FileSelectorPlatform::findDialogProgram();
    if (program.empty())
        return false;
    // rfind gives npos for a bare name, and npos + 1 wraps to 0, so the whole string is taken.
    const std::string name = program.substr(program.rfind('/') + 1);
    std::vector<std::string> args;
    if (name == "kdialog") {
        args = {"--title", title, "--error", text};
    } else {
        // --no-markup: a path is shown as it is, whatever characters it holds.
        args = {"--error", "--no-markup", "--title=" + title, "--text=" + text};
    }
    const pid_t pid = FileSelectorPlatform::spawnDialogProgram(program, args, -1, false);
    if (pid < 0)
        return false;
    // Reaped when the user closes it, without holding up the UI thread.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    // True means the dialog was started, not that the user has seen or closed it.
    return true;
}

namespace AlertTesting {

void startRecording()
{
    Recorder& r = recorder();
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    r.on = true;
    r.alerts.clear();
}

void stopRecording()
{
    Recorder& r = recorder();
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    r.on = false;
}

std::vector<AlertTesting::Alert> recorded()
{
    Recorder& r = recorder();
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    return r.alerts;
}

} // namespace AlertTesting
} // namespace VSTGUI
