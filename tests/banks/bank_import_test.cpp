// Bank files (every version), NKS presets and their plug-in chunk, imported
// through the processor's commands: what a valid file changes, and that a
// malformed one changes nothing.
#include "bank_fixtures.h"
#include "commands/rig.h"
#include "files/bankfile.h"
#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

using namespace banktest;
using namespace tvk3::test;
namespace fs = std::filesystem;

// Bank files and NKS presets are built with the banktest fixtures, written into the running test's
// scratch folder, and their path is sent as a UTF-16 string command to a CommandRig's processor.
// "ImportBank" is used for banks and "importnksf" for presets. The tests then read the engine's
// patterns and parameters directly. Malformed input is checked with tvk3::fuzz::engineFingerprint:
// the fingerprint taken before the import must equal the one after. Some tests call the readers
// (readBankV0to2, readBankV3, readBankFile) directly to see what a file yields before anything is
// applied. This free importBank serves tests that own their rig, such as one rig per version or a
// second rig.
void importBank(CommandRig& rig, const std::vector<uint8_t>& bytes) {
  rig.sendString("ImportBank", "ImportBank", toUtf16(writeTestFile("bank.b303", bytes)));
}

// Each test gets a fresh CommandRig. slot(i) dereferences getPattern's result unchecked, so i must
// be a slot the bank holds (the tests use 0..31).
class BankImport : public ::testing::Test {
 public:
  TarvexSynth& e() { return rig.engine(); }
  Pattern& slot(int32_t i) { return *e().bank->getPattern(i); }

  void importBank(const std::vector<uint8_t>& bytes) { ::importBank(rig, bytes); }
  void importNks(const std::vector<uint8_t>& bytes) {
    rig.sendString("StringMessage", "importnksf", toUtf16(writeTestFile("preset.nksf", bytes)));
  }
  // True when importing `bytes` the way `import` does leaves the engine as it was.
  template <class Import>
  bool changesNothing(const std::vector<uint8_t>& bytes, Import import) {
    // The import is a pointer to a member, so importBank and importNks share this check. Any
    // change the fingerprint covers counts as a change.
    const std::vector<uint8_t> before = tvk3::fuzz::engineFingerprint(e());
    (this->*import)(bytes);
    return tvk3::fuzz::engineFingerprint(e()) == before;
  }

  CommandRig rig;
};

// Index 1 exercises the move to parameter 45, index 23 the rescale, and 28/29 the values that are
// never applied. Slot 3 gets 4 steps, with notes 61 and -5 that must become rests, and slot 7 gets
// 12 steps.
OldBank oldBank(uint8_t version) {
  OldBank b;
  b.version = version;
  b.params.assign(30, 0.25f);
  b.params[1] = 0.7f;   // old waveform switch
  b.params[14] = 0.0f;  // old 32-slot trigger: stays on the first pattern
  b.params[23] = 0.4f;
  b.params[28] = 1.0f;  // recording: never applied
  b.params[29] = 0.9f;  // random: never applied
  b.records.push_back({3, {{30, 1, 0}, {0, 0, 1}, {61, 0, 0}, {-5, 1, 1}}, "Acid"});
  b.records.push_back({7, std::vector<OldStep>(12, OldStep{40, 0, 0}), "Second"});
  return b;
}

