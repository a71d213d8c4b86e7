// The engine's side of its own formats: the pattern block of a slot, the
// own pattern file, the "PatternImport" payload, the state chunk and the
// user's default pattern. The readers in files/ parse and check the bytes
// into prepared records first; only a record that passed is applied here.
#include "engine/recordingpause.h"
#include "platform/forksafe.h"
#include "engine/stepcount.h"
#include "engine/tarvexsynth.h"
#include "files/fileio.h"
#include "files/patternfile.h"
#include "files/patternfolders.h"
#include "files/statechunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The bank slot a block routine addresses: the current pattern for -1.
int32_t targetSlot(const TarvexSynth& e, int32_t index) {
  return index == -1 ? e.currentIndex : index;
}

bool validSlot(int32_t slot) { return slot >= 0 && slot < TarvexSynth::kNumPatterns; }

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

// ------------------------------------------------------- block routines

int32_t TarvexSynth::writePatternBlock(std::vector<uint8_t>& bytes, int32_t index,
                                       const std::string& name) {
  const int32_t slot = targetSlot(*this, index);
  if (index < -1 || !validSlot(slot)) return 0;
  const Pattern* p = bank->getPattern(slot);
  if (!p) return 0;

  // Written in place; a lane that cannot be written takes the block back out.
  const size_t start = bytes.size();
  ByteWriter w(bytes);
  w.bytes(PatternBlock::kMagic, sizeof PatternBlock::kMagic);
  w.u8(PatternBlock::kVersion);
  const int32_t length = std::clamp(p->length, 1, Pattern::kMaxSteps);
  w.i8(static_cast<int8_t>(length));
  ByteCursor steps = w.room(static_cast<size_t>(length) * StepRecord::kBytes);
  for (int32_t i = 0; i < length; ++i) {
    const PatternStep& s = p->steps[i];
    steps.i8(static_cast<int8_t>(s.note));
    steps.u8(s.slide ? 1 : 0);
    steps.u8(s.accent ? 1 : 0);
    steps.f64(s.fineTune);
    steps.f64(s.fineTime);
    steps.f64(s.pan);
  }

  const auto& values = params[99] >= 0.5f ? patternParams[slot] : params;
  w.i32(kNumParams);
  ByteCursor stored = w.room(4 * static_cast<size_t>(kNumParams));
  for (int32_t k = 0; k < kNumParams; ++k) stored.f32(values[k]);

  const AutomationSet& lanes = (params[100] < 0.5f && !name.empty()) ? liveLanes : patternLanes[slot];
  w.i32(lanes.count);
  for (int32_t j = 0; j < lanes.count; ++j) {
    if (!LaneRecord::write(w, lanes.lanes[j])) {
      bytes.resize(start);
      return 0;
    }
  }

  std::string_view text = name.empty() ? std::string_view(p->name) : name;
  if (text.empty()) text = "Empty";
  w.shortText(text, PatternBlock::kMaxNameBytes);
  return static_cast<int32_t>(bytes.size());
}

int32_t TarvexSynth::readPatternBlock(const uint8_t* bytes, size_t size, int32_t index,
                                      const std::string& path) {
  std::unique_ptr<PatternBlock> block = readPatternBytes(bytes, size, path);
  if (!block) return 0;
  const int32_t consumed = static_cast<int32_t>(block->size);
  if (index < -1 || index >= kNumPatterns) return 0;
  const int32_t slot = targetSlot(*this, index);
  if (!validSlot(slot)) return 0;
  const bool fromFile = !path.empty();
  AutomationSet& lanes = (params[100] >= 0.5f || !fromFile) ? patternLanes[slot] : liveLanes;
  if (!block->fits(lanes)) return 0;
  applyPatternBlock(*block, slot, fromFile);
  return consumed;
}

std::unique_ptr<PatternBlock> TarvexSynth::readPatternBytes(const uint8_t* bytes, size_t size,
                                                            const std::string& path) {
  auto block = std::make_unique<PatternBlock>();
  ByteReader in(bytes, size);
  if (!block->read(in)) return nullptr;
  if (!path.empty()) block->name = loadedPatternName(block->name, path);
  return block;
}

std::unique_ptr<PatternBlock> TarvexSynth::readPatternFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!readFileHead(path, PatternBlock::kMaxBytes, bytes) || bytes.empty()) return nullptr;
  return readPatternBytes(bytes.data(), bytes.size(), path);
}

bool TarvexSynth::applyPatternFile(PatternBlock& block, int32_t index) {
  if (index < -1 || index >= kNumPatterns) return false;
  const int32_t slot = targetSlot(*this, index);
  if (!validSlot(slot)) return false;
  AutomationSet& lanes = params[100] >= 0.5f ? patternLanes[slot] : liveLanes;
  if (!block.fits(lanes)) return false;
  RecordingPause pause(*this);
  applyPatternBlock(block, slot, true);
  return true;
}

