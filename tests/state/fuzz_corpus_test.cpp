// Replays the fuzzers' seed corpora (fuzz/corpus) through the fuzzers' own
// entry functions, so every test run checks them with any compiler. Seeds
// whose names start with "valid" must be accepted: they follow the format.
#include "state_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tvk3::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> seeds(const char* corpus) {
  std::vector<fs::path> out;
  const fs::path dir = fs::path(TVK3_SOURCE_DIR) / "fuzz" / "corpus" / corpus;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

template <class Feed>
void replay(const char* corpus, Feed feed) {
  const std::vector<fs::path> files = seeds(corpus);
  ASSERT_FALSE(files.empty()) << corpus;
  auto e = std::make_unique<TarvexSynth>();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const fuzz::Outcome outcome = feed(*e, bytes.data(), bytes.size());
    EXPECT_NE(outcome, fuzz::Outcome::RefusedWithChange);
    if (file.filename().string().rfind("valid", 0) == 0) {
      EXPECT_EQ(outcome, fuzz::Outcome::Accepted);
    }
  }
}

TEST_F(StateTest, StateChunkSeedCorpusReplays) { replay("chunk", fuzz::feedStateChunk); }

TEST_F(StateTest, PatternFileSeedCorpusReplays) { replay("pattern", fuzz::feedPatternFile); }

}  // namespace
}  // namespace tvk3::test
