// Entry function of the WAV reader, shared by the libFuzzer target
// (fuzz/fuzz_wav.cpp) and the test run that replays its seed corpus
// (tests/wavreader). It needs no engine: the reader's results are checked
// directly.
#pragma once

#include "files/wavreader.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tvk3::fuzz {

enum class WavOutcome {
  Accepted,  // read, with numbers that fit the input
  Refused,   // refused, nothing kept
  Broken,    // a rule of the reader was broken
};

// Reads one input as a WAV file and converts what it can as the wave import
// does (1,024 samples), plus a single sample. An accepted input must describe
// a buffer no larger than the input, framed by its block align; a conversion
// must give samples in -1..1 or leave the output untouched; a refusal keeps
// nothing.
inline WavOutcome feedWavBytes(const uint8_t* data, size_t size) {
  WavReader reader;
  reader.trace = false;
  reader.maxFrames = 1024;
  if (!reader.readBytes(data, size, "fuzz")) {
    const bool untouched = !reader.data && reader.dataSize == 0 && reader.frameCount == 0 && reader.channels == 0 &&
                           reader.bitsPerSample == 0 && reader.sampleRate == 0 && !reader.status.empty() &&
                           reader.status != "no error";
    return untouched ? WavOutcome::Refused : WavOutcome::Broken;
  }
  if (!reader.data || reader.dataSize <= 0 || size_t(reader.dataSize) > size || reader.channels < 1 ||
      reader.frameCount < 0 || reader.status != "no error")
    return WavOutcome::Broken;
  const int64_t blockAlign = int64_t(reader.channels) * reader.bitsPerSample / 8;
  if (blockAlign < 1 || int64_t(reader.frameCount) * blockAlign > reader.dataSize)
    return WavOutcome::Broken;

  for (const int32_t count : {1024, 1}) {
    float out[1024];
    for (float& v : out) v = 7.0f;
    const bool converted = reader.toFloat(out, count);
    for (int32_t i = 0; i < 1024; ++i) {
      const bool inRange = out[i] >= -1.0f && out[i] < 1.0f;
      if (converted && i < count ? !inRange : out[i] != 7.0f) return WavOutcome::Broken;
    }
  }
  return WavOutcome::Accepted;
}

}  // namespace tvk3::fuzz
