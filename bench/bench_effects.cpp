// Cost of each effect unit on 512-frame stereo blocks at 44.1 kHz, with the
// engine's default settings. "per_audio_s" is the processing time for one
// second of audio (0.01 = 1 % of one core).
#include "engine/crossfaderamp.h"
#include "engine/effects/chorusflanger.h"
#include "engine/effects/delay.h"
#include "engine/effects/quadrafuzz.h"
#include "engine/effects/reverbs.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kFrames = 512;
constexpr double kRate = 44100.0;

struct Blocks {
  std::vector<float> left, right, sourceLeft, sourceRight;
  // Seed 1 yields the same noise on every run. Each 32-bit state is read as signed and divided by
  // 2^31 to land in [-1, 1), then halved to [-0.5, 0.5). Left and right take alternate draws, so
  // the two channels differ.
  Blocks() : left(kFrames), right(kFrames), sourceLeft(kFrames), sourceRight(kFrames) {
    uint32_t s = 1;
    for (int32_t i = 0; i < kFrames; ++i) {
      s = s * 1664525u + 1013904223u;
      sourceLeft[i] = static_cast<float>(static_cast<int32_t>(s)) / 2147483648.0f * 0.5f;
      s = s * 1664525u + 1013904223u;
      sourceRight[i] = static_cast<float>(static_cast<int32_t>(s)) / 2147483648.0f * 0.5f;
    }
  }
  // Fresh input each block (the units work in place).
  void refill() {
    left = sourceLeft;
    right = sourceRight;
  }
};

void report(benchmark::State& state) {
  // Audio processed is iterations × 512 / 44100 seconds, for example 1000 iterations = 11.6 s.
  // kIsRate divides that by the elapsed time and kInvert flips the result, giving CPU seconds per
  // audio second.
  state.counters["per_audio_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames / kRate,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Fn>
void runBlocks(benchmark::State& state, Fn&& process) {
  // Created before the timed loop, so only the refill copies are timed, not the allocation.
  Blocks b;
  for (auto _ : state) {
    b.refill();
    process(b.left.data(), b.right.data(), kFrames);
    benchmark::DoNotOptimize(b.left.data());
    benchmark::DoNotOptimize(b.right.data());
  }
  // Called after the loop so that state.iterations() holds the final count.
  report(state);
}

void BM_Reverb3(benchmark::State& state) {
  auto r = std::make_unique<Reverb3>();
  runBlocks(state, [&](float* l, float* rr, int32_t n) { r->process(l, rr, n); });
}

void BM_Reverb2(benchmark::State& state) {
  auto r = std::make_unique<Reverb2>();
  r->setDry(1.0);
  r->setWet(0.5);
  r->setSize(0.9765625);
  r->setFilter(0.68);
  runBlocks(state, [&](float* l, float* rr, int32_t n) { r->process(l, rr, n); });
}

void BM_Reverb1(benchmark::State& state) {
  auto r = std::make_unique<Reverb1>();
  runBlocks(state, [&](float* l, float* rr, int32_t n) { r->process(l, rr, n); });
}

void BM_Chorus4(benchmark::State& state) {
  auto c = std::make_unique<Chorus4>();
  c->setDelay(0.4);
  c->setRate(0.3);
  runBlocks(state, [&](float* l, float* rr, int32_t n) { c->process(l, rr, n); });
}

void BM_Chorus3(benchmark::State& state) {
  auto c = std::make_unique<Chorus3>();
  runBlocks(state, [&](float* l, float* rr, int32_t n) { c->process(l, rr, n); });
}

void BM_Flanger(benchmark::State& state) {
  auto f = std::make_unique<Flanger>();
  f->setDepth(0.9);
  f->setFeedback(0.75);
  runBlocks(state, [&](float* l, float* rr, int32_t n) { f->process(l, rr, n); });
}

void BM_Quadrafuzz(benchmark::State& state) {
  auto q = std::make_unique<Quadrafuzz>();
  runBlocks(state, [&](float* l, float* rr, int32_t n) {
    // Only the left channel is processed; the right channel receives a copy of the result, so both
    // outputs carry the same mono signal.
    q->process8x(l, n);
    std::copy(l, l + n, rr);
  });
}

// Argument: filter setting × 10 (5 none, 2 low-pass, 8 high-pass).
void BM_Delay(benchmark::State& state) {
  auto d = std::make_unique<Delay>();
  d->setSampleRate(kRate);
  d->setSynced(true);
  d->setTime(0.5f);
  d->setVolume(0.3f);
  d->setFeedback(0.3f);
  // Arguments 5, 2 and 8 become filter settings 0.5, 0.2 and 0.8.
  d->setFilter(static_cast<float>(state.range(0)) / 10.0f);
  d->setOn(true);
  runBlocks(state, [&](float* l, float* rr, int32_t n) {
    float* ch[2] = {l, rr};
    d->process(ch, n, 2);
  });
}

void BM_CrossfadeRamp(benchmark::State& state) {
  CrossfadeRamp ramp;
  runBlocks(state, [&](float* l, float* rr, int32_t n) {
    // Armed anew on every block, so each iteration times a ramp from the same starting call.
    ramp.arm(0.5f, -0.5f);
    ramp.apply(l, rr, n);
  });
}

}  // namespace

BENCHMARK(BM_Reverb3);
BENCHMARK(BM_Reverb2);
BENCHMARK(BM_Reverb1);
BENCHMARK(BM_Chorus4);
BENCHMARK(BM_Chorus3);
BENCHMARK(BM_Flanger);
BENCHMARK(BM_Quadrafuzz);
// One run per filter setting: none, low-pass and high-pass.
BENCHMARK(BM_Delay)->Arg(5)->Arg(2)->Arg(8);
BENCHMARK(BM_CrossfadeRamp);
