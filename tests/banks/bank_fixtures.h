// Bank files, plug-in chunks and NKS presets built byte by byte from their
// layouts, for the import tests and the fuzzers' seed corpora.
#pragma once

#include "files/bytes.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace banktest {

// ---- version 3 bank

struct V3Step {
  int32_t note = 25;
  int32_t slide = 0;
  int32_t accent = 0;
  double fineTune = 0.5;
  double fineTime = 0.5;
  double pan = 0.5;
};

struct V3Record {
  int32_t slot = 0;
  std::vector<V3Step> steps;
  std::string nameBytes;  // written as they stand
  std::optional<int32_t> stepCount;   // default: the number of steps
  std::optional<int32_t> nameLength;  // default: the size of nameBytes
};

inline V3Record v3Record(int32_t slot, std::vector<V3Step> steps, std::string nameBytes) {
  V3Record r;
  r.slot = slot;
  r.steps = std::move(steps);
  r.nameBytes = std::move(nameBytes);
  return r;
}

struct V3Bank {
  double params[29] = {};   // 0..28
  double params2[8] = {};   // 34..41
  int32_t randomFlags = 7;
  std::vector<V3Record> records;
};

inline std::vector<uint8_t> bytesOf(const V3Bank& b) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.u32(3);
  w.u32(0);
  for (double v : b.params) w.f64(v);
  for (double v : b.params2) w.f64(v);
  w.i32(b.randomFlags);
  w.i32(int32_t(b.records.size()));
  for (const V3Record& r : b.records) {
    w.i32(r.slot);
    w.i32(r.stepCount.value_or(int32_t(r.steps.size())));
    for (const V3Step& s : r.steps) {
      w.i32(s.note);
      w.i32(s.slide);
      w.i32(s.accent);
      w.f64(s.fineTune);
      w.f64(s.fineTime);
      w.f64(s.pan);
    }
    w.i32(r.nameLength.value_or(int32_t(r.nameBytes.size())));
    w.bytes(r.nameBytes.data(), r.nameBytes.size());
  }
  return out;
}

// ---- version 0..2 bank

struct OldStep {
  int8_t note = 25;
  uint8_t slide = 0;
  uint8_t accent = 0;
};

struct OldRecord {
  int8_t slot = 0;
  std::vector<OldStep> steps;
  std::string name;
  int stepCount = -1;  // -1: the number of steps
};

struct OldBank {
  uint8_t version = 1;
  std::vector<float> params;
  std::vector<OldRecord> records;
  int recordCount = -1;  // -1: the number of records
};

inline void writeNameField(ByteWriter& w, const std::string& name) {
  w.u8(uint8_t(name.size()));
  std::string field = name;
  field.resize(127, '\0');
  w.bytes(field.data(), field.size());
}

inline std::vector<uint8_t> bytesOf(const OldBank& b) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.u8(b.version);
  if (int8_t(b.version) > 1) w.u8(0xEE);
  w.i8(int8_t(b.params.size()));
  for (float v : b.params) w.f32(v);
  w.i8(int8_t(b.recordCount >= 0 ? b.recordCount : int(b.records.size())));
  for (const OldRecord& r : b.records) {
    w.i8(r.slot);
    w.i8(int8_t(r.stepCount >= 0 ? r.stepCount : int(r.steps.size())));
    for (const OldStep& s : r.steps) {
      w.i8(s.note);
      w.u8(s.slide);
      w.u8(s.accent);
    }
    writeNameField(w, r.name);
  }
  return out;
}

// ---- plug-in chunk and NKS preset

struct ChunkStep {
  int8_t note = 25;
  uint8_t slide = 0;
  uint8_t accent = 0;
  double fineTune = 0.5;
  double fineTime = 0.5;
  double pan = 0.5;
};

struct ChunkRecord {
  int8_t slot = 0;
  std::vector<ChunkStep> steps;
  std::string name;
};

struct PluginChunk {
  std::vector<float> params;
  int paramCount = -1;  // -1: the number of params (as an int8)
  std::vector<ChunkRecord> records;
  int32_t randomFlags = 7;
  std::vector<double> extras;
};

inline std::vector<uint8_t> bytesOf(const PluginChunk& c) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.u8(3);
  w.u8(0);
  w.i8(int8_t(c.paramCount >= 0 ? c.paramCount : int(c.params.size())));
  for (float v : c.params) w.f32(v);
  w.i8(int8_t(c.records.size()));
  for (const ChunkRecord& r : c.records) {
    w.i8(r.slot);
    w.i8(int8_t(r.steps.size()));
    for (const ChunkStep& s : r.steps) {
      w.i8(s.note);
      w.u8(s.slide);
      w.u8(s.accent);
      w.f64(s.fineTune);
      w.f64(s.fineTime);
      w.f64(s.pan);
    }
    writeNameField(w, r.name);
  }
  w.i32(c.randomFlags);
  w.i32(int32_t(c.extras.size()));
  for (double v : c.extras) w.f64(v);
  return out;
}

// The data of a "PCHK" chunk: version word, then the payload.
inline std::vector<uint8_t> pchkData(const std::vector<uint8_t>& payload, int32_t version = 1) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.i32(version);
  w.bytes(payload.data(), payload.size());
  return out;
}

struct RiffChunk {
  std::string id;
  std::vector<uint8_t> data;
  int64_t size = -1;  // -1: the size of data
};

// "RIFF" size "NIKS", then the chunks (odd-sized data padded).
inline std::vector<uint8_t> nksFile(const std::vector<RiffChunk>& chunks) {
  std::vector<uint8_t> body;
  ByteWriter w(body);
  w.bytes("NIKS", 4);
  for (const RiffChunk& c : chunks) {
    w.bytes(c.id.data(), 4);
    w.u32(uint32_t(c.size >= 0 ? c.size : int64_t(c.data.size())));
    w.bytes(c.data.data(), c.data.size());
    if (c.data.size() & 1) w.u8(0);
  }
  std::vector<uint8_t> out;
  ByteWriter f(out);
  f.bytes("RIFF", 4);
  f.u32(uint32_t(body.size()));
  f.bytes(body.data(), body.size());
  return out;
}

// Metadata chunks a preset carries before its plug-in chunk.
inline RiffChunk metaChunk(const char* id, size_t size) { return {id, std::vector<uint8_t>(size, 0x41)}; }

// Writes `bytes` as `name` in the running test's own folder (tests run in
// parallel processes) and gives back its path.
inline std::string writeTestFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  const fs::path dir = tvk3::test::currentScratchFolder();
  const fs::path path = dir / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path.string();
}

}  // namespace banktest