TEST(OldBankImport, Versions1And2FillPatternsThenRemappedParameters) {
  // 0x90 is negative as an int8, so bytesOf writes no 0xEE byte after it, as for version 1, and
  // the reader must take it as the old layout.
  for (uint8_t version : {uint8_t(1), uint8_t(2), uint8_t(0x90)}) {
    SCOPED_TRACE(int(version));
    CommandRig rig;  // a new instance per version
    TarvexSynth& e = rig.engine();
    auto slot = [&](int32_t i) -> const Pattern& { return *e.bank->getPattern(i); };
    const float before1 = e.params[1];
    // Captured before the import because the new length of 4 must leave step 5 untouched.
    const PatternStep kept = slot(3).steps[5];
    const float record = e.params[28], random = e.params[29];

    importBank(rig, bytesOf(oldBank(version)));

    const Pattern& p = slot(3);
    EXPECT_EQ(p.length, 4);
    EXPECT_EQ(p.name, "Acid");
    EXPECT_EQ(p.steps[0].note, 30);
    EXPECT_EQ(p.steps[0].lastNote, 30);
    EXPECT_EQ(p.steps[0].slide, 1);
    EXPECT_EQ(p.steps[1].note, 0);
    EXPECT_EQ(p.steps[1].accent, 1);
    EXPECT_EQ(p.steps[2].note, 0) << "notes above 60 become rests";
    EXPECT_EQ(p.steps[3].note, 0) << "negative notes become rests";
    EXPECT_EQ(p.steps[5].note, kept.note) << "steps beyond the new length keep their contents";
    EXPECT_EQ(slot(7).length, 12);
    EXPECT_EQ(slot(7).name, "Second");

    // A stored 0.7 at old index 1 arrives as 0.03125 on parameter 45 while parameter 1 keeps its
    // value, and 0.4 at index 23 becomes 0.5, as in the remap table below.
    EXPECT_FLOAT_EQ(e.params[45], 0.03125f);
    EXPECT_EQ(e.params[1], before1);
    EXPECT_FLOAT_EQ(e.params[23], 0.5f);
    EXPECT_FLOAT_EQ(e.params[5], 0.25f);
    EXPECT_EQ(e.params[28], record);
    EXPECT_EQ(e.params[29], random);
    EXPECT_EQ(e.recordNotes.load(), 0);
  }
}

// Each case stores one value at `index`, and the reader must yield exactly one (id, value) pair or
// none when id is -1. For example, a stored 0.5 at index 14 must come out as 16/31 on parameter
// 14.
TEST(BankReaders, OldParameterRemap) {
  struct Case {
    int32_t index;
    float stored;
    int32_t id;  // -1: not applied
    double value;
  } cases[] = {
      {1, 0.7f, 45, 0.03125}, {1, 0.3f, 45, 0.0},  {14, 1.0f, 14, 1.0}, {14, 0.5f, 14, 16.0 / 31.0},
      {23, 0.4f, 23, 0.5},    {23, 0.9f, 23, 1.0}, {28, 1.0f, -1, 0},   {29, 1.0f, -1, 0},
      {7, 0.6f, 7, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    OldBank b;
    // Every index below the tested one holds NaN, so the single pair expected can only come from
    // c.index.
    b.params.assign(size_t(c.index + 1), std::numeric_limits<float>::quiet_NaN());
    b.params[size_t(c.index)] = c.stored;
    b.records.push_back({0, {{25, 0, 0}}, ""});
    const std::vector<uint8_t> bytes = bytesOf(b);
    const auto im = readBankV0to2(bytes.data(), bytes.size(), false);
    ASSERT_TRUE(im);
    if (c.id < 0) {
      EXPECT_TRUE(im->params.empty());
    } else {
      ASSERT_EQ(im->params.size(), 1u) << "values that are not numbers are skipped";
      EXPECT_EQ(im->params[0].first, c.id);
      EXPECT_NEAR(im->params[0].second, c.value, 1e-6);
    }
  }
}

TEST_F(BankImport, MalformedOldBanksChangeNothing) {
  const OldBank valid = oldBank(2);
  std::vector<std::pair<const char*, OldBank>> cases;
  auto add = [&](const char* name, auto edit) {
    OldBank b = valid;
    edit(b);
    cases.emplace_back(name, b);
  };
  add("no patterns", [](OldBank& b) { b.records.clear(); });
  // The count says 65 while only two records follow.
  add("65 patterns", [](OldBank& b) { b.recordCount = 65; });
  add("second record for slot 40", [](OldBank& b) { b.records[1].slot = 40; });
  add("negative slot", [](OldBank& b) { b.records[0].slot = -1; });
  add("0 steps", [](OldBank& b) { b.records[0].steps.clear(); });
  add("65 steps", [](OldBank& b) { b.records[0].steps.resize(65); });
  add("more records than present", [](OldBank& b) { b.recordCount = 3; });
  for (const auto& [name, bank] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(changesNothing(bytesOf(bank), &BankImport::importBank));
  }
  // Every file cut short, down to the empty file.
  const std::vector<uint8_t> whole = bytesOf(valid);
  // Lengths 0 to 15 one by one, then every 37th (16, 53, 90, ...), so the header is cut at each
  // byte and the records at scattered places.
  for (size_t n = 0; n < whole.size(); n += (n < 16 ? 1 : 37)) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(changesNothing(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)), &BankImport::importBank));
  }
}

