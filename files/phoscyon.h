// Phoscyon XML patterns (extension "phptr"): one pattern as the Phoscyon
// synthesizer's XML pattern document.
//
//   <Pattern application="Phoscyon" name=".." length="16" shuffle="0" tempo="120">
//       <Step note="0" octaveUp="0" octaveDown="0" gate="1" accent="0" slide="0"
//             gateLevel="0" accentLevel="0" slideLevel="0"/>
//       ...
//   </Pattern>
//
// Notes are semitones from pattern note 25 (MIDI note 60); a rest is written
// as note -25 with gate 0. Every number is read as a leading decimal integer,
// saturated to the int32 range.
#pragma once

#include "engine/pattern.h"
#include "plugin/records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Documents larger than this are refused before parsing.
constexpr size_t kMaxPhoscyonBytes = 1u << 20;

// The document of a pattern, as the XML library's default printer prints it
// (indented, no declaration). `tempo` is the internal tempo in whole beats
// per minute.
std::string writePhoscyonXml(const Pattern& pattern, int32_t tempo);

// Reads a document into a "PatternImport" block for `targetSlot` (-1 = the
// current pattern). Nothing when the text is larger than 1 MiB or does not
// parse, has no top-level "Pattern" element, or its "length" is not 1..64.
// Missing steps keep the block's defaults; computed notes outside 0..60 are
// read as rests.
std::optional<PatternDataBlock> readPhoscyonXml(std::string_view text, int32_t targetSlot);
