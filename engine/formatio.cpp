// The engine's side of the foreign pattern formats: the ".303" file (import
// and export) and the ABL3, Phoscyon and MIDI exports. The files/ readers and
// writers turn bytes into prepared records and patterns into bytes; this is
// where they meet the engine's state.
#include "engine/recordingpause.h"
#include "engine/tarvexsynth.h"
#include "files/abl.h"
#include "files/fileio.h"
#include "files/format303.h"
#include "files/midifile.h"
#include "files/patternfile.h"
#include "files/phoscyon.h"
#include "platform/os/debug.h"
#include "platform/utf8cut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Checks only the range; a slot in range may still hold no pattern, which callers test separately
// with getPattern.
bool validSlot(int32_t slot) { return slot >= 0 && slot < TarvexSynth::kNumPatterns; }

// "Disto Select": the type t = round(7 v) written as the other instrument's
// five-position value.
constexpr float kDistortionOut[8] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.5f, 0.25f, 0.75f};

}  // namespace

// ------------------------------------------------------------ ".303" files

bool TarvexSynth::import303Bytes(const uint8_t* bytes, size_t size, int32_t index, const std::string& path) {
  // False when the bytes do not parse or when the parsed file cannot be applied to the target
  // slot.
  std::unique_ptr<File303> file = read303Bytes(bytes, size, path);
  return file && apply303File(*file, index);
}

bool TarvexSynth::import303File(const std::string& path, int32_t index) {
  std::unique_ptr<File303> file = read303File(path);
  return file && apply303File(*file, index);
}

std::unique_ptr<File303> TarvexSynth::read303File(const std::string& path) {
  std::vector<uint8_t> bytes;
  // Reads at most File303::kMaxBytes from the start of the file; a file that cannot be read or is
  // empty gives nullptr before any parsing.
  if (!readFileHead(path, File303::kMaxBytes, bytes) || bytes.empty()) return nullptr;
  return read303Bytes(bytes.data(), bytes.size(), path);
}

std::unique_ptr<File303> TarvexSynth::read303Bytes(const uint8_t* bytes, size_t size, const std::string& path) {
  auto file = std::make_unique<File303>();
  if (!file->read(bytes, size)) return nullptr;
  file->name = loadedPatternName(file->name, path);
  // Any value outside 0..1 is logged and set to 0, NaN included because the test is negated.
  // apply303File can then rely on every value being in 0..1.
  for (int32_t k = 0; k < file->paramCount; ++k) {
    float& v = file->params[k];
    if (!(v >= 0.0f && v <= 1.0f)) {
      tvk3::os::debugPrint("Tvk3::import303 file > invalid param value 0<>1 %f\n", static_cast<double>(v));
      v = 0.0f;
    }
  }
  return file;
}

bool TarvexSynth::apply303File(File303& file, int32_t index) {
  // An index of -1 targets the current pattern. The target slot must already hold a pattern,
  // because the import replaces it.
  if (index < -1 || index >= kNumPatterns) return false;
  const int32_t slot = index == -1 ? currentIndex : index;
  if (!validSlot(slot) || !bank->getPattern(slot)) return false;
  // The pause object lives until the function returns, so all the steps below run under it.
  RecordingPause pause(*this);

  std::unique_ptr<Pattern> pattern = newPattern(file.stepCount);
  fillPatternFromSteps(*pattern, file.steps.data(), file.stepCount);
  // The swap hands the name over without copying it; the file keeps whatever name the new pattern
  // had.
  pattern->name.swap(file.name);
  installImportedPattern(slot, std::move(pattern));
  bank->changed = 1;

  // Parameters: stored into the target's set and applied when it is the
  // current pattern ("MultiParamPattern" on), else applied live.
  const bool multi = params[99] >= 0.5f;
  const bool current = slot == currentIndex;
  // With MultiParamPattern on, a value is stored in the slot's set only when storeAlways or that
  // id's per-pattern flag is set. It is applied live only when the slot is current. With
  // MultiParamPattern off, every value is applied live.
  auto applyValue = [&](int32_t id, float v, bool storeAlways) {
    if (multi) {
      if (storeAlways || perPatternFlag[id]) patternParams[slot][id] = v;
      if (current) setParameter(id, v, false);
    } else {
      setParameter(id, v, false);
    }
  };

  // Must stay paired with endPatternParamsWrite below, and no early return may come between the
  // two calls.
  beginPatternParamsWrite();
  for (int32_t k = 0; k < file.paramCount; ++k) {
    float v = file.params[k];  // made 0..1 by the reader
    // Older files are rescaled. Version 2 multiplies by 0.78125, so 0.8 becomes 0.625. Version 3
    // multiplies by 0.625, so 0.8 becomes 0.5. Version 4 and later are kept as they are.
    if (k == 23) {
      if (file.version == 2)
        v = v * 1.25f * 0.625f;
      else if (file.version < 4)
        v *= 0.625f;
    }
    // The step count comes from the file's steps (stored with the pattern
    // above), not from a "Nb Step" value that may not match them.
    if (k == 10) continue;
    // These indices are never applied from a file.
    if (k == 11 || k == 14 || k == 26 || k == 27 || k == 28) continue;
    if (!(v >= 0.0f && v <= 1.0f)) continue;
    // The file's wave becomes parameter 45 on its 0..31 scale: below 0.5 gives wave 0, otherwise
    // 1/31 gives wave 1. It is always stored in the slot's set.
    if (k == 1) {
      // Two waves in the other instrument: saw and square, waves 0 and 1 here.
      applyValue(45, v < 0.5f ? 0.0f : 1.0f / 31.0f, true);
      continue;
    }
    applyValue(k, v, false);
  }
  // Parameter 34 comes from the file's legacy flag, which encode303File writes as the file's last
  // value.
  applyValue(34, file.legacyFlag(), false);
  endPatternParamsWrite();
  return true;
}

