// The editor's window in the VST2 build: the shared editor's view shown in
// the host's window through the kit's VST2 editor base. Its idle call first
// pulls the engine's pending state into the editor (Tarvex::updateEditor),
// then serves the kit (X11 events, the editor's refresh timer and the other
// kit timers); parameter changes the host or the plug-in reports go to the
// editor's controls.
#pragma once

#include "platform/vst2/aeffguieditor.h"

class Tarvex;
class TarvexEditor;

class TarvexEditorWindow : public vst2::AEffGUIEditor {
 public:
  TarvexEditorWindow(Tarvex* plugin, TarvexEditor* editor, Steinberg::IPlugView* view);

  void idle() override;
  void setParameter(int32_t index, float value) override;

  TarvexEditor* editor() const { return editor_; }

 private:
  Tarvex* plugin_;
  TarvexEditor* editor_;
};

// The editor and its window for `plugin` (the editor bound to it through its
// link); null while the shared editor is no view of the kit.
TarvexEditorWindow* createTarvexEditorWindow(Tarvex* plugin);
