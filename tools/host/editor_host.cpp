/*
 * Hosts a plug-in's editor view either in a top-level X11 window or offscreen. runEditorWindow
 * creates the view and opens the display, then creates a window sized from the view. It registers
 * a WindowEvents handler on the X connection's file descriptor so the run loop pumps X events, and
 * it gives the view a PlugFrame whose onResize resizes the window. It then attaches the view,
 * serves the loop until the window is closed or the time runs out, and tears everything down in
 * reverse. withOffscreenEditor does the same setup without a window and runs a callback between
 * attached and removed; screenshotEditor and driveEditor use it to set a width, let the loop
 * settle, inject mouse events and save a PNG.
 */
#include "tools/host/editor_host.h"

#include "platform/gui/vst3editor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <atomic>

namespace tvk3::testhost {

namespace {

IPtr<IPlugView> createEditorView(IEditController* controller, std::string& error)
{
    if (!controller) {
        error = "no edit controller";
        return {};
    }
    // createView returns a new reference, so owned adopts it instead of adding another.
    IPtr<IPlugView> view = owned(controller->createView(ViewType::kEditor));
    if (!view)
        error = "the controller has no \"editor\" view";
    return view;
}

// Serves the host window's own X connection on the run loop.
class WindowEvents : public IEventHandler, public host::RefCounted {
public:
    WindowEvents(Display* display, Window window, IPlugView* view) : display_(display), window_(window), view_(view)
    {
        // The atom is interned once so that pump can recognise the window manager's close request.
        wmDelete_ = XInternAtom(display, "WM_DELETE_WINDOW", False);
    }
    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override
    {
        if (host::answerInterface(_iid, IEventHandler::iid, this, obj) ||
            host::answerInterface(_iid, FUnknown::iid, this, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    TVK3_HOST_REFCOUNT

    void PLUGIN_API onFDIsSet(FileDescriptor) override { pump(); }

    void pump()
    {
        // The loop drains everything already queued, not only what arrived on the socket, because
        // Xlib may have read events while handling other requests.
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            // Only the WM_DELETE_WINDOW client message sets closed, and runEditorWindow's loop
            // checks that flag.
            if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == wmDelete_) {
                closed = true;
            } else if (e.type == ConfigureNotify && e.xconfigure.window == window_) {
                userResized(e.xconfigure.width, e.xconfigure.height);
            }
        }
    }

    // The user resized the window: offer the size to the view when it can
    // resize; it may correct it.
    void userResized(int width, int height)
    {
        // Skips moves, and echoes of resizes this host made itself, because setSize records those
        // sizes first.
        if (width == width_ && height == height_)
            return;
        // The size is recorded even when the view cannot resize, so the same size is not checked
        // again on the next event.
        width_ = width;
        height_ = height;
        if (!view_ || view_->canResize() != kResultTrue)
            return;
        ViewRect r(0, 0, width, height);
        view_->checkSizeConstraint(&r);
        // Example: the user drags the window to 500x300 and the view constrains that to 500x333.
        // The window is resized back to 500x333 and width_/height_ hold that size, so the
        // ConfigureNotify that follows is skipped.
        if (r.getWidth() != width || r.getHeight() != height) {
            width_ = r.getWidth();
            height_ = r.getHeight();
            // max(1, ...) is used because X rejects a zero window size.
            XResizeWindow(display_, window_, unsigned(std::max(1, width_)), unsigned(std::max(1, height_)));
            XFlush(display_);
        }
        // onSize gets the constrained rectangle whether or not the constraint changed it.
        view_->onSize(&r);
    }

    // Records a size this host set itself, so the ConfigureNotify echo of that size is ignored.
    void setSize(int width, int height)
    {
        width_ = width;
        height_ = height;
    }

    bool closed = false;

private:
    ~WindowEvents() override = default;
    Display* display_;
    Window window_;
    IPlugView* view_;
    Atom wmDelete_;
    int width_ = 0;
    int height_ = 0;
};

} // namespace

bool runEditorWindow(IEditController* controller, host::RunLoop& runLoop, const EditorWindowOptions& options,
                     std::string& error)
{
    IPtr<IPlugView> view = createEditorView(controller, error);
    if (!view)
        return false;
    // Checked before the display is opened, so an unsupported editor fails without holding any X
    // resources.
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
        error = "the editor does not support X11 windows";
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error = "cannot open the X display (is DISPLAY set?)";
        return false;
    }
    ViewRect size;
    // A view that reports no size, or an empty one, gets a fixed 660x440 window.
    if (view->getSize(&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0)
        size = ViewRect(0, 0, 660, 440);

    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(size.getWidth()),
                                        unsigned(size.getHeight()), 0, BlackPixel(display, screen),
                                        BlackPixel(display, screen));
    XStoreName(display, window, options.title.c_str());
    Atom wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Registering WM_DELETE_WINDOW makes the window manager send a close message instead of
    // dropping the connection.
    XSetWMProtocols(display, window, &wmDelete, 1);
    // StructureNotifyMask selects ConfigureNotify, which carries the user's resizes.
    XSelectInput(display, window, StructureNotifyMask);

