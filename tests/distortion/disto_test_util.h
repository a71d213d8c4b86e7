// Small helpers shared by the distortion tests.
#pragma once

#include "effects/fx_test_util.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace distotest {

using Noise = fxtest::Noise;

// Runs a unit's process(samples, count) over `in` in calls of `piece`.
template <class Unit>
std::vector<float> runInCalls(Unit& unit, std::vector<float> in, int32_t piece) {
  const int32_t n = static_cast<int32_t>(in.size());
  for (int32_t i = 0; i < n; i += piece) unit.process(in.data() + i, n - i < piece ? n - i : piece);
  return in;
}

}  // namespace distotest
