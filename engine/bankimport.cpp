// Applies a bank import (a bank file of any version or a plug-in chunk),
// already checked whole by its reader in files/bankfile.
#include "engine/tarvexsynth.h"
#include "engine/stepcount.h"
#include "files/bankfile.h"
#include "files/bytes.h"
#include "files/fileio.h"
#include "files/patternfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

void TarvexSynth::applyBankImport(const BankImport& im) {
  // A chunk's stored "Nb Step" (older ones hold (steps - 1) / 64) comes in
  // as the value of its count.
  auto applyParams = [&] {
    for (const auto& [id, value] : im.params)
      setParameter(id, id == 10 ? tvk3::storedStepCountValue(value) : value, false);
  };
  if (im.paramsFirst) applyParams();
  if (im.hasRandomFlags) randomFlags = im.randomFlags;

  // Each pattern is rebuilt from a copy of the one in its slot, so the steps
  // beyond the new length, the step times and everything else it held stay,
  // and the audio thread only ever sees a whole pattern.
  for (const BankPattern& bp : im.patterns) {
    const Pattern* old = bank->getPattern(bp.slot);
    if (!old) continue;
    std::unique_ptr<Pattern> p = newPattern(old);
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

// The version 3 bank file of the engine's state (the layout readBankV3
// takes): parameters 0..28 and 34..41 as the engine reports them (parameter
// 16 as 0 or 1 by the engine's switch threshold), the random flags, then
// every pattern of the bank with its steps and name.
static void writeBankV3(const TarvexSynth& e, std::vector<uint8_t>& out) {
  out.clear();
  ByteWriter w(out);
  w.u32(3);
  w.u32(0);
  auto value = [&e](int32_t id) {
    const double v = e.getParameter(id);
    if (id == 16) return e.switchThreshold <= v ? 1.0 : 0.0;
    return v;
  };
  for (int32_t id = 0; id <= 28; ++id) w.f64(value(id));
  for (int32_t id = 34; id <= 41; ++id) w.f64(value(id));
  w.i32(e.randomFlags);
  const size_t countAt = out.size();
  w.i32(0);
  int32_t count = 0;
  for (int32_t slot = 0; slot < e.bank->count; ++slot) {
    const Pattern* p = e.bank->getPattern(slot);
    if (!p) continue;
    const int32_t steps = p->stepCount();
    w.i32(slot);
    w.i32(steps);
    for (int32_t i = 0; i < steps; ++i) {
      const PatternStep& s = p->steps[size_t(i)];
      w.i32(s.note);
      w.i32(s.slide ? 1 : 0);
      w.i32(s.accent ? 1 : 0);
      w.f64(s.fineTune);
      w.f64(s.fineTime);
      w.f64(s.pan);
    }
    w.i32(int32_t(p->name.size()));
    w.bytes(p->name.data(), p->name.size());
    ++count;
  }
  // Only the records written are counted.
  ByteCursor(out.data() + countAt).i32(count);
}

// The bytes writeBankV3 makes of `e`'s bank as it is.
static size_t bankV3Bytes(const TarvexSynth& e) {
  size_t n = 8 + 37 * 8 + 4 + 4;
  for (int32_t slot = 0; slot < e.bank->count; ++slot)
    if (const Pattern* p = e.bank->getPattern(slot)) n += 8 + size_t(p->stepCount()) * 36 + 4 + p->name.size();
  return n;
}

bool TarvexSynth::writeBankImage(std::vector<uint8_t>& out, size_t& needed) const {
  needed = bankV3Bytes(*this);
  if (out.capacity() < needed) return false;
  writeBankV3(*this, out);
  return true;
}

bool TarvexSynth::exportBankFile(const std::string& path) {
  if (path.empty()) return false;
  std::vector<uint8_t> bytes;
  writeBankV3(*this, bytes);
  return replaceFile(path, bytes);
}
