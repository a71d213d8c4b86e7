// Applies a bank import (a bank file of any version or a plug-in chunk),
// already checked whole by its reader in files/bankfile.
#include "engine/tarvexsynth.h"
#include "files/bankfile.h"
#include "files/patternfile.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

void TarvexSynth::applyBankImport(const BankImport& im) {
  auto applyParams = [&] {
    for (const auto& [id, value] : im.params) setParameter(id, value, false);
  };
  if (im.paramsFirst) applyParams();
  if (im.hasRandomFlags) randomFlags = im.randomFlags;

  // Each pattern is rebuilt from a copy of the one in its slot, so the steps
  // beyond the new length, the step times and everything else it held stay,
  // and the audio thread only ever sees a whole pattern.
  for (const BankPattern& bp : im.patterns) {
    const Pattern* old = bank->getPattern(bp.slot);
    if (!old) continue;
    auto p = std::make_unique<Pattern>(old);
    p->length = bp.length;
    for (int32_t i = 0; i < std::clamp(bp.filled, bp.length, int32_t(Pattern::kMaxSteps)); ++i) {
      const BankStep& from = bp.steps[i];
      PatternStep& s = p->steps[i];
      s.note = safeNote(from.note);
      if (s.note != 0)
        s.lastNote = s.note;
      else if (safeNote(from.earlierNote) != 0)
        s.lastNote = safeNote(from.earlierNote);
      s.slide = from.slide;
      s.accent = from.accent;
      if (from.hasFine) {
        s.fineTune = safeStepValue(from.fineTune);
        s.fineTime = safeStepValue(from.fineTime);
        s.pan = safeStepValue(from.pan);
      }
    }
    p->name = bp.name;
    p->changed = 1;
    installImportedPattern(bp.slot, std::move(p));
  }
  if (!im.patterns.empty()) bank->changed = 1;

  if (!im.paramsFirst) applyParams();
}

bool TarvexSynth::importBankBytes(const uint8_t* bytes, size_t size) {
  if (!bytes || size == 0) return false;
  const std::optional<BankImport> im = static_cast<int8_t>(bytes[0]) >= 3
                                           ? readBankV3(bytes, size)
                                           : readBankV0to2(bytes, size, true);
  if (!im) return false;
  applyBankImport(*im);
  return true;
}

bool TarvexSynth::importBankFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!readBankFile(path, bytes)) return false;
  return importBankBytes(bytes.data(), bytes.size());
}
