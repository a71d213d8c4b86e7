/*
 * Implements the editor frame: it holds a reference on the host's run loop for its whole life,
 * hands that loop out through queryInterface, and logs every resize request before deciding
 * whether to apply it.
 */
#include "platform/vst3/host/plugframe.h"

namespace Steinberg::Vst::host {

PlugFrame::PlugFrame(IRunLoop* runLoop) : runLoop_(runLoop) {
    if (runLoop_)
        runLoop_->addRef();
}

PlugFrame::~PlugFrame() {
    if (runLoop_)
        runLoop_->release();
}

tresult PLUGIN_API PlugFrame::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (answerInterface(_iid, IPlugFrame::iid, this, obj) || answerInterface(_iid, FUnknown::iid, this, obj))
        return kResultOk;
    // The object handed out here is the run loop itself, add-ref'ed, not the frame.
    if (runLoop_ && answerInterface(_iid, IRunLoop::iid, runLoop_, obj))
        return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    if (!view || !newSize)
        return kInvalidArgument;
    // Recorded before the refusal check, so refused requests also appear in resizeRequests.
    resizeRequests.push_back(*newSize);
    if (refuseResize)
        return kResultFalse;
    if (onResize)
        onResize(newSize->getWidth(), newSize->getHeight());
    view->onSize(newSize);
    return kResultTrue;
}

} // namespace Steinberg::Vst::host
