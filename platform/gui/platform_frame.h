// The seam between a CFrame and the window system backend that shows it.
//
// A backend (the X11 window, or the offscreen one used by tests) implements
// IPlatformFrame; the frame implements IPlatformFrameCallback and is handed to
// the backend when it is opened. All coordinates crossing this seam are WINDOW
// PIXELS: frame coordinates multiplied by the frame's zoom. The frame converts.
// A backend with a backing scale factor (device pixels per window pixel, 1 on
// X11) reports it through getScaleFactor; it only chooses bitmap resolutions.
//
// Everything here runs on the UI thread. Timers are not part of this seam:
// they run through Steinberg::Timer on the host's run loop.
#pragma once

#include "platform/gui/cbuttonstate.h"
#include "platform/gui/crect.h"
#include "platform/gui/dragdrop.h"

typedef struct _cairo cairo_t;

namespace VSTGUI {

class CBitmap;

enum class PlatformType : int32 {
    kHWND,
    kWindowRef,
    kNSView,
    kUIView,
    kHIView,
    kX11EmbedWindowID, // the parent is an X11 window id (uint32 in the pointer)
    kOffscreen,        // no window: the frame draws into an image surface
    kDefaultNative = kX11EmbedWindowID,
};

// A drag that this program starts: the data, an optional picture shown under
// the pointer and the offset of its top-left corner from the pointer.
// File-path and text items may carry a terminating zero byte in their size;
// backends strip it when they export the data.
struct DragDescription {
    SharedPointer<IDataPackage> data;
    CPoint bitmapOffset;
    SharedPointer<CBitmap> bitmap;
};

// Told how a drag that this program started ended.
class IDragCallback : public AtomicReferenceCounted {
public:
    virtual void dragWillBegin(IDataPackage* /*data*/, CPoint /*pos*/) {}
    virtual void dragMoved(IDataPackage* /*data*/, CPoint /*pos*/) {}
    virtual void dragEnded(IDataPackage* data, CPoint pos, DragResult result) = 0;
};

// What a CFrame asks of its backend.
class IPlatformFrame {
public:
    // The frame deletes its backend when it closes; a backend must not call the
    // frame afterwards.
    virtual ~IPlatformFrame() = default;

    // Inner size of the window in window pixels (origin 0, 0).
    virtual bool getSize(CRect& size) const = 0;
    // Resizes the window (the frame's size changed or its zoom did).
    virtual bool setSize(const CRect& newSize) = 0;
    // Marks a part of the window for repaint; the backend later calls
    // IPlatformFrameCallback::platformDrawRect for it. Offscreen backends may
    // paint at once or on the next flush.
    virtual bool invalidRect(const CRect& rect) = 0;
    // Device pixels per window pixel (1 where there is no backing scale).
    virtual double getScaleFactor() const { return 1.; }

    // Keeps delivering mouse events to this window while a button is down
    // even when the pointer leaves it (X11 does this by itself).
    virtual void setMouseCapture(bool /*state*/) {}
    virtual bool setMouseCursor(CCursorType type) = 0;
    // Pointer position in window pixels and the buttons/modifiers held now.
    virtual bool getCurrentMousePosition(CPoint& /*pos*/) const { return false; }
    virtual bool getCurrentMouseButtons(CButtonState& /*buttons*/) const { return false; }

    // Shows a tooltip near `rect` (window pixels). A backend that returns false
    // leaves it to the frame, which then draws the tooltip inside itself.
    virtual bool showTooltip(const CRect& /*rect*/, const char* /*utf8Text*/) { return false; }
    virtual bool hideTooltip() { return false; }

    // Starts dragging data out of the window. Returns false when no drag could
    // start; otherwise the callback (if any) hears dragEnded, possibly later.
    virtual bool doDrag(const DragDescription& desc, IDragCallback* callback) = 0;

    // The native window (the X11 window id as an integer), nullptr offscreen.
    virtual void* getPlatformRepresentation() const = 0;
};

// What a backend calls on its CFrame. Points and rects are in window pixels.
class IPlatformFrameCallback {
public:
    virtual ~IPlatformFrameCallback() = default;

    // Paints `updateRect` of the window into `context`, whose user space is the
    // window's pixel space (the backend applies its backing scale first).
    virtual void platformDrawRect(cairo_t* context, const CRect& updateRect) = 0;

    virtual CMouseEventResult platformOnMouseDown(CPoint& where, const CButtonState& buttons) = 0;
    virtual CMouseEventResult platformOnMouseMoved(CPoint& where, const CButtonState& buttons) = 0;
    virtual CMouseEventResult platformOnMouseUp(CPoint& where, const CButtonState& buttons) = 0;
    // The pointer left the window.
    virtual CMouseEventResult platformOnMouseExited(CPoint& where, const CButtonState& buttons) = 0;
    // `distance` in notches (one wheel click = 1; positive = up/left).
    virtual bool platformOnMouseWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                                      const CButtonState& buttons) = 0;

    virtual bool platformOnKeyDown(VstKeyCode& keyCode) = 0;
    virtual bool platformOnKeyUp(VstKeyCode& keyCode) = 0;

    // Drops from other programs; data.pos is in window pixels.
    virtual DragOperation platformOnDragEnter(DragEventData data) = 0;
    virtual DragOperation platformOnDragMove(DragEventData data) = 0;
    virtual void platformOnDragLeave(DragEventData data) = 0;
    virtual bool platformOnDrop(DragEventData data) = 0;

    // The window gained or lost the input focus.
    virtual void platformOnActivate(bool state) = 0;
    // The backing scale factor changed (the frame redraws everything).
    virtual void platformScaleFactorChanged(double newScaleFactor) = 0;
};

// Creates the backend of a frame opened on a native parent window. `size` is in
// window pixels. Returns nullptr when the platform type is not supported or the
// window cannot be made.
using PlatformFrameFactory = IPlatformFrame* (*)(IPlatformFrameCallback* frame, const CRect& size, void* parent,
                                                 PlatformType type);

// The window backend installs its factory before frames are opened (every
// editor does, on its own UI thread); CFrame::open uses it for every platform
// type except kOffscreen.
void setPlatformFrameFactory(PlatformFrameFactory factory);
PlatformFrameFactory getPlatformFrameFactory();

} // namespace VSTGUI
