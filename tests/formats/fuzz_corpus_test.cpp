// Replays the format fuzzers' seed corpora (fuzz/corpus/303, abl, phoscyon)
// through the fuzzers' own entry functions.
#include "formats_support.h"
#include "tests/support/seed_corpus.h"

namespace tvk3::test {
namespace {

using FormatsCorpusTest = FormatsTest;

TEST_F(FormatsCorpusTest, Format303SeedsReplay) { replaySeedCorpus("303", fuzz::feed303File); }
TEST_F(FormatsCorpusTest, AblSeedsReplay) { replaySeedCorpus("abl", fuzz::feedAblText); }
TEST_F(FormatsCorpusTest, PhoscyonSeedsReplay) { replaySeedCorpus("phoscyon", fuzz::feedPhoscyonXml); }

}  // namespace
}  // namespace tvk3::test
