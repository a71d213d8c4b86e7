#include "platform/dsp/mipmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/dsp/interp_pack.h"
#include "platform/dsp/kaiser.h"

namespace tvk3::dsp {

namespace {

// Decimation low-pass: 129-tap Kaiser-windowed sinc, cut-off 0.225 of the
// source rate (transition 0.2 .. 0.25), beta 10 (99 dB stop band).
constexpr int kHalfTaps = 64;
constexpr double kCutoff = 0.225;
constexpr double kBeta = 10.0;

struct DecimationKernel {
  double h[kHalfTaps + 1];  // h[t] for t = 0 .. kHalfTaps; symmetric
  DecimationKernel() {
    double sum = 0.0;
    for (int t = 0; t <= kHalfTaps; ++t) {
      const double x = 2.0 * kCutoff * t;
      const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      h[t] = 2.0 * kCutoff * sinc * kaiserWindow(static_cast<double>(t) / (kHalfTaps + 1), kBeta);
      sum += t == 0 ? h[t] : 2.0 * h[t];
    }
    for (double& v : h) v /= sum;  // unity gain at DC
  }
};

const DecimationKernel& decimationKernel() {
  static const DecimationKernel kernel;
  return kernel;
}

long wrapIndex(long i, long n) {
  i %= n;
  return i < 0 ? i + n : i;
}

long oddPart(long n) {
  while (n % 2 == 0) n /= 2;
  return n;
}

float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Four doubles side by side (each lane is computed exactly as a scalar would).
using Lanes = double __attribute__((vector_size(32)));
constexpr int kLanes = 4;

// Outputs 0 .. count - 1 of one decimation step: output j is the kernel
// centred on x(2j), where x(i) = src[i mod n]. Computed eight outputs side by
// side (each still summed tap by tap in the same order) from the even and odd
// source samples held apart, so that every tap reads neighbouring values.
// Built for AVX2 as well, chosen at run time where the processor has it (no
// fused multiply-add: the sums stay the same bit for bit). The choice is an
// ordinary call rather than an ifunc, whose resolver runs before the
// sanitizers' runtimes are up.
[[gnu::always_inline]] inline void decimateBody(const float* src, long n, float* dst, long count,
                                                std::vector<double>& scratch) {
  constexpr int kSide = 8;
  const DecimationKernel& k = decimationKernel();
  // even[q] = x(2q - kHalfTaps), odd[q] = x(2q + 1 - kHalfTaps)
  const long phaseLength = count + kHalfTaps + kSide;
  scratch.resize(static_cast<std::size_t>(2 * phaseLength));
  double* even = scratch.data();
  double* odd = even + phaseLength;
  long r = wrapIndex(-kHalfTaps, n);
  for (long q = 0; q < phaseLength; ++q) {
    even[q] = src[r];
    if (++r == n) r = 0;
    odd[q] = src[r];
    if (++r == n) r = 0;
  }
  constexpr int kHalf = kHalfTaps / 2;
  constexpr int kGroups = kSide / kLanes;
  // Unaligned loads: a lane group starts at any double. The vectors go
  // through references, never by value, so the clone built without AVX keeps
  // the ordinary calling convention.
  auto load = [](Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); };
  for (long j0 = 0; j0 < count; j0 += kSide) {
    // x(2j + t) is e[b + t / 2] for even t and o[b + (t - 1) / 2] for odd t,
    // with j = j0 + b.
    const double* e = even + kHalf + j0;
    const double* o = odd + kHalf + j0;
    Lanes acc[kGroups];
    Lanes a, b;
    for (int q = 0; q < kGroups; ++q) {
      load(a, e + kLanes * q);
      acc[q] = k.h[0] * a;
    }
    for (int u = 0; u < kHalf; ++u) {
      const double h1 = k.h[2 * u + 1];  // taps +-(2u + 1)
      for (int q = 0; q < kGroups; ++q) {
        load(a, o + kLanes * q - 1 - u);
        load(b, o + kLanes * q + u);
        acc[q] += h1 * (a + b);
      }
      const double h2 = k.h[2 * u + 2];  // taps +-(2u + 2)
      for (int q = 0; q < kGroups; ++q) {
        load(a, e + kLanes * q - 1 - u);
        load(b, e + kLanes * q + 1 + u);
        acc[q] += h2 * (a + b);
      }
    }
    const long done = std::min<long>(kSide, count - j0);
    for (long i = 0; i < done; ++i) dst[j0 + i] = static_cast<float>(acc[i / kLanes][i % kLanes]);
  }
}

[[gnu::target("avx2")]] void decimateAvx2(const float* src, long n, float* dst, long count,
                                          std::vector<double>& scratch) {
  decimateBody(src, n, dst, count, scratch);
}

void decimatePlain(const float* src, long n, float* dst, long count, std::vector<double>& scratch) {
  decimateBody(src, n, dst, count, scratch);
}

bool hasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

void decimate(const float* src, long n, float* dst, long count, std::vector<double>& scratch) {
  if (hasAvx2())
    decimateAvx2(src, n, dst, count, scratch);
  else
    decimatePlain(src, n, dst, count, scratch);
}

}  // namespace

