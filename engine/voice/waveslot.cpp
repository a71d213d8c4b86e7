/*
 * Builds oscillator tables: one per wave from a 1,024-sample cycle, plus the process-wide
 * resource, saw and square tables, each made on first call and returned by reference after that.
 */
#include "engine/voice/waveslot.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using tvk3::voice::kTableLength;
using tvk3::voice::kWaveLength;
using tvk3::voice::kWaveRepeat;

void OscWave::build(const float* cycle, float waveGain, uint8_t squareFlag) {
  // Non-finite samples become 0 before scaling, so the table holds only finite values.
  for (int j = 0; j < kWaveLength; ++j) samples[j] = std::isfinite(cycle[j]) ? cycle[j] : 0.0f;
  // One scaled cycle, appended once per copy.
  std::array<float, kWaveLength> scaled;
  for (int i = 0; i < kWaveLength; ++i)
    scaled[i] = static_cast<float>(static_cast<double>(samples[i]) * kTableScale);
  table.initSample(kTableLength, kGuard, kGuard);
  for (int filled = 0; filled < kTableLength; filled += kWaveLength) table.fillSample(scaled.data(), kWaveLength);
  gain = waveGain;
  squareVoice = squareFlag;
}

namespace tvk3::voice {

namespace {

std::unique_ptr<std::array<OscWave, kWaveCount>> makeResourceWaves() {
  auto waves = std::make_unique<std::array<OscWave, kWaveCount>>();
  std::array<float, kWaveLength> cycle;
  for (int i = 0; i < kWaveCount; ++i) {
    // A wave the resource cannot give becomes a silent cycle, so every slot still gets a table.
    if (!readWavetableWave(i, cycle.data())) cycle.fill(0.0f);
    (*waves)[i].build(cycle.data(), waveGainFor(i), isSquareVoiceWave(i) ? 1 : 0);
  }
  return waves;
}

std::unique_ptr<dsp::MipMapFlt> makeTable(bool square) {
  std::vector<float> buffer(kTableLength);
  double saw = -1.0;
  for (int i = 0; i < kTableLength; ++i) {
    const int j = i % kWaveLength;
    if (square) {
      // Square: −1.0 for samples 0..511 of each cycle, +1.0 for samples 512..1023.
      buffer[i] = j < kWaveLength / 2 ? -1.0f : 1.0f;
    } else {
      if (j == 0) saw = -1.0;
      buffer[i] = static_cast<float>(saw);
      // 1,023 steps of 2/1023 take the ramp from −1.0 at sample 0 to +1.0 at sample 1,023; it
      // restarts at each cycle.
      saw += 2.0 / 1023.0;
    }
  }
  auto table = std::make_unique<dsp::MipMapFlt>();
  table->initSample(kTableLength, OscWave::kGuard, OscWave::kGuard);
  table->fillSample(buffer.data(), kTableLength);
  return table;
}

}  // namespace

// Built once, on the first engine's construction; function-local statics are
// initialised thread-safely and live until the process ends.
const std::array<OscWave, kWaveCount>& resourceOscWaves() {
  // The array sits on the heap behind the pointer, and the static owns it for the life of the
  // process.
  static const std::unique_ptr<std::array<OscWave, kWaveCount>> waves = makeResourceWaves();
  return *waves;
}

const dsp::MipMapFlt& builtinSawTable() {
  static const std::unique_ptr<dsp::MipMapFlt> table = makeTable(false);
  return *table;
}

const dsp::MipMapFlt& builtinSquareTable() {
  static const std::unique_ptr<dsp::MipMapFlt> table = makeTable(true);
  return *table;
}

}  // namespace tvk3::voice
