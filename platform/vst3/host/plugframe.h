// The host's frame for an editor view: records resize requests and answers
// IRunLoop through queryInterface, which is how a view finds the host's run
// loop on Linux.
#pragma once

#include "platform/vst3/host/refcounted.h"

namespace Steinberg::Vst::host {

class PlugFrame : public IPlugFrame, public RefCounted {
public:
    // Takes a reference on `runLoop` (may be null).
    explicit PlugFrame(IRunLoop* runLoop);

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    TVK3_HOST_REFCOUNT

    // Accepts the size, then tells the view through onSize.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override;

    int32 resizeCount() const { return resizeCount_; }
    const ViewRect& lastSize() const { return lastSize_; }

private:
    ~PlugFrame() override;
    IRunLoop* runLoop_;
    int32 resizeCount_ = 0;
    ViewRect lastSize_;
};

} // namespace Steinberg::Vst::host
