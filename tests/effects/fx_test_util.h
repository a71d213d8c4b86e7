// Small helpers shared by the effect and distortion tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace fxtest {

// Full-scale white noise in −1..1 from a fixed seed (reproducible).
class Noise {
 public:
  explicit Noise(uint32_t seed = 12345) : state_(seed) {}
  float next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(state_)) / 2147483648.0f;
  }
  void fill(float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = next();
  }
  std::vector<float> block(int32_t n) {
    std::vector<float> v(static_cast<size_t>(n));
    fill(v.data(), n);
    return v;
  }

 private:
  uint32_t state_;
};

inline std::vector<float> impulse(int32_t length, int32_t at = 0, float value = 1.0f) {
  std::vector<float> v(static_cast<size_t>(length), 0.0f);
  v[static_cast<size_t>(at)] = value;
  return v;
}

// Runs a stereo in-place unit over whole buffers in blocks.
template <class Fn>
void inBlocks(std::vector<float>& left, std::vector<float>& right, int32_t block, Fn&& fn) {
  const int32_t n = static_cast<int32_t>(left.size());
  for (int32_t i = 0; i < n; i += block) {
    const int32_t m = n - i < block ? n - i : block;
    fn(left.data() + i, right.data() + i, m);
  }
}

// Runs a stereo unit's process(left, right, count) over whole buffers in blocks.
template <class Unit>
void runStereo(Unit& u, std::vector<float>& left, std::vector<float>& right, int32_t block = 512) {
  inBlocks(left, right, block, [&](float* a, float* b, int32_t n) { u.process(a, b, n); });
}

// Feeds a stereo unit `samples` of silence.
template <class Unit>
void settle(Unit& u, int32_t samples = 44100) {
  std::vector<float> l(static_cast<size_t>(samples), 0.0f), r(static_cast<size_t>(samples), 0.0f);
  runStereo(u, l, r);
}

// Index of the first sample at or after `from` whose magnitude exceeds `eps`, or −1.
inline int32_t firstAbove(const std::vector<float>& v, float eps, int32_t from = 0) {
  for (size_t i = static_cast<size_t>(from); i < v.size(); ++i)
    if (std::fabs(v[i]) > eps) return static_cast<int32_t>(i);
  return -1;
}

inline int32_t argMaxAbs(const std::vector<float>& v, int32_t from = 0) {
  int32_t best = from;
  for (size_t i = static_cast<size_t>(from); i < v.size(); ++i)
    if (std::fabs(v[i]) > std::fabs(v[static_cast<size_t>(best)])) best = static_cast<int32_t>(i);
  return best;
}

}  // namespace fxtest
