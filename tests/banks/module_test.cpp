// Bank and preset imports through the built module, as a host runs them:
// the editor's command reaches the processor, and the controller ends up
// showing the imported values.
#include "bank_fixtures.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
