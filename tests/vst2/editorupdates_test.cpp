// The editor's idle refresh in the VST2 build (Tarvex::updateEditor): each
// engine flag brings its data to the editor by a direct call and is cleared;
// without an editor the flags wait.
#include "spy_editor.h"

namespace tvk3::test {
namespace {

// Holds an in-process plug-in and a spy editor installed as its editor. The spy is built from the
// plug-in object, so `plugin` must be made first, and its declaration order before `editor`
// guarantees that.
struct Rig {
  Rig() : plugin(createInProcess()) {
    editor = std::make_unique<SpyEditor>(tarvex());
    tarvex().setTarvexEditor(editor.get());
  }
  // Detaching first keeps the plug-in's teardown from reaching the spy. The explicit reset makes
  // the plug-in go before the spy; member order alone would destroy `editor` first.
  ~Rig() {
    tarvex().setTarvexEditor(nullptr);
    plugin.reset();
  }
  Tarvex& tarvex() { return objectOf(*plugin); }
  TarvexSynth& engine() { return *tarvex().getEngine(); }

  std::unique_ptr<Vst2Plugin> plugin;
  std::unique_ptr<SpyEditor> editor;
};

TEST(Vst2EditorUpdates, PatternSequencerWaveAndParameterFlags) {
  Rig r;
  TarvexSynth& e = r.engine();
  Pattern& p = *e.bank->getPattern(e.currentIndex);
  p.steps[1].note = 37;
  // All four flags are raised together, so a single updateEditor call must serve each of them and
  // clear each one.
  e.patternDataDue = 1;
  e.snapshotDue = 1;
  e.waveformDue = 1;
  e.syncParamDue = 1;
  r.tarvex().updateEditor();
  ASSERT_TRUE(r.editor->grid);
  EXPECT_EQ(r.editor->grid->steps[1].note, 37);
  EXPECT_EQ(r.editor->grid->stepCount, p.length);
  ASSERT_TRUE(r.editor->sequencer);
  EXPECT_EQ(r.editor->sequencer->refreshMode, 0);
  float wave[1024];
  e.copyDisplayWave(wave);
  // The expected value follows the shown scaling: a sample is cut to a signed byte by truncating
  // value × 127, then shown as byte × 0.85 / 127. For example, 0.5 gives 63.5, then 63, then about
  // 0.4217.
  EXPECT_FLOAT_EQ(r.editor->oscilloscope->waveform[100], float(int8_t(std::trunc(wave[100] * 127.0f)) * 0.85 / 127.0));
  // All 136 values, the transport ones as getParameter gives them.
  ASSERT_EQ(r.editor->shown.size(), 136u);
  EXPECT_EQ(r.editor->shown[32].first, 32);
  EXPECT_FLOAT_EQ(float(r.editor->shown[32].second), r.tarvex().getParameter(32));
  // The OR is zero only if every one of the four flags was cleared by the call.
  EXPECT_EQ(e.patternDataDue.load() | e.snapshotDue.load() | e.waveformDue.load() | e.syncParamDue.load(), 0);

  // The full refresh clears the play-head refresh with it.
  r.editor->sequencer.reset();
  e.snapshotDue = 1;
  e.snapshotFullDue = 1;
  r.tarvex().updateEditor();
  ASSERT_TRUE(r.editor->sequencer);
  // With the full flag set the sequencer gets mode 2, where the play-head flag alone gave 0 above.
  EXPECT_EQ(r.editor->sequencer->refreshMode, 2);
  EXPECT_EQ(e.snapshotDue.load(), 0);
}

TEST(Vst2EditorUpdates, KeyboardEchoScopeAndSkinName) {
  Rig r;
  TarvexSynth& e = r.engine();
  e.midiNoteEvents.push({1, 60, 0, 100});
  e.midiNoteEvents.push({2, 60, 0, 0});
  e.midiNoteEvents.push({3, 61, 0, 0});
  e.midiNoteDue = 1;
  for (int i = 0; i < 300; ++i) e.scopeRing.push(int8_t(i));
  // A skin-name flag without a name waits for one.
  e.skinName.clear();
  e.skinNameChanged = 1;
  r.tarvex().updateEditor();
  // Only two events reach the keyboard: 60's on as 144 and its velocity-0 off as 128. The third
  // event, an off for 61, does not show.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{144, 60}, {128, 60}};
  EXPECT_EQ(r.editor->keys->shown, expected);
  EXPECT_EQ(r.editor->scope->received, 300);
  EXPECT_TRUE(r.editor->skinUpdates.empty());
  // The name is empty, so the flag stays raised until the name below is set.
  EXPECT_EQ(e.skinNameChanged.load(), 1);
  e.skinName = "Nocturnel";
  r.tarvex().updateEditor();
  ASSERT_EQ(r.editor->skinUpdates.size(), 1u);
  EXPECT_EQ(r.editor->skinUpdates[0], "Nocturnel");
  EXPECT_EQ(e.skinNameChanged.load(), 0);
}

TEST(Vst2EditorUpdates, HostParameterChangesReachTheControls) {
  Rig r;
  // Two host changes before one refresh show once, with the later value.
  r.plugin->setParameter(5, 0.25f);
  r.plugin->setParameter(5, 0.75f);
  r.tarvex().updateEditor();
  ASSERT_EQ(r.editor->shown.size(), 1u);
  EXPECT_EQ(r.editor->shown[0].first, 5);
  EXPECT_DOUBLE_EQ(r.editor->shown[0].second, 0.75);
  // The engine holds the host's value as well as the control showing it.
  EXPECT_FLOAT_EQ(r.engine().params[5], 0.75f);
}

TEST(Vst2EditorUpdates, WithoutAnEditorTheFlagsWait) {
  Rig r;
  // With the spy detached, neither refresh below clears the pattern flag.
  r.tarvex().setTarvexEditor(nullptr);
  r.engine().patternDataDue = 1;
  r.tarvex().updateEditor();
  r.tarvex().refreshEditorParameters(false);
  EXPECT_EQ(r.engine().patternDataDue.load(), 1);
  r.tarvex().setTarvexEditor(r.editor.get());
  // Re-attaching is enough: the flag that waited brings the grid on the next call.
  r.tarvex().updateEditor();
  EXPECT_TRUE(r.editor->grid);
}

TEST(Vst2EditorUpdates, PatternBlockKeepsStepsBeyondTheCountAndCutsTheName) {
  Rig r;
  TarvexSynth& e = r.engine();
  Pattern& p = *e.bank->getPattern(e.currentIndex);
  p.length = 24;
  p.steps[20].note = 50;
  // This first fill, at length 24, puts step 20's note 50 into the block. The second fill copies
  // up to the new length of 8, so step 20 keeps 50 rather than 10, and the 40-character name is
  // cut to 31.
  r.tarvex().fillPatternDataBlock();
  p.length = 8;
  p.name = std::string(40, 'x');
  p.steps[20].note = 10;
  p.steps[3].note = 44;
  const PatternDataBlock& b = r.tarvex().fillPatternDataBlock();
  EXPECT_EQ(b.stepCount, 8);
  EXPECT_EQ(b.steps[3].note, 44);
  EXPECT_EQ(b.steps[20].note, 50);  // beyond the count: what the block held
  EXPECT_EQ(b.getName(), std::string(31, 'x'));
}

}  // namespace
}  // namespace tvk3::test
