/*
 * Implements the run loop. The registration methods add or remove entries in timers_ and handlers_
 * under mutex_, and each entry takes or drops one handler reference. runOnce polls the registered
 * descriptors with a timeout cut short by the next due timer, then serves ready descriptors and
 * due timers. Every entry carries a serial from nextSerial_. Dispatch snapshots serials under the
 * lock, looks each one up again, and add-refs the handler before calling it with the lock
 * released. This lets callbacks register, unregister or release without deadlock or
 * use-after-free. runFor repeats runOnce until its deadline.
 */
#include "platform/vst3/host/runloop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <poll.h>

namespace Steinberg::Vst::host {

namespace {

// Removes every entry of `handler` under the loop's lock, then releases
// them once the lock is let go: a release may destroy the handler, whose
// destructor may call back into the loop. Nothing is allocated (a plug-in
// unregisters while it is torn down). kResultFalse when the handler had no
// entry.
template <class Entry, class Handler>
tresult removeAndRelease(ForkSafeMutex& mutex, std::vector<Entry>& entries, Handler* handler) {
    if (!handler)
        return kInvalidArgument;
    size_t removed = 0;
    {
        std::lock_guard<ForkSafeMutex> lock(mutex);
        // erase_if returns how many entries matched; each registration took its own reference, so
        // a handler registered for two descriptors is released twice.
        removed = std::erase_if(entries, [&](const Entry& e) { return e.handler == handler; });
    }
    for (size_t i = 0; i < removed; ++i)
        handler->release();
    return removed == 0 ? kResultFalse : kResultOk;
}

} // namespace

uint64_t RunLoop::nowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Remaining handlers get their registration references back here.
RunLoop::~RunLoop() { unregisterAll(); }

size_t RunLoop::timerCount() const {
    std::lock_guard<ForkSafeMutex> lock(mutex_);
    return timers_.size();
}

size_t RunLoop::eventHandlerCount() const {
    std::lock_guard<ForkSafeMutex> lock(mutex_);
    return handlers_.size();
}

void RunLoop::unregisterAll() {
    std::vector<TimerEntry> timers;
    std::vector<HandlerEntry> handlers;
    {
        std::lock_guard<ForkSafeMutex> lock(mutex_);
        // The lists are swapped out under the lock and released outside it, for the same reason as
        // in removeAndRelease.
        timers.swap(timers_);
        handlers.swap(handlers_);
    }
    for (auto& t : timers)
        t.handler->release();
    for (auto& h : handlers)
        h.handler->release();
}

tresult PLUGIN_API RunLoop::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (answerInterface(_iid, IRunLoop::iid, this, obj) || answerInterface(_iid, FUnknown::iid, this, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API RunLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    if (!handler || fd < 0)
        return kInvalidArgument;
    std::lock_guard<ForkSafeMutex> lock(mutex_);
    for (const auto& h : handlers_)
        if (h.handler == handler && h.fd == fd)
            return kResultFalse;
    handlers_.push_back({nextSerial_, handler, fd});
    ++nextSerial_;
    handler->addRef();
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler(IEventHandler* handler) {
    return removeAndRelease(mutex_, handlers_, handler);
}

tresult PLUGIN_API RunLoop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
    if (!handler)
        return kInvalidArgument;
    // Clamped to 1 ms so each firing moves dueMs forward. The first firing is one interval after
    // registration.
    const uint64_t interval = std::max<uint64_t>(milliseconds, 1);
    std::lock_guard<ForkSafeMutex> lock(mutex_);
    timers_.push_back({nextSerial_, handler, interval, nowMs() + interval});
    ++nextSerial_;
    handler->addRef();
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer(ITimerHandler* handler) {
    return removeAndRelease(mutex_, timers_, handler);
}

int RunLoop::fireDueTimers() {
    const uint64_t now = nowMs();
    std::vector<uint64_t> due;
    {
        std::lock_guard<ForkSafeMutex> lock(mutex_);
        // Serials are collected rather than pointers, because entries can be removed or the vector
        // reallocated once the lock is let go.
        for (const auto& t : timers_)
            if (t.dueMs <= now)
                due.push_back(t.serial);
    }
    int calls = 0;
    for (uint64_t serial : due) {
        // Callbacks (and other threads) may register or unregister timers:
        // look each one up again.
        ITimerHandler* handler = nullptr;
        {
            std::lock_guard<ForkSafeMutex> lock(mutex_);
            auto it =
                std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& t) { return t.serial == serial; });
            if (it == timers_.end())
                continue;
            // Example: interval 10, due 100, now 105 gives due 110. If now were 125, then 110 ≤
            // 125, so the timer is due at 135 instead. Either way a timer fires at most once per
            // call.
            it->dueMs += it->intervalMs;
            if (it->dueMs <= now) // late: no burst of catch-up calls
                it->dueMs = now + it->intervalMs;
            handler = it->handler;
            // The extra reference keeps the handler alive if onTimer unregisters it.
            handler->addRef();
        }
        handler->onTimer();
        handler->release();
        ++calls;
    }
    return calls;
}

int RunLoop::runOnce(int timeoutMs) {
    // A negative timeout is treated as 0, which means no waiting.
    int wait = std::max(timeoutMs, 0);
    std::vector<pollfd> fds;
    std::vector<uint64_t> serials;
    {
        std::lock_guard<ForkSafeMutex> lock(mutex_);
        if (!timers_.empty()) {
            const uint64_t now = nowMs();
            uint64_t next = UINT64_MAX;
            for (const auto& t : timers_)
                next = std::min(next, t.dueMs);
            // An overdue timer gives 0, so poll returns at once. Example: next due 1020, now 1005,
            // timeout 100 gives a wait of 15.
            const uint64_t untilNext = next > now ? next - now : 0;
            wait = int(std::min<uint64_t>(uint64_t(wait), untilNext));
        }
        fds.reserve(handlers_.size());
        serials.reserve(handlers_.size());
        for (const auto& h : handlers_) {
            fds.push_back({h.fd, POLLIN, 0});
            serials.push_back(h.serial);
        }
    }
    // With no descriptors, poll on zero entries just sleeps for `wait` milliseconds, so timers are
    // still waited for.
    int ready = ::poll(fds.empty() ? nullptr : fds.data(), nfds_t(fds.size()), wait);
    // An interrupted poll leaves -1 and any other failure becomes 0. Both skip the descriptor loop
    // below; due timers are still served.
    if (ready < 0 && errno != EINTR)
        ready = 0;

    int calls = 0;
    // revents may also carry POLLHUP or POLLERR, which poll reports without being asked, so
    // onFDIsSet is called for those as well.
    for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        IEventHandler* handler = nullptr;
        FileDescriptor fd = -1;
        {
            std::lock_guard<ForkSafeMutex> lock(mutex_);
            // Looked up by serial: a handler unregistered since the poll is skipped, and a
            // re-registration has a new serial, so it is skipped too.
            auto it = std::find_if(handlers_.begin(), handlers_.end(),
                                   [&](const HandlerEntry& h) { return h.serial == serials[i]; });
            if (it == handlers_.end())
                continue;
            handler = it->handler;
            fd = it->fd;
            handler->addRef();
        }
        handler->onFDIsSet(fd);
        handler->release();
        ++calls;
    }
    return calls + fireDueTimers();
}

int RunLoop::runFor(int ms) {
    // Example: ms = 50 at time 1000 gives end = 1050. Each runOnce waits at most the time left,
    // and the last runOnce(0) serves whatever became ready by the deadline.
    const uint64_t end = nowMs() + uint64_t(std::max(ms, 0));
    int calls = 0;
    for (;;) {
        const uint64_t now = nowMs();
        if (now >= end)
            break;
        calls += runOnce(int(end - now));
    }
    return calls + runOnce(0);
}

} // namespace Steinberg::Vst::host
