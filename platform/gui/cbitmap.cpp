/*
 * Implements bitmaps on cairo ARGB32 image surfaces. Every surface enters through
 * adoptCairoSurface, which takes ownership, rejects failed or empty surfaces and converts other
 * formats to ARGB32. The file-local factory creates blank bitmaps and decodes PNG data from
 * memory, from a named resource or from a regular file, checking sizes before cairo allocates.
 * CBitmap keeps a list of platform bitmaps with the same point size but different scale factors;
 * the first one sets its width and height, and drawing picks the closest scale.
 */
#include "platform/gui/cbitmap.h"

#include "platform/gui/cdrawcontext.h"
#include "platform/os/resources.h"

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <cstring>

namespace VSTGUI {

namespace {

// A picture held in a cairo ARGB32 image surface.
class CairoBitmap : public IPlatformBitmap {
public:
    // Takes over the caller's reference to the surface and destroys it together with the bitmap.
    explicit CairoBitmap(cairo_surface_t* s) : surface(s) {}
    ~CairoBitmap() override { cairo_surface_destroy(surface); }

    CPoint getSize() const override
    {
        // Size in device pixels; CBitmap divides by the scale factor to get points.
        return {static_cast<CCoord>(cairo_image_surface_get_width(surface)),
                static_cast<CCoord>(cairo_image_surface_get_height(surface))};
    }
    double getScaleFactor() const override { return scaleFactor; }
    void setScaleFactor(double f) override { scaleFactor = f; }
    cairo_surface_t* getSurface() const override { return surface; }

    CColor getPixel(int32 x, int32 y) const override
    {
        if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
            y >= cairo_image_surface_get_height(surface))
            return {0, 0, 0, 0};
        // Flushing lets direct reads of the buffer see cairo's pending drawing.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        uint32 px;
        // Pixels are native-endian 32-bit words with premultiplied color and alpha in the top
        // byte.
        std::memcpy(&px, data + y * stride + x * 4, 4);
        uint8 a = px >> 24;
        if (a == 0)
            return {0, 0, 0, 0};
        // Undoes premultiplication with rounding: alpha 128 and stored red 64 give (16320 + 64) /
        // 128 = 128. The clamp guards against stored values larger than alpha.
        auto un = [a](uint32 c) { return static_cast<uint8>(std::min<uint32>(255, (c * 255 + a / 2) / a)); };
        return {un((px >> 16) & 0xFF), un((px >> 8) & 0xFF), un(px & 0xFF), a};
    }
    void setPixel(int32 x, int32 y, const CColor& c) override
    {
        if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
            y >= cairo_image_surface_get_height(surface))
            return;
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        // Premultiplies with rounding: red 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        auto pm = [&c](uint8 v) { return static_cast<uint32>((v * c.alpha + 127) / 255); };
        uint32 px = (static_cast<uint32>(c.alpha) << 24) | (pm(c.red) << 16) | (pm(c.green) << 8) | pm(c.blue);
        std::memcpy(data + y * stride + x * 4, &px, 4);
        // Tells cairo the buffer was changed directly, so later drawing sees the new pixel.
        cairo_surface_mark_dirty(surface);
    }

    bool createMemoryPNGRepresentation(std::vector<uint8>& png) const override
    {
        png.clear();
        auto write = [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<uint8>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        };
        return cairo_surface_write_to_png_stream(surface, write, &png) == CAIRO_STATUS_SUCCESS;
    }
    bool savePNG(const std::string& path) const override
    {
        return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    }

private:
    cairo_surface_t* surface;
    double scaleFactor{1.};
};

} // namespace

// Consumes the reference in every case: on failure the surface is destroyed and null is returned.
SharedPointer<IPlatformBitmap> adoptCairoSurface(cairo_surface_t* s)
{
    if (!s)
        return nullptr;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(s) <= 0 ||
        cairo_image_surface_get_height(s) <= 0) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
        cairo_surface_t* conv = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                           cairo_image_surface_get_height(s));
        cairo_t* cr = cairo_create(conv);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        s = conv;
        // The converted surface's status is checked after the source is released, so a failed
        // allocation also ends in null.
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return nullptr;
        }
    }
    return owned<IPlatformBitmap>(new CairoBitmap(s));
}

