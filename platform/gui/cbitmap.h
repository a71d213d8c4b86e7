// Bitmaps: a CBitmap gathers several platform representations of one picture
// at different scale factors and draws from the one that best fits the drawing
// scale. IPlatformBitmap is one decoded picture (a cairo image surface).
#pragma once

#include "platform/gui/ccolor.h"
#include "platform/gui/crect.h"
#include "platform/gui/vstguibase.h"

#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace VSTGUI {

class CDrawContext;

// Names a picture among the module's resources (type "PNG"), by name or id.
class CResourceDescription {
public:
    enum Type : uint32 { kIntegerType = 0, kStringType = 1, kUnknownType = 2 };

    CResourceDescription() = default;
    CResourceDescription(int32 id) : type(kIntegerType), id(id) {}
    CResourceDescription(UTF8StringPtr name) : type(name ? kStringType : kUnknownType), name(name ? name : "") {}

    Type type{kUnknownType};
    int32 id{0};
    std::string name;
};

// One decoded picture: premultiplied ARGB pixels with a scale factor (pixels
// per point). Created through getPlatformFactory().
class IPlatformBitmap : public AtomicReferenceCounted {
public:
    // Size in pixels.
    virtual CPoint getSize() const = 0;
    virtual double getScaleFactor() const = 0;
    virtual void setScaleFactor(double factor) = 0;

    // The cairo surface (CAIRO_FORMAT_ARGB32) holding the pixels.
    virtual cairo_surface_t* getSurface() const = 0;

    // A surface holding at least the pixel rows [top, bottom), whose first
    // row is row `firstRow` of the picture; for drawing a part (one frame of
    // a strip). Pictures decoded on demand may decode only those rows.
    virtual cairo_surface_t* getSurfaceForRows(int32 top, int32 bottom, int32& firstRow) const
    {
        (void)top;
        (void)bottom;
        firstRow = 0;
        return getSurface();
    }

    // Un-premultiplied colour of one pixel; transparent black outside.
    virtual CColor getPixel(int32 x, int32 y) const = 0;
    virtual void setPixel(int32 x, int32 y, const CColor& color) = 0;

    // PNG encoding of the pixels.
    virtual bool createMemoryPNGRepresentation(std::vector<uint8>& png) const = 0;
    virtual bool savePNG(const std::string& path) const = 0;
};

// Wraps a cairo image surface, taking over its reference: nullptr for an
// error or empty surface; other formats are converted to ARGB32.
SharedPointer<IPlatformBitmap> adoptCairoSurface(cairo_surface_t* surface);

// Creates platform objects. Bitmap loaders return nullptr when the data cannot
// be read or decoded (never a partial picture).
class IPlatformFactory {
public:
    virtual ~IPlatformFactory() = default;
    // A transparent picture of `size` pixels.
    virtual SharedPointer<IPlatformBitmap> createBitmap(const CPoint& size) const = 0;
    // A PNG module resource (type "PNG", name compared without regard to case).
    virtual SharedPointer<IPlatformBitmap> createBitmap(const CResourceDescription& desc) const = 0;
    // A PNG file.
    virtual SharedPointer<IPlatformBitmap> createBitmapFromPath(UTF8StringPtr absolutePath) const = 0;
    // PNG data in memory.
    virtual SharedPointer<IPlatformBitmap> createBitmapFromMemory(const void* data, uint32 size) const = 0;
};

const IPlatformFactory& getPlatformFactory();

class CBitmap : public AtomicReferenceCounted {
public:
    // Empty bitmap (no representation, size 0 x 0).
    CBitmap() = default;
    // Loads the named module resource; empty when it is missing or unreadable.
    explicit CBitmap(const CResourceDescription& desc);
    // A transparent bitmap of `width` x `height` points at scale 1.
    CBitmap(CCoord width, CCoord height);
    // A transparent bitmap of `size` points with `scaleFactor` pixels per point.
    CBitmap(const CPoint& size, double scaleFactor);
    explicit CBitmap(const SharedPointer<IPlatformBitmap>& platformBitmap);
    ~CBitmap() override;

    // Draws the part of the bitmap that starts at `offset` (points) into `rect`
    // at its logical size (no stretching), with `alpha` 0..1.
    virtual void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0),
                      float alpha = 1.f);

    // Logical size: base representation's pixels / its scale factor.
    CCoord getWidth() const;
    CCoord getHeight() const;
    CPoint getSize() const { return {getWidth(), getHeight()}; }
    bool isEmpty() const { return getWidth() == 0; }

    const CResourceDescription& getResourceDescription() const { return resourceDesc; }

    // The base (first) representation, nullptr when empty.
    IPlatformBitmap* getPlatformBitmap() const;
    // Replaces all representations by this one.
    void setPlatformBitmap(const SharedPointer<IPlatformBitmap>& bitmap);

    // Adds a further representation. Kept only when its pixel size divided by
    // its scale factor equals the logical size exactly and no representation
    // with the same scale factor (or the same object) is present. A scale factor
    // that is not a finite positive number is refused, so an empty bitmap stays
    // empty (its base comes only from a constructor or setPlatformBitmap).
    bool addBitmap(const SharedPointer<IPlatformBitmap>& bitmap);
    // The representation whose scale factor equals `scaleFactor`, else the one
    // nearest to it (the larger of two equally near ones).
    IPlatformBitmap* getBestPlatformBitmapForScaleFactor(double scaleFactor) const;
    uint32 getNumBitmaps() const { return static_cast<uint32>(bitmaps.size()); }
    IPlatformBitmap* getBitmapAt(uint32 index) const
    {
        return index < bitmaps.size() ? bitmaps[index].get() : nullptr;
    }

protected:
    CResourceDescription resourceDesc;
    std::vector<SharedPointer<IPlatformBitmap>> bitmaps;
};

} // namespace VSTGUI
