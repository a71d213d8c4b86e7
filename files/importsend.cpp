/*
 * Connects file reading, the pattern parsers and the plug-in link. Each importer reads the whole
 * file as text and hands it to its parser. Only when the parser accepts the file does it send the
 * pattern block and, for ABL, the header parameters. A sender callback that is empty is skipped
 * rather than treated as an error.
 */
#include "files/importsend.h"

#include "files/abl.h"
#include "files/fileio.h"
#include "files/phoscyon.h"
#include "plugin/pluginlink.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace {

// The whole file as text; false when it cannot be read or is too large.
bool readTextFile(const std::string& path, size_t maxBytes, std::string& out) {
  std::vector<uint8_t> bytes;
  // Asking for one byte more than the limit makes an oversized file visible, so it is refused
  // instead of being cut to maxBytes and parsed.
  if (!readFileHead(path, maxBytes + 1, bytes) || bytes.size() > maxBytes) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

PatternImportSender patternImportSender(const PluginLink& link) {
  PatternImportSender s;
  s.sendPatternImport = [&link](const PatternDataBlock& block) {
    link.sendBinaryMessage("PatternImport", &block, sizeof block);
  };
  s.setParameter = [&link](int32_t id, double value) { link.setParameter(id, value); };
  return s;
}

bool importAblFile(const PatternImportSender& sender, int32_t targetSlot, const std::string& path) {
  std::string text;
  if (path.empty() || !readTextFile(path, kMaxImportTextBytes, text)) return false;
  const std::optional<AblImport> im = readAblText(text, targetSlot, path);
  if (!im) return false;
  if (sender.sendPatternImport) sender.sendPatternImport(im->block);
  // Without a parameter callback, a sent pattern alone counts as a successful import.
  if (!sender.setParameter) return true;
  for (int32_t id = 0; id < AblImport::kParams; ++id) {
    if (id == 14 || id == 26 || id == 27 || !im->params[id]) continue;
    const double v = *im->params[id];
    if (!std::isfinite(v)) continue;
    sender.setParameter(id, std::clamp(v, 0.0, 1.0));
  }
  return true;
}

bool importPhoscyonFile(const PatternImportSender& sender, int32_t targetSlot, const std::string& path) {
  std::string text;
  if (path.empty() || !readTextFile(path, kMaxPhoscyonBytes, text)) return false;
  const std::optional<PatternDataBlock> block = readPhoscyonXml(text, targetSlot);
  if (!block) return false;
  if (sender.sendPatternImport) sender.sendPatternImport(*block);
  return true;
}
