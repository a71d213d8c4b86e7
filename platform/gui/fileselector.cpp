/*
 * Runs a file dialog as a separate program (kdialog or zenity found on PATH), reads what it prints
 * through a non-blocking pipe, and hands the parsed paths to a delegate or a callback. `run` calls
 * `start`, which records the run for the test hook, spawns the program and creates a timer; each
 * tick the TimerBridge calls `poll`, which reads output until end of file, reaps the child, parses
 * the lines and calls `finish` to deliver them. `cancel` and the destructor kill and reap a child
 * that is still running. A scripted answer set through the test hook replaces the program
 * entirely; that hook's state is one process-wide Record guarded by a mutex.
 */
#include "platform/gui/fileselector.h"
#include "platform/forksafe.h"

#include "platform/vst3/timer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// posix_spawn is given this so that the dialog inherits the host's whole environment (display,
// desktop, HOME).
extern char** environ;

namespace VSTGUI {

namespace {
// How often a running dialog's output is looked at.
constexpr Steinberg::uint32 kPollMs = 50;
// A dialog never prints more than this; more is treated as a failure.
constexpr size_t kMaxOutput = 1 << 20;

// The test hook's state: the scripted answer and what the selectors started
// (the editors of several instances start theirs on their own UI threads).
struct Record {
    // Guards the three fields below, which selectors on different UI threads reach at the same
    // time.
    ForkSafeMutex mutex{LockRank::kFileSelectorRecord};
    // When set, `start` copies it and runs no program; the next timer tick finishes with exactly
    // these paths.
    std::optional<std::vector<std::string>> scriptedResult;
    FileSelectorTesting::RunInfo lastRunInfo;
    // Counts every start, including runs whose program could not be found or spawned.
    int runs = 0;
};

// A function-local static, so it is built on first use and its construction is thread-safe.
Record& record()
{
    static Record r;
    return r;
}
} // namespace

// ---- CFileExtension -----------------------------------------------------------------

CFileExtension::CFileExtension(std::string description_, std::string extension_, std::string mimeType_,
                               int32 macType_, std::string uti_)
    : description(std::move(description_)), extension(std::move(extension_)), mimeType(std::move(mimeType_)),
      macType(macType_), uti(std::move(uti_))
{
}

// All five fields must match: two entries that differ only in mac type or UTI are unequal.
bool CFileExtension::operator==(const CFileExtension& other) const
{
    return description == other.description && extension == other.extension && mimeType == other.mimeType &&
           macType == other.macType && uti == other.uti;
}

// ---- timer bridge -----------------------------------------------------------------------

struct CNewFileSelector::TimerBridge : Steinberg::ITimerCallback {
    explicit TimerBridge(CNewFileSelector* s) : selector(s) {}
    void onTimer(Steinberg::Timer*) override { selector->poll(); }
    // Not owned: the selector owns the bridge and deletes it in its destructor, after releasing
    // the timer.
    CNewFileSelector* selector;
};

// ---- CNewFileSelector ---------------------------------------------------------------------

CNewFileSelector* CNewFileSelector::create(CFrame* parent, Style style)
{
    return new CNewFileSelector(parent, style);
}

CNewFileSelector::CNewFileSelector(CFrame* frame_, Style style_) : frame(frame_), style(style_) {}

CNewFileSelector::~CNewFileSelector()
{
    // Kills and reaps a child that is still open, so no process or pipe end outlives the selector.
    stopProgram();
    if (timer)
        timer->release();
    delete bridge;
}

UTF8StringPtr CNewFileSelector::getSelectedFile(uint32 index) const
{
    // nullptr past the end; a returned pointer stays valid only until the results are next cleared
    // or replaced (the next run, a cancel or a finish).
    return index < result.size() ? result[index].c_str() : nullptr;
}

bool CNewFileSelector::run(CBaseObject* delegate_)
{
    // One dialog at a time: a second run while one is open fails without touching the current
    // delegate or callback.
    if (running)
        return false;
    delegate = delegate_;
    callback = nullptr;
    // Kept alive until `finish` notifies it; if the start fails, the reference is given back at
    // once.
    if (delegate)
        delegate->remember();
    if (!start()) {
        if (delegate)
            delegate->forget();
        delegate = nullptr;
        return false;
    }
    return true;
}

bool CNewFileSelector::run(CallbackFunc&& callback_)
{
    if (running)
        return false;
    delegate = nullptr;
    // A callback run clears any delegate; `finish` calls whichever one is set.
    callback = std::move(callback_);
    if (!start()) {
        callback = nullptr;
        return false;
    }
    return true;
}

bool CNewFileSelector::start()
{
    result.clear();
    output.clear();
    outputClosed = false;
    {
        Record& r = record();
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        ++r.runs;
        r.lastRunInfo = {};
        r.lastRunInfo.style = style;
        r.lastRunInfo.title = title;
        r.lastRunInfo.initialDirectory = initialDirectory;
        r.lastRunInfo.defaultSaveName = defaultSaveName;
        r.lastRunInfo.extensions = extensions;
        r.lastRunInfo.multiple = allowMultiSelection;
        // Copied under the lock, so a change to the hook after this point does not affect a run
        // that is already going.
        scripted = r.scriptedResult;
    }
    // No dialog program, or one that could not be spawned, still ends the run normally on the
    // first tick with no file, so run returns true.
    if (!scripted && !startProgram())
        scripted = std::vector<std::string>{}; // nothing to ask: ends with no file

    if (!bridge)
        bridge = new TimerBridge(this);
    // Created for scripted runs too, so the end message always comes from a later timer tick and
    // never from inside run.
    timer = Steinberg::Timer::create(bridge, kPollMs);
    if (!timer) {
        stopProgram();
        return false;
    }
    running = true;
    // Keeps the selector alive even if its owner forgets it; `finish` or `cancel` gives this
    // reference back.
    remember(); // alive until the end message is out
    return true;
}

bool CNewFileSelector::startProgram()
{
    const std::string program = FileSelectorPlatform::findDialogProgram();
    if (program.empty())
        return false;
    // findInPath only returns absolute paths, so a slash is always found; the bare name picks the
    // argument syntax.
    const std::string name = program.substr(program.rfind('/') + 1);
    const auto args = FileSelectorPlatform::dialogArguments(name, *this);
    {
        Record& r = record();
        std::lock_guard<ForkSafeMutex> lock(r.mutex);
        r.lastRunInfo.program = program;
        r.lastRunInfo.arguments = args;
    }

    int fds[2];
    // O_CLOEXEC keeps both ends out of other children; the dup2 onto the child's standard output
    // yields a descriptor without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;

    const pid_t pid = FileSelectorPlatform::spawnDialogProgram(program, args, fds[1], true);
    // The parent must drop its write end, or the read below would never see end of file.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    // Non-blocking, so a poll on the UI thread only takes what is already there.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    child = pid;
    pipeFd = fds[0];
    return true;
}

void CNewFileSelector::poll()
{
    if (!running)
        return;
    // A scripted answer finishes on the first tick without reading anything.
    if (scripted) {
        finish(std::move(*scripted));
        return;
    }
    // Read what the dialog printed so far.
    if (pipeFd >= 0 && !outputClosed) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(pipeFd, buffer, sizeof(buffer));
            if (n > 0) {
                output.append(buffer, size_t(n));
                // More than 1 MiB of output kills the program and ends the run with no file.
                if (output.size() > kMaxOutput) {
                    stopProgram();
                    finish({});
                    return;
                }
                continue;
            }
            if (n == 0) {
                outputClosed = true;
                close(pipeFd);
                pipeFd = -1;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                outputClosed = true;
                close(pipeFd);
                pipeFd = -1;
            }
            break;
        }
    }
    // The child is reaped only after it has closed its output.
    if (!outputClosed)
        return;
    // The program closed its output: collect its exit status.
    int status = 0;
    // WNOHANG: a child that has closed its output but not yet exited is tried again on the next
    // tick.
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == 0)
        return; // still exiting
    bool accepted;
    // Only a normal exit with status 0 counts as accepted; any other status or a signal ends the
    // run with no file.
    if (r == child)
        accepted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    else
        accepted = !output.empty(); // reaped by someone else (a host's SIGCHLD handler)
    child = -1;
    finish(accepted ? FileSelectorPlatform::parseDialogOutput(output, allowMultiSelection)
                    : std::vector<std::string>{});
}

