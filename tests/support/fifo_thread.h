// Threads as hosts run them: an audio thread at real-time priority
// (SCHED_FIFO), pinned to a CPU of the process's mask, beside a UI thread
// pinned to the same CPU or another. Tests skip what needs real-time priority
// where the system refuses it.
#pragma once

#include "support/cpus.h"

#include <pthread.h>
#include <sched.h>

#include <functional>
#include <thread>

namespace tvk3::test {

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

// Runs `fn` on a new thread at real-time priority pinned to the n-th CPU of
// the process's mask (`cpu`), and waits for it.
inline void runRealTime(int cpu, const std::function<void()>& fn) {
    std::thread([&] {
        pinToNthCpu(cpu);
        makeRealTime();
        fn();
    }).join();
}

}  // namespace tvk3::test
