// ABL2 and ABL3 pattern text (extension "pat"), the text formats of another
// bass-line instrument. This system writes ABL3 and reads both.
//
// ABL3 as written, every line ending in the three bytes CR CR LF:
//   "; ABL3 Meta tag: <steps>"
//   "; Tune: <2> Cutoff: <3> Resonance: <4> Envmod: <5> Decay: <6> Accent: <7>
//    Waveform: <1> Volume: <0>"   (one line; normalised values, six decimals)
//   one line per step: "<note-25> 0 0 <accent> <slide> <gate> "
//
// The readers are pure functions over the text: they build the pattern as a
// "PatternImport" block and collect the sound parameters of the header; the
// editor-side sender (files/importsend.h) sends both. Numbers are read and
// written independently of the process locale.
#pragma once

#include "engine/pattern.h"
#include "plugin/records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What an ABL file imports: the pattern and the header's parameter values.
struct AblImport {
  static constexpr int32_t kParams = 29;  // ids 0..28

  PatternDataBlock block;
  // Values for ids 0..28 as the header gives them (nothing: not given).
  std::array<std::optional<double>, kParams> params{};
};

// The ABL3 text of a pattern with the parameter values `values` (ids 0..7 are
// read).
std::string writeAbl3Text(const Pattern& pattern, const float* values);

// Reads ABL2 text; a file that declares itself ABL3 ("ABL3 Meta tag:" in a
// comment) is read by readAbl3Text instead. `targetSlot` goes into the block
// (-1 = the current pattern); the block's name comes from `path`. Nothing when
// the text holds no step line, its step count is below 2, or (ABL2) a step
// line is malformed.
std::optional<AblImport> readAblText(std::string_view text, int32_t targetSlot, std::string_view path);
std::optional<AblImport> readAbl3Text(std::string_view text, int32_t targetSlot, std::string_view path);
