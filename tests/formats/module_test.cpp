// The foreign formats through the built module, as the editor drives them:
// "PatternExport" for each format, "import303file", a parsed ABL text sent
// back as "PatternImport", and the step count every import leaves in its slot.
#include "formats_support.h"

#include "banks/bank_fixtures.h"

#include "files/abl.h"
#include "files/fileio.h"
#include "files/phoscyon.h"
#include "plugin/records.h"
#include "support/plugin_fixture.h"

#include <sys/stat.h>

#include <filesystem>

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

// ---- imported step counts survive the per-pattern parameter recall --------------------

class ImportedStepCounts : public FormatsModuleTest {
 protected:
  void SetUp() override {
    FormatsModuleTest::SetUp();
    testhost::ProcessConfig config;
    config.maxBlockSize = 512;
    startProcessing(config);
    transport().playing = false;
    process(2);
  }

  void run(int64 samples) {
    for (int64 done = 0; done < samples; done += 512) ASSERT_EQ(plugin().processBlock(512), kResultOk);
  }

  // Makes `slot` the current pattern while the transport stands.
  void select(int32_t slot) {
    plugin().automate(14, (slot + 0.5) / 31.0);
    run(1024);
  }

  // The pitches of the note-ons while the current pattern plays `steps`
  // steps from its start (120 BPM, 44.1 kHz).
  std::vector<int32> play(int32_t steps) {
    transport().locate(0.0, 44100.0);
    transport().playing = true;
    plugin().clearMidiOut();
    run(int64(steps * 5512.5) + 256);
    transport().playing = false;
    std::vector<int32> pitches;
    for (const auto& m : plugin().midiOut())
      if (m.event.type == Event::kNoteOnEvent) pitches.push_back(m.event.noteOn.pitch);
    run(2048);
    return pitches;
  }

  // Selects another slot and `slot` again, plays, and expects `notes`
  // repeating: the pattern kept its own length.
  void expectRecalledLength(int32_t slot, const std::vector<int32_t>& notes) {
    SCOPED_TRACE(slot);
    select(slot == 2 ? 3 : 2);
    select(slot);
    const int32_t count = int32_t(notes.size());
    const size_t steps = size_t(2 * count + 2);
    const std::vector<int32> pitches = play(int32_t(steps));
    ASSERT_GE(pitches.size(), steps);
    for (size_t k = 0; k < steps; ++k) EXPECT_EQ(pitches[k], notes[k % notes.size()] + 35) << k;
  }

  void sendPatternImport(const PatternDataBlock& block) {
    ASSERT_EQ(plugin().sendBinary(Direction::ToComponent, "PatternImport", &block, sizeof block), kResultOk);
  }
  void import303(int32_t slot, const std::string& path) {
    const std::vector<uint8_t> request = makeFileImportRequest(slot, path);
    ASSERT_EQ(plugin().sendBinary(Direction::ToComponent, "import303file", request.data(), uint32(request.size())),
              kResultOk);
  }
};

PatternDataBlock blockOf(int32_t slot, const std::vector<int32_t>& notes) {
  PatternDataBlock b;
  b.pattern = slot;
  b.stepCount = int32_t(notes.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    b.steps[i].note = notes[i];
    b.steps[i].fineTune = b.steps[i].fineTime = b.steps[i].pan = 0.5;
  }
  b.setName("Imported");
  return b;
}

