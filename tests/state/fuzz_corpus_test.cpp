// Replays the state chunk and pattern file fuzzers' seed corpora
// (fuzz/corpus/chunk, pattern) through the fuzzers' own entry functions.
#include "state_support.h"
#include "fuzz/fuzz_hoststate.h"
#include "tests/support/seed_corpus.h"

namespace tvk3::test {
namespace {

TEST_F(StateTest, StateChunkSeedCorpusReplays) { replaySeedCorpus("chunk", fuzz::feedStateChunk); }

TEST_F(StateTest, PatternFileSeedCorpusReplays) { replaySeedCorpus("pattern", fuzz::feedPatternFile); }

// Whole states, valid ones and ones with values no parameter takes, into the
// VST3 controller and processor: every value stays inside 0..1, every block
// finite.
TEST_F(StateTest, HostStateSeedCorpusReplaysIntoControllerAndProcessor) {
  const std::vector<Seed> seeds = seedCorpus("hoststate");
  ASSERT_FALSE(seeds.empty());
  fuzz::HostStateTarget target;
  for (const Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_TRUE(target.feed(seed.bytes.data(), seed.bytes.size()));
  }
}

}  // namespace
}  // namespace tvk3::test
