/*
 * Implements the base view's IPlugView calls. Attach and remove record the parent window around
 * the virtual hooks, the size calls only read and write rect, and setFrame stores the frame and
 * passes it to runLoopLink with uiThread_. Each call the host makes to drive the view first opens
 * a drivenHere scope.
 */
#include "platform/vst3/pluginview.h"

#include <cstring>

namespace Steinberg {

CPluginView::CPluginView(const ViewRect* r) {
    if (r)
        rect = *r;
}

tresult PLUGIN_API CPluginView::isPlatformTypeSupported(FIDString type) {
    // A null type is refused rather than passed to strcmp.
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CPluginView::attached(void* parent, FIDString /*type*/) {
    const auto scope = drivenHere();
    // The window is set before attachedToParent and cleared after removedFromParent, so both hooks
    // see isAttached() as true.
    systemWindow = parent;
    attachedToParent();
    return kResultOk;
}

tresult PLUGIN_API CPluginView::removed() {
    const auto scope = drivenHere();
    removedFromParent();
    systemWindow = nullptr;
    return kResultOk;
}

tresult PLUGIN_API CPluginView::getSize(ViewRect* size) {
    if (!size)
        return kInvalidArgument;
    *size = rect;
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::onSize(ViewRect* newSize) {
    if (!newSize)
        return kInvalidArgument;
    rect = *newSize;
    // Any rectangle is taken as given, even though canResize answers kResultFalse.
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::setFrame(IPlugFrame* frame) {
    const auto scope = drivenHere();
    plugFrame = frame;
    // The host's run loop comes with the frame; it drives the platform timers.
    runLoopLink.attachFrom(frame, uiThread_);
    return kResultTrue;
}

} // namespace Steinberg
