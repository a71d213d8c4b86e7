/*
 * Builds the VST2 editor window: createTarvexEditorWindow makes the shared editor bound to the
 * plug-in through a link and wraps its kit view in the window, or returns null when the editor is
 * no view. The window's idle call pulls the engine's pending state into the editor before serving
 * the kit, and host parameter changes go to the editor's controls.
 */
#include "vst2/editorwindow.h"

#include "editor/tarvexeditor.h"
#include "vst2/pluginlink.h"
#include "vst2/tarvex.h"

#include <memory>

#include <type_traits>

namespace {

// The editor as a kit view, once the editor is one.
template <class Editor>
Steinberg::IPlugView* viewOf(Editor* editor) {
  // Decided at compile time, so an editor type that is no view never compiles the conversion.
  if constexpr (std::is_base_of_v<Steinberg::IPlugView, Editor>)
    return editor;
  else
    return nullptr;
}

// Releases an editor made here that does not become a window.
template <class Editor>
void dropEditor(Editor* editor) {
  if constexpr (std::is_base_of_v<Steinberg::IPlugView, Editor>)
    editor->release();
  else
    delete editor;
}

}  // namespace

TarvexEditorWindow::TarvexEditorWindow(Tarvex* plugin, TarvexEditor* editor, Steinberg::IPlugView* view)
    : AEffGUIEditor(plugin, view), plugin_(plugin), editor_(editor) {}

void TarvexEditorWindow::idle() {
  if (!isOpen()) return;
  // Runs before the base idle so the kit's timers and redraws see the freshly pulled state.
  if (plugin_) plugin_->updateEditor();
  AEffGUIEditor::idle();
}

void TarvexEditorWindow::setParameter(int32_t index, float value) {
  // Indices outside the control table are silently dropped.
  if (editor_ && index >= 0 && index < TarvexEditor::kControlTableSize)
    editor_->updateControlFromParameter(index, double(value));
}

TarvexEditorWindow* createTarvexEditorWindow(Tarvex* plugin) {
  if (!plugin) return nullptr;
  auto* editor = new TarvexEditor(std::make_unique<Vst2PluginLink>(plugin),
                                  Steinberg::ViewRect{0, 0, TarvexEditor::kDefaultWidth, TarvexEditor::kDefaultHeight});
  Steinberg::IPlugView* view = viewOf(editor);
  if (!view) {
    dropEditor(editor);
    return nullptr;
  }
  // The window holds the view's reference from here on.
  TarvexEditorWindow* window = nullptr;
  try {
    window = new TarvexEditorWindow(plugin, editor, view);
  } catch (...) {
    view->release();
    throw;
  }
  // Drops the creation reference once the window holds the view; the catch does the same and
  // rethrows.
  view->release();
  return window;
}
