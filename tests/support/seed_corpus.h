// The fuzz targets' seed corpora (fuzz/corpus/NAME), replayed by the test run
// through the targets' own entry functions so that every build checks them,
// with any compiler. Seeds whose names start with "valid" follow the format
// and must be accepted; the others must be refused.
#pragma once

#include "engine/tarvexsynth.h"
#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tvk3::test {

struct Seed {
  std::string name;
  std::vector<uint8_t> bytes;
  bool valid = false;  // the name starts with "valid"
};

// The seeds of one corpus, sorted by name.
inline std::vector<Seed> seedCorpus(const char* corpus) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(TVK3_SOURCE_DIR) / "fuzz" / "corpus" / corpus))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<Seed> seeds;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    Seed s;
    s.name = file.filename().string();
    s.bytes.assign(std::istreambuf_iterator<char>(in), {});
    s.valid = s.name.rfind("valid", 0) == 0;
    seeds.push_back(std::move(s));
  }
  return seeds;
}

// Feeds every seed of `corpus` to one engine through `feed` (an entry function
// of fuzz/): valid seeds are accepted, the others refused without a change.
template <class Feed>
void replaySeedCorpus(const char* corpus, Feed feed) {
  const std::vector<Seed> seeds = seedCorpus(corpus);
  ASSERT_FALSE(seeds.empty()) << corpus;
  auto e = std::make_unique<TarvexSynth>();
  fuzz::FedEngine fed(*e);
  for (const Seed& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(feed(fed, seed.bytes.data(), seed.bytes.size()),
              seed.valid ? fuzz::Outcome::Accepted : fuzz::Outcome::Refused);
  }
}

}  // namespace tvk3::test
