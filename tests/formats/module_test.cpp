// The foreign formats through the built module, as the editor drives them:
// "PatternExport" for each format, "import303file", and a parsed ABL text
// sent back as "PatternImport".
#include "formats_support.h"

#include "files/abl.h"
#include "files/phoscyon.h"
#include "plugin/records.h"
#include "support/plugin_fixture.h"

namespace tvk3::test {
namespace {

class FormatsModuleTest : public PluginFixture {
 protected:
  void exportPattern(int32_t index, const std::string& path, const std::string& extension) {
    const std::vector<uint8_t> request = makePatternExportRequest(index, 0, path, extension);
    ASSERT_EQ(plugin().sendBinary(Direction::ToComponent, "PatternExport", request.data(), uint32(request.size())),
              kResultOk);
  }
};

TEST_F(FormatsModuleTest, ExportsImportsAndReadsBackThroughTheProcessor) {
  const std::string dir = scratchDir();
  // Each format: the extension is appended to a path that lacks it.
  for (const char* ext : {"303", "pat", "phptr", "mid"}) exportPattern(-1, dir + "/Groove", ext);
  const std::vector<uint8_t> f303 = FormatsTest::readBytes(dir + "/Groove.303");
  ASSERT_GT(f303.size(), 10u);
  EXPECT_EQ(f303.size(), 132u + 27u * f303[9] + 6u);
  int status = -1;
  runCommand("midicsv '" + dir + "/Groove.mid' >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  runCommand("xmllint --noout '" + dir + "/Groove.phptr' 2>&1", &status);
  EXPECT_EQ(status, 0);
  const std::string abl = FormatsTest::readFileText(dir + "/Groove.pat");
  ASSERT_EQ(abl.rfind("; ABL3 Meta tag: ", 0), 0u);

  // ".303" into slot 5, exported again: the same steps.
  const std::vector<uint8_t> request = makeFileImportRequest(5, dir + "/Groove.303");
  ASSERT_EQ(plugin().sendBinary(Direction::ToComponent, "import303file", request.data(), uint32(request.size())),
            kResultOk);
  exportPattern(5, dir + "/Slot5.303", "303");
  const std::vector<uint8_t> again = FormatsTest::readBytes(dir + "/Slot5.303");
  ASSERT_GT(again.size(), 10u);
  const size_t steps = 10 + 3 * size_t(f303[9]);
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.begin() + long(steps)),
            std::vector<uint8_t>(f303.begin(), f303.begin() + long(steps)));

  // ABL text parsed on the editor side, sent for slot 6, exported again.
  const std::optional<AblImport> im = readAblText(abl, 6, dir + "/Groove.pat");
  ASSERT_TRUE(im);
  ASSERT_EQ(plugin().sendBinary(Direction::ToComponent, "PatternImport", &im->block, sizeof im->block), kResultOk);
  exportPattern(6, dir + "/Slot6.phptr", "phptr");
  const std::optional<PatternDataBlock> back = readPhoscyonXml(FormatsTest::readFileText(dir + "/Slot6.phptr"), -1);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stepCount, im->block.stepCount);
  EXPECT_EQ(back->getName(), "Groove");
  for (int i = 0; i < back->stepCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back->steps[i].note, im->block.steps[i].note);
    EXPECT_EQ(back->steps[i].slide, im->block.steps[i].slide);
    EXPECT_EQ(back->steps[i].accent, im->block.steps[i].accent);
  }
}

}  // namespace
}  // namespace tvk3::test
