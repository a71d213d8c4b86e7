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

  std::size_t total = 0;
  long len = length;
  for (;;) {
    levels_.push_back(Level{len, total + static_cast<std::size_t>(guardBefore_)});
    total += static_cast<std::size_t>(guardBefore_ + len + guardAfter_);
    if (static_cast<int>(levels_.size()) >= kMaxLevels || len % 2 != 0 || len / 2 < kMinLevelLength) {
      break;
    }
    len /= 2;
  }
  storage_.reset(total);
  return true;
}

bool MipMapFlt::fillSample(const float* data, long count) {
  if (levels_.empty() || ready_ || data == nullptr || count <= 0) return ready_;
  const long n = std::min(count, length_ - filled_);
  float* dst = levelPtr(0) + filled_;
  for (long i = 0; i < n; ++i) {
    dst[i] = std::isfinite(data[i]) ? data[i] : 0.0f;
  }
  filled_ += n;
  if (filled_ == length_) {
    buildLevels();
    ready_ = true;
  }
  return ready_;
}

void MipMapFlt::clearSample() {
  storage_.release();
  levels_.clear();
  levels_.shrink_to_fit();
  length_ = 0;
  filled_ = 0;
  guardBefore_ = 0;
  guardAfter_ = 0;
  ready_ = false;
}

void MipMapFlt::buildLevels() {
  fillGuards(0);
  const DecimationKernel& k = decimationKernel();
  // A table that repeats a shorter cycle (the oscillator tables hold 32
  // copies of one) gives levels that repeat too, bit for bit: every output
  // sample one repeat apart is the same sum over the same values. Only the
  // first repeat of each level is computed; the rest is copied.
  long period = smallestRepeat(levelData(0), levelLength(0));
  // One period of the source level with kHalfTaps wrapped samples on each side,
  // so the convolution runs without index wrapping.
  std::vector<double> ext;
  for (int level = 0; level + 1 < levelCount(); ++level) {
    const long n = levelLength(level);
    const float* src = levelData(level);
    const long m = levelLength(level + 1);
    // Output j + period / 2 reads the source shifted by a whole repeat.
    if (period % 2 == 0) period /= 2;
    const long compute = std::min(period, m);
    const long needed = std::min(n, 2 * compute + 2 * kHalfTaps);
    ext.resize(static_cast<std::size_t>(needed));
    for (long i = 0; i < needed; ++i) {
      ext[static_cast<std::size_t>(i)] = src[wrapIndex(i - kHalfTaps, n)];
    }
    float* dst = levelPtr(level + 1);
    for (long j = 0; j < compute; ++j) {
      const long at = kHalfTaps + 2 * j;
      double acc;
      if (at + kHalfTaps < needed) {
        const double* c = ext.data() + at;
        acc = k.h[0] * c[0];
        for (int t = 1; t <= kHalfTaps; ++t) acc += k.h[t] * (c[-t] + c[t]);
      } else {  // a table shorter than the kernel: read through the wrap
        auto x = [&](long i) { return static_cast<double>(src[wrapIndex(i, n)]); };
        acc = k.h[0] * x(2 * j);
        for (int t = 1; t <= kHalfTaps; ++t) acc += k.h[t] * (x(2 * j - t) + x(2 * j + t));
      }
      dst[j] = static_cast<float>(acc);
    }
    // Repeats copied in doubling runs.
    for (long filled = compute; filled < m;) {
      const long run = std::min(filled, m - filled);
      std::memcpy(dst + filled, dst, sizeof(float) * static_cast<std::size_t>(run));
      filled += run;
    }
    fillGuards(level + 1);
  }
}

long MipMapFlt::smallestRepeat(const float* x, long n) {
  // Halves the period while both halves are the same bit for bit.
  long period = n;
  while (period % 2 == 0 && period > 1 &&
         std::memcmp(x, x + period / 2, sizeof(float) * static_cast<std::size_t>(n - period / 2)) == 0) {
    period /= 2;
  }
  return period;
}

void MipMapFlt::fillGuards(int level) {
  const long n = levelLength(level);
  float* x = levelPtr(level);
  for (long g = 1; g <= guardBefore_; ++g) x[-g] = x[wrapIndex(-g, n)];
  for (long g = 0; g < guardAfter_; ++g) x[n + g] = x[wrapIndex(n + g, n)];
}

}  // namespace tvk3::dsp
