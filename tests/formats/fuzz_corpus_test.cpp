// Replays the format fuzzers' seed corpora (fuzz/corpus/303, abl, phoscyon)
// through the fuzzers' own entry functions, so every test run checks them
// with any compiler. Seeds whose names start with "valid" must be accepted.
#include "formats_support.h"

#include <algorithm>

namespace tvk3::test {
namespace {

namespace fs = std::filesystem;

template <class Feed>
void replay(const char* corpus, Feed feed) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(TVK3_SOURCE_DIR) / "fuzz" / "corpus" / corpus))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << corpus;
  auto e = std::make_unique<TarvexSynth>();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> bytes = FormatsTest::readBytes(file.string());
    const fuzz::Outcome outcome = feed(*e, bytes.data(), bytes.size());
    EXPECT_NE(outcome, fuzz::Outcome::RefusedWithChange);
    if (file.filename().string().rfind("valid", 0) == 0) {
      EXPECT_EQ(outcome, fuzz::Outcome::Accepted);
    } else {
      EXPECT_EQ(outcome, fuzz::Outcome::Refused);
    }
  }
}

using FormatsCorpusTest = FormatsTest;

TEST_F(FormatsCorpusTest, Format303SeedsReplay) { replay("303", fuzz::feed303File); }
TEST_F(FormatsCorpusTest, AblSeedsReplay) { replay("abl", fuzz::feedAblText); }
TEST_F(FormatsCorpusTest, PhoscyonSeedsReplay) { replay("phoscyon", fuzz::feedPhoscyonXml); }

}  // namespace
}  // namespace tvk3::test
