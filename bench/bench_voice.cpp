// Cost of the synth voice on 512-frame blocks, driven as the sequencer drives
// it: oscillator sub-blocks every 32 samples and one voice tick per sample,
// a new note every step (5,512 samples at 120 BPM) with the gate closing half
// way. "per_audio_s" is the processing time for one second of audio (0.01 =
// 1 % of one core). Also the sub-oscillator on a stereo block.
#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kFrames = 512;

void report(benchmark::State& state, double rate) {
  state.counters["per_audio_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / rate,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// range(0): sample rate; range(1): wave (parameter 45 × 31), -1 = built-in saw.
void BM_Voice(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  tvk3::os::Settings::useMemoryBackend();
  auto e = std::make_unique<TarvexSynth>();
  e->setup(rate, kFrames);
  if (state.range(1) >= 0) e->setParameter(45, static_cast<double>(state.range(1)) / 31.0, false);
  e->setParameter(43, 1.0, false);  // with the square sub from the second oscillator
  std::vector<float> out(kFrames);
  float* chans[2] = {out.data(), out.data()};
  const tvk3::voice::VoiceMode mode =
      rate >= 22050.0 ? tvk3::voice::VoiceMode::Sequencer : tvk3::voice::VoiceMode::SequencerLowRate;
  const int64_t step = static_cast<int64_t>(rate * 0.125);
  int64_t t = 0;
  int note = 0;
  for (auto _ : state) {
    e->processBlock(chans, 0);  // block start: wave hand-over
    e->voiceBeginBlock(mode);
    for (int32_t i = 0; i < kFrames; ++i, ++t) {
      if (t % step == 0) {
        e->voiceStartNote(65.406 * (1 << (note % 3)) * (1.0 + 0.06 * (note % 5)));
        e->voice.accent = note % 4 == 1;
        if (e->voice.accent) e->voiceStartAccent();
        ++note;
      }
      const bool open = t % step < step / 2;
      e->voiceSmoothResonance();
      if (i % 32 == 0) e->renderOscillatorsAhead(kFrames);
      out[i] = static_cast<float>(e->voiceTick(i, open, t % step == step / 2));
    }
    benchmark::DoNotOptimize(out.data());
  }
  report(state, rate);
  tvk3::os::Settings::reset();
}
BENCHMARK(BM_Voice)->Args({44100, 0})->Args({44100, 1})->Args({96000, 0})->Args({44100, -1});

void BM_SubOscillator(benchmark::State& state) {
  SubOscillator sub;
  sub.init(44100.0);
  sub.setVolume(0.8f);
  sub.setDcKiller(true);
  std::vector<float> left(kFrames), right(kFrames);
  uint32_t s = 1;
  for (auto _ : state) {
    for (int32_t i = 0; i < kFrames; ++i) {
      s = s * 1664525u + 1013904223u;
      left[i] = right[i] = static_cast<float>(static_cast<int32_t>(s)) / 2147483648.0f * 0.5f;
    }
    sub.process(left.data(), right.data(), kFrames);
    benchmark::DoNotOptimize(left.data());
  }
  report(state, 44100.0);
}
BENCHMARK(BM_SubOscillator);

}  // namespace
