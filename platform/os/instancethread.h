// The thread that drives one plug-in instance's UI side. The instance's
// timers fire on that thread only, and its editor paints and handles its
// events there: a timer belongs to a thread, as it does in the common UI
// toolkits and event loops, so one instance's idle call never runs another
// instance's timers on another thread. A host with one UI thread sees no
// difference; a host that drives two instances from two threads gets each
// instance's timers on its own thread.
//
// It starts as the thread that makes the instance; the host's calls that
// drive the UI side (the idle calls, the editor's calls, the close, the
// run loop the host gave the instance) move it to their thread, the later
// call winning. So a host that makes an instance on one thread and drives
// it from another gets its ticks there.
//
// A scope names the instance whose call the calling thread is in: a timer
// made inside one belongs to that instance (platform/vst3/timer.h), as does
// what takes its thread from the scope (an editor's frame, a view's run
// loop). Outside every scope a timer belongs to the thread that made it.
#pragma once

#include "platform/pilock.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

class InstanceThread {
 public:
  // Bound to the calling thread.
  InstanceThread() : bound_(pack(systemThreadId())) {}
  InstanceThread(const InstanceThread&) = delete;
  InstanceThread& operator=(const InstanceThread&) = delete;

  static std::shared_ptr<InstanceThread> make() { return std::make_shared<InstanceThread>(); }

  // The calling thread drives the instance from now on.
  void drive() { bound_.store(pack(systemThreadId()), std::memory_order_release); }
  // The system id of the thread that drives the instance. In a forked
  // child, whose one thread is the only one left of those its parent had,
  // an instance driven by any thread of the parent is driven by that one.
  uint32_t thread() const {
    const uint64_t b = bound_.load(std::memory_order_acquire);
    return uint32_t(b >> 32) == forks() ? uint32_t(b) : forkedThread();
  }
  bool here() const { return thread() == systemThreadId(); }

  // The calling thread is in a call of `instance` (null: of none) while it
  // lives; with `drive`, the call drives the instance.
  class Scope {
   public:
    Scope(std::shared_ptr<InstanceThread> instance, bool drive) : instance_(std::move(instance)), outer_(inner) {
      if (instance_ && drive) instance_->drive();
      inner = this;
    }
    ~Scope() { inner = outer_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    friend class InstanceThread;
    std::shared_ptr<InstanceThread> instance_;
    Scope* outer_;
  };

  // The instance of the calling thread's innermost scope, or null.
  static std::shared_ptr<InstanceThread> current() { return inner ? inner->instance_ : nullptr; }
  // That instance, else a new one bound to the calling thread.
  static std::shared_ptr<InstanceThread> currentOrMake() {
    std::shared_ptr<InstanceThread> t = current();
    return t ? t : make();
  }

 private:
  // Static TLS, as the thread's system id (platform/pilock.h): reading it
  // never allocates, also in a module a host loads.
  static inline thread_local Scope* inner __attribute__((tls_model("initial-exec"))) = nullptr;

  // Forks this module's process went through, and the forked child's thread.
  struct ForkCount {
    std::atomic<uint32_t> forks{0};
    std::atomic<uint32_t> thread{0};
    ForkCount() {
      pthread_atfork(nullptr, nullptr, [] {
        ForkCount& f = forkCount();
        f.thread.store(uint32_t(syscall(SYS_gettid)), std::memory_order_relaxed);
        f.forks.fetch_add(1, std::memory_order_release);
      });
    }
  };
  static ForkCount& forkCount() {
    static ForkCount f;
    return f;
  }
  static uint32_t forks() { return forkCount().forks.load(std::memory_order_acquire); }
  static uint32_t forkedThread() { return forkCount().thread.load(std::memory_order_relaxed); }
  static uint64_t pack(uint32_t tid) { return uint64_t(forks()) << 32 | tid; }

  std::atomic<uint64_t> bound_;
};