void TarvexSynth::applyPatternBlock(PatternBlock& block, int32_t slot, bool fromFile) {
  // Parameter values: only per-pattern parameters with values inside 0..1.
  const bool multiParam = params[99] >= 0.5f;
  if (!fromFile || multiParam) beginPatternParamsWrite();
  for (int32_t k = 0; k < block.paramCount; ++k) {
    const float f = block.params[k];
    if (!(f >= 0.0f && f <= 1.0f) || !perPatternFlag[k]) continue;
    // A file's pattern keeps the length of its steps (set with the pattern
    // below), not a stored "Nb Step" that may not match them.
    if (fromFile && k == 10) continue;
    if (!fromFile) {
      // A state's stored "Nb Step" (older ones hold (steps - 1) / 64) is kept
      // as the value of its count.
      patternParams[slot][k] = k == 10 ? static_cast<float>(tvk3::storedStepCountValue(f)) : f;
    } else if (multiParam) {
      patternParams[slot][k] = f;
      if (slot == currentIndex) setParameter(k, f, false);
    } else {
      setParameter(k, f, false);
    }
  }
  if (!fromFile || multiParam) endPatternParamsWrite();

  AutomationSet& lanes = (params[100] >= 0.5f || !fromFile) ? patternLanes[slot] : liveLanes;
  for (int32_t j = 0; j < block.laneCount; ++j) block.lanes[j].applyTo(lanes.lanes[j], !fromFile);

  std::unique_ptr<Pattern> p = newPattern(block.stepCount);
  fillPatternFromSteps(*p, block.steps.data(), block.stepCount);
  p->name.swap(block.name);
  // From a file, "Nb Step" takes the pattern's length at once, also the
  // value the host reads and the saved state hold; a state's own values stay.
  if (fromFile)
    installImportedPattern(slot, std::move(p));
  else
    installPattern(slot, std::move(p));
  bank->changed = 1;
}

void TarvexSynth::beginPatternParamsWrite() {
  patternParamsWrites.fetch_add(1, std::memory_order_acq_rel);
  std::atomic_thread_fence(std::memory_order_release);
}

void TarvexSynth::endPatternParamsWrite() {
  patternParamsWrites.fetch_add(1, std::memory_order_release);
}

bool TarvexSynth::copyPatternParams(int32_t slot, std::array<float, kNumParams>& out) const {
  if (!validSlot(slot)) return false;
  const uint32_t before = patternParamsWrites.load(std::memory_order_acquire);
  if (before & 1u) return false;
  out = patternParams[slot];
  std::atomic_thread_fence(std::memory_order_acquire);
  return patternParamsWrites.load(std::memory_order_relaxed) == before;
}

// -------------------------------------------------------- file routines

bool TarvexSynth::savePatternFile(const std::string& path, int32_t index) {
  if (path.empty()) return false;
  ExportCopy copy;
  copy.fileName = patternFileNameFromPath(path);
  copy.wantPatternFile = true;
  prepareExportCopy(copy);
  if (!copyForExport(index, copy)) return false;
  if (!replaceFile(path, copy.patternFile)) return false;
  std::string name = patternFileName(copy);
  nameExportedPattern(copy.slot, name);
  return true;
}

std::string TarvexSynth::patternFileNameFromPath(const std::string& path) {
  std::string name = patternNameFromPath(path);
  // "userdefault" keeps the pattern's own name.
  return name.empty() ? std::string("empty") : name;
}

bool TarvexSynth::loadPatternBytes(const uint8_t* bytes, size_t size, int32_t index, const std::string& path) {
  RecordingPause pause(*this);
  return readPatternBlock(bytes, size, index, path) > 0;
}

bool TarvexSynth::loadPatternFile(const std::string& path, int32_t index) {
  std::unique_ptr<PatternBlock> block = readPatternFile(path);
  return block && applyPatternFile(*block, index);
}

// ----------------------------------------------------- "PatternImport"

bool TarvexSynth::applyImportedPattern(const uint8_t* data, size_t size) {
  int32_t index = 0;
  std::unique_ptr<Pattern> pattern = readImportedPattern(data, size, index);
  return pattern && installImportedPatternAt(index, pattern);
}

std::unique_ptr<Pattern> TarvexSynth::readImportedPattern(const uint8_t* data, size_t size, int32_t& index) {
  if (!data || size < kPatternDataBlockBytes) return nullptr;
  ByteReader in(data, kPatternDataBlockBytes);
  int32_t steps = 0;
  in.i32(index);
  in.i32(steps);
  in.skip(8);  // reserved, play position
  if (!in.ok() || index < -1 || index >= kNumPatterns || steps < 1 || steps > Pattern::kMaxSteps) return nullptr;

  std::array<StepRecord, Pattern::kMaxSteps> records{};
  for (StepRecord& r : records) {
    int32_t note = 0;
    uint8_t slide = 0, accent = 0;
    double time = 0.0, fineTime = 0.5, fineTune = 0.5, pan = 0.5;
    in.i32(note);
    in.u8(slide);
    in.u8(accent);
    in.skip(2);
    in.f64(time);  // the engine's own step times are used instead
    in.f64(fineTime);
    in.f64(fineTune);
    in.f64(pan);
    r.note = safeNote(note);
    r.slide = slide ? 1 : 0;
    r.accent = accent ? 1 : 0;
    r.fineTune = safeStepValue(fineTune);
    r.fineTime = safeStepValue(fineTime);
    r.pan = safeStepValue(pan);
  }
  std::string name;
  in.text(32, name);
  if (!in.ok()) return nullptr;
  return patternFromSteps(records.data(), steps, name.empty() ? "Default" : name);
}

