// Drives the engine's voice the way the sequencer's render loop does: per
// block the wave hand-over (through a 0-frame processBlock) and the per-block
// voice inputs; per sample the resonance smoother, the oscillator sub-blocks
// every 32 samples and the voice tick.
#pragma once

#include "engine/tarvexsynth.h"
#include "platform/os/settings.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace voicetest {

using tvk3::voice::VoiceMode;

class VoiceRig {
 public:
  static constexpr int32_t kBlock = 512;

  explicit VoiceRig(double rate) : rate_(rate) {
    tvk3::os::Settings::useMemoryBackend();
    engine = std::make_unique<TarvexSynth>();
    engine->setup(rate, kBlock);
  }
  ~VoiceRig() { tvk3::os::Settings::reset(); }

  // Block start as the block chain does it: takes a pending wave.
  void blockStart() {
    float buf[1] = {0.0f};
    float* chans[2] = {buf, buf};
    engine->processBlock(chans, 0);
  }

  // Renders `count` samples with the gate open or closed; `closeAt` >= 0
  // closes the gate at that sample of the run (and keeps it closed).
  std::vector<float> render(int64_t count, bool gateOpen, int64_t closeAt = -1) {
    std::vector<float> out(static_cast<size_t>(count));
    renderInto(out.data(), count, gateOpen, closeAt);
    return out;
  }
  // The same into a buffer of `count` samples (allocates nothing).
  void renderInto(float* out, int64_t count, bool gateOpen, int64_t closeAt = -1) {
    const VoiceMode mode = rate_ >= 22050.0 ? VoiceMode::Sequencer : VoiceMode::SequencerLowRate;
    int64_t done = 0;
    while (done < count) {
      const int32_t frames = static_cast<int32_t>(std::min<int64_t>(kBlock, count - done));
      blockStart();
      engine->voiceBeginBlock(mode);
      for (int32_t i = 0; i < frames; ++i, ++done) {
        engine->voiceSmoothResonance();
        if (i % 32 == 0) engine->renderOscillatorsAhead(frames);
        const bool closesNow = gateOpen && done == closeAt;
        out[done] = static_cast<float>(engine->voiceTick(i, gateOpen, closesNow));
        if (closesNow) gateOpen = false;
      }
    }
  }

  double rate() const { return rate_; }
  std::unique_ptr<TarvexSynth> engine;

 private:
  double rate_;
};

inline double rms(const float* x, size_t n) {
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) s += static_cast<double>(x[i]) * x[i];
  return n ? std::sqrt(s / static_cast<double>(n)) : 0.0;
}

inline double cents(double f, double reference) { return 1200.0 * std::log2(f / reference); }

}  // namespace voicetest
