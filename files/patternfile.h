// The pattern block: the program's own binary form of one pattern (steps,
// name, the 136 parameter values that go with it and its automation lanes).
// It is stored 32 times in the state chunk and alone as the own pattern file
// (extension "tvk3"). The lane record inside it also carries the live lanes of
// the state chunk.
//
// Reading is split in two: `read` parses and checks a whole record from the
// outside bytes and makes every value safe; only a record that passed is then
// applied to the engine (engine/patternio.cpp), so a refused input changes
// nothing. This folder knows the pattern model, not the engine object.
#pragma once

#include "engine/automation.h"
#include "engine/pattern.h"
#include "files/bytes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// One stored step (27 bytes in the pattern block: note, slide, accent, fine
// tune, fine time, pan). The other pattern readers hold their steps in it too.
struct StepRecord {
  static constexpr size_t kBytes = 27;

  int32_t note = 25;  // 0 rest, 1..60
  uint8_t slide = 0;
  uint8_t accent = 0;
  double fineTune = 0.5;  // single-precision values after reading
  double fineTime = 0.5;
  double pan = 0.5;
};

// One stored automation lane (19 + 8 * points bytes).
struct LaneRecord {
  static constexpr int32_t kMaxPoints = 32;
  static constexpr size_t kHeaderBytes = 19;

  // Parses one record. Refused: a negative point count or one above 32.
  // Made safe: a parameter id outside -1..135 becomes -1; a speed that is not
  // a number inside 0.0625..2 becomes 1; point values are clamped to 0..1
  // (a value that is not a number becomes 0.5).
  bool read(ByteReader& in);
  // Appends a lane with exactly 32 point values; false (nothing appended)
  // when the lane holds fewer than 32 points.
  static bool write(ByteWriter& out, const AutomationLane& lane);
  // The record's points fit the lane.
  bool fits(const AutomationLane& lane) const;
  // Stores the record into a lane that it fits: the points first, then the
  // flags, binding and speed. `markLoaded` raises the just-loaded flag.
  void applyTo(AutomationLane& lane, bool markLoaded) const;

  uint8_t hasData = 0;
  uint8_t active = 0;
  int32_t parameterId = -1;
  double speed = 1.0;
  uint8_t interpolate = 0;
  int32_t pointCount = 0;
  std::array<double, kMaxPoints> points{};
};

struct PatternBlock {
  static constexpr char kMagic[8] = {'t', 'v', 'k', '3', 'p', 'a', 't', 't'};
  static constexpr uint8_t kVersion = 1;
  static constexpr int32_t kMaxParams = kPatternParamCount;
  static constexpr int32_t kMaxLanes = AutomationSet::kLanes;
  static constexpr size_t kMaxNameBytes = 127;
  // The longest block this system can read; bytes after a block are ignored.
  static constexpr size_t kMaxBytes = 10 + StepRecord::kBytes * Pattern::kMaxSteps + 4 + 4 * kMaxParams +
                                      4 + kMaxLanes * (LaneRecord::kHeaderBytes + 8 * LaneRecord::kMaxPoints) +
                                      1 + kMaxNameBytes;

  // Parses and checks a whole block. Refused: another magic, a step count
  // outside 1..64, a parameter count outside 0..136, a lane count outside
  // 0..15, a refused lane record, a negative name length, or any field that
  // runs past the input. Made safe: notes outside 0..60 become rests; fine
  // tune, fine time and pan that are not numbers become 0.5, others are
  // clamped to 0..1.
  bool read(ByteReader& in);
  // The lanes fit the set they are going into (count and points).
  bool fits(const AutomationSet& set) const;

  int32_t stepCount = 0;
  std::array<StepRecord, Pattern::kMaxSteps> steps{};
  int32_t paramCount = 0;
  std::array<float, kMaxParams> params{};  // as stored (may lie outside 0..1)
  int32_t laneCount = 0;
  std::array<LaneRecord, kMaxLanes> lanes{};
  std::string name;
  size_t size = 0;  // bytes the block occupies
};

// The file name without folder and last extension, cut to 24 bytes at a
// character boundary; empty when the file name has no '.'. Both '/' and '\'
// separate folders.
std::string patternNameFromPath(std::string_view path);
// The name of a pattern read from the file at `path` (empty: not from a
// file): its stored name, or patternNameFromPath when that is "default" and
// the file name has a '.'.
std::string loadedPatternName(const std::string& stored, std::string_view path);

// Steps 0..count-1 of `p` from the records (times on the plain grid), its
// length `count`, `changed` raised; allocates nothing.
void fillPatternFromSteps(Pattern& p, const StepRecord* steps, int32_t count);
// A new pattern of the first `count` (1..64) records, already made safe, with
// their notes and step values, the engine's own step times and `name`;
// `changed` raised.
std::unique_ptr<Pattern> patternFromSteps(const StepRecord* steps, int32_t count, std::string name);

// Step values that are not numbers become 0.5; others are clamped to 0..1 and
// rounded to single precision, as the pattern model holds them.
double safeStepValue(double v);
// Notes outside 0..60 become rests.
int32_t safeNote(int64_t note);

// Size of the "PatternImport" payload (one pattern as the editor sees it).
constexpr size_t kPatternDataBlockBytes = 2608;
