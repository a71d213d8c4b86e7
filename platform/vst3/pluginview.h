// Base of a plug-in view (IPlugView): keeps the view rectangle, the parent
// window while attached and the host's frame. When the frame offers the host's
// IRunLoop, the platform timers are driven by it while the frame is set. The
// host's calls to the view, and its serving that run loop, drive the view's
// instance (platform/os/instancethread.h): its timers and painting run on
// the thread that made them.
#pragma once

#include "platform/vst3/fobject.h"
#include "platform/vst3/timer.h"

namespace Steinberg {

class CPluginView : public FObject, public IPlugView {
public:
    explicit CPluginView(const ViewRect* rect = nullptr);

    const ViewRect& getRect() const { return rect; }
    void setRect(const ViewRect& r) { rect = r; }
    void* getSystemWindow() const { return systemWindow; }
    IPlugFrame* getFrame() const { return plugFrame; }
    bool isAttached() const { return systemWindow != nullptr; }

    // Called after the view was attached to a parent window and before it is removed.
    virtual void attachedToParent() {}
    virtual void removedFromParent() {}

    // The thread that drives the view (its controller's, when it has one).
    const std::shared_ptr<InstanceThread>& uiThread() const { return uiThread_; }
    // A host's call that drives the view: its thread is the view's from now
    // on, and what the call makes belongs to the view's instance.
    InstanceThread::Scope drivenHere() const { return InstanceThread::Scope(uiThread_, true); }

    // IPlugView
    // X11 embedding only.
    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) SMTG_OVERRIDE;
    tresult PLUGIN_API attached(void* parent, FIDString type) SMTG_OVERRIDE;
    tresult PLUGIN_API removed() SMTG_OVERRIDE;
    tresult PLUGIN_API onWheel(float /*distance*/) SMTG_OVERRIDE { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) SMTG_OVERRIDE { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) SMTG_OVERRIDE { return kResultFalse; }
    tresult PLUGIN_API getSize(ViewRect* size) SMTG_OVERRIDE;
    tresult PLUGIN_API onSize(ViewRect* newSize) SMTG_OVERRIDE;
    tresult PLUGIN_API onFocus(TBool /*state*/) SMTG_OVERRIDE { return kResultFalse; }
    tresult PLUGIN_API setFrame(IPlugFrame* frame) SMTG_OVERRIDE;
    tresult PLUGIN_API canResize() SMTG_OVERRIDE { return kResultFalse; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect* /*rect*/) SMTG_OVERRIDE { return kResultFalse; }

    OBJ_METHODS(CPluginView, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IPlugView)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

protected:
    ViewRect rect;
    void* systemWindow = nullptr;
    IPtr<IPlugFrame> plugFrame;
    std::shared_ptr<InstanceThread> uiThread_ = InstanceThread::currentOrMake();

private:
    RunLoopLink runLoopLink; // the frame's run loop while the frame is set
};

} // namespace Steinberg
