// Replays the state chunk and pattern file fuzzers' seed corpora
// (fuzz/corpus/chunk, pattern) through the fuzzers' own entry functions.
#include "state_support.h"
#include "tests/support/seed_corpus.h"

namespace tvk3::test {
namespace {

TEST_F(StateTest, StateChunkSeedCorpusReplays) { replaySeedCorpus("chunk", fuzz::feedStateChunk); }

TEST_F(StateTest, PatternFileSeedCorpusReplays) { replaySeedCorpus("pattern", fuzz::feedPatternFile); }

}  // namespace
}  // namespace tvk3::test
