#include "files/bankfile.h"

#include "files/bytes.h"
#include "files/fileio.h"
#include "files/patternfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kWaveformParam = 1;
constexpr int32_t kWaveform2Param = 45;
constexpr int32_t kStepCountParam = 10;
constexpr int32_t kTriggerParam = 14;
constexpr int32_t kSubVolumeParam = 23;
constexpr int32_t kRecordParam = 28;
constexpr int32_t kRandomCustomParam = 29;
constexpr size_t kNameField = 127;

bool existingSlot(int32_t slot) { return slot >= 0 && slot < PatternBank::kSlots; }
bool validStepCount(int32_t s) { return s >= 1 && s <= Pattern::kMaxSteps; }

// The old waveform switch chooses between the first two waves.
double waveFromSwitch(double v) { return v < 0.5 ? 0.0 : 0.03125; }

// A parameter value of the version 0..2 layout, as the engine takes it: the
// old numbering is mapped onto today's, and "Record Pattern" and
// "RandomCustom" are never set by a bank (they would switch on recording or
// randomise the patterns just read).
void addOldParam(BankImport& out, int32_t i, float stored) {
  if (!std::isfinite(stored)) return;
  const double v = stored;
  switch (i) {
    case kWaveformParam:
      out.params.emplace_back(kWaveform2Param, waveFromSwitch(v));
      break;
    case kTriggerParam:  // 32 old slots onto 31 steps of the trigger
      out.params.emplace_back(kTriggerParam, std::min(v * 32.0 / 31.0, 1.0));
      break;
    case kSubVolumeParam:
      out.params.emplace_back(kSubVolumeParam, std::min(static_cast<double>(stored * 1.25f), 1.0));
      break;
    case kRecordParam:
    case kRandomCustomParam:
      break;
    default:
      out.params.emplace_back(i, v);
  }
}

// A float64 value taken at single precision; false when it is not a number.
bool singlePrecision(double stored, double& out) {
  if (!std::isfinite(stored)) return false;
  out = static_cast<float>(stored);
  return true;
}

// A fixed 127-byte name field whose first `length` bytes hold the name (up
// to its first zero byte).
bool readNameField(ByteReader& in, uint8_t length, std::string& out) {
  if (!in.text(kNameField, out)) return false;
  if (out.size() > length) out.resize(length);
  return true;
}

// A pattern record of the byte layouts (old banks and plug-in chunks): int8
// slot, int8 step count, the steps (with three float64 fine values each in a
// plug-in chunk), then a name length byte and the 127-byte name field.
bool readByteRecord(ByteReader& in, bool withFine, BankPattern& p) {
  int8_t slot = 0, steps = 0;
  in.i8(slot);
  in.i8(steps);
  p.slot = slot;
  p.length = steps;
  if (!in.ok() || !existingSlot(p.slot) || !validStepCount(p.length)) return false;
  for (int32_t i = 0; i < p.length; ++i) {
    BankStep& s = p.steps[i];
    int8_t note = 0;
    uint8_t slide = 0, accent = 0;
    in.i8(note);
    in.u8(slide);
    in.u8(accent);
    s.note = note;
    s.slide = slide != 0;
    s.accent = accent != 0;
    if (withFine) {
      in.f64(s.fineTune);
      in.f64(s.fineTime);
      in.f64(s.pan);
      s.hasFine = true;
    }
  }
  uint8_t nameLength = 0;
  in.u8(nameLength);
  return readNameField(in, nameLength, p.name);
}

// Adds a record to the patterns read so far. A record for a slot already
// held is laid over it (its length, name and steps win; steps beyond its
// length stay from the earlier records), so that at most one pattern per
// slot is kept however many records a file holds.
void keepRecord(std::vector<BankPattern>& kept, const BankPattern& p) {
  for (BankPattern& k : kept) {
    if (k.slot != p.slot) continue;
    for (int32_t i = 0; i < p.length; ++i) {
      BankStep& to = k.steps[i];
      const int32_t earlier = i < k.filled ? (safeNote(to.note) != 0 ? to.note : to.earlierNote) : 0;
      to = p.steps[i];
      to.earlierNote = earlier;
    }
    k.length = p.length;
    k.filled = std::max(k.filled, p.length);
    k.name = p.name;
    return;
  }
  kept.push_back(p);
  kept.back().filled = p.length;
}

// The smallest version 3 record: slot, step count, one step, name length.
constexpr size_t kMinV3RecordBytes = 4 + 4 + 36 + 4;

}  // namespace

std::optional<BankImport> readBankV3(const uint8_t* bytes, size_t size) {
  ByteReader in(bytes, size);
  uint32_t low = 0, high = 0;
  in.u32(low);
  in.u32(high);
  if (!in.ok() || low != 3 || high != 0) return std::nullopt;

  BankImport out;
  double values[29 + 8];
  for (double& v : values) in.f64(v);
  in.i32(out.randomFlags);
  out.hasRandomFlags = true;
  int32_t count = 0;
  in.i32(count);
  // A count the rest of the file cannot hold is refused before any record.
  if (!in.ok() || count < 0 || size_t(count) > in.remaining() / kMinV3RecordBytes) return std::nullopt;

  // One record at a time, read into the same place.
  BankPattern p;
  for (int32_t r = 0; r < count; ++r) {
    in.i32(p.slot);
    in.i32(p.length);
    if (!in.ok() || !existingSlot(p.slot) || !validStepCount(p.length)) return std::nullopt;
    for (int32_t i = 0; i < p.length; ++i) {
      BankStep& s = p.steps[i];
      int32_t slide = 0, accent = 0;
      in.i32(s.note);
      in.i32(slide);
      in.i32(accent);
      in.f64(s.fineTune);
      in.f64(s.fineTime);
      in.f64(s.pan);
      s.slide = slide != 0;
      s.accent = accent != 0;
      s.hasFine = true;
    }
    int32_t nameLength = 0;
    in.i32(nameLength);
    if (!in.ok() || nameLength < 0 || size_t(nameLength) > in.remaining()) return std::nullopt;
    in.text(size_t(nameLength), p.name);
    if (!in.ok()) return std::nullopt;
    keepRecord(out.patterns, p);
  }

  // Parameters 0..28 then 34..41. "Waveform" is the old two-wave switch,
  // "Nb Step" belongs to the current pattern and "Record Pattern" is never
  // set by a bank.
  for (int32_t id = 0; id < 29 + 8; ++id) {
    const int32_t target = id < 29 ? id : id - 29 + 34;
    double v = 0.0;
    if (!singlePrecision(values[id], v)) continue;
    if (target == kWaveformParam)
      out.params.emplace_back(kWaveform2Param, waveFromSwitch(v));
    else if (target != kStepCountParam && target != kRecordParam)
      out.params.emplace_back(target, v);
  }
  return out;
}

