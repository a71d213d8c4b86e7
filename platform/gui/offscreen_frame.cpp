/*
 * Implements the offscreen backend by painting into a cairo ARGB32 image surface of window size
 * times scale factor, and it records what the frame asks of a window: cursor, tooltip, started
 * drags and invalidations. Invalidations merge into one rectangle, and flush paints it by filling
 * it with opaque black and then calling the frame's platformDrawRect through a context scaled to
 * window pixels. Injected mouse, wheel and key events flush before and after calling the frame, so
 * pending paints land between events as in a real window. Drag events flush only afterwards, and
 * pixel, bitmap and PNG reads flush first.
 */
#include "platform/gui/offscreen_frame.h"

#include <cairo.h>

#include <cmath>

namespace VSTGUI {

// A scale of zero or below falls back to 1. The whole window starts invalid, so the first flush
// paints everything.
COffscreenPlatformFrame::COffscreenPlatformFrame(IPlatformFrameCallback* f, const CRect& s, double scale)
    : frame(f), size(0, 0, s.getWidth(), s.getHeight()), scaleFactor(scale > 0 ? scale : 1.)
{
    ensureSurface();
    invalid = size;
}

COffscreenPlatformFrame::~COffscreenPlatformFrame()
{
    if (surface)
        cairo_surface_destroy(surface);
}

COffscreenPlatformFrame* COffscreenPlatformFrame::of(CFrame* f)
{
    return f ? dynamic_cast<COffscreenPlatformFrame*>(f->getPlatformFrame()) : nullptr;
}

// Device size rounds up, so a 101x51 window at scale 1.5 gives ceil(151.5)=152 by ceil(76.5)=77.
// An unchanged size keeps the surface and its old pixels. Otherwise it is replaced by a surface of
// at least 1x1, so an empty window still has one.
void COffscreenPlatformFrame::ensureSurface()
{
    int w = static_cast<int>(std::ceil(size.getWidth() * scaleFactor));
    int h = static_cast<int>(std::ceil(size.getHeight() * scaleFactor));
    if (surface && cairo_image_surface_get_width(surface) == w && cairo_image_surface_get_height(surface) == h)
        return;
    if (surface)
        cairo_surface_destroy(surface);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
}

bool COffscreenPlatformFrame::getSize(CRect& s) const
{
    s = size;
    return true;
}

bool COffscreenPlatformFrame::setSize(const CRect& newSize)
{
    size = CRect(0, 0, newSize.getWidth(), newSize.getHeight());
    ensureSurface();
    invalid = size;
    return true;
}

bool COffscreenPlatformFrame::invalidRect(const CRect& rect)
{
    CRect r = rect;
    // The rectangle is clipped to the window. Parts outside it, or an empty result, add nothing
    // and are not counted in invalidCount.
    r.bound(size);
    if (r.isEmpty())
        return true;
    ++invalidCount;
    invalid.unite(r);
    return true;
}

bool COffscreenPlatformFrame::setMouseCursor(CCursorType type)
{
    cursor = type;
    return true;
}

bool COffscreenPlatformFrame::getCurrentMousePosition(CPoint& pos) const
{
    pos = mousePos;
    // Reports false before any mouse event and after mouseExited, because both leave x at -1.
    return mousePos.x >= 0;
}

bool COffscreenPlatformFrame::getCurrentMouseButtons(CButtonState& buttons) const
{
    buttons = mouseButtons;
    return true;
}

bool COffscreenPlatformFrame::showTooltip(const CRect&, const char* utf8Text)
{
    tooltip = utf8Text ? utf8Text : "";
    // Report "not shown" so that the frame draws it: tests see both.
    return false;
}

bool COffscreenPlatformFrame::hideTooltip()
{
    tooltip.clear();
    return false;
}

bool COffscreenPlatformFrame::doDrag(const DragDescription& desc, IDragCallback* callback)
{
    // With kDragError set, no drag is recorded. Otherwise the drag is stored and the callback
    // hears both begin and end at once, at the last mouse position.
    if (dragResult == kDragError)
        return false;
    drags.push_back({desc.data, desc.bitmap, desc.bitmapOffset});
    if (callback) {
        SharedPointer<IDragCallback> cb(callback);
        cb->dragWillBegin(desc.data, mousePos);
        cb->dragEnded(desc.data, mousePos, dragResult);
    }
    return true;
}

void COffscreenPlatformFrame::flush()
{
    // The painting flag stops a flush that the frame triggers from inside its own paint.
    if (painting || invalid.isEmpty())
        return;
    painting = true;
    CRect r = invalid;
    // Clearing before drawing keeps invalidations made during the paint for the next flush.
    invalid = CRect();
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scaleFactor, scaleFactor);
    // The window starts each paint from an opaque black background.
    cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    frame->platformDrawRect(cr, r);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    painting = false;
}

