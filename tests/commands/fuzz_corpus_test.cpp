// Replays the command receiver fuzzer's seed corpus (fuzz/corpus/commands)
// through its own entry function: every script, whatever values its
// commands carry, renders finite blocks. The disabled test writes the seeds
// again.
#include "fuzz/fuzz_commands.h"
#include "tests/support/seed_corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace {

namespace fs = std::filesystem;
using tvk3::fuzz::CommandTarget;
using tvk3::fuzz::kCommandKeys;

// One CommandTarget serves every seed in turn, so state left by one script is still present for
// the next. The emptiness check keeps a missing corpus from passing silently.
TEST(CommandFuzzCorpus, EveryScriptRendersFiniteBlocks) {
  const std::vector<tvk3::test::Seed> seeds = tvk3::test::seedCorpus("commands");
  ASSERT_FALSE(seeds.empty());
  CommandTarget target;
  for (const tvk3::test::Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_TRUE(tvk3::fuzz::feedCommandScript(target, seed.bytes.data(), seed.bytes.size()));
  }
}

// Builds scripts in the fuzzer's input format.
class Script {
 public:
  enum Id : uint8_t { kBinary = 0, kFloat = 1, kInt = 2, kString = 3, kImportBank = 4 };

  Script& binary(const char* key, const void* data, size_t size) {
    // The length follows the 5-byte header as two bytes, low byte first. For example, 2608
    // (0x0A30) is written as 0x30 then 0x0A. The payload itself is written in full.
    message(kBinary, 0, key);
    bytes_.push_back(uint8_t(size));
    bytes_.push_back(uint8_t(size >> 8));
    raw(data, size);
    return *this;
  }
  template <class T>
  Script& record(const char* key, const T& r) {
    return binary(key, &r, sizeof r);
  }
  Script& real(const char* key, double v) {
    // Float and int messages carry type bytes 1 and 2, followed by the value's 8 raw bytes in the
    // machine's byte order.
    message(kFloat, 1, key);
    return raw(&v, sizeof v);
  }
  Script& integer(const char* key, int64_t v) {
    message(kInt, 2, key);
    return raw(&v, sizeof v);
  }
  // A message of an unknown id carrying one binary attribute of an unknown key.
  Script& stranger(const std::string& id, const std::string& key, uint8_t payload) {
    // Each length is stored offset in one byte: 24 for the id and 72 for the key. An id longer
    // than 231 or a key longer than 183 would wrap.
    bytes_.push_back(0);
    bytes_.push_back(uint8_t(24 + id.size()));  // a text id of that length
    raw(id.data(), id.size());
    bytes_.push_back(0);
    bytes_.push_back(0);
    bytes_.push_back(uint8_t(72 + key.size()));  // a text key of that length
    raw(key.data(), key.size());
    bytes_.push_back(1);
    bytes_.push_back(0);
    bytes_.push_back(payload);
    return *this;
  }
  Script& blocks(uint8_t count, uint8_t size = 255) {
    // A block command is opcode 3, a block count and a block size. tick asks for zero blocks.
    bytes_.insert(bytes_.end(), {3, count, size});
    return *this;
  }
  Script& tick() { return blocks(0); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  // An unknown key records a test failure and falls back to index 0, so the script still builds.
  uint8_t keyIndex(const char* key) const {
    for (size_t i = 0; i < kCommandKeys.size(); ++i)
      if (std::string_view(kCommandKeys[i]) == key) return uint8_t(i);
    ADD_FAILURE() << key;
    return 0;
  }
  void message(Id id, uint8_t type, const char* key) {
    bytes_.insert(bytes_.end(), {0, uint8_t(id), 0, type, keyIndex(key)});
  }
  Script& raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
  }
  std::vector<uint8_t> bytes_;
};

void writeSeed(const char* name, const Script& s) {
  const fs::path dir = fs::path(TVK3_SOURCE_DIR) / "fuzz" / "corpus" / "commands";
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(s.bytes().data()), std::streamsize(s.bytes().size()));
}

TEST(CommandFuzzCorpus, DISABLED_WriteSeeds) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  // Fine is laid out as two 32-bit ints and a float, 12 bytes in all. Pair is two 32-bit ints.
  struct Fine {
    int32_t unused, step;
    float value;
  };
  struct Pair {
    int32_t a, b;
  };

  Script steps;
  // Each of the 16 steps gets an infinite pan, a NaN fine time, an oversized fine tune, the
  // largest int as its note, and slide and accent values of -1 and 256.
  for (int32_t i = 0; i < 16; ++i) {
    steps.record("SetPan", Fine{0, i, float(kInf)}).record("SetFineTime", Fine{0, i, float(kNan)});
    steps.record("SetFineTune", Fine{0, i, 100.0f}).record("SetNote", Pair{i, 0x7fffffff});
    steps.record("SetSlide", Pair{i, -1}).record("SetAccent", Pair{i, 0x100});
  }
  // INT32_MIN is spelled -2147483647 - 1 because the literal 2147483648 does not fit in an int.
  steps.blocks(4).record("SetStep", Pair{3, -2147483647 - 1}).record("SetNote", Pair{-1, 30}).blocks(4);
  writeSeed("steps", steps);

  Script lanes;
  struct Point {
    uint8_t unused[12];
    int32_t point;
    double value;
  };
  // Four extreme values times four points (0, 31, 32, -1) give 16 SetStepValue records.
  for (double v : {kInf, -kInf, kNan, 1e300})
    for (int32_t i : {0, 31, 32, -1}) lanes.record("SetStepValue", Point{{}, i, v});
  lanes.real("seqinterpolate", kNan).integer("setseqspeed", 6).integer("setseqspeed", 5).blocks(4);
  lanes.integer("clearautomation", 0x7fffffff).integer("clearautom", -2).integer("clearcurrentautomation", 0);
  writeSeed("lanes", lanes.blocks(2));

  Script ints;
  // Every known key gets three extreme integers, including INT64_MIN.
  for (const char* key : kCommandKeys)
    for (int64_t v : {int64_t(-1), int64_t(0x7fffffff), std::numeric_limits<int64_t>::min()}) ints.integer(key, v);
  writeSeed("ints", ints.blocks(4).tick());

  Script reals;
  for (const char* key : kCommandKeys)
    for (double v : {kNan, kInf, -1e308}) reals.real(key, v);
  writeSeed("floats", reals.blocks(4).tick());

  Script import;
  // The 2608-byte block of 0xff is sent once as it is. It is then sent again with its first 16
  // bytes replaced by the header.
  std::vector<uint8_t> block(2608, 0xff);
  import.binary("PatternImport", block.data(), block.size());
  const int32_t header[4] = {-1, 64, 0, 0};
  std::memcpy(block.data(), header, sizeof header);
  import.binary("PatternImport", block.data(), block.size()).blocks(4);
  const int32_t midi[4] = {144, 0x7fffffff, -5, 0};
  import.record("midiFromUI", midi).binary("changepresetname", "\0name", 5).binary("setskinname", "../x", 4);
  writeSeed("import", import.blocks(2));

  Script strangers;
  // blocks(1, 0) asks for one block of size 0.
  strangers.stranger("Binary", "SetPan", 1).stranger("", "", 0).stranger("IntMessage\n", "clear ", 2);
  writeSeed("strangers", strangers.blocks(1, 0).tick());
}

}  // namespace