// Step 1 carries a note of 61, a NaN fine tune and out-of-range time and pan, to check rest,
// default and clamp. The name is "abc" followed by seven NULs, 10 bytes in all, and must read back
// as "abc".
V3Bank v3Bank() {
  V3Bank b;
  for (double& v : b.params) v = 0.25;
  b.params[1] = 0.7;   // waveform switch
  b.params[10] = 0.9;  // step count: not applied
  b.params[14] = 0.0;  // stays on pattern 1
  b.params[28] = 1.0;  // recording: never applied
  for (double& v : b.params2) v = 0.6;
  b.randomFlags = 5;
  V3Record r;
  r.slot = 2;
  r.steps.resize(8);
  r.steps[0] = {33, 1, 1, 0.1, 0.2, 0.3};
  r.steps[1] = {61, 0, 0, std::numeric_limits<double>::quiet_NaN(), 2.0, -1.0};
  r.nameBytes = std::string("abc\0\0\0\0\0\0\0", 10);
  b.records.push_back(r);
  return b;
}

TEST_F(BankImport, Version3BankAppliesPatternsFlagsAndParameters) {
  const PatternStep kept = slot(2).steps[12];
  ASSERT_EQ(slot(2).length, 16);
  const float waveform = e().params[1], steps = e().params[10], record = e().params[28];

  importBank(bytesOf(v3Bank()));

  const Pattern& p = slot(2);
  EXPECT_EQ(p.length, 8);
  EXPECT_EQ(p.name, "abc");
  EXPECT_EQ(p.steps[0].note, 33);
  EXPECT_EQ(p.steps[0].slide, 1);
  EXPECT_EQ(p.steps[0].accent, 1);
  // 0.1 as a double differs from 0.1f, so this equality holds only if the value went through a
  // float.
  EXPECT_EQ(p.steps[0].fineTune, double(0.1f)) << "fine values are taken at single precision";
  EXPECT_EQ(p.steps[0].fineTime, double(0.2f));
  EXPECT_EQ(p.steps[0].pan, double(0.3f));
  EXPECT_EQ(p.steps[1].note, 0);
  EXPECT_EQ(p.steps[1].fineTune, 0.5) << "not a number";
  EXPECT_EQ(p.steps[1].fineTime, 1.0) << "clamped";
  EXPECT_EQ(p.steps[1].pan, 0.0) << "clamped";
  EXPECT_EQ(p.steps[12].note, kept.note);
  EXPECT_EQ(e().randomFlags, 5);

  EXPECT_FLOAT_EQ(e().params[45], 0.03125f);
  EXPECT_EQ(e().params[1], waveform);
  EXPECT_EQ(e().params[10], steps);
  EXPECT_EQ(e().params[28], record);
  EXPECT_FLOAT_EQ(e().params[5], 0.25f);
  EXPECT_FLOAT_EQ(e().params[34], 0.6f);
  EXPECT_FLOAT_EQ(e().params[41], 0.6f);

  // The controller learns the new values from the next sync.
  rig.tick();
  // The import alone sends no "syncparam"; exactly one goes out on the next tick.
  EXPECT_EQ(rig.sent("syncparam").size(), 1u);
}

TEST_F(BankImport, MalformedVersion3BanksChangeNothing) {
  const V3Bank valid = v3Bank();
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
  auto add = [&](const char* name, auto edit) {
    V3Bank b = valid;
    edit(b);
    cases.emplace_back(name, bytesOf(b));
  };
  add("second record for slot 40", [](V3Bank& b) {
    b.records.push_back(b.records[0]);
    b.records[1].slot = 40;
  });
  add("0 steps", [](V3Bank& b) { b.records[0].steps.clear(); });
  add("65 steps", [](V3Bank& b) { b.records[0].steps.resize(65); });
  // -32769 as the record's step count.
  add("negative step count", [](V3Bank& b) { b.records[0].stepCount = -1 - 0x7fff; });
  add("negative name length", [](V3Bank& b) { b.records[0].nameLength = -2; });
  // Only 10 name bytes follow, and this is the last record, so the name runs off the end.
  add("name past the end", [](V3Bank& b) { b.records[0].nameLength = 11; });
  std::vector<uint8_t> badVersion = bytesOf(valid);
  // Byte 4 is the first byte of the u32 0 written after the version 3, so the first byte still
  // reads 3 but the version word does not.
  badVersion[4] = 1;  // first byte 3, but not the int64 3
  cases.emplace_back("version word", badVersion);
  // oldBank(3) writes 3, then 0xEE, then the old fields, so the version 3 reader sees a first byte
  // of 3 over a layout it must refuse.
  OldBank oldLayout = oldBank(3);  // the old layout behind a first byte of 3
  cases.emplace_back("old layout with first byte 3", bytesOf(oldLayout));
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(changesNothing(bytes, &BankImport::importBank));
  }
  const std::vector<uint8_t> whole = bytesOf(valid);
  for (size_t n = 0; n < whole.size(); n += (n < 16 ? 1 : 13)) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(changesNothing(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)), &BankImport::importBank));
  }
}

