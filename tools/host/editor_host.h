// The host side of a plug-in editor: the IPlugFrame that offers the run loop
// and answers resize requests, a top-level X11 window that the editor view is
// attached to ("X11EmbedWindowID"), and an offscreen opening that writes what
// the editor shows to a PNG file.
#pragma once

#include "platform/vst3/fobject.h"
#include "platform/vst3/host/plugframe.h"
#include "platform/vst3/host/runloop.h"
#include "tools/host/mousescript.h"

#include <string>

namespace tvk3::testhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The IPlugFrame given to an editor view.
using EditorPlugFrame = host::PlugFrame;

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

// Opens the controller's "editor" view without a window (asked for
// `options.width` first when positive), serves the run loop for
// `options.settleMs`, then plays `actions` on it (the run loop served 20 ms
// after each), writes what the editor shows to `pngPath` when it is not empty,
// and removes the view at "close" or after the last action. False with
// `error` set.
bool driveEditor(IEditController* controller, host::RunLoop& runLoop, const std::vector<MouseAction>& actions,
                 const EditorScreenshotOptions& options, const std::string& pngPath, std::string& error);

} // namespace tvk3::testhost
