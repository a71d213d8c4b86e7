// Threads as a host started by an ordinary user has them: without the right
// to real-time priority. No test framework needed (the benchmarks use it).
#pragma once

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tvk3::test {

// Takes the calling thread's right to real-time priority (CAP_SYS_NICE, held
// by each thread on its own; the process's RLIMIT_RTPRIO is 0 here), as a
// host started by an ordinary user has none. True when a real-time policy
// is refused to it then.
inline bool dropRealTimeRights() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) == 0) {
        data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
        data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
        syscall(SYS_capset, &header, data);
    }
    sched_param p{};
    p.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0)
        return true;
    p.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &p);
    return false;
}

}  // namespace tvk3::test
