#include "platform/gui/pngrows.h"

#include <cairo.h>
#include <fcntl.h>
#include <png.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

namespace VSTGUI {

namespace {

// The same limits as the other picture loaders: no side above cairo's limit,
// at most 64 M pixels.
constexpr uint32_t kMaxSide = 32767;
constexpr uint64_t kMaxPixels = 64ull << 20;

// The file, read through a buffer of our own (no copy of the whole file).
struct Source {
    int fd{-1};
    size_t pos{0}, len{0};
    unsigned char buf[65536];
};

void readData(png_structp png, png_bytep out, size_t n)
{
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    while (n > 0) {
        if (s->pos == s->len && n >= sizeof s->buf) {
            // A large piece goes straight to libpng's buffer.
            ssize_t got;
            do {
                got = ::read(s->fd, out, n);
            } while (got < 0 && errno == EINTR);
            if (got <= 0)
                png_error(png, "file cut short");
            out += got;
            n -= size_t(got);
            continue;
        }
        if (s->pos == s->len) {
            ssize_t got;
            do {
                got = ::read(s->fd, s->buf, sizeof s->buf);
            } while (got < 0 && errno == EINTR);
            if (got <= 0)
                png_error(png, "file cut short");
            s->pos = 0;
            s->len = size_t(got);
        }
        const size_t k = std::min(n, s->len - s->pos);
        std::memcpy(out, s->buf + s->pos, k);
        s->pos += k;
        out += k;
        n -= k;
    }
}

// Whether every chunk of the file, up to its IEND, has its length within the
// file and the checksum it states. A band stops reading early, before the
// checksums of the data past it: a damaged file is refused whole instead of
// giving damaged rows.
bool chunksIntact(Source& s, off_t fileSize)
{
    auto readAt = [&s](unsigned char* out, size_t size, off_t at) {
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(s.fd, out + got, size - got, at + off_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            got += size_t(n);
        }
        return true;
    };
    off_t at = 8;
    while (at + 12 <= fileSize) {
        unsigned char head[8], tail[4];
        if (!readAt(head, 8, at))
            return false;
        const uint32_t length = png_get_uint_32(head);
        if (length > 0x7fffffffu || off_t(length) > fileSize - at - 12)
            return false;
        uLong crc = crc32(0, head + 4, 4);
        for (uint32_t done = 0; done < length;) {
            const uint32_t piece = std::min<uint32_t>(length - done, sizeof s.buf);
            if (!readAt(s.buf, piece, at + 8 + off_t(done)))
                return false;
            crc = crc32(crc, s.buf, piece);
            done += piece;
        }
        if (!readAt(tail, 4, at + 8 + off_t(length)) || png_get_uint_32(tail) != crc)
            return false;
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            return true;
        at += off_t(length) + 12;
    }
    return false;
}

[[noreturn]] void onError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// cairo's premultiplication: (a * c + 128 + ((a * c + 128) >> 8)) >> 8.
inline uint32_t multiplyAlpha(uint32_t alpha, uint32_t colour)
{
    const uint32_t t = alpha * colour + 0x80;
    return (t + (t >> 8)) >> 8;
}

// RGBA bytes to cairo's native-endian premultiplied ARGB words, in place.
void toCairoPixels(unsigned char* row, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x) {
        unsigned char* p = row + 4 * x;
        const uint32_t a = p[3];
        uint32_t word = 0;
        if (a == 0xff)
            word = 0xff000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        else if (a != 0)
            word = (a << 24) | (multiplyAlpha(a, p[0]) << 16) | (multiplyAlpha(a, p[1]) << 8) | multiplyAlpha(a, p[2]);
        std::memcpy(p, &word, 4);
    }
}

// One decoding run. Everything that must be freed is owned by the caller, so
// that libpng's error jump leaves nothing behind.
struct Job {
    png_structp png{nullptr};
    png_infop info{nullptr};
    Source* source{nullptr};
    uint32_t width{0}, height{0}, top{0}, bottom{0};
    unsigned char* scratch{nullptr}; // one row, for the rows above the band
    unsigned char* pixels{nullptr};
    int stride{0};
    PngRowsResult result{PngRowsResult::ok};
};

void runDecode(Job* job)
{
    png_structp png = job->png;
    png_infop info = job->info;
    if (setjmp(png_jmpbuf(png))) {
        if (job->result == PngRowsResult::ok)
            job->result = PngRowsResult::damaged;
        return;
    }
    png_set_read_fn(png, job->source, readData);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
    if (w != job->width || h != job->height) {
        job->result = PngRowsResult::notPng;
        return;
    }
    const bool whole = job->top == 0 && job->bottom == h;
    if (interlace != PNG_INTERLACE_NONE && !whole) {
        job->result = PngRowsResult::interlaced;
        return;
    }
    // The expansions cairo's reader asks of libpng, in its order.
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (depth < 8)
        png_set_packing(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    int passes = 1;
    if (interlace != PNG_INTERLACE_NONE)
        passes = png_set_interlace_handling(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_rowbytes(png, info) != size_t(w) * 4) {
        job->result = PngRowsResult::damaged;
        return;
    }
    if (passes > 1) {
        // Every pass fills in pixels of every row: convert once at the end.
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < h; ++y)
                png_read_row(png, job->pixels + size_t(y) * job->stride, nullptr);
        for (uint32_t y = 0; y < h; ++y)
            toCairoPixels(job->pixels + size_t(y) * job->stride, w);
    } else {
        // Rows above the band are decoded (each depends on the one before)
        // into the scratch row and dropped; nothing past the band is read.
        for (uint32_t y = 0; y < job->bottom; ++y) {
            if (y < job->top) {
                png_read_row(png, job->scratch, nullptr);
            } else {
                unsigned char* row = job->pixels + size_t(y - job->top) * job->stride;
                png_read_row(png, row, nullptr);
                toCairoPixels(row, w);
            }
        }
    }
    if (whole)
        png_read_end(png, nullptr); // the rest of the file checks out, as cairo's reader asks
}

} // namespace