    IPtr<WindowEvents> events = owned(new WindowEvents(display, window, view));
    // Seeded with the initial size, so the first ConfigureNotify at that size is not offered to
    // the view.
    events->setSize(size.getWidth(), size.getHeight());
    // The run loop watches the X connection's file descriptor and calls onFDIsSet when it has
    // data.
    runLoop.registerEventHandler(events, ConnectionNumber(display));

    IPtr<EditorPlugFrame> plugFrame = owned(new EditorPlugFrame(&runLoop));
    // The lambda captures locals by reference, so onResize is cleared before they go out of scope.
    plugFrame->onResize = [&](int32 w, int32 h) {
        events->setSize(w, h);
        XResizeWindow(display, window, unsigned(std::max(1, w)), unsigned(std::max(1, h)));
        XFlush(display);
    };
    // The frame is set before attached, so the view can already reach the run loop and ask for
    // resizes while it attaches.
    view->setFrame(plugFrame);
    XMapWindow(display, window);
    XFlush(display);

    bool ok = true;
    // The X window id travels as the pointer value, which is how X11EmbedWindowID passes a parent
    // window.
    if (view->attached(reinterpret_cast<void*>(uintptr_t(window)), kPlatformTypeX11EmbedWindowID) != kResultOk) {
        error = "the editor refused the window";
        ok = false;
    } else {
        // A negative runMs gives an end of UINT64_MAX, so the loop runs until the window is
        // closed.
        const uint64_t end = options.runMs >= 0 ? host::RunLoop::nowMs() + uint64_t(options.runMs) : UINT64_MAX;
        while (!events->closed && host::RunLoop::nowMs() < end) {
            const uint64_t left = end - host::RunLoop::nowMs();
            // Each turn waits at most 50 ms, so the close flag and the deadline are checked often.
            // Near the end it waits only the time left; for example, 30 ms before the end it calls
            // runOnce(30).
            runLoop.runOnce(int(std::min<uint64_t>(left, 50)));
            events->pump(); // events Xlib queued while answering requests
        }
        // removed runs only after a successful attached.
        view->removed();
    }
    // The frame is detached and its callback cleared before the handler is unregistered and the
    // view released. The window and display, which both of them reference, are destroyed last.
    view->setFrame(nullptr);
    plugFrame->onResize = nullptr;
    runLoop.unregisterEventHandler(events);
    view = nullptr;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return ok;
}

// Opens the editor without a window, runs `use` on it, then closes it. False
// (and `error` set) when it cannot open or `use` fails.
template <class Use>
bool withOffscreenEditor(IEditController* controller, host::RunLoop& runLoop, std::string& error, Use&& use)
{
    IPtr<IPlugView> view = createEditorView(controller, error);
    if (!view)
        return false;
    // Checked before a frame is made, so an editor without the offscreen type fails early.
    if (view->isPlatformTypeSupported(kPlatformTypeOffscreen) != kResultTrue) {
        error = "the editor cannot open offscreen";
        return false;
    }
    IPtr<EditorPlugFrame> plugFrame = owned(new EditorPlugFrame(&runLoop));
    view->setFrame(plugFrame);
    bool ok = false;
    if (view->attached(nullptr, kPlatformTypeOffscreen) != kResultOk) {
        error = "the editor did not open offscreen";
    } else {
        // use runs between attached and removed, the only span in which the view is open.
        ok = use(*view);
        view->removed();
    }
    view->setFrame(nullptr);
    return ok;
}

namespace {

// Asks the view for `width` (its zoom) when positive.
void askWidth(IPlugView& view, int32 width)
{
    if (width <= 0)
        return;
    // Both sides start at width, and checkSizeConstraint may change them before onSize receives
    // the result.
    ViewRect r(0, 0, width, width);
    view.checkSizeConstraint(&r);
    view.onSize(&r);
}

bool savePicture(IPlugView& view, const std::string& pngPath, std::string& error)
{
    // IOffscreenEditor is queried from the view itself, and without it no picture can be taken.
    FUnknownPtr<IOffscreenEditor> offscreen(&view);
    if (!offscreen) {
        error = "the editor has no offscreen picture";
        return false;
    }
    if (offscreen->saveScreenshot(pngPath.c_str()) != kResultOk) {
        error = "cannot write " + pngPath;
        return false;
    }
    return true;
}

} // namespace

bool screenshotEditor(IEditController* controller, host::RunLoop& runLoop, const std::string& pngPath,
                      const EditorScreenshotOptions& options, std::string& error)
{
    return withOffscreenEditor(controller, runLoop, error, [&](IPlugView& view) {
        askWidth(view, options.width);
        // A negative settleMs is treated as zero.
        runLoop.runFor(std::max(0, options.settleMs));
        return savePicture(view, pngPath, error);
    });
}

bool driveEditor(IEditController* controller, host::RunLoop& runLoop, const std::vector<MouseAction>& actions,
                 const EditorScreenshotOptions& options, const std::string& pngPath, std::string& error)
{
    return withOffscreenEditor(controller, runLoop, error, [&](IPlugView& view) {
        askWidth(view, options.width);
        runLoop.runFor(std::max(0, options.settleMs));
        FUnknownPtr<IOffscreenEditor> offscreen(&view);
        int32 width = 0, height = 0;
        // The frame size is only printed; the coordinates in each action are passed on unchanged.
        if (!offscreen || offscreen->getFrameSize(&width, &height) != kResultOk) {
            error = "the editor takes no mouse input offscreen";
            return false;
        }
        std::printf("editor: %d x %d\n", int(width), int(height));
        constexpr int32 kLeftButton = 0x2;
        for (const MouseAction& a : actions) {
            // Close stops playback, so any remaining actions are ignored and the view is removed.
            if (a.kind == MouseAction::Close)
                break;
            if (a.kind == MouseAction::Wait) {
                // Wait only serves the run loop for a.ms, without sending an event.
                runLoop.runFor(a.ms);
                continue;
            }
            // Once Close and Wait are handled, any kind other than Down and Up is sent as a move.
            const int32 event = a.kind == MouseAction::Down  ? IOffscreenEditor::kMouseDown
                                : a.kind == MouseAction::Up ? IOffscreenEditor::kMouseUp
                                                            : IOffscreenEditor::kMouseMoved;
            offscreen->injectMouse(event, a.x, a.y, kLeftButton);
            // Serving the run loop for 20 ms after each event lets the editor react before the
            // next one.
            runLoop.runFor(20);
        }
        // An empty path skips the picture and counts as success.
        return pngPath.empty() || savePicture(view, pngPath, error);
    });
}

} // namespace tvk3::testhost
