// Forks made at any moment of a host's work: another thread of the parent
// calls the plug-in back to back (a save, a load) and an audio thread plays
// blocks, while this thread forks again and again. Each child checks the
// instance it inherited on its one thread (`check`: 0 when it saves, loads
// and plays) under a watchdog, so that a child that hangs counts as one
// (status 255) instead of hanging the suite. And what such forks cost the
// forking thread: wall time and CPU, and how many of their prepares gave up
// (waited out their deadline).
#pragma once

#include "platform/forksafe.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <time.h>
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

// One fork's cost to the forking thread, ms.
struct ForkCost {
    double wallMs = 0;
    double cpuMs = 0;
};

inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Forks `forks` times, 0 to 3 ms apart, while each of `loops` runs back to
// back on a thread of its own (a host's threads busy with the plug-in); each
// child ends at once. What each fork cost the forking thread.
inline std::vector<ForkCost> forkCostsBeside(const std::vector<std::function<void()>>& loops, int forks) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (const std::function<void()>& loop : loops)
        threads.emplace_back([&stop, &loop] {
            while (!stop.load())
                loop();
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<ForkCost> costs;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> gap(0, 3000);
    for (int i = 0; i < forks; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gap(rng)));
        const double cpu = threadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        ForkCost c;
        c.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        c.cpuMs = threadCpuMs() - cpu;
        costs.push_back(c);
        int status = 0;
        if (child > 0)
            waitpid(child, &status, 0);
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();
    return costs;
}

// The forks of `costs` that took `wallMs` or more, and the most CPU one took.
inline long forksOver(const std::vector<ForkCost>& costs, double wallMs) {
    long n = 0;
    for (const ForkCost& c : costs)
        n += c.wallMs >= wallMs ? 1 : 0;
    return n;
}
inline double mostCpuMs(const std::vector<ForkCost>& costs) {
    double most = 0;
    for (const ForkCost& c : costs)
        most = c.cpuMs > most ? c.cpuMs : most;
    return most;
}

// How many fork prepares of the plug-in module at `modulePath`, loaded
// already, gave up so far (platform/forksafe.h): each module counts its own
// and exports the count. -1 when the module is not loaded or exports no count.
inline int64_t modulePreparesGivenUp(const std::string& modulePath) {
  void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) return -1;
  using Count = uint64_t (*)();
  const auto count = reinterpret_cast<Count>(dlsym(module, "tvk3ForkPreparesGivenUp"));
  const int64_t n = count ? int64_t(count()) : -1;
  dlclose(module);
  return n;
}

// The same in the module and in this process's own code (the test hosts'
// locks) together; -1 as above.
inline int64_t preparesGivenUp(const std::string& modulePath) {
  const int64_t n = modulePreparesGivenUp(modulePath);
  return n < 0 ? -1 : n + int64_t(ForkGuard::preparesGivenUp());
}

inline std::string describe(const std::vector<ForkedChild>& children) {
    std::string s;
    for (const ForkedChild& c : children)
        s += c.exited ? (c.status == 255 ? " hung" : " " + std::to_string(c.status)) : " signal " + std::to_string(c.signal);
    return s;
}

}  // namespace tvk3::test
