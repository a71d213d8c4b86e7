// Pattern banks (".b303"), plug-in chunks and NKS presets: the readers turn
// the bytes into a `BankImport`, checked whole, and only then does the engine
// apply it, so a malformed file changes nothing at all.
//
// Version 3 bank (little-endian, no padding):
//   int64 version 3, 29 x float64 (parameters 0..28), 8 x float64 (34..41),
//   int32 random flags, int32 record count P, P records of
//   int32 slot, int32 step count s, s x (int32 note, int32 slide, int32 accent,
//   float64 fine tune, float64 fine time, float64 pan), int32 name length n,
//   n name bytes.
// Version 0..2 bank:
//   uint8 version (one more byte follows when it is 2), int8 parameter count
//   c, c x float32, int8 record count P, P records of int8 slot, int8 step
//   count s, s x (int8 note, uint8 slide, uint8 accent), uint8 name length n,
//   127-byte name field.
// Plug-in chunk (version 3):
//   uint8 version 3, uint8 reserved, int8 parameter count n, n x float32,
//   int8 record count p, p records of int8 slot, int8 step count s,
//   s x (int8 note, uint8 slide, uint8 accent, float64 fine tune,
//   float64 fine time, float64 pan), uint8 name length L, 127-byte name
//   field; int32 random flags, int32 extra count k, k x 8 bytes (the first
//   read as a float64).
#pragma once

#include "engine/pattern.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BankStep {
  int32_t note = 0;
  uint8_t slide = 0;
  uint8_t accent = 0;
  // False in the version 0..2 layout, which holds no fine values.
  bool hasFine = false;
  // The last note other than a rest an earlier record of the same file gave
  // this step (0: none), for the step's `lastNote` when this one is a rest.
  int32_t earlierNote = 0;
  double fineTune = 0.5;
  double fineTime = 0.5;
  double pan = 0.5;
};

struct BankPattern {
  int32_t slot = 0;
  int32_t length = 1;
  // Steps 0..filled-1 carry values: `length` of them from the last record for
  // the slot, the ones beyond from earlier records for the same slot.
  int32_t filled = 1;
  std::array<BankStep, Pattern::kMaxSteps> steps{};
  std::string name;
};

struct BankImport {
  // Parameter writes in the order they are made, already remapped; values
  // are finite (the engine's setter clamps them).
  std::vector<std::pair<int32_t, double>> params;
  // At most one per slot (records for a slot already held are merged into
  // it, with the same result as applying them one after the other).
  std::vector<BankPattern> patterns;
  bool hasRandomFlags = false;
  int32_t randomFlags = 0;
  // The plug-in chunk sets its parameters before its patterns; banks after.
  bool paramsFirst = false;
  // The plug-in chunk's first extra value (0 when it has none).
  double extraValue = 0.0;
};

// Largest bank file read into memory.
constexpr size_t kMaxBankFileBytes = 16u << 20;

// The whole bank file at `path`. False when the path is empty, the file
// cannot be read, is empty or is larger than kMaxBankFileBytes.
bool readBankFile(const std::string& path, std::vector<uint8_t>& bytes);
// Largest plug-in chunk an NKS preset may carry.
constexpr uint32_t kMaxNksChunkBytes = 0x40000;

// The version 3 layout. Refused: a version other than 3, a record count the
// bytes left cannot hold, a slot outside the bank, a step count outside
// 1..64, a negative name length, any field that runs past the end.
std::optional<BankImport> readBankV3(const uint8_t* bytes, size_t size);

// The version 0..2 layout. `allowNoPatterns`: a record count of 0 applies the
// parameters only (the engine's reader); otherwise 1..64 records are needed.
std::optional<BankImport> readBankV0to2(const uint8_t* bytes, size_t size, bool allowNoPatterns);

// A version 3 plug-in chunk (first byte 3).
std::optional<BankImport> readPluginChunk(const uint8_t* bytes, size_t size);

// Where the plug-in chunk of an NKS preset ("RIFF" ... "NIKS") lies: offset
// and length of the "PCHK" data after its version word. Only the first four
// chunks are searched; a "PCHK" of a size outside 1..262,144, of a version
// other than 1, without data or running past the end is refused.
struct ByteSpan {
  size_t offset = 0;
  size_t size = 0;
};
std::optional<ByteSpan> findNksPluginChunk(const uint8_t* bytes, size_t size);

// The opaque chunk of a VST2 bank file (".fxb", big-endian): "CcnK", byte
// size, "FBCh", version, plug-in id "wyd3", plug-in version, program count,
// 128 reserved bytes, uint32 chunk size, the chunk. Refused: any other magic,
// format or id, a chunk size above kMaxFxbChunkBytes or running past the end.
// A chunk size of 0 gives an empty span.
constexpr uint32_t kMaxFxbChunkBytes = 0x40000;
constexpr size_t kFxbHeaderBytes = 160;
std::optional<ByteSpan> findFxbChunk(const uint8_t* bytes, size_t size);

