#include "platform/gui/x11/x11_frame.h"

#include "platform/gui/cframe.h"
#include "platform/gui/ctextedit.h"
#include "platform/os/hostcalls.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <cairo.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace VSTGUI::X11 {

namespace {
// Per thread: editors opened on two threads at once each find their own
// host's loop. Static TLS, as in platform/lockrank.h.
thread_local Steinberg::IRunLoop* currentRunLoop __attribute__((tls_model("initial-exec"))) = nullptr;

// Painting interval of the frame timer (also the latest an event queued inside
// Xlib waits to be handled).
constexpr Steinberg::uint32 kFrameTimerMs = 16;
// Two presses within this time and distance make a double click.
constexpr unsigned long kDoubleClickMs = 400;
constexpr int kDoubleClickDistance = 4;
// More dirty rectangles than this are painted as their bounding box.
constexpr int kMaxPaintRects = 16;
} // namespace

void setRunLoop(Steinberg::IRunLoop* runLoop)
{
    if (runLoop)
        runLoop->addRef();
    if (currentRunLoop)
        currentRunLoop->release();
    currentRunLoop = runLoop;
}

Steinberg::IRunLoop* getRunLoop() { return currentRunLoop; }

IPlatformFrame* createFrame(IPlatformFrameCallback* callback, const CRect& size, void* parent, PlatformType type)
{
    if (type != PlatformType::kX11EmbedWindowID)
        return nullptr;
    return X11Frame::create(callback, size, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)),
                            currentRunLoop);
}

void installFrameFactory()
{
    if (getPlatformFrameFactory() != &createFrame)
        setPlatformFrameFactory(&createFrame);
}

// ---- run loop handler -----------------------------------------------------------

