#include "platform/os/hostcalls.h"

#include "platform/pilock.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

namespace hostcalls {

namespace {

// Static TLS (see platform/pilock.h): the calling thread's calls out through
// gates, innermost first; its region depth; the calls it queued (made on
// demand, freed once empty, so an ended thread leaves nothing behind).
thread_local Gate::Call* ownCalls __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local int32_t regionDepth __attribute__((tls_model("initial-exec"))) = 0;
thread_local std::deque<std::function<void()>>* queue __attribute__((tls_model("initial-exec"))) = nullptr;

// Makes the queued calls in order, outside every region. A call may queue
// more (a host's answer that calls into the plug-in), or make them itself
// (a nested flush takes from the same front).
void flush() {
  while (queue && !queue->empty() && regionDepth == 0) {
    std::function<void()> call = std::move(queue->front());
    queue->pop_front();
    // A call that fails (out of memory) is dropped; the others are made.
    try {
      call();
    } catch (...) {
    }
  }
  if (queue && queue->empty() && regionDepth == 0) {
    delete queue;
    queue = nullptr;
  }
}

}  // namespace

Gate::Call::Call(Gate& gate) : gate_(gate) {
  uint32_t s = gate_.state_.load(std::memory_order_acquire);
  do {
    if (s & kClosed) return;
  } while (!gate_.state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_acquire));
  entered_ = true;
  outer_ = ownCalls;
  ownCalls = this;
}

Gate::Call::~Call() {
  if (!entered_) return;
  ownCalls = outer_;
  const uint32_t was = gate_.state_.fetch_sub(1, std::memory_order_acq_rel);
  if (was & kWaiting)
    syscall(SYS_futex, &gate_.state_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void Gate::close(bool untilDone) {
  uint32_t mine = 0;
  for (const Call* c = ownCalls; c; c = c->outer_)
    if (&c->gate_ == this) ++mine;
  uint32_t s = state_.fetch_or(kClosed, std::memory_order_acq_rel) | kClosed;
  if ((s & kCountMask) <= mine) return;
  const timespec until = clockIn(CLOCK_MONOTONIC, kCloseWait);
  while ((s & kCountMask) > mine) {
    if (!(s & kWaiting) && !state_.compare_exchange_weak(s, s | kWaiting, std::memory_order_acq_rel)) continue;
    s |= kWaiting;
    const long r = syscall(SYS_futex, &state_, FUTEX_WAIT_BITSET_PRIVATE, s, untilDone ? nullptr : &until, nullptr,
                           FUTEX_BITSET_MATCH_ANY);
    if (r != 0 && errno == ETIMEDOUT) break;
    s = state_.load(std::memory_order_acquire);
  }
  if ((state_.load(std::memory_order_acquire) & kCountMask) > mine) keepModuleLoaded();
}

Region::Region() { ++regionDepth; }

Region::~Region() {
  if (--regionDepth == 0 && queue) flush();
}

bool deferring() { return regionDepth > 0; }

void defer(std::function<void()> call) {
  if (!queue) queue = new std::deque<std::function<void()>>;
  queue->push_back(std::move(call));
}

void post(std::function<void()> call) {
  if (deferring()) {
    defer(std::move(call));
    return;
  }
  call();
}

size_t queued() { return queue ? queue->size() : 0; }

void keepModuleLoaded() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&keepModuleLoaded), &info) || !info.dli_fname) return;
  // Loaded already: this only marks it never to be unloaded.
  if (void* self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(self);
}

}  // namespace hostcalls
