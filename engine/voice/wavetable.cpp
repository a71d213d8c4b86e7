/*
 * Converts one wave of the WAVETABLE data resource to floats and answers, from fixed index lists,
 * each wave's output gain and whether it plays as a square.
 */
#include "engine/voice/wavetable.h"

#include "platform/os/resources.h"

#include <cstddef>

namespace tvk3::voice {

bool readWavetableWave(int index, float out[kWaveLength]) {
  if (index < 0 || index >= kWaveCount || out == nullptr) return false;
  const os::Resource* r = os::findResource("WAVETABLE", os::kResourceTypeData);
  if (r == nullptr || r->data == nullptr) return false;
  constexpr std::size_t kWaveBytes = kWaveLength * 2;
  const std::size_t begin = static_cast<std::size_t>(index) * kWaveBytes;
  // Wave 3, for example, needs bytes 6,144..8,191, so the resource must be at least 8,192 bytes
  // long.
  if (r->size < begin + kWaveBytes) return false;
  const unsigned char* p = r->data + begin;
  for (int j = 0; j < kWaveLength; ++j) {
    // Low byte first: the bytes 0x00, 0x80 give -32,768, which is read as -1.0.
    const auto s = static_cast<int16_t>(static_cast<uint16_t>(p[2 * j] | (p[2 * j + 1] << 8)));
    out[j] = static_cast<float>(static_cast<double>(s) / 32768.0);
  }
  return true;
}

float waveGainFor(int index) {
  switch (index) {
    case 2: return 1.15f;
    case 7:
    case 23: return 0.7f;
    case 9: return 0.8f;
    case 11: return 0.75f;
    case 13:
    case 30: return 0.85f;
    case 31: return 0.9f;
    default: return 1.0f;
  }
}

bool isSquareVoiceWave(int index) { return index == 1 || index == 25; }

}  // namespace tvk3::voice
