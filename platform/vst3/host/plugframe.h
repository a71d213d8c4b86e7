// The host's frame for an editor view: answers IRunLoop through
// queryInterface, which is how a view finds the host's run loop on Linux, and
// on resizeView resizes the host window (through `onResize`) and calls the
// view's onSize, as hosts do.
#pragma once

#include "platform/vst3/host/refcounted.h"

#include <functional>
#include <vector>

namespace Steinberg::Vst::host {

class PlugFrame : public IPlugFrame, public RefCounted {
public:
    // Takes a reference on `runLoop` (may be null).
    explicit PlugFrame(IRunLoop* runLoop);

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    TVK3_HOST_REFCOUNT

    // Records the size; unless refused, calls onResize, then the view's onSize.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override;

    // Called with the new size before the view's onSize (the window's resize).
    std::function<void(int32 width, int32 height)> onResize;
    // When set, resizeView refuses (a host that cannot resize).
    bool refuseResize = false;
    // Every size asked for through resizeView, in order.
    std::vector<ViewRect> resizeRequests;
    int32 resizeCount() const { return int32(resizeRequests.size()); }

private:
    ~PlugFrame() override;
    IRunLoop* runLoop_;
};

} // namespace Steinberg::Vst::host
