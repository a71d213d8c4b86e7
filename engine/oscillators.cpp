// Oscillators and waves: the built-in tables, the 32 resource waves, the
// choice of a wave (parameter 45), an imported wave, the hand-over of a new
// wave to the audio thread and the 32-sample oscillator renders.
//
// Hand-over. A chosen or imported wave is published through one atomic
// pointer (`pendingWave`) that the audio thread takes at the start of a
// block. The 32 resource waves are built before any block runs and never
// freed while the engine lives, so choosing one never allocates (it may
// happen on the audio thread, from host automation). An imported wave is
// owned by the UI thread's list `importedWaves_`: when a newer one is
// published, the older ones are retired and freed only once the audio thread
// has passed two block starts since, so it has taken the newer one and can no
// longer be reading them.
#include "engine/tarvexsynth.h"

#include "platform/os/resources.h"

#include <algorithm>
#include <cmath>

using tvk3::voice::kWaveCount;
using tvk3::voice::kWaveLength;

void TarvexSynth::buildDefaultWaveTables() {
  waveLength = kWaveLength;
  waveRepeat = tvk3::voice::kWaveRepeat;
  oscillator.setInterp(*interpPack);
  oscillator2.setInterp(*interpPack);
  oscillator.setSample(params[1] != 0.0f ? tvk3::voice::builtinSquareTable() : tvk3::voice::builtinSawTable());
  oscillator2.setSample(tvk3::voice::builtinSquareTable());
  for (tvk3::dsp::ResamplerFlt* osc : {&oscillator, &oscillator2}) {
    osc->setPitch(0);
    osc->setPlaybackPos(0);
  }
}

void TarvexSynth::loadWavetableResource() {
  // Every choice has a table to play, silent when the resource is missing.
  const auto& waves = tvk3::voice::resourceOscWaves();
  for (int i = 0; i < kWaveCount; ++i) waveMipMaps[i] = &waves[i];

  if (tvk3::os::findResource("WAVETABLE", tvk3::os::kResourceTypeData) == nullptr) return;
  for (int i = 0; i < kWaveCount; ++i) {
    WaveSlot& slot = waveSlots[i];
    slot.index = i;
    slot.name.clear();
    slot.gain = tvk3::voice::waveGainFor(i);
    slot.squareVoice = tvk3::voice::isSquareVoiceWave(i) ? 1 : 0;
    // The cycle as read from the resource (a wave past its end silent), as
    // the shared table keeps it for display.
    slot.samples = waves[i].samples;
  }
}

void TarvexSynth::selectWave(float value) {
  if (std::isnan(value)) return;
  const int idx = static_cast<int>(std::lround(std::clamp(31.0 * static_cast<double>(value), 0.0, 31.0)));
  const WaveSlot* current = selectedWave.load();
  if (current != nullptr && current->index == idx) return;

  WaveSlot* slot = &waveSlots[idx];
  selectedWave.store(slot);
  setDisplayWave(slot->samples.data());
  // An import this replaces before the audio thread took it stays in the UI
  // thread's list (this may run on the audio thread, which frees nothing).
  if (waveMipMaps[idx] != nullptr) pendingWave.exchange(waveMipMaps[idx]);
  waveformDue = 1;
}

bool TarvexSynth::importWavetable(const float* samples, int32_t count) {
  if (samples == nullptr || count != kWaveLength) return false;

  const WaveSlot* slot = selectedWave.load();
  auto wave = std::make_unique<OscWave>();
  wave->build(samples, slot != nullptr ? slot->gain : 1.0f, slot != nullptr ? slot->squareVoice : 0);
  const OscWave* fresh = wave.get();

  setDisplayWave(fresh->samples.data());
  const OscWave* replaced = pendingWave.exchange(fresh);
  const uint64_t stamp = waveHandOvers_.load();
  // One taken back out of the hand-over was never seen by the audio thread.
  std::erase_if(importedWaves_, [replaced](const ImportedWave& w) { return w.wave.get() == replaced; });
  for (ImportedWave& w : importedWaves_) {
    if (!w.retired) {
      w.retired = true;
      w.retiredAt = stamp;
    }
  }
  importedWaves_.push_back({std::move(wave), 0, false});
  waveformDue = 1;
  releaseRetiredWaves();
  return true;
}

