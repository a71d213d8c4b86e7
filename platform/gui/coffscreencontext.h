// A drawing context that draws into a CBitmap.
#pragma once

#include "platform/gui/cbitmap.h"
#include "platform/gui/cdrawcontext.h"

namespace VSTGUI {

class CFrame;

class COffscreenContext : public CDrawContext {
public:
    // A new transparent bitmap of `size` points at `scaleFactor` pixels per
    // point, and a context whose drawing space is in points.
    static SharedPointer<COffscreenContext> create(const CPoint& size, double scaleFactor = 1.);
    static SharedPointer<COffscreenContext> create(CFrame* frame, CCoord width, CCoord height,
                                                   double scaleFactor = 1.);
    // Draws into an existing bitmap (its base representation).
    static SharedPointer<COffscreenContext> create(CBitmap* bitmap);

    ~COffscreenContext() override;

    void endDraw() override;
    CBitmap* getBitmap() const { return bitmap; }
    CCoord getWidth() const { return bitmap ? bitmap->getWidth() : 0; }
    CCoord getHeight() const { return bitmap ? bitmap->getHeight() : 0; }

    // Draws the bitmap into another context at `destRect` (from `srcOffset`).
    void copyFrom(CDrawContext* dest, CRect destRect, CPoint srcOffset = CPoint(0, 0));

private:
    COffscreenContext(cairo_t* cr, CBitmap* bitmap, const CRect& surfaceRect, double scaleFactor);
    SharedPointer<CBitmap> bitmap;
};

} // namespace VSTGUI
