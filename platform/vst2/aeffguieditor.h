// AEffGUIEditor: the editor of a VST2 plug-in built on the GUI kit. It shows
// a kit view (an IPlugView of the kit's editor base) in the host's X11 window
// and is the view's host frame: it offers the view a run loop that serves the
// kit's X11 connection and all kit timers, and the host's idle calls pump
// that loop; a resize the view asks for goes to the host as sizeWindow, and
// only a host that accepts it resizes the view.
//
// UI thread only, like every editor call of the host.
#pragma once

#include "platform/vst2/audioeffect.h"
#include "platform/vst3/vst3_abi.h"

namespace Steinberg::Vst::host {
class RunLoop;
}

namespace vst2 {

class AEffGUIEditor : public AEffEditor {
 public:
  // Takes one reference on `view` (released with the editor). `effect` is
  // asked for sizeWindow; may be null (then no resize is accepted).
  AEffGUIEditor(AudioEffectX* effect, Steinberg::IPlugView* view);
  ~AEffGUIEditor() override;

  // The view's size as the host's rectangle (left and top 0).
  bool getRect(ERect** rect) override;
  // Attaches the view to the host's window (an X11 window id); false when
  // the view cannot be shown there.
  bool open(void* parent, void* display) override;
  void close() override;
  // Serves the X11 connection and the kit timers once, without waiting.
  void idle() override;
  bool onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) override;
  bool onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) override;

  Steinberg::IPlugView* view() const { return view_; }
  // Number of resizes the host accepted (for tests and tools).
  int32_t acceptedResizes() const { return acceptedResizes_; }

 private:
  class Frame;
  bool resize(Steinberg::ViewRect& newSize);

  Steinberg::IPlugView* view_ = nullptr;
  Steinberg::Vst::host::RunLoop* runLoop_ = nullptr;
  Frame* frame_ = nullptr;
  ERect rect_{};
  int32_t acceptedResizes_ = 0;
};

}  // namespace vst2
