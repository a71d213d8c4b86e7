// Reader of uncompressed PCM WAV files (RIFF/WAVE), for the user-wave import:
// reads the data chunk into memory and converts the start of the first
// channel to floating-point samples.
//
// Files are outside input: every read is bounded by the file, chunk sizes are
// checked before they are followed, and the data buffer is never larger than
// the bytes the file holds. A refused file leaves the numbers and the data as
// they were. The reader traces what it parses to the debug output and keeps
// a status text describing the outcome of the last read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class WavReader {
 public:
  int32_t sampleRate = 0;     // "nSamplesPerSec" of the format chunk
  int32_t channels = 0;       // "nChannels"
  int32_t bitsPerSample = 0;  // "wBitsPerSample"
  int32_t frameCount = 0;     // data size / block align
  int32_t dataSize = 0;       // bytes in `data`
  std::unique_ptr<uint8_t[]> data;  // the raw data chunk
  std::string status;               // outcome of the last read

  // Trace lines go to the debug output (shown only when it is switched on);
  // false for none at all.
  bool trace = true;
  // Frames of the data chunk read into memory at most; 0 for all of them.
  // Only these are read from a file.
  int32_t maxFrames = 0;

  // Reads the file at `path`. True when the data chunk is in memory ("no
  // error"). An empty path returns false and changes nothing, the status too.
  bool read(const std::string& path);
  // The same for a file already in memory; `name` is shown in the trace.
  bool readBytes(const uint8_t* bytes, size_t size, const char* name = "memory");

  // Writes `count` samples of the first channel to `out`, in -1..1. False,
  // with `out` untouched, when there is no data to convert: 0 or more than 2
  // channels, fewer than `count` frames, or a sample size other than 8, 16
  // and 24 bits.
  bool toFloat(float* out, int32_t count) const;

  // Frees the data (the data size and frame count become 0) and the status
  // text.
  void release();

  // The bytes being parsed (a file or memory).
  class Source;

 private:
  bool parse(const Source& source, const char* name);
  void print(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};
