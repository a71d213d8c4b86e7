/*
 * Puts a kit view into the host's X11 window and serves as that view's frame. The constructor
 * takes a reference on the view and makes the run loop; open hands the view a fresh Frame and
 * attaches it, close detaches the view and drops that frame, and idle pumps the loop once. A
 * resize the view asks for goes through the Frame to resize, which asks the host's sizeWindow and
 * counts each one accepted. Every open begins with close, so at most one frame is set on the view
 * at a time.
 */
#include "platform/vst2/aeffguieditor.h"

#include "platform/vst3/host/refcounted.h"
#include "platform/vst3/host/runloop.h"

#include <algorithm>

namespace vst2 {

using namespace Steinberg;

// The view's host frame: its run loop through queryInterface (how a kit view
// finds the loop that serves it), and resizes through the host.
class AEffGUIEditor::Frame : public IPlugFrame, public Vst::host::RefCounted {
 public:
  Frame(AEffGUIEditor* owner, IRunLoop* runLoop) : owner_(owner), runLoop_(runLoop) {}

  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (!obj) return kInvalidArgument;
    if (Vst::host::answerInterface(iid, IPlugFrame::iid, this, obj) ||
        Vst::host::answerInterface(iid, FUnknown::iid, this, obj))
      return kResultOk;
    // The loop is a separate object from the frame, but a view that asks its frame for IRunLoop
    // gets the loop that idle pumps.
    if (runLoop_ && Vst::host::answerInterface(iid, IRunLoop::iid, runLoop_, obj)) return kResultOk;
    *obj = nullptr;
    return kNoInterface;
  }
  TVK3_HOST_REFCOUNT

  tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override {
    if (!view || !newSize) return kInvalidArgument;
    // owner_ is null once the frame is detached, and a request from any view but the one shown is
    // refused; onSize reaches the view only after the host accepted sizeWindow.
    if (!owner_ || view != owner_->view_ || !owner_->resize(*newSize)) return kResultFalse;
    view->onSize(newSize);
    return kResultTrue;
  }

  // Cut before the editor's release, since the view may still hold the frame: a later resizeView
  // then answers kResultFalse instead of reaching the editor.
  void detach() { owner_ = nullptr; }

 private:
  ~Frame() override = default;
  AEffGUIEditor* owner_;
  IRunLoop* runLoop_;
};

AEffGUIEditor::AEffGUIEditor(AudioEffectX* effect, IPlugView* view) : AEffEditor(effect), view_(view) {
  if (view_) view_->addRef();
  runLoop_ = new Vst::host::RunLoop;
}

AEffGUIEditor::~AEffGUIEditor() {
  // Closing first lets removed() and setFrame(nullptr) reach a view this editor still holds a
  // reference on.
  close();
  if (view_) view_->release();
  view_ = nullptr;
  if (runLoop_) {
    // Every registration on the loop is dropped before the editor lets go of its reference.
    runLoop_->unregisterAll();
    runLoop_->release();
  }
}

bool AEffGUIEditor::getRect(ERect** rect) {
  if (!rect) return false;
  *rect = nullptr;
  ViewRect size;
  if (!view_ || view_->getSize(&size) != kResultOk) return false;
  rect_.left = 0;
  rect_.top = 0;
  // ERect fields are int16: a width of 40000 is reported as 32767, a negative one as 0.
  rect_.right = int16_t(std::clamp(size.getWidth(), 0, 32767));
  rect_.bottom = int16_t(std::clamp(size.getHeight(), 0, 32767));
  *rect = &rect_;
  return true;
}

bool AEffGUIEditor::open(void* parent, void* display) {
  close();
  if (!view_ || !parent) return false;
  if (view_->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) return false;
  frame_ = new Frame(this, runLoop_);
  // The frame is set before attached, so the view can already find its run loop while attaching.
  view_->setFrame(frame_);
  // A failed attach undoes the frame completely, leaving the editor as it was before open.
  if (view_->attached(parent, kPlatformTypeX11EmbedWindowID) != kResultOk) {
    view_->setFrame(nullptr);
    frame_->detach();
    frame_->release();
    frame_ = nullptr;
    return false;
  }
  // The base editor is marked open only after the view is attached.
  return AEffEditor::open(parent, display);
}

void AEffGUIEditor::close() {
  if (frame_) {
    if (view_) {
      // removed() comes while the frame is still set, and the frame is cleared only after it.
      view_->removed();
      view_->setFrame(nullptr);
    }
    frame_->detach();
    frame_->release();
    frame_ = nullptr;
  }
  AEffEditor::close();
}

void AEffGUIEditor::idle() {
  if (runLoop_) runLoop_->runOnce(0);
}

bool AEffGUIEditor::onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) {
  // Keys go to the view only while it is open; the host's int32 values are narrowed to the view's
  // char16 and int16.
  return view_ && open_ && view_->onKeyDown(char16(character), int16(virtualKey), int16(modifiers)) == kResultTrue;
}

bool AEffGUIEditor::onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) {
  return view_ && open_ && view_->onKeyUp(char16(character), int16(virtualKey), int16(modifiers)) == kResultTrue;
}

bool AEffGUIEditor::resize(ViewRect& newSize) {
  auto* effect = static_cast<AudioEffectX*>(effect_);
  if (!effect || !effect->sizeWindow(newSize.getWidth(), newSize.getHeight())) return false;
  ++acceptedResizes_;
  return true;
}

}  // namespace vst2
