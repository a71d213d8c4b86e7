// The CPUs this process may run on, as `taskset`, a container's cpuset or the
// caller's own mask gives them: threads that a test pins go to these, never
// to a CPU number the run was not given (it would land beside other work, or
// the pin would fail). The mask is the process's (its main thread's) at the
// time of each call, so a thread that pinned itself does not narrow it.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <initializer_list>
#include <vector>

namespace tvk3::test {

// The CPUs of the process's affinity mask, in ascending order (never empty:
// CPU 0 when the mask cannot be read).
inline std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(getpid(), sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cpus.push_back(c);
    if (cpus.empty())
        cpus.push_back(0);
    return cpus;
}

inline int allowedCpuCount() { return int(allowedCpus().size()); }

// The n-th CPU of the process's mask; n wraps around the mask's count.
inline int nthAllowedCpu(int n) {
    const std::vector<int> cpus = allowedCpus();
    const int count = int(cpus.size());
    return cpus[size_t(((n % count) + count) % count)];
}

// Pins the calling thread to the n-th CPUs of the process's mask (each n
// wrapping around it). True when the system took the pin.
inline bool pinToNthCpus(std::initializer_list<int> nths) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int n : nths)
        CPU_SET(nthAllowedCpu(n), &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

inline bool pinToNthCpu(int n) { return pinToNthCpus({n}); }

}  // namespace tvk3::test