bool MipMapFlt::initSample(long length, int guardBefore, int guardAfter) {
  clearSample();
  if (length < 1 || length > kMaxLength || guardBefore < 0 || guardBefore > kMaxGuard ||
      guardAfter < 0 || guardAfter > kMaxGuard) {
    return false;
  }
  guardBefore_ = std::max(guardBefore, InterpPack::kGuardBefore);
  guardAfter_ = std::max(guardAfter, InterpPack::kGuardAfter);
  length_ = length;
  repeat_ = oddPart(length);

  long len = length;
  for (;;) {
    levels_.push_back(Level{len});
    if (static_cast<int>(levels_.size()) >= kMaxLevels || len % 2 != 0 || len / 2 < kMinLevelLength) {
      break;
    }
    len /= 2;
  }
  return true;
}

bool MipMapFlt::fillSample(const float* data, long count) {
  if (levels_.empty() || ready_ || data == nullptr || count <= 0) return ready_;
  const long n = std::min(count, length_ - filled_);
  for (long i = 0; i < n;) {
    const long at = filled_ + i;
    if (at < repeat_) {  // still in the first repeat: kept
      const long take = std::min(n - i, repeat_ - at);
      for (long k = 0; k < take; ++k) head_.push_back(finiteOrZero(data[i + k]));
      i += take;
      continue;
    }
    // Later samples are checked against the ones a repeat earlier.
    const long off = at % repeat_;
    const long take = std::min(n - i, repeat_ - off);
    const float* kept = head_.data() + off;
    if (std::memcmp(data + i, kept, sizeof(float) * static_cast<std::size_t>(take)) != 0) {
      long k = 0;
      while (k < take && sameBits(finiteOrZero(data[i + k]), kept[k])) ++k;
      if (k < take) {
        i += k;
        growRepeat(filled_ + i);
        continue;
      }
    }
    i += take;
  }
  filled_ += n;
  if (filled_ == length_) {
    buildLevels();
    ready_ = true;
  }
  return ready_;
}

void MipMapFlt::growRepeat(long at) {
  // Everything before `at` repeats the kept samples; the sample at `at` does
  // not, so no repeat up to `at` holds and the next one to try is longer.
  long repeat = repeat_;
  while (repeat <= at) repeat *= 2;
  head_.reserve(static_cast<std::size_t>(repeat));
  for (long k = repeat_; k < at; ++k) {
    const float v = head_[static_cast<std::size_t>(k - repeat_)];
    head_.push_back(v);
  }
  repeat_ = repeat;
}

void MipMapFlt::clearSample() {
  storage_.release();
  levels_.clear();
  levels_.shrink_to_fit();
  head_.clear();
  head_.shrink_to_fit();
  repeat_ = 0;
  length_ = 0;
  filled_ = 0;
  guardBefore_ = 0;
  guardAfter_ = 0;
  ready_ = false;
}

void MipMapFlt::buildLevels() {
  // Every output sample one repeat apart is the same sum over the same
  // values, so each level repeats too: of level k + 1 only the first repeat
  // is computed. With a power-of-two length the repeat is a power of two and
  // that repeat is all a level keeps; otherwise the rest is copied.
  const long repeat = repeat_;  // of level 0
  const bool compact = (repeat & (repeat - 1)) == 0;
  std::size_t total = 0;
  long period = repeat;
  for (std::size_t level = 0; level < levels_.size(); ++level) {
    Level& l = levels_[level];
    if (level > 0 && period % 2 == 0) period /= 2;
    l.kept = compact ? period : l.length;
    l.mask = compact ? static_cast<unsigned long>(period - 1) : ~0UL;
    l.offset = total + static_cast<std::size_t>(guardBefore_);
    total += static_cast<std::size_t>(guardBefore_ + l.kept + guardAfter_);
  }
  storage_.reset(total);
  storage_.markWritten();

  float* x = levelPtr(0);
  std::memcpy(x, head_.data(), sizeof(float) * static_cast<std::size_t>(repeat));
  for (long filled = repeat; filled < levels_[0].kept;) {
    const long run = std::min(filled, levels_[0].kept - filled);
    std::memcpy(x + filled, x, sizeof(float) * static_cast<std::size_t>(run));
    filled += run;
  }
  head_.clear();
  head_.shrink_to_fit();
  fillGuards(0);

  std::vector<double> scratch;
  period = repeat;
  for (int level = 0; level + 1 < levelCount(); ++level) {
    if (period % 2 == 0) period /= 2;
    const long m = levelLength(level + 1);
    const long compute = std::min(period, m);
    float* dst = levelPtr(level + 1);
    decimate(levelData(level), levelKept(level), dst, compute, scratch);
    for (long filled = compute; filled < levelKept(level + 1);) {
      const long run = std::min(filled, levelKept(level + 1) - filled);
      std::memcpy(dst + filled, dst, sizeof(float) * static_cast<std::size_t>(run));
      filled += run;
    }
    fillGuards(level + 1);
  }
}

void MipMapFlt::fillGuards(int level) {
  const long n = levelKept(level);
  float* x = levelPtr(level);
  for (long g = 1; g <= guardBefore_; ++g) x[-g] = x[wrapIndex(-g, n)];
  for (long g = 0; g < guardAfter_; ++g) x[n + g] = x[wrapIndex(n + g, n)];
}

}  // namespace tvk3::dsp
