// ".303" pattern files (magic "wyd3patt"): one pattern in the pattern format of
// another bass-line instrument. Little-endian, no padding:
//
//   8 bytes magic, int8 version (3 written, 1..3 meaningful), int8 step count s
//   s x {int8 note, uint8 slide, uint8 accent}
//   int8 name length m (0..127), m bytes of name
//   int8 parameter count n (29 written, read unsigned), n x float32 (ids 0..n-1)
//   version >= 2: s x {float64 fine tune, fine time, pan}
//   version >= 3: float32 legacy flag (parameter 34)
//
// File303::read parses and checks a whole file; the engine applies only a
// file that passed (engine/formatio.cpp), so a refused file changes nothing.
#pragma once

#include "files/patternfile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct File303 {
  static constexpr char kMagic[8] = {'w', 'y', 'd', '3', 'p', 'a', 't', 't'};
  static constexpr int8_t kVersion = 3;
  static constexpr int32_t kParamCount = 29;
  static constexpr size_t kMaxNameBytes = 127;
  // The longest file this system reads; bytes after it are ignored.
  static constexpr size_t kMaxBytes =
      10 + 3 * Pattern::kMaxSteps + 1 + kMaxNameBytes + 1 + 4 * kParamCount + 24 * Pattern::kMaxSteps + 4;

  // Parses and checks a whole file. Refused: another magic, a step count
  // outside 1..64, a negative name length, a parameter count above 29, or a
  // section that its counts or version announce running past the end.
  bool read(const uint8_t* bytes, size_t size);
  // The legacy flag the file sets: 1 up to version 1, 0 for version 2, and
  // for version 3 on 1 when the stored value is not zero (NaN included).
  float legacyFlag() const;

  int8_t version = 0;
  int32_t stepCount = 0;
  // Notes outside 0..60 read as rests; fine values that are not finite read
  // as 0.5, others clamped to 0..1 (kept at double precision).
  std::array<StepRecord, Pattern::kMaxSteps> steps{};
  std::string name;  // up to the first zero byte
  int32_t paramCount = 0;
  std::array<float, kParamCount> params{};  // as stored
  float legacy = 0.0f;                      // as stored (version 3 on)
};
