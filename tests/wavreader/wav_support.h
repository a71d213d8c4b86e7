// Builders of WAV bytes for the reader's tests, and files made by sox.
#pragma once

#include "support/plugin_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tvk3::test::wav {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}

// A chunk: id, size (the body's unless given), body and the pad byte that
// follows an odd-sized body.
inline Bytes chunk(const char* id, const Bytes& body, std::optional<int32_t> size = {}) {
  Bytes b(id, id + 4);
  put32(b, uint32_t(size.value_or(int32_t(body.size()))));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
  return b;
}

struct Format {
  uint16_t tag = 1;
  int16_t channels = 1;
  int32_t rate = 44100;
  int16_t bits = 16;
  std::optional<uint16_t> align;  // channels * bits / 8 unless given
  Bytes extra;                    // after the 16 standard bytes
};

inline Bytes fmt(const Format& f = {}) {
  const uint16_t align = f.align.value_or(uint16_t(f.channels * f.bits / 8));
  Bytes b;
  put16(b, f.tag);
  put16(b, uint16_t(f.channels));
  put32(b, uint32_t(f.rate));
  put32(b, uint32_t(f.rate) * align);
  put16(b, align);
  put16(b, uint16_t(f.bits));
  b.insert(b.end(), f.extra.begin(), f.extra.end());
  return chunk("fmt ", b);
}

inline Bytes riff(std::initializer_list<Bytes> chunks) {
  Bytes body{'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b{'R', 'I', 'F', 'F'};
  put32(b, uint32_t(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline Bytes repeat(const Bytes& part, int times) {
  Bytes b;
  for (int i = 0; i < times; ++i) b.insert(b.end(), part.begin(), part.end());
  return b;
}

// `frames` 16-bit samples of value i * 7 (per channel, the same).
inline Bytes pcm16(int frames, int channels = 1) {
  Bytes b;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) put16(b, uint16_t(int16_t(i * 7)));
  return b;
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Converts a raw file to WAV with sox, without dither; false when sox fails.
inline bool sox(const std::string& rawArgs, const std::string& raw, const std::string& outArgs,
                const std::string& wav) {
  const std::string command =
      "sox -D -t raw " + rawArgs + " '" + raw + "' " + outArgs + " '" + wav + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace tvk3::test::wav
