// Replays the bank and NKS fuzzers' seed corpora (fuzz/corpus/bank, nks)
// through the fuzzers' own entry functions. The disabled test writes the
// seeds again.
#include "bank_fixtures.h"
#include "files/patternfile.h"
#include "fuzz/fuzz_banks.h"
#include "tests/support/seed_corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>

namespace {

using namespace banktest;
namespace fs = std::filesystem;

// Seeds are written under the source tree's fuzz/corpus folder, so running the writer below
// overwrites any seed of the same name in that folder.
fs::path corpusDir(const char* name) { return fs::path(TVK3_SOURCE_DIR) / "fuzz" / "corpus" / name; }

// Each corpus is fed through the fuzzer's own entry function: the bank corpus through feedBankFile
// and the NKS corpus through feedNksFile.
TEST(BankFuzzCorpus, BankSeeds) { tvk3::test::replaySeedCorpus("bank", tvk3::fuzz::feedBankFile); }
TEST(BankFuzzCorpus, NksSeeds) { tvk3::test::replaySeedCorpus("nks", tvk3::fuzz::feedNksFile); }

// create_directories makes the corpus folder on the first write. The ofstream is a temporary, so
// it is flushed and closed at the end of the statement. Binary mode keeps every byte as it is.
void writeSeed(const char* corpus, const char* name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(corpusDir(corpus));
  std::ofstream(corpusDir(corpus) / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A state chunk cut down to the pattern blocks `keep` (in that order): still a
// whole valid state, but small enough that the fuzzer copies each input
// cheaply. Every block holds the same kinds of records, so the coverage stays.
std::vector<uint8_t> withPatterns(const std::vector<uint8_t>& state, std::initializer_list<int> keep) {
  // The header is read as a skipped 4-byte field, a 32-bit parameter count, then that many 4-byte
  // values. Everything before countAt is later copied unchanged.
  ByteReader in(state.data(), state.size());
  int32_t params = 0;
  in.skip(4);
  in.i32(params);
  in.skip(4 * size_t(params));
  const size_t countAt = in.position();
  int32_t count = 0;
  in.i32(count);
  std::vector<std::pair<size_t, size_t>> blocks;
  // Each block is parsed only to learn where it ends. The recorded start and length pairs let the
  // copy below take raw bytes without writing the blocks out again.
  for (int32_t i = 0; i < count; ++i) {
    auto block = std::make_unique<PatternBlock>();
    const size_t start = in.position();
    EXPECT_TRUE(block->read(in));
    blocks.emplace_back(start, in.position() - start);
  }
  // The output is the header, then a new count, then the kept blocks in the order of keep. For
  // example, {0, 31} writes block 0 and then block 31. blocks.at throws if keep names a block
  // index of count or more.
  std::vector<uint8_t> out(state.begin(), state.begin() + std::ptrdiff_t(countAt));
  ByteWriter w(out);
  w.i32(int32_t(keep.size()));
  for (int k : keep) w.bytes(state.data() + blocks.at(size_t(k)).first, blocks.at(size_t(k)).second);
  // The bytes after the last block are appended unchanged, so the tail of the state survives.
  w.bytes(state.data() + in.position(), in.remaining());
  return out;
}

// The DISABLED_ prefix keeps gtest from running this test unless it is asked for with
// --gtest_also_run_disabled_tests.
TEST(BankFuzzCorpus, DISABLED_WriteSeeds) {
  V3Bank v3;
  for (double& v : v3.params) v = 0.5;
  v3.records.push_back(v3Record(3, std::vector<V3Step>(16), "Bank Three"));
  v3.records.push_back(v3Record(9, std::vector<V3Step>(5, V3Step{40, 1, 0, 0.2, 0.7, 0.1}), std::string("x\0y", 3)));
  writeSeed("bank", "valid-v3", bytesOf(v3));
  V3Bank v3bad = v3;
  // This copy of the valid bank differs only in the second record's slot.
  v3bad.records[1].slot = 40;
  writeSeed("bank", "refused-v3-slot", bytesOf(v3bad));

  OldBank old;
  old.version = 2;
  old.params.assign(30, 0.4f);
  old.records.push_back({0, std::vector<OldStep>(16, OldStep{30, 1, 1}), "Old One"});
  old.records.push_back({31, std::vector<OldStep>(64), "Old Two"});
  writeSeed("bank", "valid-v2", bytesOf(old));
  // The same object is reused. Setting version 1 and dropping the 64-step record makes valid-v1
  // differ from valid-v2 in just those two ways.
  old.version = 1;
  old.records.pop_back();
  writeSeed("bank", "valid-v1", bytesOf(old));
  OldBank paramsOnly;
  paramsOnly.version = 0;
  paramsOnly.params.assign(5, 0.1f);
  writeSeed("bank", "valid-v0-parameters-only", bytesOf(paramsOnly));

  PluginChunk c;
  c.params.assign(100, 0.3f);
  c.params[14] = 0.0f;
  c.records.push_back({2, std::vector<ChunkStep>(12, ChunkStep{35, 0, 1, 0.4, 0.5, 0.6}), "Chunk"});
  c.extras = {0.5};
  writeSeed("nks", "valid-plugin-chunk",
            nksFile({metaChunk("NISI", 9), metaChunk("NICA", 4), metaChunk("PLID", 8), {"PCHK", pchkData(bytesOf(c))}}));
  // A freshly constructed synth supplies its own chunk as the state. withPatterns keeps only
  // blocks 0 and 31 of it.
  TarvexSynth fresh;
  const uint8_t* chunk = nullptr;
  const int32_t n = fresh.getChunk(&chunk);
  writeSeed("nks", "valid-state",
            nksFile({{"PCHK", pchkData(withPatterns(std::vector<uint8_t>(chunk, chunk + n), {0, 31}))}}));
  // This file uses the same chunk payload as valid-plugin-chunk but adds a NISX meta chunk, so
  // PCHK becomes the fifth chunk.
  writeSeed("nks", "refused-fifth",
            nksFile({metaChunk("NISI", 1), metaChunk("NICA", 1), metaChunk("PLID", 1), metaChunk("NISX", 1),
                     {"PCHK", pchkData(bytesOf(c))}}));
}

}  // namespace
