// The editor's commands in the VST2 build: the shared table of command
// expectations (tests/receivers) against the plug-in object's dispatcher,
// reached through the editor's link as the editor reaches it; answers are the
// calls the editor gets. Then what this build does differently.
#include "receivers/command_expectations.h"
#include "spy_editor.h"

#include <climits>

namespace tvk3::test {
namespace {

using receivers::CommandReceiver;
using receivers::Expectation;

// Runs the shared expectations against the plug-in object. Commands go through the spy editor's
// PluginLink, and each answer is read from what the spy recorded. An answer is empty until the
// matching editor call arrives, and clearAnswers empties them all again.
class DispatcherReceiver : public CommandReceiver {
 public:
  DispatcherReceiver() : plugin(createInProcess()), editor(std::make_unique<SpyEditor>(objectOf(*plugin))) {
    objectOf(*plugin).setTarvexEditor(editor.get());
    // Answers are cleared right after attaching. This sets the sentinels (INT_MIN, empty strings,
    // reset optionals) that the getters below read as "nothing shown".
    clearAnswers();
  }
  // Same order as the single-file rig: detach the spy, then destroy the plug-in while the spy
  // still exists.
  ~DispatcherReceiver() override {
    objectOf(*plugin).setTarvexEditor(nullptr);
    plugin.reset();
  }

  TarvexSynth& engine() override { return *objectOf(*plugin).getEngine(); }
  PluginLink& link() { return editor->getPluginLink(); }

  void sendBinary(const char* key, const void* data, size_t size) override {
    link().sendBinaryMessage(key, data, uint32_t(size));
  }
  void sendInt(const char* key, int64_t value) override { link().sendIntMessage(key, value); }
  void sendFloat(const char* key, float value) override { link().sendFloatMessage(key, value); }
  void importBank(const std::string& path) override { link().sendBankImport(path); }
  void importNksf(const std::string& path) override { link().sendStringMessage("importnksf", path); }

  std::optional<PatternDataBlock> patternData() override { return editor->grid; }
  std::optional<SequencerSnapshot> sequencerView() override { return editor->sequencer; }
  std::optional<int32_t> randomFlags() override { return editor->flags->shown; }
  std::optional<int32_t> presetIndex() override {
    // INT_MIN is the "no index shown" mark that clearAnswers sets.
    if (editor->currentPresetIndex == INT_MIN) return std::nullopt;
    return editor->currentPresetIndex;
  }
  std::optional<std::string> patternName() override {
    // An empty name counts as none, so a shown empty name cannot be told apart from no call.
    if (editor->patternName.empty()) return std::nullopt;
    return editor->patternName;
  }
  std::optional<std::string> skinName() override {
    if (editor->skinName.empty()) return std::nullopt;
    return editor->skinName;
  }
  bool parametersSent() override { return !editor->shown.empty(); }
  std::optional<std::vector<int8_t>> waveform() override {
    Oscilloscope* scope = editor->oscilloscope;
    if (!scope) return std::nullopt;
    std::vector<int8_t> bytes(1024);
    // This inverts the oscilloscope's scaling (byte × 0.85 / 127) and rounds back to a byte. For
    // example, 0.4217 × 127 / 0.85 is about 63.0, which gives 63.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = int8_t(std::lround(scope->waveform[i] * 127.0 / 0.85));
    return bytes;
  }
  void clearAnswers() override {
    editor->grid.reset();
    editor->sequencer.reset();
    editor->shown.clear();
    editor->flags->shown.reset();
    editor->currentPresetIndex = INT_MIN;
    editor->patternName.clear();
    editor->skinName.clear();
  }
  std::string scratch() override { return scratchDir(); }