PngRowsResult decodePngRows(const std::string& path, uint32_t width, uint32_t height, uint32_t top, uint32_t bottom,
                            cairo_surface_t*& surface)
{
    surface = nullptr;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || uint64_t(width) * height > kMaxPixels)
        return PngRowsResult::tooLarge;
    if (top >= bottom || bottom > height)
        return PngRowsResult::notPng;
    auto source = std::make_unique<Source>();
    do {
        source->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (source->fd < 0 && errno == EINTR);
    if (source->fd < 0)
        return PngRowsResult::notPng;
    struct stat st {};
    unsigned char signature[8];
    bool isPng = ::fstat(source->fd, &st) == 0 && S_ISREG(st.st_mode) &&
                 ::pread(source->fd, signature, sizeof signature, 0) == ssize_t(sizeof signature) &&
                 png_sig_cmp(signature, 0, sizeof signature) == 0;
    if (!isPng) {
        ::close(source->fd);
        return PngRowsResult::notPng;
    }
    if ((top > 0 || bottom < height) && !chunksIntact(*source, st.st_size)) {
        ::close(source->fd);
        return PngRowsResult::damaged;
    }

    Job job;
    job.source = source.get();
    job.width = width;
    job.height = height;
    job.top = top;
    job.bottom = bottom;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(bottom - top));
    std::unique_ptr<unsigned char[]> scratch(top > 0 ? new (std::nothrow) unsigned char[size_t(width) * 4] : nullptr);
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS || (top > 0 && !scratch) || !job.info) {
        job.result = PngRowsResult::tooLarge;
    } else {
        job.scratch = scratch.get();
        job.pixels = cairo_image_surface_get_data(out);
        job.stride = cairo_image_surface_get_stride(out);
        runDecode(&job);
    }
    if (job.png)
        png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    ::close(source->fd);
    if (job.result != PngRowsResult::ok) {
        cairo_surface_destroy(out);
        return job.result;
    }
    cairo_surface_mark_dirty(out);
    surface = out;
    return PngRowsResult::ok;
}

} // namespace VSTGUI