TEST_F(ImportedStepCounts, EveryImportPathKeepsItsLengthWhenTheSlotIsSelectedAgain) {
  const std::string dir = scratchDir();

  // A dropped pattern / foreign text parsed by the editor: "PatternImport".
  const std::vector<int32_t> dropped = {1, 5, 9, 13, 17};
  sendPatternImport(blockOf(4, dropped));
  expectRecalledLength(4, dropped);

  // ABL2 text and a Phoscyon document, parsed as the editor parses them.
  const std::optional<AblImport> abl =
      readAblText("; ABL2 Meta tag: 5\nC-2100\nD-2100\nE-2100\nF-2100\nG-2100\n", 5, dir + "/five.pat");
  ASSERT_TRUE(abl);
  ASSERT_EQ(abl->block.stepCount, 5);
  sendPatternImport(abl->block);
  expectRecalledLength(5, {1, 3, 5, 6, 8});

  std::string xml = "<Pattern application=\"Phoscyon\" name=\"p\" length=\"6\" shuffle=\"0\" tempo=\"120\">";
  for (int n : {0, 1, 2, 3, 4, 5})
    xml += "<Step note=\"" + std::to_string(n) + "\" octaveUp=\"0\" octaveDown=\"0\" gate=\"1\" accent=\"0\" "
           "slide=\"0\" gateLevel=\"0\" accentLevel=\"0\" slideLevel=\"0\"/>";
  xml += "</Pattern>";
  const std::optional<PatternDataBlock> phoscyon = readPhoscyonXml(xml, 6);
  ASSERT_TRUE(phoscyon);
  sendPatternImport(*phoscyon);
  expectRecalledLength(6, {25, 26, 27, 28, 29, 30});

  // A version 3 bank record of 8 steps for slot 11.
  banktest::V3Bank bank;
  bank.params[0] = 0.8;
  bank.params[11] = 1.0;  // pattern sync AUTO
  bank.params[14] = 0.5 / 31.0;
  bank.params2[36 - 34] = 0.5;  // MIDI output untransposed
  std::vector<banktest::V3Step> steps(8);
  const std::vector<int32_t> bankNotes = {2, 4, 6, 8, 10, 12, 14, 16};
  for (size_t i = 0; i < steps.size(); ++i) steps[i].note = bankNotes[i];
  bank.records.push_back(banktest::v3Record(11, steps, "Eight"));
  const std::vector<uint8_t> bankBytes = banktest::bytesOf(bank);
  FormatsTest::writeBytes(dir + "/eight.b303", bankBytes.data(), bankBytes.size());
  ASSERT_EQ(plugin().sendString(Direction::ToComponent, "ImportBank", dir + "/eight.b303", "ImportBank"), kResultOk);
  expectRecalledLength(11, bankNotes);

  // ".303": a 5-step pattern exported from the current slot, imported into
  // slot 7, exported from there and imported into slot 9.
  select(0);
  const std::vector<int32_t> five = {3, 6, 9, 12, 15};
  sendPatternImport(blockOf(-1, five));
  exportPattern(-1, dir + "/Five", "303");
  import303(7, dir + "/Five.303");
  expectRecalledLength(7, five);
  exportPattern(7, dir + "/Again", "303");
  import303(9, dir + "/Again.303");
  expectRecalledLength(9, five);
  // And into the current slot, replacing a pattern of another length.
  select(8);
  import303(-1, dir + "/Again.303");
  expectRecalledLength(8, five);
}

// The file writer behind every export: long names, permissions kept, and
// paths that would write somewhere else than asked are refused.
TEST_F(FormatsModuleTest, ExportWriterKeepsNamesPermissionsAndRefusesBentPaths) {
  namespace fs = std::filesystem;
  const std::string dir = scratchDir();
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };

  // A file name of 255 bytes, the longest the file system takes.
  const std::string longName = std::string(250, 'n') + ".tvk3";
  exportPattern(-1, dir + "/" + longName, "tvk3");
  EXPECT_EQ(entries(), std::vector<std::string>{longName});
  fs::remove(dir + "/" + longName);

  // An existing private file stays private.
  const std::string mine = dir + "/mine.303";
  FormatsTest::writeText(mine, "old");
  ASSERT_EQ(::chmod(mine.c_str(), 0600), 0);
  exportPattern(-1, mine, "303");
  struct stat st {};
  ASSERT_EQ(::stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GT(st.st_size, 3);
  fs::remove(mine);

  // A zero byte would cut the path short; a trailing separator names a folder.
  exportPattern(-1, dir + "/cut" + std::string(1, '\0') + "rest.303", "303");
  exportPattern(-1, dir + "/", "303");
  exportPattern(-1, dir + "/", "tvk3");
  EXPECT_TRUE(entries().empty()) << entries().front();

  // Failures reach the caller.
  EXPECT_FALSE(replaceFile(dir + "/missing/x.303", {1, 2, 3}));
  EXPECT_FALSE(replaceFile(dir + "/x" + std::string(1, '\0') + ".303", {1}));
  EXPECT_FALSE(replaceFile(dir + "/", {1}));
  EXPECT_FALSE(replaceFile(dir, {1}));
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace tvk3::test
