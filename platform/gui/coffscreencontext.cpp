/*
 * Points a CDrawContext at a CBitmap's cairo surface so that drawing lands in the bitmap. The
 * create overloads make a bitmap when needed, check its surface, and scale the cairo matrix so the
 * drawing space is in points. The context keeps the bitmap through a SharedPointer. endDraw
 * flushes the surface and marks it dirty; copyFrom calls endDraw before drawing the bitmap into
 * another context.
 */
#include "platform/gui/coffscreencontext.h"

#include <cairo.h>

namespace VSTGUI {

COffscreenContext::COffscreenContext(cairo_t* c, CBitmap* bmp, const CRect& surfaceRect, double scale)
    : CDrawContext(c, surfaceRect, scale), bitmap(bmp)
{
}

COffscreenContext::~COffscreenContext()
{
    // Pending cairo operations are flushed so they reach the bitmap's surface.
    cairo_surface_flush(cairo_get_target(cr));
}

SharedPointer<COffscreenContext> COffscreenContext::create(CBitmap* bitmap)
{
    // A missing bitmap, platform bitmap or surface gives null.
    if (!bitmap || !bitmap->getPlatformBitmap() || !bitmap->getPlatformBitmap()->getSurface())
        return nullptr;
    IPlatformBitmap* pb = bitmap->getPlatformBitmap();
    double scale = pb->getScaleFactor();
    cairo_t* c = cairo_create(pb->getSurface());
    // cairo_create reports failure through an error-state context, not null, so that context is
    // destroyed here.
    if (cairo_status(c) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(c);
        return nullptr;
    }
    // Drawing is done in points. At scale 2, a 100x50-point bitmap is filled as 200x100 pixels.
    cairo_scale(c, scale, scale);
    auto ctx = owned(new COffscreenContext(c, bitmap, CRect(0, 0, bitmap->getWidth(), bitmap->getHeight()), scale));
    cairo_destroy(c); // the context holds its own reference
    return ctx;
}

SharedPointer<COffscreenContext> COffscreenContext::create(const CPoint& size, double scaleFactor)
{
    auto bitmap = owned(new CBitmap(size, scaleFactor));
    // A bitmap that could not be made is reported as empty and gives null.
    if (bitmap->isEmpty())
        return nullptr;
    return create(bitmap);
}

SharedPointer<COffscreenContext> COffscreenContext::create(CFrame* /*frame*/, CCoord width, CCoord height,
                                                           double scaleFactor)
{
    // The frame argument is not used.
    return create(CPoint(width, height), scaleFactor);
}

void COffscreenContext::endDraw()
{
    // Flushing finishes cairo's pending work, and marking the surface dirty tells cairo that its
    // contents changed.
    cairo_surface_flush(cairo_get_target(cr));
    if (bitmap && bitmap->getPlatformBitmap())
        cairo_surface_mark_dirty(bitmap->getPlatformBitmap()->getSurface());
}

void COffscreenContext::copyFrom(CDrawContext* dest, CRect destRect, CPoint srcOffset)
{
    // The flush runs first so the bitmap shows all drawing before it is read.
    endDraw();
    if (dest && bitmap)
        dest->drawBitmap(bitmap, destRect, srcOffset, 1.f);
}

} // namespace VSTGUI
