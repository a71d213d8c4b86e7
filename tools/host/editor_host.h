// The host side of a plug-in editor: the IPlugFrame that offers the run loop
// and answers resize requests, a top-level X11 window that the editor view is
// attached to ("X11EmbedWindowID"), and an offscreen opening that writes what
// the editor shows to a PNG file.
#pragma once

#include "platform/vst3/fobject.h"
#include "platform/vst3/host/refcounted.h"
#include "platform/vst3/host/runloop.h"

#include <functional>
#include <string>
#include <vector>

namespace tvk3::testhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The IPlugFrame given to an editor view: answers IRunLoop with the host's run
// loop and, on resizeView, resizes the host window (through `onResize`) and
// calls the view's onSize, as hosts do.
class EditorPlugFrame : public IPlugFrame, public host::RefCounted {
public:
    explicit EditorPlugFrame(host::RunLoop* runLoop) : runLoop_(runLoop) {}

    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override;
    TVK3_HOST_REFCOUNT
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override;

    // Called with the new size before the view's onSize (the window's resize).
    std::function<void(int32 width, int32 height)> onResize;
    // When set, resizeView refuses (a host that cannot resize).
    bool refuseResize = false;
    // Every size asked for through resizeView, in order.
    std::vector<ViewRect> resizeRequests;

private:
    ~EditorPlugFrame() override = default;
    IPtr<host::RunLoop> runLoop_;
};

struct EditorWindowOptions {
    // Serve the window this long; negative: until the user closes it.
    int runMs = -1;
    std::string title = "Tvk3";
};

// Creates the controller's "editor" view, shows it in a top-level X11 window
// of its own ($DISPLAY) and serves `runLoop` (X events, timers) until the
// window is closed or `runMs` have passed; then removes and releases the view.
// False with `error` set when there is no view or no display.
bool runEditorWindow(IEditController* controller, host::RunLoop& runLoop, const EditorWindowOptions& options,
                     std::string& error);

struct EditorScreenshotOptions {
    // Serve the run loop this long after opening (timers, first refreshes).
    int settleMs = 300;
    // When positive, ask the view for this width (onSize, after
    // checkSizeConstraint) before taking the picture: the editor's zoom.
    int32 width = 0;
};

// Opens the controller's "editor" view without a window (the editor's
// offscreen test hook), serves the run loop, and writes what the editor shows
// as a PNG file. False with `error` set.
bool screenshotEditor(IEditController* controller, host::RunLoop& runLoop, const std::string& pngPath,
                      const EditorScreenshotOptions& options, std::string& error);

} // namespace tvk3::testhost
