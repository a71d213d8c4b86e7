// The plug-in's calls to its host that need no answer (automation, the
// begin and end of an edit, a display update, a push of data), made with
// no lock of the plug-in held. Hosts often answer such calls under a lock
// of their own that they also hold around their calls into the plug-in (a
// save, a close): a call made while the plug-in's own work holds what that
// call into the plug-in waits for would never end.
//
// So a thread inside the plug-in's own work (a timer's tick, a lock another
// entry point may wait for: a Region) queues such calls, and makes them in
// their order once it has left the outermost region. Outside regions they
// are made at once.
//
// Each instance's calls pass its Gate, which counts them while they run.
// The instance's close lets no call start any more and waits a short while
// for those in progress on other threads; one that does not end by then
// (the host's answer waits for a lock the closing thread holds) is left to
// end by itself: what it uses of the instance outlives the close (the
// gate's owner keeps it), and the module stays loaded for its return.
// UI threads only: queuing allocates.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace hostcalls {

// How long a close waits for another thread's call to the host.
constexpr std::chrono::milliseconds kCloseWait{100};

class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  virtual ~Gate() = default;

  // One call through the gate while it lives; none when the gate closed.
  class Call {
   public:
    explicit Call(Gate& gate);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    bool entered() const { return entered_; }

   private:
    friend class Gate;
    Gate& gate_;
    bool entered_ = false;
    Call* outer_ = nullptr;  // the calling thread's next call out
  };

  // `call()` when a call may start, else `refused`.
  template <class R, class F>
  R call(R refused, F&& call) {
    const Call c(*this);
    return c.entered() ? call() : refused;
  }

  bool closed() const { return state_.load(std::memory_order_acquire) & kClosed; }
  // No call starts from now on. Waits up to kCloseWait for the calls in
  // progress on other threads (the calling thread's own go on: a host may
  // close an instance from within its answer to one); if one still runs,
  // the module is kept loaded for its return. With `untilDone` (calls that
  // are the plug-in's own work, never a host's answer) it waits until they
  // ended.
  void close(bool untilDone = false);
  // Calls in progress on any thread (tests).
  int32_t inProgress() const { return int32_t(state_.load(std::memory_order_acquire) & kCountMask); }

 private:
  static constexpr uint32_t kClosed = 1u << 31;
  static constexpr uint32_t kWaiting = 1u << 30;
  static constexpr uint32_t kCountMask = kWaiting - 1;
  // The count of calls in progress, and the flags above.
  std::atomic<uint32_t> state_{0};
};

// The calling thread is inside the plug-in's own work while one lives;
// leaving the outermost makes the calls queued meanwhile.
class Region {
 public:
  Region();
  ~Region();
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
};

// Inside a region on the calling thread.
bool deferring();
// Queues `call` for the end of the calling thread's outermost region.
void defer(std::function<void()> call);
// `call` now outside regions, else queued.
void post(std::function<void()> call);
// Calls queued on the calling thread so far (tests).
size_t queued();

// Keeps the module that holds this code loaded for the rest of the process.
void keepModuleLoaded();

}  // namespace hostcalls