bool TarvexSynth::installImportedPatternAt(int32_t index, std::unique_ptr<Pattern>& pattern) {
  const int32_t slot = targetSlot(*this, index);
  if (!pattern || index < -1 || !validSlot(slot)) return false;
  installImportedPattern(slot, std::move(pattern));
  bank->changed = 1;
  return true;
}

// ---------------------------------------------------------- state chunk

int32_t TarvexSynth::getChunk(const uint8_t** out) {
  if (out) *out = nullptr;
  const int32_t length = writeChunk(chunkBuffer_);
  if (length > 0 && out) *out = chunkBuffer_.data();
  return length;
}

int32_t TarvexSynth::writeChunk(std::vector<uint8_t>& bytes) {
  bytes.clear();
  ByteWriter w(bytes);
  w.i32(StateChunk::kVersion);
  w.i32(kNumParams);
  ByteCursor stored = w.room(4 * static_cast<size_t>(kNumParams));
  for (int32_t id = 0; id < kNumParams; ++id) {
    float v = params[id];
    if (id == 30) v = hostPlaying ? 1.0f : 0.0f;
    if (id == 31) v = internalPlaying ? 1.0f : 0.0f;
    if (id == 32) v = static_cast<float>(tempo / 2000.0);
    stored.f32(v);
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
  char skin[decltype(skinName)::kCapacity];
  w.shortText(std::string_view(skin, skinName.read(skin)), 127);
  return static_cast<int32_t>(bytes.size());
}

namespace {

// The room setChunk reads states in, kept for the module: a whole state's
// pattern blocks take about 240 KB, and memory read into before costs far
// less than fresh pages for every chunk. A chunk set while another is being
// read gets room of its own.
struct ChunkRoom {
  ForkSafeMutex mutex{LockRank::kSynthChunkRoom};
  StateChunk chunk;
};

ChunkRoom& chunkRoom() {
  static ChunkRoom room;
  return room;
}

}  // namespace

int32_t TarvexSynth::setChunk(const uint8_t* bytes, int32_t size) {
  if (!bytes || size <= 0) return 0;
  ChunkRoom& room = chunkRoom();
  std::unique_lock<ForkSafeMutex> lock(room.mutex, std::try_to_lock);
  std::unique_ptr<StateChunk> own;
  if (!lock.owns_lock()) own = std::make_unique<StateChunk>();
  StateChunk& chunk = own ? *own : room.chunk;
  return chunk.read(bytes, static_cast<size_t>(size)) && applyStateChunk(chunk) ? 1 : 0;
}

std::unique_ptr<StateChunk> TarvexSynth::readStateChunk(const uint8_t* bytes, int32_t size) {
  if (!bytes || size <= 0) return nullptr;
  auto chunk = std::make_unique<StateChunk>();
  if (!chunk->read(bytes, static_cast<size_t>(size))) return nullptr;
  return chunk;
}

size_t TarvexSynth::maxChunkBytes() {
  return 8 + 4 * kNumParams + 4 + kNumPatterns * PatternBlock::kMaxBytes + 4 +
         AutomationSet::kLanes * (LaneRecord::kHeaderBytes + 8 * LaneRecord::kMaxPoints) + 1 + 127;
}

bool TarvexSynth::applyStateChunk(StateChunk& chunk_) {
  StateChunk* chunk = &chunk_;
  // Everything is checked before the first change.
  const int32_t patternCount = static_cast<int32_t>(chunk->patterns.size());
  for (int32_t i = 0; i < patternCount; ++i)
    if (!chunk->patterns[i].fits(patternLanes[i])) return false;
  if (chunk->laneCount > liveLanes.count) return false;
  for (int32_t j = 0; j < chunk->laneCount; ++j)
    if (!chunk->lanes[j].fits(liveLanes.lanes[j])) return false;

  RecordingPause pause(*this);

  // Pattern blocks: a new pattern, its per-pattern values and its lanes.
  for (int32_t i = 0; i < patternCount; ++i) applyPatternBlock(chunk->patterns[i], i, false);

  for (int32_t j = 0; j < chunk->laneCount; ++j) chunk->lanes[j].applyTo(liveLanes.lanes[j], true);

  // The name is copied into fixed room: nothing is allocated here.
  bool skinChanged = false;
  if (chunk->hasSkinName && usableSkinName(chunk->skinName) && skinName != chunk->skinName) {
    skinName = chunk->skinName;
    skinChanged = true;
  }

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
          setParameter(10, tvk3::stepCountValue(p->length), false);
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
  if (!skinName.empty() && skinChanged) skinNameChanged = 1;
  return true;
}

// ------------------------------------------------ user default pattern

void TarvexSynth::loadUserDefaultPattern() {
  const std::string path = userDefaultPatternPath();
  if (!path.empty()) loadPatternFile(path, currentIndex);
}
