// Entry functions of the foreign pattern format readers, shared by the
// libFuzzer targets (fuzz/fuzz_303.cpp, fuzz_abl.cpp, fuzz_phoscyon.cpp) and
// the test run that replays their seed corpora (tests/formats).
#pragma once

#include "files/abl.h"
#include "files/format303.h"
#include "files/phoscyon.h"
#include "fuzz/fuzz_targets.h"

#include <optional>
#include <string_view>

namespace tvk3::fuzz {

// The ".303" reader, as a file loaded into the current pattern: accepted, or
// refused without any change.
inline Outcome feed303File(FedEngine& f, const uint8_t* data, size_t size) {
  return f.feed([&] { return f.engine.import303Bytes(data, size, -1, "/fuzz/input.303"); });
}

// True when an imported block holds only what the engine can take: a step
// count of 1..64 and notes 0..60.
inline bool blockIsSafe(const PatternDataBlock& b) {
  if (b.stepCount < 1 || b.stepCount > PatternDataBlock::kSteps) return false;
  for (const PatternStepData& s : b.steps)
    if (s.note < 0 || s.note > 60) return false;
  return true;
}

// The text readers hand their block to the engine's "PatternImport" store;
// an accepted text must give a safe block.
inline Outcome feedPatternImport(FedEngine& f, const std::optional<PatternDataBlock>& block) {
  if (!block) return Outcome::Refused;
  if (!blockIsSafe(*block)) return Outcome::RefusedWithChange;
  f.changed();
  f.engine.applyImportedPattern(reinterpret_cast<const uint8_t*>(&*block), sizeof *block);
  return Outcome::Accepted;
}

// The ABL2 / ABL3 readers.
inline Outcome feedAblText(FedEngine& e, const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<AblImport> im = readAblText(text, -1, "/fuzz/input.pat");
  return feedPatternImport(e, im ? std::optional<PatternDataBlock>(im->block) : std::nullopt);
}

// The Phoscyon XML reader.
inline Outcome feedPhoscyonXml(FedEngine& e, const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  return feedPatternImport(e, readPhoscyonXml(text, -1));
}

}  // namespace tvk3::fuzz