void CNewFileSelector::finish(std::vector<std::string> files)
{
    // The timer goes first so no further poll runs; state is reset before notifying, so the
    // delegate or callback may start a new run.
    if (timer)
        std::exchange(timer, nullptr)->release();
    running = false;
    scripted.reset();
    result = std::move(files);
    CBaseObject* d = std::exchange(delegate, nullptr);
    CallbackFunc f = std::move(callback);
    callback = nullptr;
    if (d) {
        d->notify(this, kSelectEndMessage);
        d->forget();
    } else if (f) {
        f(this);
    }
    // Must come last: it can destroy this object, so nothing after it touches members.
    forget(); // the reference taken by run
}

void CNewFileSelector::stopProgram()
{
    if (pipeFd >= 0) {
        close(pipeFd);
        pipeFd = -1;
    }
    if (child > 0) {
        // The child was spawned in its own process group, so -child also reaches programs it
        // started; the second kill covers a child not in that group.
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
        // Blocking wait, kept short by SIGKILL; it reaps the child so no zombie stays.
        waitpid(child, nullptr, 0);
        child = -1;
    }
}

// Unlike `finish`, sends no end message and calls no callback; references are simply given back.
void CNewFileSelector::cancel()
{
    if (!running)
        return;
    stopProgram();
    if (timer)
        std::exchange(timer, nullptr)->release();
    running = false;
    scripted.reset();
    result.clear();
    if (delegate)
        delegate->forget();
    delegate = nullptr;
    callback = nullptr;
    forget();
}

