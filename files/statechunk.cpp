#include "files/statechunk.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Ids the first (global) pass leaves out. 28-33 and 40 keep their values
// through a load: recording mode, "RandomCustom", the host state, "PitchBend"
// and "MIDI Assign"; 1 and 13 are per-pattern and set in the second pass.
bool skippedInGlobalPass(int32_t id) {
  return id == 1 || id == 13 || (id >= 28 && id <= 33) || id == 40;
}

// A skin name is a folder name: one that could point elsewhere is ignored.
bool usableSkinName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}

}  // namespace

bool StateChunk::read(const uint8_t* bytes, size_t size) {
  ByteReader in(bytes, size);
  if (!in.skip(4) || !in.i32(paramCount)) return false;  // version ignored
  if (paramCount < 1 || paramCount > kMaxParams) return false;
  for (int32_t k = 0; k < paramCount; ++k)
    if (!in.f32(params[k])) return false;

  // Blocks are made as they are read, and a count the bytes left cannot hold
  // is refused before any: memory follows what the chunk really holds.
  constexpr size_t kMinBlockBytes = 10 + StepRecord::kBytes + 4 + 4;
  int32_t p = 0;
  if (!in.i32(p) || p < 0 || p > kMaxPatterns || size_t(p) > in.remaining() / kMinBlockBytes) return false;
  patterns.clear();
  patterns.reserve(static_cast<size_t>(p));
  for (int32_t i = 0; i < p; ++i)
    if (!patterns.emplace_back().read(in)) return false;

  if (!in.i32(laneCount) || laneCount < 1 || laneCount > kMaxLanes) return false;
  for (int32_t j = 0; j < laneCount; ++j)
    if (!lanes[j].read(in)) return false;

  hasSkinName = false;
  skinName.clear();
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

int32_t TarvexSynth::getChunk(const uint8_t** out) {
  if (out) *out = nullptr;
  std::vector<uint8_t>& bytes = chunkBuffer_;
  bytes.clear();
  ByteWriter w(bytes);
  w.i32(StateChunk::kVersion);
  w.i32(kNumParams);
  for (int32_t id = 0; id < kNumParams; ++id) {
    float v = params[id];
    if (id == 30) v = hostPlaying ? 1.0f : 0.0f;
    if (id == 31) v = internalPlaying ? 1.0f : 0.0f;
    if (id == 32) v = static_cast<float>(tempo / 2000.0);
    w.f32(v);
  }
  w.i32(kNumPatterns);
  for (int32_t slot = 0; slot < kNumPatterns; ++slot) {
    if (writePatternBlock(bytes, slot, std::string()) == 0) {
      bytes.clear();
      return 0;
    }
  }
  w.i32(liveLanes.count);
  for (int32_t j = 0; j < liveLanes.count; ++j) {
    if (!LaneRecord::write(w, liveLanes.lanes[j])) {
      bytes.clear();
      return 0;
    }
  }
  w.shortText(skinName, 127);
  if (out) *out = bytes.data();
  return static_cast<int32_t>(bytes.size());
}

int32_t TarvexSynth::setChunk(const uint8_t* bytes, int32_t size) {
  if (!bytes || size <= 0) return 0;
  auto chunk = std::make_unique<StateChunk>();
  if (!chunk->read(bytes, static_cast<size_t>(size))) return 0;
  // Everything is checked before the first change.
  const int32_t patternCount = static_cast<int32_t>(chunk->patterns.size());
  for (int32_t i = 0; i < patternCount; ++i)
    if (!chunk->patterns[i].fits(patternLanes[i])) return 0;
  if (chunk->laneCount > liveLanes.count) return 0;
  for (int32_t j = 0; j < chunk->laneCount; ++j)
    if (!chunk->lanes[j].fits(liveLanes.lanes[j])) return 0;

  RecordingPause pause(*this);

  // Pattern blocks: a new pattern, its per-pattern values and its lanes.
  for (int32_t i = 0; i < patternCount; ++i) applyPatternBlock(chunk->patterns[i], i, std::string());

  for (int32_t j = 0; j < chunk->laneCount; ++j) chunk->lanes[j].applyTo(liveLanes.lanes[j], true);

  const std::string previousSkin = skinName;
  if (chunk->hasSkinName && usableSkinName(chunk->skinName)) skinName = chunk->skinName;

  // Parameters. Values the chunk does not hold (a count below 136) are left
  // as they are; a stored value that is not a number is skipped.
  const int32_t n = chunk->paramCount;
  auto stored = [&](int32_t id, float& v) {
    if (id >= n || std::isnan(chunk->params[id])) return false;
    v = chunk->params[id];
    return true;
  };
  for (int32_t id = 0; id < kNumParams; ++id) {
    float v;
    if (perPatternFlag[id] || skippedInGlobalPass(id) || !stored(id, v)) continue;
    setParameter(id, v, false);
  }

  float trigger = params[14], multiParam = params[99];
  stored(14, trigger);
  stored(99, multiParam);
  // The slot the global pass selected: the same rule as the selection
  // itself (trunc in single precision), so that the step count set below is
  // the selected pattern's own even for a value between two slots.
  const int32_t idx = static_cast<int32_t>(std::clamp(trigger, 0.0f, 1.0f) * 31.0f);
  const bool fromStream = multiParam < 0.5f;
  if (fromStream || idx == currentIndex) {
    for (int32_t k = 0; k < kNumParams; ++k) {
      if (!perPatternFlag[k]) continue;
      if (k == 10) {
        // The step count follows the pattern the load selected.
        if (const Pattern* p = bank->getPattern(idx))
          setParameter(10, (p->length - 1) * 0.015625, false);
        continue;
      }
      float v;
      if (fromStream) {
        if (!stored(k, v)) continue;
      } else {
        v = patternParams[idx][k];
      }
      setParameter(k, v, false);
    }
  }

  syncParamDue = 1;
  if (!skinName.empty() && skinName != previousSkin) skinNameChanged = 1;
  return 1;
}
