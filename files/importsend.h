// Editor-side importers of the foreign text formats (ABL text, Phoscyon XML):
// they read a file, parse it with the pure readers of files/abl.h and
// files/phoscyon.h, send the pattern to the processor as "PatternImport" and
// then set the header's sound parameters through the edit controller.
//
// The editor calls them with its PluginLink and its import target slot, e.g.
//   importAblFile(patternImportSender(getPluginLink()), importTargetSlot, path);
#pragma once

#include "plugin/records.h"

#include <cstdint>
#include <functional>
#include <string>

class PluginLink;

// Where an importer delivers its result.
struct PatternImportSender {
  // Sends "PatternImport" with the block (2,608 bytes).
  std::function<void(const PatternDataBlock&)> sendPatternImport;
  // Sets a parameter through the controller and performs the edit towards
  // the host (normalised value 0..1).
  std::function<void(int32_t id, double value)> setParameter;
};

// A sender over the editor's link to the plug-in (kept by reference: the
// link must outlive the sender).
PatternImportSender patternImportSender(const PluginLink& link);

// Files larger than this are refused before they are read.
constexpr size_t kMaxImportTextBytes = 1u << 20;

// An ABL2 or ABL3 file (".pat"): the pattern for `targetSlot` (-1 = the
// current pattern), then the header values for ids 0..28 except 14, 26 and
// 27, each clamped to 0..1 (values that are not finite numbers are skipped).
// False (nothing sent) when the path is empty, the file cannot be read or is
// refused by the reader.
bool importAblFile(const PatternImportSender& sender, int32_t targetSlot, const std::string& path);

// A Phoscyon XML file (".phptr"): the pattern for `targetSlot`. False (nothing
// sent) when the path is empty, the file cannot be read, is larger than 1 MiB
// or is refused by the reader.
bool importPhoscyonFile(const PatternImportSender& sender, int32_t targetSlot, const std::string& path);