std::optional<BankImport> readBankV0to2(const uint8_t* bytes, size_t size, bool allowNoPatterns) {
  ByteReader in(bytes, size);
  int8_t version = 0, paramCount = 0, count = 0;
  in.i8(version);
  if (version > 1) in.skip(1);
  in.i8(paramCount);
  float stored[127] = {};
  for (int32_t i = 0; i < paramCount; ++i) in.f32(stored[i]);
  in.i8(count);
  if (!in.ok() || count < (allowNoPatterns ? 0 : 1) || count > 64) return std::nullopt;

  BankImport out;
  for (int32_t r = 0; r < count; ++r) {
    BankPattern p;
    if (!readByteRecord(in, false, p)) return std::nullopt;
    keepRecord(out.patterns, p);
  }
  for (int32_t i = 0; i < paramCount; ++i) addOldParam(out, i, stored[i]);
  return out;
}

std::optional<BankImport> readPluginChunk(const uint8_t* bytes, size_t size) {
  ByteReader in(bytes, size);
  uint8_t version = 0;
  int8_t paramCount = 0, count = 0;
  in.u8(version);
  if (!in.ok() || version != 3) return std::nullopt;
  in.skip(1);
  in.i8(paramCount);

  BankImport out;
  out.paramsFirst = true;
  for (int32_t i = 0; i < paramCount; ++i) {
    float v = 0.0f;
    in.f32(v);
    if (i != kRecordParam && i != kRandomCustomParam && std::isfinite(v)) out.params.emplace_back(i, v);
  }
  in.i8(count);
  if (!in.ok() || count < 0 || count > 64) return std::nullopt;

  for (int32_t r = 0; r < count; ++r) {
    BankPattern p;
    if (!readByteRecord(in, true, p)) return std::nullopt;
    keepRecord(out.patterns, p);
  }

  in.i32(out.randomFlags);
  out.hasRandomFlags = true;
  int32_t extras = 0;
  in.i32(extras);
  if (!in.ok() || extras < 0 || size_t(extras) > in.remaining() / 8) return std::nullopt;
  if (extras > 0) in.f64(out.extraValue);
  if (!std::isfinite(out.extraValue)) out.extraValue = 0.0;
  return out;
}

std::optional<ByteSpan> findNksPluginChunk(const uint8_t* bytes, size_t size) {
  ByteReader in(bytes, size);
  char riff[4] = {}, form[4] = {};
  in.bytes(riff, 4);
  in.skip(4);
  in.bytes(form, 4);
  if (!in.ok() || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(form, "NIKS", 4) != 0)
    return std::nullopt;

  for (int chunk = 0; chunk < 4; ++chunk) {
    char id[4] = {};
    int32_t chunkSize = 0;
    in.bytes(id, 4);
    in.i32(chunkSize);
    if (!in.ok()) return std::nullopt;
    if (std::memcmp(id, "PCHK", 4) != 0) {
      // Data of odd size is followed by a pad byte.
      if (chunkSize <= 0 || !in.skip(size_t(chunkSize) + (chunkSize & 1))) return std::nullopt;
      continue;
    }
    if (chunkSize < 1 || uint32_t(chunkSize) > kMaxNksChunkBytes || size_t(chunkSize) > in.remaining())
      return std::nullopt;
    int32_t version = 0;
    if (!in.i32(version) || version != 1 || chunkSize <= 4) return std::nullopt;
    return ByteSpan{in.position(), size_t(chunkSize) - 4};
  }
  return std::nullopt;
}

std::optional<ByteSpan> findFxbChunk(const uint8_t* bytes, size_t size) {
  if (!bytes || size < kFxbHeaderBytes) return std::nullopt;
  auto be32 = [bytes](size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           uint32_t(bytes[at + 3]);
  };
  if (std::memcmp(bytes, "CcnK", 4) != 0 || std::memcmp(bytes + 8, "FBCh", 4) != 0 ||
      std::memcmp(bytes + 16, "wyd3", 4) != 0)
    return std::nullopt;
  const uint32_t chunkSize = be32(156);
  if (chunkSize > kMaxFxbChunkBytes || chunkSize > size - kFxbHeaderBytes) return std::nullopt;
  return ByteSpan{kFxbHeaderBytes, chunkSize};
}

bool readBankFile(const std::string& path, std::vector<uint8_t>& bytes) {
  return !path.empty() && readFileHead(path, kMaxBankFileBytes + 1, bytes) && !bytes.empty() &&
         bytes.size() <= kMaxBankFileBytes;
}
