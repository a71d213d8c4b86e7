// Threads as hosts run them: an audio thread at real-time priority
// (SCHED_FIFO), pinned to a core, beside a UI thread pinned to the same core
// or another. Tests skip what needs real-time priority where the system
// refuses it.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <functional>
#include <thread>

namespace tvk3::test {

// Pins the calling thread to `core` (ignored when the machine has fewer).
inline void pinToCore(int core) {
    if (core < 0 || unsigned(core) >= std::thread::hardware_concurrency())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Gives the calling thread SCHED_FIFO at `priority`; false when refused.
inline bool makeRealTime(int priority = 70) {
    sched_param p{};
    p.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

// Whether this process may run threads at real-time priority.
inline bool realTimeAllowed() {
    bool allowed = false;
    std::thread([&] { allowed = makeRealTime(); }).join();
    return allowed;
}

// Runs `fn` on a new thread at real-time priority pinned to `core`, and
// waits for it.
inline void runRealTime(int core, const std::function<void()>& fn) {
    std::thread([&] {
        pinToCore(core);
        makeRealTime();
        fn();
    }).join();
}

}  // namespace tvk3::test
