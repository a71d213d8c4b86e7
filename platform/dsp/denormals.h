// Keeping subnormal numbers out of the audio path.
//
// ScopedFlushDenormals sets flush-to-zero and denormals-are-zero in the
// calling thread's floating-point control register for as long as it lives,
// and gives the register back its previous value when it goes. Set around
// a whole block of processing: a decaying tail then ends in exact zeros
// instead of subnormals, which cost many times a normal operation on most
// processors. Setting the register is a plain instruction, no system call.
//
// flushTiny is the per-unit safeguard where the register is not set (unit
// tests, other threads, other processors): values below 1e-20 in magnitude,
// about -400 dB, become 0.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__))
#include <xmmintrin.h>
#define TVK3_MXCSR 1
#endif

namespace tvk3::dsp {

class ScopedFlushDenormals {
 public:
#if defined(TVK3_MXCSR)
  static constexpr uint32_t kFlushToZero = 0x8000;     // MXCSR bit 15
  static constexpr uint32_t kDenormalsAreZero = 0x40;  // MXCSR bit 6
  ScopedFlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~ScopedFlushDenormals() { _mm_setcsr(saved_); }
#elif defined(__aarch64__)
  static constexpr uint64_t kFlushToZero = uint64_t{1} << 24;  // FPCR.FZ (inputs and results)
  ScopedFlushDenormals() {
    asm volatile("mrs %0, fpcr" : "=r"(saved_));
    const uint64_t flushing = saved_ | kFlushToZero;
    asm volatile("msr fpcr, %0" : : "r"(flushing));
  }
  ~ScopedFlushDenormals() { asm volatile("msr fpcr, %0" : : "r"(saved_)); }
#else
  ScopedFlushDenormals() = default;
#endif
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

 private:
#if defined(TVK3_MXCSR)
  uint32_t saved_;
#elif defined(__aarch64__)
  uint64_t saved_ = 0;
#endif
};

inline float flushTiny(float x) { return std::fabs(x) < 1e-20f ? 0.0f : x; }
inline double flushTiny(double x) { return std::fabs(x) < 1e-20 ? 0.0 : x; }

}  // namespace tvk3::dsp
