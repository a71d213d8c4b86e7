// Cost per block of a decaying tail: the delay (feedback 0.7, no filter),
// ST CHORUS, MONO CHORUS and FLANGER after two seconds of the default
// pattern, then silence. "Start" times the first 10 s of silence, "End" the
// 10 s after five minutes of it; the two should match within noise, since
// every tail ends in zeros instead of subnormals. The second argument runs
// the blocks under the flush-to-zero mode the processor sets around
// `process` (0: the units' own flushing alone).
#include "engine/tarvexsynth.h"
#include "platform/dsp/denormals.h"
#include "platform/os/settings.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kFrames = 512;
constexpr int64_t kBlocksPerSecond = static_cast<int64_t>(kRate) / kFrames;

class TailRig {
 public:
  TailRig() : left_(kFrames), right_(kFrames) {
    tvk3::os::Settings::useMemoryBackend();
    e_ = std::make_unique<TarvexSynth>();
    e_->setup(kRate, kFrames);
    for (auto [id, value] : {std::pair<int32_t, double>{15, 1.0}, {20, 0.7}, {21, 0.5}, {19, 0.8},
                             {101, 4.0 / 7.0}, {102, 5.0 / 7.0}, {103, 7.0 / 7.0}})
      e_->setParameter(id, value, false);
    for (int64_t b = 0; b < 2 * kBlocksPerSecond; ++b) block(true);
  }
  ~TailRig() { tvk3::os::Settings::reset(); }

  void block(bool playing) {
    TransportCopy& t = e_->transport;
    t.playing = playing ? 1 : 0;
    t.contextPresent = 1;
    t.tempoValid = 1;
    t.musicPositionValid = 1;
    t.tempo = 120.0;
    t.sampleRate = kRate;
    t.samplesPerBeat = kRate / 2.0;
    t.projectTimeSamples = position_;
    t.musicPosition = static_cast<double>(position_) / t.samplesPerBeat;
    float* ch[2] = {left_.data(), right_.data()};
    e_->beginAudioBlock();
    e_->processBlock(ch, kFrames);
    e_->midiOutQueue.writeCount = 0;
    if (playing) position_ += kFrames;
    benchmark::DoNotOptimize(left_.data());
    benchmark::DoNotOptimize(right_.data());
  }

 private:
  std::unique_ptr<TarvexSynth> e_;
  std::vector<float> left_, right_;
  int64_t position_ = 0;
};

void runTail(benchmark::State& state, int64_t skipSeconds) {
  TailRig rig;
  const bool flushMode = state.range(0) != 0;
  for (int64_t b = 0; b < skipSeconds * kBlocksPerSecond; ++b) rig.block(false);
  for (auto _ : state) {
    std::optional<tvk3::dsp::ScopedFlushDenormals> mode;
    if (flushMode) mode.emplace();
    rig.block(false);
  }
}

void BM_TailStart(benchmark::State& state) { runTail(state, 0); }
void BM_TailEnd(benchmark::State& state) { runTail(state, 300); }

}  // namespace

// 10 s of blocks each: the same stretch of the tail on every run.
BENCHMARK(BM_TailStart)->Arg(0)->Arg(1)->Iterations(10 * kBlocksPerSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TailEnd)->Arg(0)->Arg(1)->Iterations(10 * kBlocksPerSecond)->Unit(benchmark::kMicrosecond);
