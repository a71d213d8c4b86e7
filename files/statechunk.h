// The state chunk: the one byte stream that holds a whole instance (host
// state, VST2 and AAX chunk, exported bank file). Little-endian, no padding:
//
//   int32 version (1, ignored when read)
//   int32 parameter count n (136; 1..136 accepted), n x float32 values
//   int32 pattern count p (32; 0..32 accepted), p x pattern block
//   int32 live lane count L (15; 1..15 accepted), L x lane record
//   uint8 skin name length k (0..127), k bytes; may be missing entirely
//
// TarvexSynth::getChunk and setChunk (engine/patternio.cpp) write and apply it.
#pragma once

#include "files/patternfile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct StateChunk {
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kMaxParams = kPatternParamCount;
  static constexpr int32_t kMaxPatterns = PatternBank::kSlots;
  static constexpr int32_t kMaxLanes = AutomationSet::kLanes;

  // Parses and checks the whole stream; nothing is applied. Refused: a count
  // outside its range, a refused pattern block or lane record, or a field
  // that runs past the end. Without `keepPatterns` the pattern blocks are
  // checked all the same but only their step counts are kept (`patterns`
  // stays empty): all a reader of the parameters needs, without the memory
  // of 32 blocks.
  bool read(const uint8_t* bytes, size_t size, bool keepPatterns = true);

  int32_t paramCount = 0;
  std::array<float, kMaxParams> params{};  // as stored
  std::vector<PatternBlock> patterns;
  int32_t patternCount = 0;
  std::array<int32_t, kMaxPatterns> patternStepCounts{};
  int32_t laneCount = 0;
  std::array<LaneRecord, kMaxLanes> lanes{};
  // k > 0 was stored: the text up to its first zero byte.
  bool hasSkinName = false;
  std::string skinName;
};

// Whether a file's bytes begin as a state chunk does: version 1, then a
// parameter count of 1..136 (an exported bank file that holds a whole state,
// as opposed to a bank layout).
bool looksLikeStateChunk(const uint8_t* bytes, size_t size);
