// A disk that takes its time, on demand: while a DiskHold lives, fsync (or
// the opening of one file) waits until the hold is let go. The header
// defines the program's own fsync and open, which stand in front of the C
// library's: include it in one source file of a test program only. A module
// the program loads calls them where the program exports them
// (-Wl,--export-dynamic-symbol); unheld, they cost one atomic load.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tvk3::test::diskhold {

inline std::atomic<bool> armed{false};
inline std::mutex mutex;
inline std::condition_variable changed;
inline bool fsyncs = false;  // every fsync waits
inline std::string opens;    // the opening of this file waits
inline int reached = 0;      // calls that reached the hold

// Waits while the hold is armed, if `held` says the call is one it holds.
template <class Held>
void waitIfHeld(Held held) {
    if (!armed.load())
        return;
    std::unique_lock<std::mutex> lock(mutex);
    if (!armed.load() || !held())
        return;
    ++reached;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [] { return !armed.load(); });
}

} // namespace tvk3::test::diskhold

namespace tvk3::test {

class DiskHold {
public:
    // Holds every fsync (an empty `file`), else the opening of `file`.
    explicit DiskHold(const std::string& file = "") {
        std::lock_guard<std::mutex> lock(diskhold::mutex);
        diskhold::fsyncs = file.empty();
        diskhold::opens = file;
        diskhold::reached = 0;
        diskhold::armed = true;
    }
    ~DiskHold() { release(); }
    DiskHold(const DiskHold&) = delete;
    DiskHold& operator=(const DiskHold&) = delete;

    // Whether a call reached the hold within `seconds`.
    bool reached(int seconds) {
        std::unique_lock<std::mutex> lock(diskhold::mutex);
        return diskhold::changed.wait_for(lock, std::chrono::seconds(seconds), [] { return diskhold::reached > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(diskhold::mutex);
        diskhold::armed = false;
        diskhold::changed.notify_all();
    }
};

// What went on while a command waited for the held disk.
struct HeldDiskRun {
    bool reached = false;         // the command reached the hold
    bool savedMeanwhile = false;  // `save` returned, with true, while it was held
};

// Runs `command` on a thread of its own with the disk held as DiskHold(`held`)
// holds it. Once the command reached the hold, `save` runs on another thread
// and this thread forks (a child that only exits; not under ThreadSanitizer,
// which ends a forked child); the save gets 10 s. The hold is let go, and
// both threads joined, before this returns.
inline HeldDiskRun runWhileTheDiskIsHeld(const std::string& held, const std::function<void()>& command,
                                        const std::function<bool()>& save) {
    HeldDiskRun r;
    std::optional<DiskHold> hold(std::in_place, held);
    std::thread worker(command);
    r.reached = hold->reached(10);
    std::mutex m;
    std::condition_variable done;
    bool saved = false;
    std::thread saver([&] {
        const bool ok = save();
        std::lock_guard<std::mutex> lock(m);
        saved = ok;
        done.notify_all();
    });
#if !defined(TVK3_TSAN)
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
#endif
    {
        std::unique_lock<std::mutex> lock(m);
        r.savedMeanwhile = done.wait_for(lock, std::chrono::seconds(10), [&] { return saved; });
    }
    hold.reset();
    worker.join();
    saver.join();
    return r;
}

} // namespace tvk3::test

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    tvk3::test::diskhold::waitIfHeld([] { return tvk3::test::diskhold::fsyncs; });
    return int(syscall(SYS_fsync, fd));
}

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    tvk3::test::diskhold::waitIfHeld([path] { return path && tvk3::test::diskhold::opens == path; });
    // The next definition: a sanitizer's, else the C library's.
    using Open = int (*)(const char*, int, ...);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    return next(path, flags, mode);
}