void TarvexSynth::releaseRetiredWaves() {
  const uint64_t handOvers = waveHandOvers_.load();
  std::erase_if(importedWaves_, [handOvers](const ImportedWave& w) {
    return w.retired && handOvers >= w.retiredAt + 2;
  });
}

void TarvexSynth::handOverPendingWave() {
  if (const OscWave* wave = pendingWave.exchange(nullptr)) {
    oscillator.setSample(&wave->table);
    oscillator.setPitch(0);
    oscillator.setPlaybackPos(0);
    waveGain = wave->gain;
    waveSquareVoice = wave->squareVoice;
  }
  waveHandOvers_.fetch_add(1);
}

int32_t TarvexSynth::selectedWaveIndex() const {
  const WaveSlot* slot = selectedWave.load();
  return slot != nullptr ? slot->index : -1;
}

void TarvexSynth::copyDisplayWave(float* out) const {
  for (int j = 0; j < kWaveLength; ++j) out[j] = displayWave[j].load(std::memory_order_relaxed);
}

void TarvexSynth::setDisplayWave(const float* samples) {
  for (int j = 0; j < kWaveLength; ++j) displayWave[j].store(samples[j], std::memory_order_relaxed);
}

void TarvexSynth::renderWavetable(tvk3::dsp::ResamplerFlt& osc, std::vector<float>& buffer, int32_t& writeIndex,
                                  int32_t count, double rate, bool skip) {
  double& f = voice.frequency;
  if (f >= 22050.0) f = 22050.0;

  // A rest (or no note yet) keeps the previous pitch.
  const double ratio = f * pitchBendFactor * 0.25 / (rate / 1024.0);
  if (ratio > 0.0 && std::isfinite(ratio)) {
    const float tune = (2.0f * params[2] - 1.0f) * 65536.0f;
    const double pitch = std::trunc(std::log2(ratio) * 65536.0 + static_cast<double>(tune));
    osc.setPitch(static_cast<long>(std::clamp(pitch, -1e9, 1e9)));
  }

  // Keep the position near the middle of the 32 cycles, in the same phase.
  const int64_t pos = osc.getPlaybackPos();
  const int64_t whole = pos >> 32;
  if (whole > 16384) osc.setPlaybackPos(((16384 + whole % 1024) << 32) | (pos & 0xffffffffLL));

  const int32_t room = static_cast<int32_t>(buffer.size()) - writeIndex;
  const int32_t n = std::min(count, room);
  if (writeIndex >= 0 && n > 0) {
    if (skip) {
      osc.skipBlock(n);
      std::fill_n(buffer.data() + writeIndex, n, 0.0f);
    } else {
      osc.interpolateBlock(buffer.data() + writeIndex, n);
    }
  }
  writeIndex += 32;
}

void TarvexSynth::renderOscillator(int32_t count) {
  if (sampleRate < 22050.0) return;
  renderWavetable(oscillator, oscBuffer, oscWriteIndex, count, sampleRate);
}

void TarvexSynth::renderOscillator2(int32_t count) {
  if (sampleRate < 22050.0) return;
  // The voice reads the second oscillator only while parameter 43 is on. Off,
  // only its position moves on (zeros are written in its place); switched on
  // again, its output filter first settles over the last 256 samples.
  const bool used = params[43] != 0.0f;
  if (used && osc2Idle) {
    oscillator2.settleFilter(256);
    osc2Idle = 0;
  }
  renderWavetable(oscillator2, osc2Buffer, osc2WriteIndex, count, sampleRate * 2.01, !used);
  if (!used) osc2Idle = 1;
}

void TarvexSynth::renderOscillatorsAhead(int32_t frames) {
  renderOscillator(std::min(frames - oscWriteIndex, 32));
  renderOscillator2(std::min(frames - osc2WriteIndex, 32));
}

void TarvexSynth::restartOscillators() {
  oscillator.setPlaybackPos(0);
  oscillator2.setPlaybackPos(0);
}