void COffscreenPlatformFrame::redrawAll()
{
    invalid = size;
    flush();
}

CColor COffscreenPlatformFrame::getPixel(int32 x, int32 y)
{
    flush();
    auto bmp = getBitmap();
    return bmp ? bmp->getPixel(x, y) : CColor(0, 0, 0, 0);
}

SharedPointer<IPlatformBitmap> COffscreenPlatformFrame::getBitmap()
{
    flush();
    // A copy, so the caller's bitmap does not change with later paints.
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    auto bmp = getPlatformFactory().createBitmap(CPoint(w, h));
    if (!bmp)
        return nullptr;
    cairo_t* cr = cairo_create(bmp->getSurface());
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(bmp->getSurface());
    // The copy carries the backing scale, so callers can map its device pixels back to window
    // pixels.
    bmp->setScaleFactor(scaleFactor);
    return bmp;
}

bool COffscreenPlatformFrame::savePNG(const std::string& path)
{
    flush();
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

CMouseEventResult COffscreenPlatformFrame::mouseDown(CPoint where, CButtonState buttons)
{
    flush();
    mousePos = where;
    mouseButtons = buttons;
    auto r = frame->platformOnMouseDown(where, buttons);
    flush();
    return r;
}

CMouseEventResult COffscreenPlatformFrame::mouseMoved(CPoint where, CButtonState buttons)
{
    flush();
    mousePos = where;
    mouseButtons = buttons;
    auto r = frame->platformOnMouseMoved(where, buttons);
    flush();
    return r;
}

CMouseEventResult COffscreenPlatformFrame::mouseUp(CPoint where, CButtonState buttons)
{
    flush();
    mousePos = where;
    // Buttons are cleared before the frame runs, so getCurrentMouseButtons reports none during the
    // handler, while the handler itself still receives the released buttons.
    mouseButtons = 0;
    auto r = frame->platformOnMouseUp(where, buttons);
    flush();
    return r;
}

CMouseEventResult COffscreenPlatformFrame::mouseExited()
{
    flush();
    CPoint p = mousePos;
    // The frame gets the last position, while getCurrentMousePosition already reports the pointer
    // as gone.
    mousePos = {-1, -1};
    auto r = frame->platformOnMouseExited(p, mouseButtons);
    flush();
    return r;
}

void COffscreenPlatformFrame::click(CPoint where, CButtonState buttons)
{
    mouseDown(where, buttons);
    mouseUp(where, buttons);
}

bool COffscreenPlatformFrame::wheel(CPoint where, float distance, CMouseWheelAxis axis, CButtonState buttons)
{
    flush();
    bool r = frame->platformOnMouseWheel(where, axis, distance, buttons);
    flush();
    return r;
}

bool COffscreenPlatformFrame::keyDown(VstKeyCode code)
{
    flush();
    bool r = frame->platformOnKeyDown(code);
    flush();
    return r;
}

bool COffscreenPlatformFrame::keyUp(VstKeyCode code)
{
    flush();
    bool r = frame->platformOnKeyUp(code);
    flush();
    return r;
}

void COffscreenPlatformFrame::typeText(const std::string& text)
{
    // Each byte becomes its own down/up pair. Only a space also gets a virtual key; other bytes
    // carry just the character.
    for (unsigned char c : text) {
        VstKeyCode k;
        k.character = c;
        if (c == ' ')
            k.virt = VKEY_SPACE;
        keyDown(k);
        keyUp(k);
    }
}

bool COffscreenPlatformFrame::pressVirtualKey(unsigned char virt, unsigned char modifier)
{
    VstKeyCode k;
    k.virt = virt;
    k.modifier = modifier;
    // The result is the keyDown result; the keyUp result is ignored.
    bool r = keyDown(k);
    keyUp(k);
    return r;
}

DragOperation COffscreenPlatformFrame::dragEnter(IDataPackage* data, CPoint where, CButtonState modifiers)
{
    DragOperation r = frame->platformOnDragEnter({data, where, modifiers});
    flush();
    return r;
}

DragOperation COffscreenPlatformFrame::dragMove(IDataPackage* data, CPoint where, CButtonState modifiers)
{
    DragOperation r = frame->platformOnDragMove({data, where, modifiers});
    flush();
    return r;
}

void COffscreenPlatformFrame::dragLeave(IDataPackage* data, CPoint where)
{
    frame->platformOnDragLeave({data, where, 0});
    flush();
}

bool COffscreenPlatformFrame::drop(IDataPackage* data, CPoint where, CButtonState modifiers)
{
    bool r = frame->platformOnDrop({data, where, modifiers});
    flush();
    return r;
}

} // namespace VSTGUI
