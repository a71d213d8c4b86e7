// Bank and preset imports through the built module, as a host runs them:
// the editor's command reaches the processor, and the controller ends up
// showing the imported values.
#include "bank_fixtures.h"
#include "engine/stepcount.h"
#include "support/host_gestures.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace banktest;
using namespace tvk3::test;

std::string writeIn(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

class BankModule : public PluginFixture {};

TEST_F(BankModule, Version3BankReachesTheControllerThroughTheSync) {
  V3Bank b;
  for (double& v : b.params) v = 0.25;
  b.params[1] = 0.7;
  b.params[14] = 0.0;
  b.params[28] = 1.0;
  b.records.push_back(v3Record(1, std::vector<V3Step>(4), "Imported"));
  const std::string path = writeIn(scratchDir(), "bank.b303", bytesOf(b));
  const double recording = controller()->getParamNormalized(28);

  ASSERT_EQ(plugin().sendString(Direction::ToComponent, "ImportBank", path, "ImportBank"), kResultOk);
  idle(60);

  EXPECT_NEAR(controller()->getParamNormalized(45), 0.03125, 1e-7);
  EXPECT_NEAR(controller()->getParamNormalized(5), 0.25, 1e-7);
  EXPECT_EQ(controller()->getParamNormalized(28), recording);
}

// An old bank with ten values (no "Nb Step") asked for as the editor asks:
// the controller shows the remapped values and the current pattern's new
// length, and the host gets each as an edit inside a gesture; the old wave
// switch stays.
TEST_F(BankModule, OldBankReachesTheControllerAndTheHostAsEdits) {
  OldBank b;
  b.params.assign(10, 0.25f);
  b.params[1] = 0.7f;
  b.records.push_back({0, std::vector<OldStep>(8), "eight"});
  const std::string path = writeIn(scratchDir(), "bank.b303", bytesOf(b));
  plugin().automate(10, tvk3::stepCountValue(32));
  process(2);
  const double waveform = controller()->getParamNormalized(1);
  handler().clearHistory();

  ASSERT_EQ(plugin().sendString(Direction::ToComponent, "ImportBank", path, "ImportBank"), kResultOk);

  EXPECT_DOUBLE_EQ(controller()->getParamNormalized(45), 0.03125);
  EXPECT_NEAR(controller()->getParamNormalized(5), 0.25, 1e-7);
  EXPECT_EQ(controller()->getParamNormalized(10), double(float(tvk3::stepCountValue(8))));
  EXPECT_EQ(controller()->getParamNormalized(1), waveform);
  std::vector<std::string> record;
  std::map<ParamID, ParamValue> told;
  for (const auto& e : handler().edits()) {
    using Kind = decltype(e.kind);
    const std::string id = std::to_string(e.id);
    record.push_back((e.kind == Kind::Begin ? "begin " : e.kind == Kind::End ? "end " : "edit ") + id);
    if (e.kind == Kind::Perform) told[e.id] = e.value;
  }
  EXPECT_EQ(gestureFaults(record), std::vector<std::string>{}) << ::testing::PrintToString(record);
  EXPECT_EQ(told[45], 0.03125);
  EXPECT_EQ(told[10], double(float(tvk3::stepCountValue(8))));
  EXPECT_EQ(told.count(1), 0u);
}

TEST_F(BankModule, NksPresetReachesTheController) {
  PluginChunk c;
  c.params.assign(20, 0.375f);
  c.params[14] = 0.0f;
  c.records.push_back({0, std::vector<ChunkStep>(8), "Preset"});
  const std::vector<uint8_t> file =
      nksFile({metaChunk("NISI", 7), metaChunk("PLID", 4), {"PCHK", pchkData(bytesOf(c))}});
  const std::string path = writeIn(scratchDir(), "preset.nksf", file);

  ASSERT_EQ(plugin().sendString(Direction::ToComponent, "importnksf", path), kResultOk);
  idle(30);

  EXPECT_NEAR(controller()->getParamNormalized(5), 0.375, 1e-7);
  EXPECT_NEAR(controller()->getParamNormalized(19), 0.375, 1e-7);
}

// An NKS preset carrying a whole state, asked for as the editor asks (a
// dropped ".nksf"): the host gets every value the load changed as an edit
// inside a gesture and reads it, as for a bank; the host's own setState of
// the same state tells it nothing.
TEST_F(BankModule, NksPresetCarryingAWholeStateReachesTheHostAsEdits) {
  std::vector<uint8> before, state;
  std::string error;
  ASSERT_TRUE(plugin().getState(before, error)) << error;
  plugin().automate(3, 0.71);
  plugin().automate(10, tvk3::stepCountValue(8));
  process(2);
  ASSERT_TRUE(plugin().getState(state, error)) << error;
  const std::string path =
      writeIn(scratchDir(), "state.nksf", nksFile({metaChunk("NISI", 7), {"PCHK", pchkData(state)}}));

  for (const bool editor : {false, true}) {
    SCOPED_TRACE(editor ? "the editor's import" : "the host's setState");
    ASSERT_TRUE(plugin().setState(before, error)) << error;
    process(2);
    handler().clearHistory();
    if (editor)
      ASSERT_EQ(plugin().sendString(Direction::ToComponent, "importnksf", path), kResultOk);
    else
      ASSERT_TRUE(plugin().setState(state, error)) << error;
    std::vector<std::string> record;
    std::map<ParamID, ParamValue> told;
    for (const auto& e : handler().edits()) {
      using Kind = decltype(e.kind);
      record.push_back((e.kind == Kind::Begin ? "begin " : e.kind == Kind::End ? "end " : "edit ") +
                       std::to_string(e.id));
      if (e.kind == Kind::Perform) told[e.id] = e.value;
    }
    if (!editor) {
      EXPECT_EQ(record, std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(gestureFaults(record), std::vector<std::string>{}) << ::testing::PrintToString(record);
    EXPECT_EQ(told, (std::map<ParamID, ParamValue>{{3, double(0.71f)}, {10, double(float(tvk3::stepCountValue(8)))}}));
    for (const auto& [id, value] : told) EXPECT_EQ(controller()->getParamNormalized(id), value) << id;
  }
}

}  // namespace
