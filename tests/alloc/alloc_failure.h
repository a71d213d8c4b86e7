// Allocation failure on demand, for the tests of this binary: every global
// operator new of the process (the test binary's own, tests/alloc/alloc_test.cpp,
// which the modules a test loads reach too) asks failNow first. Armed on a
// thread with `countdown` = n, that thread's n-th allocation fails
// (std::bad_alloc, or null for the nothrow forms); the others are untouched.
#pragma once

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

}  // namespace allocfail
