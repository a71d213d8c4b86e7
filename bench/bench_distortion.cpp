// Cost of the distortion stage per type on 512-frame mono blocks at 44.1 kHz
// (pieces of 64, four types at 4× through the shared samplers), both
// parameters at 0.5. "per_audio_s" is the processing time for one second of
// audio (0.01 = 1 % of one core).
#include "engine/distortion/distortionstage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kFrames = 512;
constexpr double kRate = 44100.0;

void BM_Distortion(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  auto stage = std::make_unique<DistortionStage>();
  stage->setup(kRate);
  stage->setParam1(0.5);
  stage->setParam2(0.5);
  std::vector<float> source(kFrames), block(kFrames);
  uint32_t s = 1;
  for (float& v : source) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(s)) / 2147483648.0f * 0.5f;
  }
  for (auto _ : state) {
    block = source;
    stage->process(block.data(), kFrames, type);
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["per_audio_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames / kRate,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Distortion)->DenseRange(0, DistortionStage::kTypes - 1)->ArgName("type");

}  // namespace
