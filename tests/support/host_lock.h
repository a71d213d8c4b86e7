// A host that keeps a lock of its own (its plug-in list, its undo history)
// around its calls into a plug-in and takes the same lock in its answers to
// the plug-in's calls, whatever the format: the lock, how long a session
// with it lasts, and the host's threads that call the plug-in about every
// millisecond (its UI thread's idle calls, its audio thread's blocks).
#pragma once

#include "support/host_phases.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace tvk3::test {

// The host's lock. Recursive: the host's own thread may be called back
// (the plug-in asks the host something) while it holds it.
using HostLock = std::recursive_mutex;

// What a host's answer does with its lock: waits for it, and lets it go.
// `waiting` (when given) counts the answers waiting for it meanwhile.
inline void answerUnder(HostLock& lock, std::atomic<int>* waiting = nullptr) {
    if (waiting)
        waiting->fetch_add(1);
    {
        const std::lock_guard<HostLock> hold(lock);
        if (waiting)
            waiting->fetch_sub(1);
    }
}

// How long one session lasts: TVK3_HOST_LOCK_SECONDS (a soak), else a
// moment (longer under the sanitizers, where every thread runs slower).
inline std::chrono::milliseconds hostLockSession() {
    const char* text = std::getenv("TVK3_HOST_LOCK_SECONDS");
    const double seconds = text ? std::atof(text) : 0.0;
    return std::chrono::milliseconds(seconds > 0.0 ? long(seconds * 1000) : kRealTimeAsserted ? 600 : 2000);
}

// The watchdog's bound for a session of `session`: a hang never returns.
inline double hostLockBound(std::chrono::milliseconds session) {
    return kHangSeconds + double(session.count()) / 1000.0;
}

// `step(n)` on a thread of its own, then a pause of about a millisecond,
// again and again until destroyed: a host's UI thread idling its plug-ins,
// or an audio thread playing blocks.
class EveryMillisecond {
public:
    explicit EveryMillisecond(std::function<void(long n)> step)
        : thread_([this, step = std::move(step)] {
              for (long n = 0; !stop_.load(); ++n) {
                  step(n);
                  steps_.store(n + 1);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~EveryMillisecond() { stop(); }
    EveryMillisecond(const EveryMillisecond&) = delete;
    EveryMillisecond& operator=(const EveryMillisecond&) = delete;

    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long steps() const { return steps_.load(); }
    std::thread::id id() const { return thread_.get_id(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> steps_{0};
    std::thread thread_;
};

// Where the host's other thread holds its lock while a second instance
// lives beside the first: no second instance, the lock held from its open to
// its close, or only around its open and around its close.
enum class Second { None, LockedFromOpenToClose, LockedAroundOpenAndClose };
struct SecondCase {
    const char* name;
    Second second;
};
inline constexpr SecondCase kSecondCases[] = {
    {"one instance", Second::None},
    {"a second instance, the lock held from its open to its close", Second::LockedFromOpenToClose},
    {"a second instance, the lock held around its open and around its close", Second::LockedAroundOpenAndClose}};

} // namespace tvk3::test