namespace {

struct MemoryReader {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

cairo_status_t readMemory(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<MemoryReader*>(closure);
    // Comparing against the remaining count avoids overflow in pos + length; cairo then gets a
    // read error instead of bytes past the buffer.
    if (length > r->size - r->pos)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// Largest picture accepted: cairo's own side limit, and at most 64 M pixels
// (256 MB), so a hostile header cannot make us allocate gigabytes.
constexpr int kMaxBitmapSide = 32767;
constexpr uint64 kMaxBitmapPixels = 64ull << 20;

bool pngHeaderAcceptable(const unsigned char* data, size_t size)
{
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes cover the signature, the first chunk's length and type, and the width and height
    // that follow.
    if (size < 24 || std::memcmp(data, sig, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    auto be32 = [data](size_t o) {
        return (uint32(data[o]) << 24) | (uint32(data[o + 1]) << 16) | (uint32(data[o + 2]) << 8) | data[o + 3];
    };
    uint32 w = be32(16), h = be32(20);
    // Sides are checked separately and as a product: 8192 x 8192 is exactly the pixel cap and
    // passes, while 32767 x 32767 fits each side but fails the product.
    return w > 0 && h > 0 && w <= kMaxBitmapSide && h <= kMaxBitmapSide && uint64(w) * h <= kMaxBitmapPixels;
}

class CairoPlatformFactory : public IPlatformFactory {
public:
    SharedPointer<IPlatformBitmap> createBitmap(const CPoint& size) const override
    {
        // Non-finite or oversized values are refused before the cast to int, whose result would
        // otherwise be undefined.
        if (!std::isfinite(size.x) || !std::isfinite(size.y) || size.x > kMaxBitmapSide || size.y > kMaxBitmapSide)
            return nullptr;
        // Fractional sizes round up: 10.5 x 3.2 becomes an 11 x 4 surface.
        int w = static_cast<int>(std::ceil(size.x)), h = static_cast<int>(std::ceil(size.y));
        if (w <= 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide || uint64(w) * h > kMaxBitmapPixels)
            return nullptr;
        return adoptCairoSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    }
    SharedPointer<IPlatformBitmap> createBitmap(const CResourceDescription& desc) const override
    {
        if (desc.type != CResourceDescription::kStringType || desc.name.empty())
            return nullptr;
        const auto* res = tvk3::os::findResource(desc.name, tvk3::os::kResourceTypePng);
        if (!res)
            return nullptr;
        return createBitmapFromMemory(res->data, static_cast<uint32>(res->size));
    }
    SharedPointer<IPlatformBitmap> createBitmapFromPath(UTF8StringPtr absolutePath) const override
    {
        if (!absolutePath || !*absolutePath)
            return nullptr;
        // Non-blocking, so that a FIFO or device is refused instead of waited on.
        int fd = -1;
        // Retried while interrupted by a signal.
        do {
            fd = ::open(absolutePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return nullptr;
        struct stat st {};
        // Only regular files are read; directories, FIFOs and devices are refused.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        std::vector<unsigned char> data;
        unsigned char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means end of file; any other error ends reading, and the bytes read so far go
            // on to the PNG check.
            if (n <= 0)
                break;
            data.insert(data.end(), buf, buf + n);
            if (data.size() > (256u << 20)) { // no skin picture is this large
                ::close(fd);
                return nullptr;
            }
        }
        ::close(fd);
        return createBitmapFromMemory(data.data(), static_cast<uint32>(data.size()));
    }
    SharedPointer<IPlatformBitmap> createBitmapFromMemory(const void* data, uint32 size) const override
    {
        // The header is checked before cairo decodes, so pictures whose stated size exceeds the
        // limits are refused without decoding.
        if (!data || !pngHeaderAcceptable(static_cast<const unsigned char*>(data), size))
            return nullptr;
        MemoryReader reader{static_cast<const unsigned char*>(data), size, 0};
        return adoptCairoSurface(cairo_image_surface_create_from_png_stream(readMemory, &reader));
    }
};

} // namespace

const IPlatformFactory& getPlatformFactory()
{
    static CairoPlatformFactory factory;
    return factory;
}

CBitmap::CBitmap(const CResourceDescription& desc) : resourceDesc(desc)
{
    if (auto pb = getPlatformFactory().createBitmap(desc))
        bitmaps.push_back(pb);
}

CBitmap::CBitmap(CCoord width, CCoord height) : CBitmap(CPoint(width, height), 1.) {}

// A bad scale factor falls back to 1. The surface has size times scale pixels: 100 x 50 at scale 2
// gives 200 x 100.
CBitmap::CBitmap(const CPoint& size, double scaleFactor)
{
    if (!(scaleFactor > 0) || !std::isfinite(scaleFactor))
        scaleFactor = 1.;
    if (auto pb = getPlatformFactory().createBitmap(CPoint(size.x * scaleFactor, size.y * scaleFactor))) {
        pb->setScaleFactor(scaleFactor);
        bitmaps.push_back(pb);
    }
}

CBitmap::CBitmap(const SharedPointer<IPlatformBitmap>& platformBitmap)
{
    if (platformBitmap)
        bitmaps.push_back(platformBitmap);
}

CBitmap::~CBitmap() = default;

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset, float alpha)
{
    if (context)
        context->drawBitmap(this, rect, offset, alpha);
}

CCoord CBitmap::getWidth() const
{
    if (bitmaps.empty())
        return 0;
    // Points, not pixels: 200 pixels at scale 2 report a width of 100.
    return bitmaps[0]->getSize().x / bitmaps[0]->getScaleFactor();
}

CCoord CBitmap::getHeight() const
{
    if (bitmaps.empty())
        return 0;
    return bitmaps[0]->getSize().y / bitmaps[0]->getScaleFactor();
}

IPlatformBitmap* CBitmap::getPlatformBitmap() const
{
    return bitmaps.empty() ? nullptr : bitmaps[0].get();
}

void CBitmap::setPlatformBitmap(const SharedPointer<IPlatformBitmap>& bitmap)
{
    // Replaces every representation, leaving the bitmap empty when given null.
    bitmaps.clear();
    if (bitmap)
        bitmaps.push_back(bitmap);
}

bool CBitmap::addBitmap(const SharedPointer<IPlatformBitmap>& bitmap)
{
    if (!bitmap)
        return false;
    double scale = bitmap->getScaleFactor();
    if (!(scale > 0) || !std::isfinite(scale))
        return false;
    CPoint pixels = bitmap->getSize();
    // The new representation must have exactly the same point size as the first one, such as 200 x
    // 100 pixels at scale 2 for a 100 x 50 bitmap.
    if (pixels.x / scale != getWidth() || pixels.y / scale != getHeight())
        return false;
    // Neither the same object again nor a second one with an equal scale factor is added.
    for (const auto& b : bitmaps)
        if (b.get() == bitmap.get() || b->getScaleFactor() == scale)
            return false;
    bitmaps.push_back(bitmap);
    return true;
}

// Null when there are no representations; an exact scale match returns at once.
IPlatformBitmap* CBitmap::getBestPlatformBitmapForScaleFactor(double scaleFactor) const
{
    IPlatformBitmap* best = nullptr;
    double bestDiff = 0;
    for (const auto& b : bitmaps) {
        // With representations at 1 and 2 and a request of 1.5, both differ by 0.5 and the scale-2
        // one is chosen.
        double diff = std::fabs(b->getScaleFactor() - scaleFactor);
        if (diff == 0)
            return b.get();
        // On a tie the larger representation wins: shrinking looks sharper.
        if (!best || diff < bestDiff || (diff == bestDiff && b->getScaleFactor() > best->getScaleFactor())) {
            best = b.get();
            bestDiff = diff;
        }
    }
    return best;
}

} // namespace VSTGUI
