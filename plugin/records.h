// Binary records that travel between the processor and the controller inside
// messages. All are little-endian, packed as laid out here; each size is
// checked at compile time because the peer reads them byte for byte.
//
// The note record of "MidiNote" is the engine's own `MidiNoteEvent`
// (engine/tarvexsynth.h), which the engine fills and the timer forwards as is.
#pragma once

#include "engine/tarvexsynth.h"
#include "platform/utf8cut.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The pattern shift commands of the editor: message key, direction, and what
// moves (0 whole steps, 1 slides, 2 accents, 3 notes).
struct ShiftCommand {
  const char* key;
  bool left;
  int32_t kind;
};
inline constexpr ShiftCommand kShiftCommands[] = {
    {"shiftleft", true, 0},        {"shiftright", false, 0},      {"shiftslideleft", true, 1},
    {"shiftslideright", false, 1}, {"shiftaccentleft", true, 2},  {"shiftaccentright", false, 2},
    {"shiftnoteleft", true, 3},    {"shiftnoteright", false, 3},
};

// One step as the editor sees it (the pattern step without its last note).
struct PatternStepData {
  int32_t note = 25;
  uint8_t slide = 0;
  uint8_t accent = 0;
  uint8_t reserved[2] = {0, 0};
  double time = 0.0;  // beats
  double fineTime = 0.5;
  double fineTune = 0.5;
  double pan = 0.5;
};
static_assert(sizeof(PatternStepData) == 40);
static_assert(offsetof(PatternStepData, time) == 8 && offsetof(PatternStepData, pan) == 32);

// One pattern as the editor sees it: the "PatternData" payload sent by the
// processor and the "PatternImport" payload sent by the editor's importers.
struct PatternDataBlock {
  static constexpr int32_t kSteps = 64;
  static constexpr size_t kNameBytes = 32;  // at most 31 bytes of text, zero-filled

  int32_t pattern = 0;       // current pattern index; in "PatternImport" the slot, -1 = current
  int32_t stepCount = 16;    // 1..64; 0 when there is no current pattern
  int32_t reserved = 0;
  int32_t playPosition = 0;  // index of the step being played
  PatternStepData steps[kSteps];
  char name[kNameBytes] = {};

  // Stores up to 31 bytes of `text` (cut at a character boundary) as the
  // name; the rest stays zero.
  void setName(std::string_view text) {
    std::memset(name, 0, sizeof name);
    utf8::copyTo(name, kNameBytes, text);
  }
  // The name up to its first zero byte.
  std::string getName() const { return std::string(name, strnlen(name, kNameBytes)); }
};
static_assert(sizeof(PatternDataBlock) == 2608);
static_assert(offsetof(PatternDataBlock, steps) == 16 && offsetof(PatternDataBlock, name) == 2576);

static_assert(sizeof(MidiNoteEvent) == 16);

// The "outparam" payload: a parameter the processor changed by itself.
struct OutParamMessage {
  double id = 0.0;
  double value = 0.0;  // normalised
};
static_assert(sizeof(OutParamMessage) == 16);

// The "editoredits" payload: the parameters an editor command changed on the
// user's action (the logo, the random and waveform menus, pattern loads and
// the pattern tools), which the controller passes on to the host as edits of
// that action.
struct EditorEditsMessage {
  static constexpr int32_t kParams = 136;
  float values[kParams] = {};    // every parameter after the command
  uint8_t changed[kParams] = {};  // 1: the command changed it
};
static_assert(sizeof(EditorEditsMessage) == 680);
static_assert(EditorEditsMessage::kParams == TarvexSynth::kNumParams);

// Takes the values `after` a command and marks those that differ from
// `before`; true when one does. Real-time safe (the audio thread may run it).
inline bool markEditorEdits(const float* before, const float* after, EditorEditsMessage& out) {
  bool any = false;
  for (int32_t id = 0; id < EditorEditsMessage::kParams; ++id) {
    out.values[id] = after[id];
    out.changed[id] = before[id] != after[id] ? 1 : 0;
    any |= out.changed[id] != 0;
  }
  return any;
}

// The fixed part of "import303file" / "importtvk3file": the slot that receives
// the pattern; the path (UTF-8, no terminator) follows to the payload's end.
struct FileImportRequest {
  int32_t target = -1;  // 0..31, -1 = the current pattern
};
static_assert(sizeof(FileImportRequest) == 4);

// The fixed part of "PatternExport": then `pathLength` bytes of path (UTF-8)
// and, to the payload's end, the format extension without the dot ("tvk3",
// "303", "pat", "phptr", "mid" or "b303").
struct PatternExportRequest {
  int32_t pattern = -1;  // 0..31, -1 = the current pattern
  int32_t flag = 0;      // the editor's own; not read by the processor
  int32_t pathLength = 0;
};
static_assert(sizeof(PatternExportRequest) == 12);

// ---- building and reading the variable records -----------------------------

inline std::vector<uint8_t> makeFileImportRequest(int32_t target, std::string_view path) {
  std::vector<uint8_t> bytes(sizeof(FileImportRequest) + path.size());
  std::memcpy(bytes.data(), &target, sizeof target);
  if (!path.empty()) std::memcpy(bytes.data() + sizeof target, path.data(), path.size());
  return bytes;
}

// False (outputs untouched) when the payload is shorter than its fixed part.
inline bool readFileImportRequest(const void* data, size_t size, int32_t& target, std::string& path) {
  if (!data || size < sizeof(FileImportRequest)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::memcpy(&target, bytes, sizeof target);
  path.assign(reinterpret_cast<const char*>(bytes) + sizeof(FileImportRequest), size - sizeof(FileImportRequest));
  return true;
}

inline std::vector<uint8_t> makePatternExportRequest(int32_t pattern, int32_t flag, std::string_view path,
                                                     std::string_view extension) {
  PatternExportRequest head{pattern, flag, static_cast<int32_t>(path.size())};
  std::vector<uint8_t> bytes(sizeof head + path.size() + extension.size());
  std::memcpy(bytes.data(), &head, sizeof head);
  if (!path.empty()) std::memcpy(bytes.data() + sizeof head, path.data(), path.size());
  if (!extension.empty()) std::memcpy(bytes.data() + sizeof head + path.size(), extension.data(), extension.size());
  return bytes;
}

// False (outputs untouched) when the payload is shorter than its fixed part or
// the path length is negative or runs past the payload.
inline bool readPatternExportRequest(const void* data, size_t size, PatternExportRequest& head, std::string& path,
                                     std::string& extension) {
  if (!data || size < sizeof(PatternExportRequest)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  PatternExportRequest h;
  std::memcpy(&h, bytes, sizeof h);
  if (h.pathLength < 0 || static_cast<size_t>(h.pathLength) > size - sizeof h) return false;
  head = h;
  const char* text = reinterpret_cast<const char*>(bytes) + sizeof h;
  path.assign(text, static_cast<size_t>(h.pathLength));
  extension.assign(text + h.pathLength, size - sizeof h - static_cast<size_t>(h.pathLength));
  return true;
}
