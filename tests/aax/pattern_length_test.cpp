// Own pattern files loaded through the built VST3 and AAX modules as their
// editor loads them ("importtvk3file"): the pattern's step count, the
// "Nb Step" value the host reads from the controller and the saved state
// agree at once, with no block running and after blocks, for every factory
// pattern and for a file whose stored "Nb Step" does not match its steps.
#include "aax_walker.h"

#include "engine/tarvexsynth.h"
#include "files/patternfile.h"
#include "files/statechunk.h"
#include "plugin/records.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tvk3::test {
namespace {

namespace fs = std::filesystem;

// The step count a "Nb Step" value gives (the engine's reading of parameter 10).
int32_t stepsOf(double value) { return std::min(int32_t(64.0 * value), 63) + 1; }

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class PatternFileLength : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string error;
    if (std::string(GetParam()) == "Vst3Module") {
      plugin = loadPlugin();
    } else {
      auto module = testhost::Module::load(aaxModulePath(), error);
      ASSERT_TRUE(module) << error;
      plugin = testhost::Plugin::create(module, owned(new host::HostApplication), owned(new host::RunLoop), {}, error);
    }
    ASSERT_TRUE(plugin) << error;
  }
  void TearDown() override {
    if (plugin) plugin->shutdown();
  }

  void load(int32_t target, const std::string& path) {
    const std::vector<uint8_t> request = makeFileImportRequest(target, path);
    ASSERT_EQ(plugin->sendBinary(Direction::ToComponent, "importtvk3file", request.data(), uint32(request.size())),
              kResultOk);
  }
  // The current pattern's step count in the saved state, and "Nb Step" as
  // the state and the controller hold it.
  void expectLength(int32_t steps) {
    std::vector<uint8> bytes;
    std::string error;
    ASSERT_TRUE(plugin->getState(bytes, error)) << error;
    StateChunk s;
    ASSERT_TRUE(s.read(bytes.data(), bytes.size(), false));
    const int32_t slot = int32_t(std::clamp(s.params[14], 0.0f, 1.0f) * 31.0f);
    EXPECT_EQ(s.patternStepCounts[size_t(slot)], steps) << "the pattern";
    EXPECT_EQ(stepsOf(s.params[10]), steps) << "the saved Nb Step";
    EXPECT_EQ(stepsOf(plugin->controller()->getParamNormalized(10)), steps) << "the host's Nb Step";
  }
  void process(int blocks) {
    for (int i = 0; i < blocks; ++i) ASSERT_EQ(plugin->processBlock(512), kResultOk);
  }

  std::unique_ptr<testhost::Plugin> plugin;
};

TEST_P(PatternFileLength, ALoadedFileKeepsTheLengthOfItsSteps) {
  std::vector<std::pair<std::string, int32_t>> files;
  for (const auto& entry : fs::directory_iterator(fs::path(TVK3_BINARY_DIR) / "factory-patterns")) {
    const std::unique_ptr<PatternBlock> block = TarvexSynth::readPatternFile(entry.path().string());
    ASSERT_TRUE(block) << entry.path();
    files.emplace_back(entry.path().string(), block->stepCount);
  }
  ASSERT_GE(files.size(), 5u);
  std::sort(files.begin(), files.end());
  // A file from elsewhere: the steps of the shortest factory pattern, and
  // "Nb Step" stored for 64.
  const std::string outside = scratchDir() + "/Outside.tvk3";
  {
    const auto shortest = std::min_element(files.begin(), files.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<uint8_t> bytes = readBytes(shortest->first);
    ASSERT_GT(bytes.size(), 10u);
    const size_t steps = bytes[9];
    const size_t nbStep = 10 + 27 * steps + 4 + 4 * 10;
    ASSERT_GT(bytes.size(), nbStep + 4);
    const float stored = 1.0f;
    std::memcpy(bytes.data() + nbStep, &stored, sizeof stored);
    std::ofstream(outside, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    files.emplace_back(outside, int32_t(steps));
    ASSERT_NE(stepsOf(stored), int32_t(steps));
  }

  // No block running: at once.
  for (const auto& [path, steps] : files) {
    SCOPED_TRACE(path + ", no block");
    load(-1, path);
    expectLength(steps);
  }
  // Into another slot: the pattern on screen keeps its length.
  load(-1, files.front().first);
  load(6, outside);
  expectLength(files.front().second);

  // Blocks running: the same, also after further blocks.
  std::string error;
  ASSERT_TRUE(plugin->startProcessing({}, error)) << error;
  process(2);
  for (const auto& [path, steps] : files) {
    SCOPED_TRACE(path + ", blocks");
    load(-1, path);
    expectLength(steps);
    process(4);
    expectLength(steps);
  }
}

INSTANTIATE_TEST_SUITE_P(BothModules, PatternFileLength, ::testing::Values("Vst3Module", "AaxModule"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tvk3::test