// Several records for one slot give what importing them one after the other
// gives: the last record's length, name and steps, and beyond its length the
// steps of the earlier ones (a rest keeps the note an earlier record gave).
TEST_F(BankImport, Version3RecordsForOneSlotMergeLikeSuccessiveImports) {
  // Slot 2 gets records of 64, 8 and 3 steps, with slot 5 in between. The second rig imports the
  // same records one per file, and both rigs must end identical.
  std::vector<V3Step> first(64);
  for (int32_t i = 0; i < 64; ++i) first[size_t(i)] = V3Step{10 + i % 40, i % 2, i % 3, 0.125, 0.25, 0.75};
  std::vector<V3Step> second(8, V3Step{0, 0, 0, 0.5, 0.5, 0.5});
  second[1].note = 99;  // out of range: a rest
  second[2].note = 44;
  std::vector<V3Step> third(3, V3Step{0, 1, 1, 0.0, 1.0, 0.0});
  V3Bank merged;
  merged.records = {v3Record(2, first, "one"), v3Record(5, third, "five"), v3Record(2, second, "two"),
                    v3Record(2, third, "three")};
  importBank(bytesOf(merged));

  CommandRig successive;
  for (const V3Record& r : merged.records) {
    V3Bank single;
    single.records = {r};
    ::importBank(successive, bytesOf(single));
  }
  for (int32_t s : {2, 5}) {
    SCOPED_TRACE(s);
    const Pattern& a = slot(s);
    const Pattern& b = *successive.engine().bank->getPattern(s);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.name, b.name);
    for (int32_t i = 0; i < Pattern::kMaxSteps; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(a.steps[i].note, b.steps[i].note);
      EXPECT_EQ(a.steps[i].lastNote, b.steps[i].lastNote);
      EXPECT_EQ(a.steps[i].slide, b.steps[i].slide);
      EXPECT_EQ(a.steps[i].accent, b.steps[i].accent);
      EXPECT_EQ(a.steps[i].fineTune, b.steps[i].fineTune);
      EXPECT_EQ(a.steps[i].pan, b.steps[i].pan);
    }
  }
  EXPECT_EQ(slot(2).name, "three");
  // Step 1 got 11 (10 + 1) from the first record, then 99 from the second and 0 from the third,
  // both rests, so its last note stays 11. Step 2's last note is 44 from the second record.
  EXPECT_EQ(slot(2).steps[1].lastNote, 11) << "the first record's note";
  EXPECT_EQ(slot(2).steps[2].lastNote, 44);
}

// A 16 MiB bank of 349,000 records keeps one pattern per slot, the last
// record's; a record count the file cannot hold is refused before anything is
// read. (Time and memory of the import: bench_files.)
TEST_F(BankImport, HugeVersion3BankKeepsOnePatternPerSlot) {
  std::vector<uint8_t> bytes = bytesOf(V3Bank{});
  // Each appended record is 48 bytes: slot, step count, one 36-byte step (three int32, three
  // doubles) and a name length of 0. The header of 312 bytes leaves (16777216 − 312) / 48 = 349518
  // records.
  const int32_t count = int32_t(((16u << 20) - bytes.size()) / 48);
  ByteWriter w(bytes);
  for (int32_t r = 0; r < count; ++r) {
    w.i32(r % 32);
    w.i32(1);
    w.i32(r % 61);
    w.i32(0);
    w.i32(0);
    w.f64(0.5);
    w.f64(0.5);
    w.f64(0.5);
    w.i32(0);
  }
  // Offset 308 is the record count: 8 bytes of version, 29 and 8 doubles (296 bytes), then the
  // random flags (4 bytes).
  std::memcpy(bytes.data() + 308, &count, 4);
  ASSERT_LE(bytes.size(), kMaxBankFileBytes);

  const std::optional<::BankImport> im = readBankV3(bytes.data(), bytes.size());
  ASSERT_TRUE(im);
  EXPECT_EQ(im->patterns.size(), 32u);
  importBank(bytes);
  for (int32_t s = 0; s < 32; ++s) {
    // This is the index of the last record written for slot s among the final 32. With count
    // 349518, (count − 32) % 32 is 14, so for s = 0 the record is 349486 + 18 = 349504, which is a
    // multiple of 32.
    const int32_t last = count - 32 + (s - (count - 32) % 32 + 32) % 32;
    EXPECT_EQ(slot(s).length, 1);
    EXPECT_EQ(slot(s).steps[0].note, last % 61) << s;
  }

  // count + 1 records need more bytes than the file has, so the reader must refuse before reading
  // them.
  for (int32_t absurd : {count + 1, 0x7fffffff}) {
    std::memcpy(bytes.data() + 308, &absurd, 4);
    EXPECT_FALSE(readBankV3(bytes.data(), bytes.size())) << absurd;
  }
}

