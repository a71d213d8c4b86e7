// Allocation failure on demand, for the tests of this binary: every global
// operator new of the process (the test binary's own, tests/alloc/alloc_test.cpp,
// which the modules a test loads reach too) asks failNow first. Armed on a
// thread with `countdown` = n, that thread's n-th allocation fails
// (std::bad_alloc, or null for the nothrow forms); the others are untouched.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>

namespace allocfail {

// Allocations of this thread left before the one that fails (0: disarmed).
extern thread_local long countdown;
// Set when the armed failure happened.
extern thread_local bool failed;
// Above 0: this thread's allocations are neither counted down nor failed
// (the host's own work inside a plug-in's call to it).
extern thread_local int paused;

inline bool failNow() {
  if (countdown <= 0 || paused > 0) return false;
  if (--countdown > 0) return false;
  failed = true;
  return true;
}

// Arms this thread: its n-th allocation from now on fails.
inline void arm(long n) {
  countdown = n;
  failed = false;
}

// Disarms this thread; true when the armed failure happened.
inline bool disarm() {
  countdown = 0;
  return failed;
}

// One armed try of a call: what it answered, whether an exception left it,
// and whether the armed failure happened.
struct Try {
  intptr_t answer = -1;
  bool thrown = false;
  bool failed = false;
};

template <class Fn>
Try armedTry(long n, Fn&& call) {
  Try t;
  arm(n);
  try {
    t.answer = intptr_t(call());
  } catch (...) {
    t.thrown = true;
  }
  t.failed = disarm();
  return t;
}

// Runs `fn` on a thread of its own; a call that does not come back (a lock
// left held) ends the test program with the reason.
template <class Fn>
void onOtherThread(const char* what, Fn&& fn) {
  auto done = std::async(std::launch::async, std::forward<Fn>(fn));
  if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return done.get();
  ADD_FAILURE() << what << " on another thread did not return within 30 s: a lock was left held";
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace allocfail
