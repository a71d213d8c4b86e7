#include "platform/gui/alert.h"

#include "platform/gui/fileselector.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

extern char** environ;

namespace VSTGUI {
namespace {

struct Recorder {
    std::mutex mutex;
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
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.on) {
            r.alerts.push_back({title, text});
            return true;
        }
    }
    const std::string program = FileSelectorPlatform::findDialogProgram();
    if (program.empty())
        return false;
    const std::string name = program.substr(program.rfind('/') + 1);
    std::vector<std::string> args;
    if (name == "kdialog") {
        args = {"--title", title, "--error", text};
    } else {
        // --no-markup: a path is shown as it is, whatever characters it holds.
        args = {"--error", "--no-markup", "--title=" + title, "--text=" + text};
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The host may block or catch signals: the dialog starts with the defaults.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attr, &mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    // Reaped when the user closes it, without holding up the UI thread.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

namespace AlertTesting {

void startRecording()
{
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.on = true;
    r.alerts.clear();
}

void stopRecording()
{
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.on = false;
}

const std::vector<AlertTesting::Alert>& recorded()
{
    return recorder().alerts;
}

} // namespace AlertTesting
} // namespace VSTGUI