// Reading a small bank takes memory for what the file holds, not for the
// largest bank there could be.
TEST(BankFileRead, MemoryFollowsTheFileSize) {
  std::vector<uint8_t> bytes;
  // 1024 bytes of value 3. The capacity bound checks that the buffer was sized from the file, not
  // from kMaxBankFileBytes.
  ASSERT_TRUE(readBankFile(writeTestFile("small.b303", std::vector<uint8_t>(1024, 3)), bytes));
  EXPECT_EQ(bytes.size(), 1024u);
  EXPECT_LT(bytes.capacity(), 64u << 10);
}

TEST_F(BankImport, FirstByteChoosesTheReader) {
  // 0x83 is below 3 as a signed byte: the old layout, with no extra byte.
  OldBank b = oldBank(0x83);
  importBank(bytesOf(b));
  EXPECT_EQ(slot(3).name, "Acid");
  // 0x03: the version 3 reader.
  importBank(bytesOf(v3Bank()));
  EXPECT_EQ(slot(2).name, "abc");
}

// ---- NKS presets and the plug-in chunk

PluginChunk pluginChunk() {
  // Forty values, the two never applied set to 1. The record targets slot 4 with 6 steps. The
  // extras 0.75 and 99.0 let the test see which value reaches the controller.
  PluginChunk c;
  c.params.assign(40, 0.3f);
  c.params[28] = 1.0f;  // never applied
  c.params[29] = 1.0f;  // never applied
  c.params[14] = 0.0f;
  ChunkRecord r;
  r.slot = 4;
  r.steps.assign(6, ChunkStep{});
  r.steps[0] = {28, 1, 0, 0.1, 0.9, 0.4};
  r.name = "Chunked";
  c.records.push_back(r);
  c.randomFlags = 3;
  c.extras = {0.75, 99.0};
  return c;
}

std::vector<uint8_t> preset(const std::vector<uint8_t>& payload) {
  // The three metadata chunks come before the plug-in chunk. NISI has 5 bytes, so it is padded,
  // and the reader must skip the pad.
  return nksFile({metaChunk("NISI", 5), metaChunk("NICA", 12), metaChunk("PLID", 8), {"PCHK", pchkData(payload)}});
}

TEST_F(BankImport, NksPresetAppliesItsPluginChunkAndUpdatesTheController) {
  const float record = e().params[28], random = e().params[29];
  // Cleared here so the 1 expected below can only come from this import.
  e().stepTimesDirty = 0;
  importNks(preset(bytesOf(pluginChunk())));

  EXPECT_FLOAT_EQ(e().params[5], 0.3f);
  EXPECT_EQ(e().params[28], record);
  EXPECT_EQ(e().params[29], random);
  const Pattern& p = slot(4);
  EXPECT_EQ(p.length, 6);
  EXPECT_EQ(p.name, "Chunked");
  EXPECT_EQ(p.steps[0].note, 28);
  EXPECT_EQ(p.steps[0].fineTune, double(0.1f));
  EXPECT_EQ(e().randomFlags, 3);
  EXPECT_EQ(e().stepTimesDirty.load(), 1);

  const auto payload = rig.lastPayload("UpdateControllerParams");
  ASSERT_TRUE(payload);
  // 1096 bytes hold 137 doubles. Value 136 is the first extra, and value 32 carries tempo / 2000
  // at float precision.
  ASSERT_EQ(payload->size(), 1096u);
  double values[137];
  std::memcpy(values, payload->data(), sizeof values);
  EXPECT_EQ(values[5], double(0.3f));
  EXPECT_EQ(values[136], 0.75);
  EXPECT_EQ(values[32], double(float(e().tempo / 2000.0)));

  // No extra values: 0 as the last value.
  PluginChunk c = pluginChunk();
  c.extras.clear();
  importNks(preset(bytesOf(c)));
  std::memcpy(values, rig.lastPayload("UpdateControllerParams")->data(), sizeof values);
  EXPECT_EQ(values[136], 0.0);
}

