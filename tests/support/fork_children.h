// Forks made at any moment of a host's work: another thread of the parent
// calls the plug-in back to back (a save, a load) and an audio thread plays
// blocks, while this thread forks again and again. Each child checks the
// instance it inherited on its one thread (`check`: 0 when it saves, loads
// and plays) under a watchdog, so that a child that hangs counts as one
// (status 255) instead of hanging the suite.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {

struct ForkedChild {
    bool exited = false;  // false: ended by a signal (an abort, say)
    int status = 0;       // the exit status: 0 sound, 255 hung
    int signal = 0;
};

// Forks; the child exits with what `check` returns, or with 255 once
// `seconds` have passed (it hangs). The parent waits for the child.
inline ForkedChild runInAForkedChild(double seconds, const std::function<int()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        std::thread watchdog([seconds] {
            std::this_thread::sleep_for(std::chrono::milliseconds(long(seconds * 1000)));
            std::_Exit(255);
        });
        watchdog.detach();
        std::_Exit(check());
    }
    ForkedChild c;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        c.exited = WIFEXITED(status);
        c.status = c.exited ? WEXITSTATUS(status) : -1;
        c.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    } else {
        c.status = -1;
    }
    return c;
}

inline std::vector<ForkedChild> forkWhileCalling(const std::function<void()>& call, const std::function<void()>& block,
                                                 const std::function<int()>& check, int forks, double childSeconds) {
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::thread caller([&] {
        while (!stop.load()) {
            call();
            calls.fetch_add(1);
        }
    });
    std::thread audio([&] {
        while (!stop.load()) {
            block();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::vector<ForkedChild> children;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gap(0, 3000);
    for (int i = 0; i < forks; ++i) {
        // Calls are made meanwhile, so that the fork meets one in progress.
        const long seen = calls.load();
        while (calls.load() < seen + 2)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::this_thread::sleep_for(std::chrono::microseconds(gap(rng)));
        children.push_back(runInAForkedChild(childSeconds, check));
    }
    stop = true;
    caller.join();
    audio.join();
    return children;
}

inline std::string describe(const std::vector<ForkedChild>& children) {
    std::string s;
    for (const ForkedChild& c : children)
        s += c.exited ? (c.status == 255 ? " hung" : " " + std::to_string(c.status)) : " signal " + std::to_string(c.signal);
    return s;
}

}  // namespace tvk3::test
