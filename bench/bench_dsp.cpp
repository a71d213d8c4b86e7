// Cost of the DSP platform units per second of audio at 44.1 kHz: every
// iteration processes one second in the block sizes the engine uses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/voice/waveslot.h"
#include "platform/dsp/halfband.h"
#include "platform/dsp/resampler.h"

namespace {

constexpr int kRate = 44100;

// One oscillator in 32-sample calls; the argument is the played frequency in
// Hz (below about 172 Hz the pitch is negative; at 2,500 Hz it lies in the last
// quarter of an octave, where two levels are read).
void BM_ResamplerOneSecond(benchmark::State& state) {
  tvk3::dsp::InterpPack interp;
  tvk3::dsp::ResamplerFlt rs;
  rs.setInterp(interp);
  rs.setSample(tvk3::voice::builtinSawTable());
  const double freq = static_cast<double>(state.range(0));
  rs.setPitch(std::lround(std::log2(freq * 1024.0 / kRate) * 65536.0));
  float buf[32];
  for (auto _ : state) {
    for (int i = 0; i < kRate; i += 32) {
      rs.interpolateBlock(buf, 32);
      benchmark::DoNotOptimize(buf);
    }
  }
  state.SetLabel("per second of audio");
}
BENCHMARK(BM_ResamplerOneSecond)->Arg(55)->Arg(440)->Arg(2500)->Unit(benchmark::kMicrosecond);

// The 4x up- and down-sampler pair around an oversampled distortion, in
// 64-sample pieces, with nothing in between.
void BM_Oversampler4xPairOneSecond(benchmark::State& state) {
  tvk3::dsp::Upsampler4x up;
  tvk3::dsp::Downsampler4x down;
  std::vector<float> in(64);
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate));
  }
  float wide[256];
  float out[64];
  for (auto _ : state) {
    for (int i = 0; i < kRate; i += 64) {
      up.process(wide, in.data(), 64);
      down.process(out, wide, 64);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetLabel("per second of audio");
}
BENCHMARK(BM_Oversampler4xPairOneSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
