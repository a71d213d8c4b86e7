/*
 * Parses one whole instance state stream front to back through a ByteReader: parameter values,
 * pattern blocks via PatternBlock::read, live lanes via LaneRecord::read, then an optional skin
 * name. Each count is range-checked before its records are read, and any refused field ends the
 * parse with false. looksLikeStateChunk only peeks at the first 8 bytes.
 */
#include "files/statechunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

bool looksLikeStateChunk(const uint8_t* bytes, size_t size) {
  if (!bytes || size < 8) return false;
  int32_t version = 0;
  int32_t count = 0;
  std::memcpy(&version, bytes, 4);
  std::memcpy(&count, bytes + 4, 4);
  return version == StateChunk::kVersion && count >= 1 && count <= StateChunk::kMaxParams;
}

bool StateChunk::read(const uint8_t* bytes, size_t size, bool keepPatterns) {
  ByteReader in(bytes, size);
  if (!in.skip(4) || !in.i32(paramCount)) return false;  // version ignored
  if (paramCount < 1 || paramCount > kMaxParams) return false;
  const uint8_t* paramBytes = in.record(4 * size_t(paramCount));
  if (!paramBytes) return false;
  RecordCursor c(paramBytes);
  for (int32_t k = 0; k < paramCount; ++k) params[k] = c.f32();

  // Blocks are made as they are read, and a count the bytes left cannot hold
  // is refused before any: memory follows what the chunk really holds.
  constexpr size_t kMinBlockBytes = 10 + StepRecord::kBytes + 4 + 4;
  int32_t p = 0;
  // kMinBlockBytes is 45, the smallest possible block; with 900 bytes left, at most 20 blocks are
  // accepted.
  if (!in.i32(p) || p < 0 || p > kMaxPatterns || size_t(p) > in.remaining() / kMinBlockBytes) return false;
  patterns.clear();
  patternCount = 0;
  patternStepCounts.fill(0);
  if (keepPatterns) {
    patterns.reserve(static_cast<size_t>(p));
    for (int32_t i = 0; i < p; ++i) {
      if (!patterns.emplace_back().read(in)) return false;
      patternStepCounts[i] = patterns.back().stepCount;
    }
  } else {
    // One reused block checks each pattern in turn, keeping only its step count.
    auto block = std::make_unique<PatternBlock>();  // each block in turn
    for (int32_t i = 0; i < p; ++i) {
      if (!block->read(in)) return false;
      patternStepCounts[i] = block->stepCount;
    }
  }
  patternCount = p;

  if (!in.i32(laneCount) || laneCount < 1 || laneCount > kMaxLanes) return false;
  for (int32_t j = 0; j < laneCount; ++j)
    if (!lanes[j].read(in)) return false;

  hasSkinName = false;
  skinName.clear();
  // A stream that ends after the lanes has no skin name; a length of 0 or below also leaves none.
  if (in.remaining() > 0) {
    int8_t k = 0;
    in.i8(k);
    if (k > 0) {
      if (!in.text(size_t(k), skinName)) return false;
      hasSkinName = true;
    }
  }
  return in.ok();
}