  std::unique_ptr<Vst2Plugin> plugin;
  std::unique_ptr<SpyEditor> editor;
};

class SharedExpectations : public ::testing::TestWithParam<Expectation> {};

// Each expectation gets a fresh plug-in and spy, so no answer or engine state carries over between
// expectations.
TEST_P(SharedExpectations, Vst2Dispatcher) {
  DispatcherReceiver receiver;
  ASSERT_TRUE(receiver.plugin);
  GetParam().run(receiver);
}

// Each instantiated test is named after its expectation's `name`.
INSTANTIATE_TEST_SUITE_P(Commands, SharedExpectations, ::testing::ValuesIn(receivers::commandExpectations()),
                         [](const auto& info) { return std::string(info.param.name); });


// ---- what the VST2 build does differently -------------------------------------------------

TEST(Vst2Dispatcher, KeysOfTheVst3BuildOnlyDoNothing) {
  DispatcherReceiver r;
  ASSERT_TRUE(r.plugin);
  TarvexSynth& e = r.engine();
  const uint8_t presonus = e.presonusHost;
  // The request asks for the opposite of the current flag, so any effect would change it.
  r.sendFloat("setpresonus", presonus ? 0.0f : 1.0f);
  EXPECT_EQ(e.presonusHost, presonus);
  r.sendInt("refreshtempo", 1);
  r.sendInt("ImportBank", 0);
  // Neither key sends parameter values to the editor.
  EXPECT_TRUE(r.editor->shown.empty());
  // A string key sent as another kind is no command either.
  const std::string dir = r.scratch();
  r.slot(4).steps[0].note = 44;
  r.sendBytes("PatternExport", makePatternExportRequest(-1, 0, dir + "/bank", "b303"));
  r.slot(4).steps[0].note = 45;
  r.sendText("importbank", dir + "/bank.b303");
  // Had the text import loaded the bank written while the note was 44, slot 4's first note would
  // be 44 again. It stays 45.
  EXPECT_EQ(r.slot(4).steps[0].note, 45);
}

TEST(Vst2Dispatcher, ImportsIntoTheCurrentPatternRefreshTheEditor) {
  DispatcherReceiver r;
  ASSERT_TRUE(r.plugin);
  const std::string dir = r.scratch();
  // The current pattern is written twice to the same base path, once per extension, giving p.tvk3
  // and p.303.
  r.sendBytes("PatternExport", makePatternExportRequest(-1, 0, dir + "/p", "tvk3"));
  r.sendBytes("PatternExport", makePatternExportRequest(-1, 0, dir + "/p", "303"));
  r.clearAnswers();
  r.sendBytes("import303file", makeFileImportRequest(-1, dir + "/p.303"));
  // The 303 import refreshes 26 values, indices 0 through 25. The tvk3 import into the current
  // slot below refreshes all 136.
  ASSERT_EQ(r.editor->shown.size(), 26u);
  EXPECT_EQ(r.editor->shown.back().first, 25);
  r.clearAnswers();
  r.sendBytes("importtvk3file", makeFileImportRequest(r.engine().currentIndex, dir + "/p.tvk3"));
  EXPECT_EQ(r.editor->shown.size(), 136u);
  // Another slot: no refresh.
  r.clearAnswers();
  // The next slot wraps at 32; for example, current 31 targets slot 0.
  r.sendBytes("importtvk3file", makeFileImportRequest((r.engine().currentIndex + 1) % 32, dir + "/p.tvk3"));
  EXPECT_TRUE(r.editor->shown.empty());
}

TEST(Vst2Dispatcher, PatternImportTellsTheHostAndRenameDoesNotRefreshTheGrid) {
  DispatcherReceiver r;
  ASSERT_TRUE(r.plugin);
  PatternDataBlock block;
  block.pattern = -1;
  block.stepCount = 8;
  // Calls are cleared so the display-update count starts from zero.
  r.plugin->clearCalls();
  r.sendRecord("PatternImport", block);
  EXPECT_EQ(r.plugin->callCount(vst2::audioMasterUpdateDisplay), 1);
  block.stepCount = 0;  // refused: the host is not told
  r.sendRecord("PatternImport", block);
  EXPECT_EQ(r.plugin->callCount(vst2::audioMasterUpdateDisplay), 1);

  r.clearAnswers();
  r.sendText("changepresetname", "Renamed");
  // The rename reaches the pattern and the editor's name field, but no grid block is sent.
  EXPECT_EQ(r.current().name, "Renamed");
  EXPECT_EQ(r.editor->patternName, "Renamed");
  EXPECT_FALSE(r.editor->grid);
  // The stored skin name is given only when there is one.
  r.sendBinary("getskinname", nullptr, 0);
  EXPECT_TRUE(r.editor->skinName.empty());
  // The wave choice shows on its control.
  r.sendFloat("setwaveform", 0.5f);
  ASSERT_FALSE(r.editor->shown.empty());
  // The wave choice is shown on parameter index 45 with the value as sent.
  EXPECT_EQ(r.editor->shown.back().first, 45);
  EXPECT_DOUBLE_EQ(r.editor->shown.back().second, 0.5);
}

TEST(Vst2Dispatcher, LinkWithoutPluginAndHiddenTable) {
  // A link with no plug-in gives fixed answers: 0 for values and size, false for sets, and 0.5 for
  // the threshold.
  PluginLink none;
  none.sendIntMessage("clearall", 0);
  EXPECT_EQ(none.getParameter(3), 0.0);
  EXPECT_FALSE(none.setParameter(3, 0.5));
  EXPECT_EQ(none.getEditorSize(), 0.0);
  EXPECT_FALSE(none.setHiddenParam(0, 0.5));
  EXPECT_EQ(none.getDelaySyncThreshold(), 0.5);

  DispatcherReceiver r;
  ASSERT_TRUE(r.plugin);
  PluginLink& link = r.link();
  // The stored size is the float 1/3, so it is compared as a widened float, not as the double 1.0
  // / 3.0.
  EXPECT_DOUBLE_EQ(link.getEditorSize(), double(1.0f / 3.0f));
  EXPECT_FALSE(link.setHiddenParam(1, 0.5));
  // Index 1 and value 1.5 are both refused. Only index 0 with a value in range is accepted among
  // the shown cases.
  EXPECT_FALSE(link.setHiddenParam(0, 1.5));
  // The zoom flag is lowered first so that raising it can be seen as the effect of the accepted
  // set.
  r.editor->zoomRefreshFlag = 0;
  EXPECT_TRUE(link.setHiddenParam(0, 1.0));
  EXPECT_EQ(link.getEditorSize(), 1.0);
  EXPECT_EQ(r.editor->zoomRefreshFlag, 1);
  // Parameter edits go to the host as automation.
  EXPECT_TRUE(link.setParameter(3, 0.25));
  EXPECT_FLOAT_EQ(float(link.getParameter(3)), 0.25f);
  ASSERT_FALSE(r.plugin->automations().empty());
  EXPECT_EQ(r.plugin->automations().back().first, 3);
  EXPECT_EQ(link.getDelaySyncThreshold(), 0.5);
  int32_t answer = 0;
  // This is the same value nksOpcode('N', 'I', 32) builds in the end-to-end test. After it, the
  // delay-sync threshold drops from 0.5 to 0.0625.
  objectOf(*r.plugin).vendorSpecific(int32_t(0x4E49u << 16 | 32), 0, &answer, 0.0f);
  EXPECT_EQ(link.getDelaySyncThreshold(), 0.0625);
}

}  // namespace
}  // namespace tvk3::test