// ---- dialog programs ------------------------------------------------------------------------

namespace FileSelectorPlatform {

namespace {
std::string findInPath(const char* name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string list = path;
    size_t start = 0;
    // `<=` also visits an empty last entry: "/usr/bin:" yields "/usr/bin" then "", which the
    // absolute-path test skips.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string dir = list.substr(start, end - start);
        start = end + 1;
        // Only absolute directories: a plug-in never runs programs from the
        // host's current folder.
        if (dir.empty() || dir[0] != '/')
            continue;
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool onKdeDesktop()
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // A substring match, so a colon-separated list that contains KDE also counts.
    return desktop && std::strstr(desktop, "KDE");
}

// Dialog filter texts must not hold the programs' separators.
std::string clean(std::string s)
{
    // '|' separates labels from patterns in both programs' filters; newlines separate kdialog's
    // filter entries.
    for (char& c : s)
        if (c == '|' || c == '\n' || c == '\r')
            c = ' ';
    return s;
}

std::string homeDirectory()
{
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to "/".
    return home && *home ? home : "/";
}
} // namespace

pid_t spawnDialogProgram(const std::string& program, const std::vector<std::string>& args, int outputFd,
                         bool ownGroup)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null; standard error is always discarded.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    sigemptyset(&mask);
    // An empty mask, so the child does not inherit signals the host's thread has blocked.
    posix_spawnattr_setsigmask(&attr, &mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Reset to default because ignored dispositions (a host ignoring SIGPIPE or SIGCHLD) survive
    // exec.
    for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        // Group 0 makes the child leader of a new group whose id is its pid, which is what
        // `kill(-child, ...)` in stopProgram relies on.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno; any failure gives -1.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

std::string findDialogProgram()
{
    std::string zenity = findInPath("zenity");
    std::string kdialog = findInPath("kdialog");
    // kdialog when it is the only one installed or the desktop is KDE; otherwise zenity, which may
    // be empty if neither exists.
    if (!kdialog.empty() && (zenity.empty() || onKdeDesktop()))
        return kdialog;
    return zenity;
}

std::vector<std::string> dialogArguments(const std::string& program, const CNewFileSelector& selector)
{
    const auto style = selector.getStyle();
    const auto& extensions = selector.getFileExtensions();
    // Multiple selection applies only to opening files.
    const bool multiple = style == CNewFileSelector::kSelectFile && selector.getAllowMultiFileSelection();
    const std::string dir = selector.getInitialDirectory();
    std::string saveName = selector.getDefaultSaveName();
    // Example: a save with no name and default extension "wav" proposes "untitled.wav".
    if (style == CNewFileSelector::kSelectSaveFile && saveName.empty() && selector.getDefaultExtension())
        saveName = "untitled." + selector.getDefaultExtension()->getExtension();

    std::vector<std::string> args;
    if (program == "kdialog") {
        const std::string base = dir.empty() ? homeDirectory() : dir;
        if (!selector.getTitle().empty()) {
            args.push_back("--title");
            args.push_back(selector.getTitle());
        }
        if (multiple) {
            args.push_back("--multiple");
            args.push_back("--separate-output");
        }
        if (style == CNewFileSelector::kSelectDirectory) {
            args.push_back("--getexistingdirectory");
            args.push_back(base);
            return args;
        }
        args.push_back(style == CNewFileSelector::kSelectSaveFile ? "--getsavefilename" : "--getopenfilename");
        args.push_back(style == CNewFileSelector::kSelectSaveFile && !saveName.empty() ? base + "/" + saveName
                                                                                       : base);
        // KDE filter list: "patterns|label" entries, one per line.
        std::string filter;
        // With extensions wav and aif the filter is "*.wav *.aif|All supported files", then
        // "*.wav|" plus its description and "*.aif|" plus its description, one entry per line.
        if (extensions.size() > 1) {
            std::string all;
            for (const auto& e : extensions)
                all += (all.empty() ? "*." : " *.") + clean(e.getExtension());
            filter = all + "|All supported files";
        }
        for (const auto& e : extensions) {
            if (!filter.empty())
                filter += "\n";
            filter += "*." + clean(e.getExtension()) + "|" + clean(e.getDescription());
        }
        // The whole multi-line filter is passed as a single argument.
        if (!filter.empty())
            args.push_back(filter);
        return args;
    }

    // zenity
    args.push_back("--file-selection");
    if (!selector.getTitle().empty())
        args.push_back("--title=" + selector.getTitle());
    if (style == CNewFileSelector::kSelectDirectory)
        args.push_back("--directory");
    if (style == CNewFileSelector::kSelectSaveFile) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (multiple) {
        args.push_back("--multiple");
        // A newline separator makes zenity's multiple output look like kdialog's
        // --separate-output, one path per line.
        args.push_back("--separator=\n");
    }
    if (style == CNewFileSelector::kSelectSaveFile && !saveName.empty())
        args.push_back("--filename=" + (dir.empty() ? saveName : dir + "/" + saveName));
    else if (!dir.empty())
        args.push_back("--filename=" + dir + "/");
    else if (style == CNewFileSelector::kSelectDirectory)
        // Without a folder to start in, GTK's chooser opens on its "Recent"
        // list, where no folder can be chosen (a typed path is not taken and
        // OK stays greyed): start in the home folder, as kdialog does.
        args.push_back("--filename=" + homeDirectory() + "/");
    if (style != CNewFileSelector::kSelectDirectory) {
        if (extensions.size() > 1) {
            std::string all;
            for (const auto& e : extensions)
                all += " *." + clean(e.getExtension());
            // With wav and aif: "--file-filter=All supported files | *.wav *.aif".
            args.push_back("--file-filter=All supported files |" + all);
        }
        for (const auto& e : extensions)
            args.push_back("--file-filter=" + clean(e.getDescription()) + " (*." + clean(e.getExtension()) +
                           ") | *." + clean(e.getExtension()));
    }
    return args;
}

std::vector<std::string> parseDialogOutput(const std::string& output, bool multiple)
{
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        // Drops a trailing carriage return from each line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Keeps only absolute paths without NUL bytes; other lines the program printed are
        // skipped.
        if (line.empty() || line[0] != '/' || line.find('\0') != std::string::npos)
            continue;
        paths.push_back(std::move(line));
        // A single selection keeps only the first valid line.
        if (!multiple)
            break;
    }
    return paths;
}

} // namespace FileSelectorPlatform

// ---- test hook ----------------------------------------------------------------------------------

namespace FileSelectorTesting {
void setScriptedResult(std::vector<std::string> paths)
{
    Record& r = record();
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    // Applies to runs started after this call; a run already under way keeps what it copied.
    r.scriptedResult = std::move(paths);
}

void clearScriptedResult()
{
    Record& r = record();
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    r.scriptedResult.reset();
}

RunInfo lastRun()
{
    Record& r = record();
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    // Returns a copy taken under the lock, so later runs do not change it.
    return r.lastRunInfo;
}

int runCount()
{
    Record& r = record();
    std::lock_guard<ForkSafeMutex> lock(r.mutex);
    return r.runs;
}
} // namespace FileSelectorTesting

} // namespace VSTGUI
