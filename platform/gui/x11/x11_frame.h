// The X11 window backend of a CFrame: a child window embedded in the host's
// window (or a top-level window when there is no parent), drawn with cairo
// through a back buffer, fed by the events of its own connection to the X
// server. It has no thread: the connection's file descriptor is served by the
// host's run loop (IRunLoop) and a kit timer paints what was invalidated and
// picks up events that Xlib queued while answering a request.
#pragma once

#include "platform/gui/platform_frame.h"
#include "platform/gui/x11/x11_support.h"
#include "platform/gui/x11/xdnd.h"
#include "platform/vst3/timer.h"
#include "platform/vst3/vst3_abi.h"

#include <memory>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;
typedef struct _cairo_rectangle_int cairo_rectangle_int_t;

namespace VSTGUI::X11 {

// The run loop that frames opened from now on by the calling thread register
// their connection with (the editor sets it from the host's IPlugFrame before
// it opens its frame, and clears it after). The frame keeps a reference to
// the run loop it was opened with.
void setRunLoop(Steinberg::IRunLoop* runLoop);
Steinberg::IRunLoop* getRunLoop();

// Installs the X11 backend as the kit's platform frame factory (idempotent).
void installFrameFactory();

// The factory itself: `parent` is an X11 window id (0 for a top-level window).
IPlatformFrame* createFrame(IPlatformFrameCallback* callback, const CRect& size, void* parent, PlatformType type);

class X11Frame final : public IPlatformFrame,
                       private Steinberg::ITimerCallback,
                       private DropSink,
                       private DragSourceSink {
public:
    // nullptr when the display cannot be opened or the window not made.
    static X11Frame* create(IPlatformFrameCallback* callback, const CRect& size, unsigned long parent,
                            Steinberg::IRunLoop* runLoop);
    ~X11Frame() override;

    // IPlatformFrame
    bool getSize(CRect& size) const override;
    bool setSize(const CRect& newSize) override;
    bool invalidRect(const CRect& rect) override;
    bool setMouseCursor(CCursorType type) override;
    bool getCurrentMousePosition(CPoint& pos) const override;
    bool getCurrentMouseButtons(CButtonState& buttons) const override;
    bool doDrag(const DragDescription& desc, IDragCallback* callback) override;
    void* getPlatformRepresentation() const override;

    // Handles every event queued on the connection, then paints. Called when
    // the connection's descriptor is readable and from the frame's timer.
    void processEvents();
    // Paints what is invalid now (normally done by processEvents and the timer).
    void paint();

    Display* display() const { return connection_->display(); }
    unsigned long window() const { return window_; }
    int connectionFd() const { return connection_->fd(); }
    bool dragActive() const { return dragSource_ && dragSource_->active(); }
    bool dropActive() const { return dropTarget_ && dropTarget_->active(); }

private:
    class EventHandler;

    X11Frame(IPlatformFrameCallback* callback, std::unique_ptr<Connection> connection);
    bool init(const CRect& size, unsigned long parent, Steinberg::IRunLoop* runLoop);
    void handleEvent(XEvent& event);
    void handleButtonPress(XButtonEvent& event);
    void handleButtonRelease(XButtonEvent& event);
    void handleMotion(XMotionEvent& event);
    void handleConfigure(const XConfigureEvent& event);
    void addRect(cairo_region_t* region, const CRect& rect);
    void resizeBuffers(int width, int height);
    void showBackBuffer(const std::vector<cairo_rectangle_int_t>& rects);
    Cursor cursorFor(CCursorType type);

    // ITimerCallback
    void onTimer(Steinberg::Timer* timer) override;
    // DropSink
    DragOperation dropEnter(IDataPackage* data, CPoint pos, CButtonState modifiers) override;
    DragOperation dropMove(IDataPackage* data, CPoint pos, CButtonState modifiers) override;
    void dropLeave(IDataPackage* data, CPoint pos, CButtonState modifiers) override;
    bool drop(IDataPackage* data, CPoint pos, CButtonState modifiers) override;
    // DragSourceSink
    void dragMoved(CPoint pos) override;
    void dragEnded(CPoint pos, DragResult result) override;

    IPlatformFrameCallback* callback_;
    std::unique_ptr<Connection> connection_;
    unsigned long window_{0};
    bool ownsTopLevel_{false};
    int width_{0};
    int height_{0};
    Steinberg::IRunLoop* runLoop_{nullptr};
    EventHandler* eventHandler_{nullptr};
    Steinberg::Timer* timer_{nullptr};
    // Cleared by the destructor: a callback that closes the frame ends the
    // event loop that called it.
    std::shared_ptr<bool> alive_;
    bool inPaint_{false};
    bool windowGone_{false};

    cairo_surface_t* backBuffer_{nullptr};
    Visual* visual_{nullptr};
    GC gc_{nullptr};
    Colormap colormap_{0};
    cairo_region_t* needsDraw_{nullptr}; // invalidated: draw into the back buffer, then show
    cairo_region_t* needsCopy_{nullptr}; // exposed: show from the back buffer

    CCursorType cursorType_{kCursorDefault};
    unsigned long cursors_[16] = {};

    // Double clicks: X has none, so two presses of one button close in time
    // and place make one.
    unsigned int lastClickButton_{0};
    unsigned long lastClickTime_{0};
    int lastClickX_{0}, lastClickY_{0};
    unsigned long lastEventTime_{0};

    std::unique_ptr<XdndDropTarget> dropTarget_;
    std::unique_ptr<XdndDragSource> dragSource_;
    SharedPointer<IDataPackage> dragData_;
    SharedPointer<IDragCallback> dragCallback_;
};

} // namespace VSTGUI::X11
