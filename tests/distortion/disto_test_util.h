// Small helpers shared by the distortion tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace distotest {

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

// Runs a unit's process(samples, count) over `in` in calls of `piece`.
template <class Unit>
std::vector<float> runInCalls(Unit& unit, std::vector<float> in, int32_t piece) {
  const int32_t n = static_cast<int32_t>(in.size());
  for (int32_t i = 0; i < n; i += piece) unit.process(in.data() + i, n - i < piece ? n - i : piece);
  return in;
}

}  // namespace distotest
