// Cost of the engine's block rendering: TarvexSynth::processBlock playing the
// default pattern for 60 s at 44.1 kHz in 512-frame stereo blocks, driven as
// the processor drives it (transport copy, block start, MIDI output emptied).
// "per_audio_s" is the processing time for one second of audio (0.01 = 1 % of
// one core). Variants switch on the distortion, the effect slots and the
// delay.
#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kFrames = 512;
constexpr double kSeconds = 60.0;
constexpr double kTempo = 120.0;

using Settings = std::initializer_list<std::pair<int32_t, double>>;

std::unique_ptr<TarvexSynth> makeEngine(Settings settings) {
  tvk3::os::Settings::useMemoryBackend();
  auto e = std::make_unique<TarvexSynth>();
  e->setup(kRate, kFrames);
  for (const auto& [id, value] : settings) e->setParameter(id, value, false);
  return e;
}

// 60 s of playback from the song start, as the host's transport runs.
void renderMinute(TarvexSynth& e, std::vector<float>& left, std::vector<float>& right) {
  const int64_t total = static_cast<int64_t>(kSeconds * kRate);
  const double samplesPerBeat = kRate * 60.0 / kTempo;
  float* ch[2] = {left.data(), right.data()};
  for (int64_t pos = 0; pos < total; pos += kFrames) {
    TransportCopy& t = e.transport;
    t.playing = 1;
    t.contextPresent = 1;
    t.tempoValid = 1;
    t.musicPositionValid = 1;
    t.barPositionValid = 1;
    t.tempo = kTempo;
    t.sampleRate = kRate;
    t.samplesPerBeat = samplesPerBeat;
    t.projectTimeSamples = pos;
    t.continuousTimeSamples = pos;
    t.musicPosition = static_cast<double>(pos) / samplesPerBeat;
    t.barPosition = std::floor(t.musicPosition / 4.0) * 4.0;
    e.beginAudioBlock();
    e.processBlock(ch, kFrames);
    e.midiOutQueue.writeCount = 0;
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
}

void runRender(benchmark::State& state, Settings settings) {
  auto e = makeEngine(settings);
  std::vector<float> left(kFrames), right(kFrames);
  for (auto _ : state) renderMinute(*e, left, right);
  state.counters["per_audio_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  tvk3::os::Settings::reset();
}

// The instrument as constructed: voice and sequencer, no effects.
void BM_RenderDefault(benchmark::State& state) { runRender(state, {}); }

// Distortion (Hot Valve, 4x), REVERB, ST CHORUS, FLANGER and the delay.
void BM_RenderFullRack(benchmark::State& state) {
  runRender(state, {{22, 1.0}, {23, 2.0 / 7.0}, {101, 1.0 / 7.0}, {102, 4.0 / 7.0}, {103, 7.0 / 7.0}, {15, 1.0}});
}

// The distortion alone: Clip Inferno (4x) at drive 0.7.
void BM_RenderDistortion(benchmark::State& state) { runRender(state, {{22, 1.0}, {23, 1.0 / 7.0}, {24, 0.7}}); }

// 4BAND-FUZZ (8x), ECHOVERB, SYNTHVERB and the ping-pong delay.
void BM_RenderFuzzRack(benchmark::State& state) {
  runRender(state, {{101, 6.0 / 7.0}, {102, 2.0 / 7.0}, {103, 3.0 / 7.0}, {15, 1.0}, {17, 1.0}});
}

// MONO CHORUS and the low-pass filtered delay.
void BM_RenderMonoChorusDelay(benchmark::State& state) {
  runRender(state, {{101, 5.0 / 7.0}, {15, 1.0}, {21, 0.2}});
}

// A resource wave (16) with the square sub from the second oscillator and
// the "Legacy" high-pass in the voice.
void BM_RenderWaveSquareSub(benchmark::State& state) {
  runRender(state, {{45, 16.0 / 31.0}, {42, 0.8}, {43, 1.0}, {34, 1.0}});
}

}  // namespace

BENCHMARK(BM_RenderDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFullRack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDistortion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFuzzRack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMonoChorusDelay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWaveSquareSub)->Unit(benchmark::kMillisecond);