// Registered with the host's run loop for the connection's descriptor. Reference
// counted separately: the run loop may hold it a little longer than the frame.
// What the events make (a control's timer) belongs to the instance whose
// call made the frame.
class X11Frame::EventHandler final : public Steinberg::IEventHandler {
public:
    explicit EventHandler(X11Frame* frame) : frame_(frame), instance_(InstanceThread::current()) {}
    void detach() { frame_ = nullptr; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (!obj)
            return Steinberg::kInvalidArgument;
        if (Steinberg::iidEqual(iid, Steinberg::IEventHandler::iid) ||
            Steinberg::iidEqual(iid, Steinberg::FUnknown::iid)) {
            addRef();
            *obj = static_cast<Steinberg::IEventHandler*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs_; }
    Steinberg::uint32 PLUGIN_API release() override
    {
        const Steinberg::uint32 left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    // The host's run loop calls in: nothing is thrown into it (events that
    // cannot be handled now, out of memory, are dropped).
    // The host serving the run loop drives the instance: its events are
    // handled here as the instance's work, once another thread's work for
    // it ended (else on a later pass: the descriptor stays readable). The
    // host's calls they make go after it.
    void PLUGIN_API onFDIsSet(Steinberg::FileDescriptor) override
    {
        const InstanceThread::Scope scope(instance_, true);
        try {
            const hostcalls::Region region;
            std::optional<InstanceThread::Work> work;
            if (instance_) {
                work.emplace(*instance_);
                if (!*work)
                    return;
            }
            if (frame_)
                frame_->processEvents();
        } catch (...) {
        }
    }

private:
    virtual ~EventHandler() = default;
    std::atomic<Steinberg::uint32> refs_{1};
    X11Frame* frame_;
    const std::shared_ptr<InstanceThread> instance_;
};

// ---- life ---------------------------------------------------------------------------

X11Frame* X11Frame::create(IPlatformFrameCallback* callback, const CRect& size, unsigned long parent,
                           Steinberg::IRunLoop* runLoop)
{
    if (!callback)
        return nullptr;
    auto connection = std::make_unique<Connection>();
    if (!connection->valid())
        return nullptr;
    auto* frame = new X11Frame(callback, std::move(connection));
    if (!frame->init(size, parent, runLoop)) {
        delete frame;
        return nullptr;
    }
    return frame;
}

X11Frame::X11Frame(IPlatformFrameCallback* callback, std::unique_ptr<Connection> connection)
    : callback_(callback), connection_(std::move(connection)), alive_(std::make_shared<bool>(true))
{
    needsDraw_ = cairo_region_create();
    needsCopy_ = cairo_region_create();
}

bool X11Frame::init(const CRect& size, unsigned long parent, Steinberg::IRunLoop* runLoop)
{
    Display* dpy = display();
    width_ = std::max(1, int(std::lround(size.getWidth())));
    height_ = std::max(1, int(std::lround(size.getHeight())));

    Window parentWindow = parent ? Window(parent) : DefaultRootWindow(dpy);
    ownsTopLevel_ = parent == 0;

    // The back buffer is 32-bit xRGB: the window gets a 24-bit TrueColor visual
    // of that layout whatever the host's window uses (it may be 32-bit ARGB,
    // where the unused byte would read as transparency).
    XVisualInfo visualInfo{};
    if (!XMatchVisualInfo(dpy, DefaultScreen(dpy), 24, TrueColor, &visualInfo) ||
        visualInfo.red_mask != 0xff0000 || visualInfo.green_mask != 0xff00 || visualInfo.blue_mask != 0xff)
        return false;
    {
        // The host's window may already be gone: fail instead of ending the process.
        ErrorTrap trap(dpy);
        colormap_ = XCreateColormap(dpy, DefaultRootWindow(dpy), visualInfo.visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = None; // no clearing by the server: the back buffer fills it
        attributes.border_pixel = 0;
        attributes.colormap = colormap_;
        attributes.bit_gravity = NorthWestGravity;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                                StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
        window_ = XCreateWindow(dpy, parentWindow, 0, 0, unsigned(width_), unsigned(height_), 0, 24, InputOutput,
                                visualInfo.visual,
                                CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask, &attributes);
        if (trap.failed() || !window_) {
            window_ = 0;
            return false;
        }
    }
    visual_ = visualInfo.visual;
    gc_ = XCreateGC(dpy, window_, 0, nullptr);
    const Atoms& atoms = connection_->atoms();
    // XEMBED info (version 0, mapped) for hosts that embed through that protocol.
    const unsigned long xembed[2] = {0, 1};
    XChangeProperty(dpy, window_, atoms.xembedInfo, atoms.xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(xembed), 2);
    if (ownsTopLevel_) {
        Atom protocols[] = {atoms.wmDeleteWindow};
        XSetWMProtocols(dpy, window_, protocols, 1);
    }

    dropTarget_ = std::make_unique<XdndDropTarget>(dpy, atoms, window_, static_cast<DropSink&>(*this));
    dropTarget_->announce();
    dragSource_ = std::make_unique<XdndDragSource>(dpy, atoms, window_, static_cast<DragSourceSink&>(*this));

    resizeBuffers(width_, height_);

    XMapWindow(dpy, window_);
    XFlush(dpy);

    if (runLoop) {
        runLoop_ = runLoop;
        runLoop_->addRef();
        eventHandler_ = new EventHandler(this);
        if (runLoop_->registerEventHandler(eventHandler_, connection_->fd()) != Steinberg::kResultOk) {
            eventHandler_->detach();
            eventHandler_->release();
            eventHandler_ = nullptr;
        }
    }
    timer_ = Steinberg::Timer::create(this, kFrameTimerMs);
    return true;
}

X11Frame::~X11Frame()
{
    // The timer first: a tick on another thread ends before anything goes
    // (one on this thread, from inside onTimer, learns of it by alive_).
    if (timer_)
        timer_->release();
    *alive_ = false;
    if (eventHandler_) {
        eventHandler_->detach(); // calls nothing from here on, also when the loop keeps it
        // A host's run loop that fails to let it go does not stop the teardown.
        try {
            runLoop_->unregisterEventHandler(eventHandler_);
        } catch (...) {
        }
        eventHandler_->release();
    }
    if (runLoop_)
        runLoop_->release();
    dragCallback_ = nullptr; // no calls out of a frame that is going away
    if (dragSource_ && dragSource_->active())
        dragSource_->cancel();
    dragSource_.reset();
    dropTarget_.reset();
    if (backBuffer_)
        cairo_surface_destroy(backBuffer_);
    cairo_region_destroy(needsDraw_);
    cairo_region_destroy(needsCopy_);
    Display* dpy = display();
    if (gc_)
        XFreeGC(dpy, gc_);
    if (window_ && !windowGone_) {
        ErrorTrap trap(dpy); // the host may have destroyed its window (and ours) already
        XDestroyWindow(dpy, window_);
    }
    if (colormap_)
        XFreeColormap(dpy, colormap_);
    for (auto c : cursors_)
        if (c)
            XFreeCursor(dpy, c);
    XFlush(dpy);
}

// ---- geometry and painting ---------------------------------------------------------

bool X11Frame::getSize(CRect& size) const
{
    size = CRect(0, 0, width_, height_);
    return true;
}

void X11Frame::resizeBuffers(int width, int height)
{
    width_ = width;
    height_ = height;
    if (backBuffer_)
        cairo_surface_destroy(backBuffer_);
    // Opaque, like the window: what is drawn here is exactly what is shown.
    backBuffer_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    cairo_region_destroy(needsDraw_);
    const cairo_rectangle_int_t all = {0, 0, width_, height_};
    needsDraw_ = cairo_region_create_rectangle(&all);
}

bool X11Frame::setSize(const CRect& newSize)
{
    const int w = std::max(1, int(std::lround(newSize.getWidth())));
    const int h = std::max(1, int(std::lround(newSize.getHeight())));
    if (w == width_ && h == height_)
        return true;
    if (!windowGone_)
        XResizeWindow(display(), window_, unsigned(w), unsigned(h));
    resizeBuffers(w, h);
    XFlush(display());
    return true;
}

void X11Frame::addRect(cairo_region_t* region, const CRect& rect)
{
    CRect r = rect;
    r.makeIntegral();
    r.bound(CRect(0, 0, width_, height_));
    if (r.isEmpty())
        return;
    const cairo_rectangle_int_t cr = {int(r.left), int(r.top), int(r.getWidth()), int(r.getHeight())};
    cairo_region_union_rectangle(region, &cr);
}

bool X11Frame::invalidRect(const CRect& rect)
{
    addRect(needsDraw_, rect);
    return true;
}

namespace {
std::vector<cairo_rectangle_int_t> rectsOf(cairo_region_t* region)
{
    std::vector<cairo_rectangle_int_t> rects;
    const int n = cairo_region_num_rectangles(region);
    if (n > kMaxPaintRects) {
        cairo_rectangle_int_t extents;
        cairo_region_get_extents(region, &extents);
        rects.push_back(extents);
        return rects;
    }
    rects.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        cairo_region_get_rectangle(region, i, &rects[size_t(i)]);
    return rects;
}
} // namespace

void X11Frame::paint()
{
    if (inPaint_ || windowGone_ || (cairo_region_is_empty(needsDraw_) && cairo_region_is_empty(needsCopy_)))
        return;
    inPaint_ = true;
    auto alive = alive_;

    // Draw the invalid parts into the back buffer. Views may invalidate again
    // while drawing: that goes into a fresh region for the next paint.
    cairo_region_t* draw = needsDraw_;
    needsDraw_ = cairo_region_create();
    const auto drawRects = rectsOf(draw);
    for (const auto& r : drawRects) {
        cairo_t* cr = cairo_create(backBuffer_);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_clip(cr);
        callback_->platformDrawRect(cr, CRect(r.x, r.y, r.x + r.width, r.y + r.height));
        cairo_destroy(cr);
        if (!*alive) {
            cairo_region_destroy(draw);
            return;
        }
    }
    cairo_surface_flush(backBuffer_);

    // Show the drawn and the exposed parts.
    cairo_region_union(draw, needsCopy_);
    cairo_region_destroy(needsCopy_);
    needsCopy_ = cairo_region_create();
    showBackBuffer(rectsOf(draw));
    cairo_region_destroy(draw);
    XFlush(display());
    inPaint_ = false;
}

void X11Frame::showBackBuffer(const std::vector<cairo_rectangle_int_t>& rects)
{
    // The back buffer's pixels as an XImage (no copy): 32 bits per pixel in the
    // machine's byte order, red in bits 16..23 as the visual wants.
    XImage* image = XCreateImage(display(), visual_, 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(cairo_image_surface_get_data(backBuffer_)), unsigned(width_),
                                 unsigned(height_), 32, cairo_image_surface_get_stride(backBuffer_));
    if (!image)
        return;
    const uint32_t probe = 1;
    image->byte_order = *reinterpret_cast<const uint8_t*>(&probe) == 1 ? LSBFirst : MSBFirst;
    for (const auto& r : rects)
        XPutImage(display(), window_, gc_, image, r.x, r.y, r.x, r.y, unsigned(r.width),
                  unsigned(r.height));
    image->data = nullptr; // the surface owns the pixels
    XDestroyImage(image);
}

// ---- events ---------------------------------------------------------------------------

void X11Frame::processEvents()
{
    auto alive = alive_;
    Display* dpy = display();
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        handleEvent(event);
        if (!*alive)
            return;
    }
    paint();
}

void X11Frame::onTimer(Steinberg::Timer*)
{
    auto alive = alive_;
    // Events read by Xlib while it waited for a reply sit in its queue without
    // making the descriptor readable: pick them up here.
    processEvents();
    if (!*alive)
        return;
    if (dragSource_)
        dragSource_->checkTimeout(0);
}

void X11Frame::handleEvent(XEvent& event)
{
    const Atoms& atoms = connection_->atoms();
    switch (event.type) {
    case Expose:
        if (event.xexpose.window == window_)
            addRect(needsCopy_, CRect(event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                      event.xexpose.y + event.xexpose.height));
        break;
    case ButtonPress:
        lastEventTime_ = event.xbutton.time;
        handleButtonPress(event.xbutton);
        break;
    case ButtonRelease:
        lastEventTime_ = event.xbutton.time;
        handleButtonRelease(event.xbutton);
        break;
    case MotionNotify:
        lastEventTime_ = event.xmotion.time;
        handleMotion(event.xmotion);
        break;
    case EnterNotify: {
        lastEventTime_ = event.xcrossing.time;
        if (dragActive() || event.xcrossing.mode != NotifyNormal)
            break;
        CPoint where(event.xcrossing.x, event.xcrossing.y);
        callback_->platformOnMouseMoved(where, CButtonState(buttonsFromState(event.xcrossing.state) |
                                                            modifiersFromState(event.xcrossing.state)));
        break;
    }
    case LeaveNotify: {
        lastEventTime_ = event.xcrossing.time;
        // While a button is held the window keeps the pointer: not an exit yet.
        if (dragActive() || event.xcrossing.mode != NotifyNormal || buttonsFromState(event.xcrossing.state))
            break;
        CPoint where(event.xcrossing.x, event.xcrossing.y);
        callback_->platformOnMouseExited(where, CButtonState(modifiersFromState(event.xcrossing.state)));
        break;
    }
    case KeyPress:
    case KeyRelease: {
        lastEventTime_ = event.xkey.time;
        VstKeyCode code;
        if (!translateKey(event.xkey, code))
            break;
        if (event.type == KeyPress) {
            if (dragActive() && code.virt == VKEY_ESCAPE) {
                dragSource_->cancel();
                break;
            }
            callback_->platformOnKeyDown(code);
        } else {
            callback_->platformOnKeyUp(code);
        }
        break;
    }
    case FocusIn:
    case FocusOut:
        if (event.xfocus.window == window_ && event.xfocus.mode == NotifyNormal)
            callback_->platformOnActivate(event.type == FocusIn);
        break;
    case ConfigureNotify:
        handleConfigure(event.xconfigure);
        break;
    case DestroyNotify:
        // The host destroyed its window (and with it ours) before closing the
        // frame: no more requests on it.
        if (event.xdestroywindow.window == window_)
            windowGone_ = true;
        break;
    case ClientMessage:
        if (dropTarget_->handleClientMessage(event.xclient))
            break;
        if (dragSource_->handleClientMessage(event.xclient))
            break;
        if (event.xclient.message_type == atoms.wmProtocols && ownsTopLevel_ &&
            Atom(event.xclient.data.l[0]) == atoms.wmDeleteWindow)
            XUnmapWindow(display(), window_); // our own top-level: the owner of the frame closes it
        break;
    case SelectionNotify:
        dropTarget_->handleSelectionNotify(event.xselection);
        break;
    case SelectionRequest:
        dragSource_->handleSelectionRequest(event.xselectionrequest);
        break;
    case SelectionClear:
        dragSource_->handleSelectionClear(event.xselectionclear);
        break;
    default:
        break;
    }
}

void X11Frame::handleButtonPress(XButtonEvent& event)
{
    if (dragActive())
        return;
    CPoint where(event.x, event.y);
    const int32 modifiers = modifiersFromState(event.state);
    // Wheel buttons: 4 up, 5 down, 6 left, 7 right; one press per notch.
    if (event.button >= 4 && event.button <= 7) {
        const CMouseWheelAxis axis = event.button <= 5 ? kMouseWheelAxisY : kMouseWheelAxisX;
        const float distance = (event.button == 4 || event.button == 6) ? 1.f : -1.f;
        callback_->platformOnMouseWheel(where, axis, distance,
                                        CButtonState(buttonsFromState(event.state) | modifiers));
        return;
    }
    const int32 button = buttonBit(event.button);
    if (!button)
        return;
    int32 state = button | modifiers;
    if (event.button == lastClickButton_ && event.time - lastClickTime_ <= kDoubleClickMs &&
        std::abs(event.x - lastClickX_) <= kDoubleClickDistance &&
        std::abs(event.y - lastClickY_) <= kDoubleClickDistance) {
        state |= kDoubleClick;
        lastClickButton_ = 0; // a third press starts over
    } else {
        lastClickButton_ = event.button;
        lastClickTime_ = event.time;
        lastClickX_ = event.x;
        lastClickY_ = event.y;
    }
    auto alive = alive_;
    callback_->platformOnMouseDown(where, CButtonState(state));
    if (!*alive)
        return;
    // A text field that took the focus with this press needs the keyboard:
    // ask for it (the host keeps it otherwise, so its shortcuts keep working).
    if (auto* frame = dynamic_cast<CFrame*>(callback_)) {
        if (dynamic_cast<CTextEdit*>(frame->getFocusView())) {
            ErrorTrap trap(display()); // refused when the window is not viewable
            XSetInputFocus(display(), window_, RevertToParent, event.time);
        }
    }
}

void X11Frame::handleButtonRelease(XButtonEvent& event)
{
    if (event.button >= 4 && event.button <= 7)
        return;
    const int32 button = buttonBit(event.button);
    if (!button)
        return;
    auto alive = alive_;
    if (dragActive()) {
        dragSource_->release(event.x_root, event.y_root, event.time);
        if (!*alive)
            return;
    }
    // The press that started a drag ends here too, so the view that began the
    // drag sees its release.
    CPoint where(event.x, event.y);
    callback_->platformOnMouseUp(where, CButtonState(button | modifiersFromState(event.state)));
}

void X11Frame::handleMotion(XMotionEvent& event)
{
    // Only the last of a run of queued motions matters.
    XEvent next;
    while (XPending(display()) > 0) {
        XPeekEvent(display(), &next);
        if (next.type != MotionNotify || next.xmotion.window != event.window)
            break;
        XNextEvent(display(), &next);
        event = next.xmotion;
    }
    lastEventTime_ = event.time;
    if (dragActive()) {
        dragSource_->motion(event.x_root, event.y_root, event.time);
        return;
    }
    CPoint where(event.x, event.y);
    callback_->platformOnMouseMoved(where, CButtonState(buttonsFromState(event.state) | modifiersFromState(event.state)));
}

void X11Frame::handleConfigure(const XConfigureEvent& event)
{
    if (event.window != window_)
        return;
    if (event.width != width_ || event.height != height_) {
        // Resized by someone else (a host resizing its child): follow it.
        resizeBuffers(std::max(1, event.width), std::max(1, event.height));
    }
}

// ---- pointer ---------------------------------------------------------------------------

Cursor X11Frame::cursorFor(CCursorType type)
{
    static const unsigned int shapes[] = {
        XC_left_ptr,            // kCursorDefault
        XC_watch,               // kCursorWait
        XC_sb_h_double_arrow,   // kCursorHSize
        XC_sb_v_double_arrow,   // kCursorVSize
        XC_fleur,               // kCursorSizeAll
        XC_bottom_left_corner,  // kCursorNESWSize
        XC_bottom_right_corner, // kCursorNWSESize
        XC_plus,                // kCursorCopy
        XC_X_cursor,            // kCursorNotAllowed
        XC_hand2,               // kCursorHand
        XC_xterm,               // kCursorIBeam
    };
    const auto index = size_t(type);
    if (index >= std::size(shapes))
        return None;
    if (!cursors_[index])
        cursors_[index] = XCreateFontCursor(display(), shapes[index]);
    return cursors_[index];
}

bool X11Frame::setMouseCursor(CCursorType type)
{
    if (type == cursorType_ || windowGone_)
        return true;
    cursorType_ = type;
    if (type == kCursorDefault)
        XUndefineCursor(display(), window_);
    else
        XDefineCursor(display(), window_, cursorFor(type));
    XFlush(display());
    return true;
}

bool X11Frame::getCurrentMousePosition(CPoint& pos) const
{
    if (windowGone_)
        return false;
    PointerState pointer;
    if (!queryPointer(display(), window_, pointer))
        return false;
    pos = CPoint(pointer.x, pointer.y);
    return true;
}

bool X11Frame::getCurrentMouseButtons(CButtonState& buttons) const
{
    if (windowGone_)
        return false;
    PointerState pointer;
    if (!queryPointer(display(), window_, pointer))
        return false;
    buttons = CButtonState(buttonsFromState(pointer.mask) | modifiersFromState(pointer.mask));
    return true;
}

void* X11Frame::getPlatformRepresentation() const
{
    return reinterpret_cast<void*>(uintptr_t(window_));
}

// ---- drag and drop -------------------------------------------------------------------------

bool X11Frame::doDrag(const DragDescription& desc, IDragCallback* callback)
{
    if (!desc.data || dragActive() || windowGone_)
        return false;
    std::vector<std::string> paths, texts;
    for (uint32 i = 0; i < desc.data->getCount(); ++i) {
        const void* buffer = nullptr;
        IDataPackage::Type type = IDataPackage::kError;
        uint32 size = desc.data->getData(i, buffer, type);
        if (!buffer || (type != IDataPackage::kFilePath && type != IDataPackage::kText))
            continue;
        std::string item(static_cast<const char*>(buffer), size);
        while (!item.empty() && item.back() == '\0')
            item.pop_back(); // a terminating zero counted in the size
        if (item.empty())
            continue;
        (type == IDataPackage::kFilePath ? paths : texts).push_back(std::move(item));
    }
    if (paths.empty() && texts.empty())
        return false;
    dragData_ = desc.data;
    dragCallback_ = callback;
    if (!dragSource_->start(paths, texts, lastEventTime_ ? Time(lastEventTime_) : CurrentTime,
                            cursorFor(kCursorCopy))) {
        dragData_ = nullptr;
        dragCallback_ = nullptr;
        return false;
    }
    if (dragCallback_) {
        CPoint pos;
        getCurrentMousePosition(pos);
        dragCallback_->dragWillBegin(dragData_, pos);
    }
    return true;
}

void X11Frame::dragMoved(CPoint pos)
{
    if (dragCallback_)
        dragCallback_->dragMoved(dragData_, pos);
}

void X11Frame::dragEnded(CPoint pos, DragResult result)
{
    auto callback = dragCallback_;
    auto data = dragData_;
    dragCallback_ = nullptr;
    dragData_ = nullptr;
    if (callback)
        callback->dragEnded(data, pos, result);
}

DragOperation X11Frame::dropEnter(IDataPackage* data, CPoint pos, CButtonState modifiers)
{
    return callback_->platformOnDragEnter(DragEventData{data, pos, modifiers});
}

DragOperation X11Frame::dropMove(IDataPackage* data, CPoint pos, CButtonState modifiers)
{
    return callback_->platformOnDragMove(DragEventData{data, pos, modifiers});
}

void X11Frame::dropLeave(IDataPackage* data, CPoint pos, CButtonState modifiers)
{
    callback_->platformOnDragLeave(DragEventData{data, pos, modifiers});
}

bool X11Frame::drop(IDataPackage* data, CPoint pos, CButtonState modifiers)
{
    return callback_->platformOnDrop(DragEventData{data, pos, modifiers});
}

} // namespace VSTGUI::X11