TEST_F(BankImport, PluginChunkWithNegativeParameterCountCarriesNoValues) {
  PluginChunk c = pluginChunk();
  c.params.clear();
  // The count is written as an int8 and no values follow, so the records must still parse right
  // after it.
  c.paramCount = 0x88;  // -120 as a signed byte
  const float before = e().params[5];
  importNks(preset(bytesOf(c)));
  EXPECT_EQ(e().params[5], before);
  EXPECT_EQ(slot(4).name, "Chunked");
}

TEST_F(BankImport, NksPresetCarryingAWholeStateLoadsIt) {
  // Another engine's whole state, with parameter 5 set, used as the PCHK payload in place of a
  // plug-in chunk.
  TarvexSynth other;
  other.setParameter(5, 0.875, false);
  const uint8_t* chunk = nullptr;
  const int32_t n = other.getChunk(&chunk);
  ASSERT_GT(n, 0);
  importNks(preset(std::vector<uint8_t>(chunk, chunk + n)));
  EXPECT_FLOAT_EQ(e().params[5], 0.875f);
}

TEST_F(BankImport, MalformedPresetsChangeNothing) {
  const std::vector<uint8_t> chunk = bytesOf(pluginChunk());
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"plug-in chunk fifth",
       nksFile({metaChunk("NISI", 4), metaChunk("NICA", 4), metaChunk("PLID", 4), metaChunk("NISX", 4),
                {"PCHK", pchkData(chunk)}})},
      {"chunk size 0", nksFile({{"PCHK", pchkData(chunk), 0}})},
      {"chunk size 300000", nksFile({{"PCHK", pchkData(chunk), 300000}})},
      {"chunk past the end", nksFile({{"PCHK", pchkData(chunk), int64_t(chunk.size() + 4 + 100)}})},
      {"version 2", nksFile({{"PCHK", pchkData(chunk, 2)}})},
      {"metadata size 0 before it", nksFile({{"NISI", {}, 0}, {"PCHK", pchkData(chunk)}})},
      {"payload of another kind", nksFile({{"PCHK", pchkData({2, 0, 0, 0})}})},
      {"empty file", {}},
  };
  std::vector<uint8_t> notNiks = preset(chunk);
  // Byte 8 follows "RIFF" and the 4-byte size, so it is the first byte of the "NIKS" form type.
  notNiks[8] = 'X';
  cases.emplace_back("form type", notNiks);
  PluginChunk badSlot = pluginChunk();
  badSlot.records.push_back(badSlot.records[0]);
  badSlot.records[1].slot = 40;
  cases.emplace_back("second record for slot 40", preset(bytesOf(badSlot)));
  PluginChunk noSteps = pluginChunk();
  noSteps.records[0].steps.clear();
  cases.emplace_back("0 steps", preset(bytesOf(noSteps)));
  std::vector<uint8_t> manyExtras = chunk;
  // The chunk ends with the random flags, the extra count and two doubles, so size − 20 is where
  // the extra count begins.
  manyExtras[manyExtras.size() - 20] = 9;  // extra count 9 with 2 present
  cases.emplace_back("extra values past the end", preset(manyExtras));

  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // Cleared per case so that sent() sees only the messages this import produced.
    rig.router.clear();
    EXPECT_TRUE(changesNothing(bytes, &BankImport::importNks));
    EXPECT_TRUE(rig.sent("UpdateControllerParams").empty());
  }
  // The plug-in chunk cut short anywhere.
  for (size_t n = 1; n < chunk.size(); n += 7) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(changesNothing(preset(std::vector<uint8_t>(chunk.begin(), chunk.begin() + long(n))),
                               &BankImport::importNks));
  }
}

}  // namespace
