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
//
// Two objects of one instance that a host makes apart (a VST3 processor and
// its controller, which the processor's messages reach) share one thread:
// the one follows the other's (`follow`), found by its key.
//
// The instance's own work (a timer's callback, its editor's events) runs as
// `Work`: one thread at a time, and only the driving one. A host's call that
// moves the instance to its thread first waits for work of the thread before
// in progress, so the new thread finds whole what that work left; the wait
// is for the plug-in's own work only (work calls the host after it ended,
// platform/os/hostcalls.h), and the host's outermost call is the one that
// waits, holding no lock of the plug-in.
#pragma once

#include "platform/forksafe.h"
#include "platform/lockrank.h"
#include "platform/pilock.h"
#include "platform/threadmark.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class InstanceThread {
 public:
  // Bound to the calling thread.
  InstanceThread() : bound_(pack(systemThreadId())) {}
  InstanceThread(const InstanceThread&) = delete;
  InstanceThread& operator=(const InstanceThread&) = delete;

  static std::shared_ptr<InstanceThread> make() {
    auto made = std::make_shared<InstanceThread>();
    Live& live = liveThreads();
    std::lock_guard<ForkSafeMutex> lock(live.mutex);
    std::erase_if(live.threads, [](const std::weak_ptr<InstanceThread>& t) { return t.expired(); });
    live.threads.push_back(made);
    return made;
  }

  // What another object of the instance finds it by (`find`).
  uint64_t key() const { return uint64_t(uintptr_t(this)); }
  // The live instance thread of `key`, else null (a key from elsewhere).
  static std::shared_ptr<InstanceThread> find(uint64_t key) {
    if (key == 0) return nullptr;
    Live& live = liveThreads();
    std::lock_guard<ForkSafeMutex> lock(live.mutex);
    for (const auto& weak : live.threads)
      if (auto t = weak.lock(); t && t->key() == key) return t;
    return nullptr;
  }
  // From now on this instance's thread is `leader`'s: its timers fire, and
  // its work runs, where `leader` is driven, one thread at a time with the
  // leader's work. Once only; nothing when it would close a ring.
  void follow(const std::shared_ptr<InstanceThread>& leader) {
    if (!leader) return;
    Live& live = liveThreads();
    std::lock_guard<ForkSafeMutex> lock(live.mutex);
    if (leader_.load(std::memory_order_relaxed) || &leader->root() == this) return;
    leaderKept_ = leader;
    leader_.store(leader.get(), std::memory_order_release);
  }

  // The calling thread drives the instance from now on. When the host's
  // outermost call moves it here, work of the thread before that is in
  // progress ends first.
  void drive() {
    InstanceThread& r = root();
    const uint32_t self = systemThreadId();
    const uint64_t me = pack(self);
    if (r.bound_.load(std::memory_order_seq_cst) == me) return;
    r.bound_.store(me, std::memory_order_seq_cst);
    if (!inner) r.waitForWork(self);
  }
  // The system id of the thread that drives the instance. In a forked
  // child, whose one thread is the only one left of those its parent had,
  // an instance driven by any thread of the parent is driven by that one.
  uint32_t thread() const {
    const uint64_t b = root().bound_.load(std::memory_order_acquire);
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

  // The instance's work on the calling thread while it lives, when it is
  // the driving thread and no other thread's work is in progress (else it
  // does nothing: the caller leaves the work to a later pass). Nests.
  class Work {
   public:
    explicit Work(InstanceThread& t) : t_(t.root()) {
      const uint32_t self = systemThreadId();
      if (t_.busy_.holder() == self) {
        ok_ = t_.thread() == self;
        return;
      }
      // A thread that is gone (in a forked child, one of the parent's) does
      // no work here.
      if (!t_.busy_.tryTake(self, true)) return;
      owned_ = true;
      // Another thread may have become the driving one meanwhile: its
      // drive waits for this until it is let go.
      ok_ = t_.thread() == self;
    }
    ~Work() {
      if (owned_) t_.busy_.release();
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    explicit operator bool() const { return ok_; }

   private:
    InstanceThread& t_;
    bool owned_ = false;
    bool ok_ = false;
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

  // The thread this one follows, to the end.
  const InstanceThread& root() const {
    const InstanceThread* t = this;
    while (const InstanceThread* l = t->leader_.load(std::memory_order_acquire)) t = l;
    return *t;
  }
  InstanceThread& root() { return const_cast<InstanceThread&>(std::as_const(*this).root()); }

  // The instance threads made so far (expired ones dropped as others come).
  struct Live {
    ForkSafeMutex mutex{LockRank::kInstanceThreads};
    std::vector<std::weak_ptr<InstanceThread>> threads;
  };
  static Live& liveThreads() {
    static Live live;
    return live;
  }

  // Waits until no other thread's work is in progress. It counts as taking
  // the timers' tick (work runs inside ticks): the caller holds no lock of
  // the plug-in that work may take.
  void waitForWork(uint32_t self) {
    const uint32_t who = busy_.holder();
    if (who == 0 || who == self) return;
    lockorder::beforeWait(&busy_, LockRank::kWrapperUiPass);
    busy_.waitFree(self);
  }

  std::atomic<uint64_t> bound_;
  // The thread at the instance's work.
  ThreadMark busy_;
  // The thread this one follows (set once), kept alive by this one.
  std::atomic<InstanceThread*> leader_{nullptr};
  std::shared_ptr<InstanceThread> leaderKept_;
};
