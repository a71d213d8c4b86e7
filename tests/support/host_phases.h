// Helpers of the host-phase tests: how long a host's state call waited, a
// block loop on a thread of its own (back to back or paced at real time) that
// notes when each block started, and a watchdog that turns a call that never
// returns into a failure instead of a hung suite.
#pragma once

#include "support/real_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {

// Under the sanitizers a thread runs many times slower than real time: the
// waits are not asserted there, only that every call returned and gave the
// right results.
constexpr bool kRealTimeAsserted = kTimingIsReal;

using PhaseClock = std::chrono::steady_clock;

inline double msSince(PhaseClock::time_point start) {
    return std::chrono::duration<double, std::milli>(PhaseClock::now() - start).count();
}

// Milliseconds `call` took.
template <class F>
double timedMs(F&& call) {
    const PhaseClock::time_point start = PhaseClock::now();
    call();
    return msSince(start);
}

inline double medianOf(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double maxOf(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

// The values in ms; of a long list only the longest ten.
inline std::string listMs(std::vector<double> v) {
    std::string s;
    if (v.size() > 24) {
        s = std::to_string(v.size()) + " calls, the longest:";
        std::sort(v.begin(), v.end());
        v.erase(v.begin(), v.end() - 10);
    }
    for (double x : v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s%.1f", s.empty() ? "" : " ", x);
        s += buffer;
    }
    return s + " ms";
}

// The waits of a host phase: the median under `median` ms and none over
// `most` ms (real-time builds only).
inline void expectWaits(const std::vector<double>& ms, double median, double most, const std::string& what) {
    ASSERT_FALSE(ms.empty()) << what;
    if (!kRealTimeAsserted)
        return;
    EXPECT_LT(medianOf(ms), median) << what << ": " << listMs(ms);
    EXPECT_LT(maxOf(ms), most) << what << ": " << listMs(ms);
}

// Blocks on a thread of their own until stop(): `block` again and again,
// back to back (period 0) or one every `periodSeconds` of real time.
class BlockThread {
public:
    BlockThread(std::function<void()> block, double periodSeconds)
        : block_(std::move(block)), period_(periodSeconds) {
        starts_.reserve(1 << 16);
        thread_ = std::thread([this] { loop(); });
    }
    ~BlockThread() { stop(); }
    BlockThread(const BlockThread&) = delete;
    BlockThread& operator=(const BlockThread&) = delete;

    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long blocks() const { return blocks_.load(); }
    // Until `n` blocks have run in all (false after `seconds`).
    bool waitForBlocks(long n, double seconds = 30.0) const {
        const PhaseClock::time_point end = PhaseClock::now() + std::chrono::milliseconds(long(seconds * 1000));
        while (blocks_.load() < n) {
            if (PhaseClock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // After stop(): the median time between two block starts, in ms.
    double observedIntervalMs() const {
        std::vector<double> gaps;
        for (size_t i = 1; i < starts_.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::milli>(starts_[i] - starts_[i - 1]).count());
        return medianOf(gaps);
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    void loop() {
        const auto period = std::chrono::duration_cast<PhaseClock::duration>(std::chrono::duration<double>(period_));
        PhaseClock::time_point next = PhaseClock::now();
        while (!stop_.load()) {
            if (starts_.size() < starts_.capacity())
                starts_.push_back(PhaseClock::now());
            block_();
            blocks_.fetch_add(1);
            if (period_ > 0.0)
                std::this_thread::sleep_until(next += period);
        }
    }

    std::function<void()> block_;
    double period_;
    std::atomic<bool> stop_{false};
    std::atomic<long> blocks_{0};
    std::vector<PhaseClock::time_point> starts_;
    std::thread thread_;
};

// Runs `work` on a thread of its own and waits for it up to `seconds`. A call
// that never returns cannot be taken back: the process reports it and ends
// with a failure rather than hanging the suite.
inline void runWithin(double seconds, const std::string& what, std::function<void()> work) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->finished = true;
        shared->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, std::chrono::milliseconds(long(seconds * 1000)),
                               [&] { return shared->finished; })) {
        std::fprintf(stderr, "\n[  FAILED  ] %s: no return within %.0f s (hangs); ending the test program\n",
                     what.c_str(), seconds);
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(1);
    }
    lock.unlock();
    worker.join();
}

} // namespace tvk3::test