namespace Tvk3 {
bool import303(TarvexSynth& engine, const std::string& path, int32_t index) {
  return engine.import303File(path, index);
}
}  // namespace Tvk3

bool TarvexSynth::export303File(const std::string& path, int32_t index) {
  if (path.empty()) return false;
  ExportCopy copy;
  // Order matters here: the name is taken from the path, room is reserved, the copy is made, the
  // bytes are encoded and written, and only after a successful write is the current pattern
  // renamed.
  copy.fileName = patternNameFromPath(path);
  prepareExportCopy(copy);
  if (!copyForExport(index, copy)) return false;
  std::string name;
  if (!replaceFile(path, encode303File(copy, name))) return false;
  nameExportedPattern(copy.slot, name);
  return true;
}

std::vector<uint8_t> TarvexSynth::encode303File(const ExportCopy& copy, std::string& name) {
  const Pattern* p = &copy.pattern;
  // The file name "userdefault" means the pattern's own name is used. Either name is cut to
  // File303::kMaxNameBytes at a UTF-8 boundary.
  name = copy.fileName == "userdefault" ? p->name : copy.fileName;
  name.resize(utf8::cutLength(name, File303::kMaxNameBytes));

  std::vector<uint8_t> bytes;
  bytes.reserve(File303::kMaxBytes);
  ByteWriter w(bytes);
  w.bytes(File303::kMagic, sizeof File303::kMagic);
  w.i8(File303::kVersion);
  // The length is clamped to 1..kMaxSteps, so an empty pattern still writes one step. Both step
  // loops use this same count, so they match the count byte.
  const int32_t length = std::clamp(p->length, 1, Pattern::kMaxSteps);
  w.i8(static_cast<int8_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    const PatternStep& s = p->steps[i];
    w.i8(static_cast<int8_t>(s.note));
    w.u8(s.slide ? 1 : 0);
    w.u8(s.accent ? 1 : 0);
  }
  w.shortText(name, File303::kMaxNameBytes);

  const auto& values = copy.values;
  w.i8(static_cast<int8_t>(File303::kParamCount));
  for (int32_t k = 0; k < File303::kParamCount; ++k) {
    float v = values[k];
    if (k == 1) {
      // Only the parity of the wave is kept. For example, parameter 45 = 0.1 gives lround(3.1) =
      // 3, which writes 1; importing that file gives wave 1.
      const int32_t wave = static_cast<int32_t>(std::lround(31.0 * copy.params[45]));
      v = static_cast<float>(wave % 2);
    } else if (k == 16) {
      v = v >= 0.5f ? 1.0f : 0.0f;
    } else if (k == 23) {
      // t = round(7v), clamped to 0..7. For example, v = 0.7 gives t = 5, which writes 0.5.
      const int32_t t = std::clamp(static_cast<int32_t>(std::lround(7.0 * v)), 0, 7);
      v = kDistortionOut[t];
    }
    w.f32(v);
  }
  // The per-step fine values follow all the parameters, in step order.
  for (int32_t i = 0; i < length; ++i) {
    const PatternStep& s = p->steps[i];
    w.f64(s.fineTune);
    w.f64(s.fineTime);
    w.f64(s.pan);
  }
  w.f32(copy.params[34]);
  return bytes;
}

