// The editor's refresh in the VST2 build. There are no status messages: the
// editor's idle call runs updateEditor first, which takes the engine's flags
// and hands what they announce to the editor by direct calls. What has to be
// read from the engine's state is read between two blocks (one step with the
// engine held), and only when a flag asks for it; the editor is called afterwards.
// The keyboard echo and the oscilloscope bytes come through single-producer
// rings and need no hold.
#include "vst2/tarvex.h"

#include "controls/keyboard.h"
#include "controls/oscilloscope.h"
#include "editor/tarvexeditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int8_t waveByte(float sample) {
  const float v = std::trunc(sample * 127.0f);
  if (!(v == v)) return 0;
  if (v >= 127.0f) return 127;
  if (v <= -128.0f) return -128;
  return static_cast<int8_t>(v);
}

}  // namespace

const PatternDataBlock& Tarvex::fillPatternDataBlock() {
  const TarvexSynth& e = *engine;
  PatternDataBlock& b = *patternBlock;
  b.pattern = e.currentIndex;
  b.playPosition = e.playingStepIndex;
  const Pattern* p = e.currentPattern.load();
  if (!p) {
    b.setName("");
    b.stepCount = 0;
    return b;
  }
  // The block's name holds at most 31 bytes.
  b.setName(p->name);
  b.stepCount = std::clamp(p->length, int32_t(0), PatternDataBlock::kSteps);
  // Steps from the step count on keep what the block held before.
  for (int32_t i = 0; i < b.stepCount; ++i) {
    const PatternStep* s = p->getStep(i);
    if (!s) continue;
    PatternStepData& d = b.steps[i];
    d.note = s->note;
    d.slide = s->slide;
    d.accent = s->accent;
    d.time = s->time;
    d.fineTime = s->fineTime;
    d.fineTune = s->fineTune;
    d.pan = s->pan;
    // Byte 6: the step's last note, which a rest shows in the grid.
    d.reserved[0] = uint8_t(s->lastNote >= 1 && s->lastNote <= 60 ? s->lastNote : 0);
  }
  return b;
}

void Tarvex::updateEditor() {
  if (!editor) return;
  TarvexSynth& e = *engine;
  EditorRefresh& r = *refresh_;
  r.patternData = r.waveform = r.sequencer = r.sequencerFull = r.skin = false;
  {
    UiSession uiSide(*this, false);
    // The host's values reach the engine with the next block; while no
    // blocks are due, the session applies them when it holds the engine.
    // A pattern changed in place or installed (a load, an import) raises its
    // change flags; a block turns them into patternDataDue, and while none
    // runs the step below does, so that the grid and the name follow.
    const Pattern* shown = e.currentPattern.load();
    const bool patternChanged = e.bank->changed.load() || (shown && shown->changed.load());
    const bool engineWork = patternChanged || e.patternDataDue.load() || e.waveformDue.load() ||
                            e.snapshotDue.load() || e.snapshotFullDue.load() || e.syncParamDue.load() ||
                            (inboxPending.load() && !e.ownership.blocksDue());
    if (e.retiredPatternCount() > 0) releaseRetired();
    if (engineWork) {
      onEngine([&](TarvexSynth&) {
        e.takePatternChanges();
        if (takeFlag(e.patternDataDue)) {
          fillPatternDataBlock();
          r.patternData = true;
        }
        if (takeFlag(e.waveformDue)) {
          float wave[1024];
          e.copyDisplayWave(wave);
          for (size_t i = 0; i < 1024; ++i) r.wave[i] = waveByte(wave[i]);
          r.waveform = true;
        }
        if (takeFlag(e.snapshotDue)) {
          r.snapshot = e.buildSequencerSnapshot();
          r.snapshot.refreshMode = 0;
          r.sequencer = true;
        }
        if (takeFlag(e.snapshotFullDue)) {
          e.snapshotDue = 0;
          r.fullSnapshot = e.buildSequencerSnapshot();
          r.fullSnapshot.refreshMode = 2;
          r.sequencerFull = true;
        }
        if (takeFlag(e.syncParamDue)) refreshEditorParameters(false);
      });
    }
    // A name is shown once one has arrived; until then the flag stays (the
    // name belongs to the UI side).
    if (e.skinNameChanged.load() && !e.skinName.empty()) {
      e.skinNameChanged = 0;
      r.skinName = e.skinName.str();
      r.skin = true;
    }
  }

  TarvexEditor& ed = *editor;
  if (r.patternData) ed.updateStepGrid(reinterpret_cast<const uint8_t*>(patternBlock.get()));

  // Keyboard echo: the notes the audio thread played since the last call.
  if (takeFlag(e.midiNoteDue)) {
    const int32_t n = e.midiNoteEvents.take(r.notes, MidiNoteList::kSize - 1);
    if (ed.openFlag && ed.keyboard) {
      for (int32_t i = 0; i < n; ++i) {
        const MidiNoteEvent& note = r.notes[i];
        if (note.note < 0 || note.note > 127) continue;
        if (note.kind == 1)
          ed.keyboard->showNote(144, note.note);
        else if (note.kind == 2)
          ed.keyboard->showNote(128, note.note);
      }
    }
  }

  feedScopeView();

  if (r.waveform && ed.openFlag && ed.oscilloscope)
    for (int32_t i = 0; i < Oscilloscope::kWaveformSize; ++i)
      ed.oscilloscope->waveform[i] = float(r.wave[i] * 0.85 / 127.0);
  if (r.sequencer) ed.updateSequencerView(&r.snapshot, uint32_t(sizeof r.snapshot));
  if (r.sequencerFull) ed.updateSequencerView(&r.fullSnapshot, uint32_t(sizeof r.fullSnapshot));
  ed.refreshButtonThresholds();
  applyEditorParameters();
  if (r.skin) ed.onSkinNameUpdate(r.skinName);
  serveHostRequests();
}

void Tarvex::feedScopeView() {
  // Drained also while nothing shows it: the ring must not fill up.
  EditorRefresh& r = *refresh_;
  const int32_t n = engine->scopeRing.read(r.scope, ScopeRing::kSize - 1);
  if (n > 0 && editor && editor->openFlag && editor->oscilloscope) editor->oscilloscope->addSamples(r.scope, n);
}