// ------------------------------------------------------------ other exports

bool TarvexSynth::exportAbl3File(const std::string& path, int32_t index) {
  ExportCopy copy;
  prepareExportCopy(copy);
  // Short-circuits: an empty path or a failed copy writes no file.
  return !path.empty() && copyForExport(index, copy) && replaceFile(path, encodeAbl3File(copy));
}

bool TarvexSynth::exportPhoscyonFile(const std::string& path, int32_t index) {
  ExportCopy copy;
  prepareExportCopy(copy);
  return !path.empty() && copyForExport(index, copy) && replaceFile(path, encodePhoscyonFile(copy));
}

bool TarvexSynth::exportMidiFile(const std::string& path, int32_t index) {
  ExportCopy copy;
  prepareExportCopy(copy);
  return !path.empty() && copyForExport(index, copy) && replaceFile(path, encodeMidiFile(copy));
}

std::vector<uint8_t> TarvexSynth::encodeAbl3File(const ExportCopy& copy) {
  const std::string text = writeAbl3Text(copy.pattern, copy.values.data());
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> TarvexSynth::encodePhoscyonFile(const ExportCopy& copy) {
  // The internal tempo is truncated to a whole number.
  const std::string text = writePhoscyonXml(copy.pattern, static_cast<int32_t>(copy.internalTempo));
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> TarvexSynth::encodeMidiFile(const ExportCopy& copy) {
  MidiExportSettings s;
  s.tempo = copy.tempo;
  // Velocities and gate come from the live parameters 37, 38 and 8, not from the per-pattern set.
  s.accentVelocity = copy.params[37];
  s.normalVelocity = copy.params[38];
  s.gate = copy.params[8];
  s.grooveOffset = copy.grooveOffset;
  return buildMidiFile(copy.pattern, s);
}

// ------------------------------------------------------------ export copies

void TarvexSynth::prepareExportCopy(ExportCopy& copy) const {
  // copyForExport later cuts the name at this capacity, so the room is made here first: at least
  // 128 bytes, or the longest name in the bank.
  size_t longest = 128;
  for (int32_t slot = 0; slot < kNumPatterns; ++slot)
    if (const Pattern* p = bank->getPattern(slot)) longest = std::max(longest, p->name.size());
  copy.pattern.name.reserve(longest);
  if (copy.wantPatternFile) copy.patternFile.reserve(PatternBlock::kMaxBytes);
}

bool TarvexSynth::copyForExport(int32_t index, ExportCopy& copy) {
  // The slot is reset so that a failed copy leaves -1. nameExportedPattern then rejects it through
  // validSlot.
  copy.slot = -1;
  if (index < -1 || index >= kNumPatterns) return false;
  const int32_t slot = index == -1 ? currentIndex : index;
  if (!validSlot(slot)) return false;
  const Pattern* p = bank->getPattern(slot);
  if (!p) return false;
  copy.slot = slot;
  copy.pattern.length = p->length;
  copy.pattern.steps = p->steps;
  // Within the room made beforehand: a name that outgrew it is cut there.
  copy.pattern.name.assign(p->name, 0, utf8::cutLength(p->name, copy.pattern.name.capacity()));
  copy.params = params;
  // params always holds the live set. values holds the slot's stored set when MultiParamPattern is
  // on.
  copy.values = params[99] >= 0.5f ? patternParams[slot] : params;
  copy.tempo = tempo;
  copy.internalTempo = internalTempo;
  copy.grooveOffset = grooveOffset;
  copy.patternFile.clear();
  // A result of 0 from writePatternBlock fails the whole copy.
  if (copy.wantPatternFile && writePatternBlock(copy.patternFile, index, patternFileName(copy)) == 0) {
    copy.slot = -1;
    return false;
  }
  return true;
}

const std::string& TarvexSynth::patternFileName(const ExportCopy& copy) {
  // Returns a reference into copy, so it is valid only while copy lives.
  return copy.fileName == "userdefault" ? copy.pattern.name : copy.fileName;
}

void TarvexSynth::nameExportedPattern(int32_t slot, std::string& name) {
  // Only the current pattern is renamed. The swap leaves the caller's string holding the old name,
  // and patternDataDue is raised only when the name actually changes.
  if (slot != currentIndex || !validSlot(slot)) return;
  Pattern* p = bank->getPattern(slot);
  if (!p || p->name == name) return;
  p->name.swap(name);
  patternDataDue = 1;
}
