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
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace VSTGUI {

namespace {

// The same limits as the other picture loaders: no side above cairo's limit,
// at most 64 M pixels.
constexpr uint32_t kMaxSide = 32767;
constexpr uint64_t kMaxPixels = 64ull << 20;

// The file, read through a buffer of our own (no copy of the whole file).
struct Source {
    int fd{-1};
    off_t read{0}; // bytes read from the file so far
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
            s->read += got;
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
            s->read += got;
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

bool readAt(int fd, unsigned char* out, size_t size, off_t at)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size - got, at + off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// The checksum a chunk states against the one of its type and data (the data
// read through `buf`, `bufSize` bytes at a time).
bool chunkChecksumMatches(int fd, off_t at, uint32_t length, unsigned char* buf, size_t bufSize)
{
    unsigned char type[4], tail[4];
    if (!readAt(fd, type, 4, at + 4))
        return false;
    uLong crc = crc32(0, type, 4);
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = uint32_t(std::min<size_t>(length - done, bufSize));
        if (!readAt(fd, buf, piece, at + 8 + off_t(done)))
            return false;
        crc = crc32(crc, buf, piece);
        done += piece;
    }
    return readAt(fd, tail, 4, at + 8 + off_t(length)) && png_get_uint_32(tail) == crc;
}

// Whether the chunk libpng stopped in, at file offset `consumed`, has the
// checksum it states. libpng checks each chunk it reads to its end; a band
// stops reading early, inside a chunk whose rows it has already used, so that
// chunk is checked here (a damaged file gives no damaged rows).
bool stoppedChunkIntact(Source& s, off_t fileSize, off_t consumed)
{
    off_t at = 8;
    while (at < consumed) {
        unsigned char head[8];
        if (at + 12 > fileSize || !readAt(s.fd, head, 8, at))
            return false;
        const uint32_t length = png_get_uint_32(head);
        if (length > 0x7fffffffu || off_t(length) > fileSize - at - 12)
            return false;
        const off_t end = at + 12 + off_t(length);
        if (consumed >= end) {
            at = end;
            continue;
        }
        return chunkChecksumMatches(s.fd, at, length, s.buf, sizeof s.buf);
    }
    return true;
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

// Row groups. A file may carry a "frIX" chunk (before its pixel data) that
// says where groups of rows start in the compressed data: each group is
// compressed on its own (the compressor's memory is reset between groups and
// each starts a chunk of pixel data) and its first row is filtered without
// the row above. Any group can then be decoded without the rows above it:
// one frame of a long strip costs a few frames at most. The chunk holds the
// rows per group, the number of groups (the last may be shorter) and each
// group's offset in the compressed stream, as 32-bit big-endian numbers.
enum class Indexed { unavailable, ok, damaged, overLimit };

struct ChunkAt {
    off_t at;        // file offset of the chunk's length field
    uint32_t length; // of its data
    uint64_t stream; // offset of its data in the concatenated pixel data
};

void unfilterRow(unsigned char* row, const unsigned char* above, size_t bytes, size_t bpp, int filter)
{
    switch (filter) {
    case 1:
        for (size_t i = bpp; i < bytes; ++i)
            row[i] = uint8_t(row[i] + row[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < bytes; ++i)
            row[i] = uint8_t(row[i] + above[i]);
        break;
    case 3:
        for (size_t i = 0; i < bytes; ++i)
            row[i] = uint8_t(row[i] + ((i >= bpp ? row[i - bpp] : 0) + above[i]) / 2);
        break;
    case 4:
        for (size_t i = 0; i < bytes; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            row[i] = uint8_t(row[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        break;
    default:
        break;
    }
}

// Rows [top, bottom) from the row group that holds `top`, when the file is
// an 8-bit RGB or RGBA picture with a valid group index; `unavailable` sends
// the caller to the ordinary decoder, which judges the file.
Indexed decodeIndexedRows(Source& s, off_t fileSize, uint32_t w, uint32_t h, uint32_t top, uint32_t bottom,
                          unsigned char* pixels, int stride, uint32_t maxRows, uint32_t& rowsDecoded)
{
    uint32_t rowsPerGroup = 0;
    std::vector<uint32_t> offsets;
    std::vector<ChunkAt> data;
    size_t bpp = 0;
    bool ended = false;
    uint64_t stream = 0;
    for (off_t at = 8; !ended;) {
        unsigned char head[8];
        if (at + 12 > fileSize || !readAt(s.fd, head, 8, at))
            return Indexed::unavailable;
        const uint32_t length = png_get_uint_32(head);
        if (length > 0x7fffffffu || off_t(length) > fileSize - at - 12)
            return Indexed::unavailable;
        const unsigned char* type = head + 4;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            unsigned char ihdr[13];
            if (length != 13 || !readAt(s.fd, ihdr, 13, at + 8) || png_get_uint_32(ihdr) != w ||
                png_get_uint_32(ihdr + 4) != h || ihdr[8] != 8 || (ihdr[9] != 2 && ihdr[9] != 6) || ihdr[10] != 0 ||
                ihdr[11] != 0 || ihdr[12] != 0)
                return Indexed::unavailable;
            bpp = ihdr[9] == 6 ? 4 : 3;
        } else if (std::memcmp(type, "frIX", 4) == 0) {
            if (!data.empty() || length < 8 || length > 8 + 4 * size_t(h) ||
                !chunkChecksumMatches(s.fd, at, length, s.buf, sizeof s.buf))
                return Indexed::unavailable;
            std::vector<unsigned char> raw(length);
            if (!readAt(s.fd, raw.data(), length, at + 8))
                return Indexed::unavailable;
            rowsPerGroup = png_get_uint_32(raw.data());
            const uint32_t groups = png_get_uint_32(raw.data() + 4);
            if (rowsPerGroup == 0 || rowsPerGroup > h || groups != (h + rowsPerGroup - 1) / rowsPerGroup ||
                length != 8 + 4 * size_t(groups))
                return Indexed::unavailable;
            for (uint32_t g = 0; g < groups; ++g)
                offsets.push_back(png_get_uint_32(raw.data() + 8 + 4 * g));
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            data.push_back({at, length, stream});
            stream += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        } else if (!(type[0] & 0x20) || std::memcmp(type, "tRNS", 4) == 0) {
            return Indexed::unavailable; // a chunk that changes the pixels
        }
        at += 12 + off_t(length);
    }
    // One chunk of pixel data per group, each starting where the index says.
    const uint32_t groups = uint32_t(offsets.size());
    if (bpp == 0 || groups < 2 || data.size() != groups || offsets[0] != 2)
        return Indexed::unavailable;
    for (uint32_t g = 1; g < groups; ++g)
        if (data[g].stream != offsets[g])
            return Indexed::unavailable;
    const uint32_t group = top / rowsPerGroup, lastGroup = (bottom - 1) / rowsPerGroup;
    if (group == 0)
        return Indexed::unavailable; // the ordinary decoder starts there anyway

    // Inflate the groups' rows, each group from its own chunk, which must
    // hold exactly that group's rows.
    const size_t rowBytes = size_t(w) * bpp;
    const uint32_t firstRow = group * rowsPerGroup;
    const uint32_t endRow = std::min<uint64_t>(uint64_t(lastGroup + 1) * rowsPerGroup, h);
    if (endRow - firstRow > maxRows)
        return Indexed::overLimit;
    rowsDecoded = endRow - firstRow;
    std::vector<unsigned char> filtered(size_t(endRow - firstRow) * (rowBytes + 1));
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return Indexed::unavailable;
    Indexed result = Indexed::ok;
    std::vector<unsigned char> chunk;
    for (uint32_t g = group; g <= lastGroup && result == Indexed::ok; ++g) {
        const ChunkAt& c = data[g];
        chunk.resize(c.length);
        unsigned char type[4], tail[4], spare;
        if (!readAt(s.fd, type, 4, c.at + 4) || !readAt(s.fd, chunk.data(), c.length, c.at + 8) ||
            !readAt(s.fd, tail, 4, c.at + 8 + off_t(c.length)) ||
            png_get_uint_32(tail) != crc32(crc32(0, type, 4), chunk.data(), uInt(c.length))) {
            result = Indexed::damaged;
            break;
        }
        inflateReset(&z);
        const uint32_t rows = std::min<uint32_t>(rowsPerGroup, h - g * rowsPerGroup);
        z.next_in = chunk.data();
        z.avail_in = uInt(chunk.size());
        z.next_out = filtered.data() + size_t(g * rowsPerGroup - firstRow) * (rowBytes + 1);
        z.avail_out = uInt(size_t(rows) * (rowBytes + 1));
        int r = inflate(&z, Z_SYNC_FLUSH);
        if (r == Z_OK && z.avail_out == 0) {
            // Nothing more may come out of the chunk.
            z.next_out = &spare;
            z.avail_out = 1;
            r = inflate(&z, Z_SYNC_FLUSH);
            if (z.avail_out == 0)
                r = Z_DATA_ERROR;
        }
        // The last group ends the stream (its 4-byte checksum left over).
        const bool ended = g + 1 == groups ? r == Z_STREAM_END && z.avail_in == 4
                                           : (r == Z_OK || r == Z_BUF_ERROR) && z.avail_in == 0;
        if (!ended || z.total_out != uLong(rows) * (rowBytes + 1))
            result = Indexed::unavailable;
    }
    inflateEnd(&z);
    if (result != Indexed::ok)
        return result;

    // Unfilter; the group's first row must not need the row above.
    std::vector<unsigned char> row(rowBytes), above(rowBytes, 0);
    for (uint32_t y = firstRow; y < bottom; ++y) {
        const unsigned char* in = filtered.data() + size_t(y - firstRow) * (rowBytes + 1);
        const int filter = in[0];
        if (filter > 4 || (y == firstRow && filter >= 2))
            return Indexed::unavailable;
        std::memcpy(row.data(), in + 1, rowBytes);
        unfilterRow(row.data(), above.data(), rowBytes, bpp, filter);
        if (y >= top) {
            unsigned char* out = pixels + size_t(y - top) * stride;
            if (bpp == 4) {
                std::memcpy(out, row.data(), rowBytes);
            } else {
                for (uint32_t x = 0; x < w; ++x) {
                    out[4 * x] = row[3 * x];
                    out[4 * x + 1] = row[3 * x + 1];
                    out[4 * x + 2] = row[3 * x + 2];
                    out[4 * x + 3] = 0xff;
                }
            }
            toCairoPixels(out, w);
        }
        row.swap(above);
    }
    return Indexed::ok;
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

int openForReading(const std::string& path)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO is refused, not waited on
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

bool pngFileSize(const std::string& path, uint32_t& width, uint32_t& height)
{
    const int fd = openForReading(path);
    if (fd < 0)
        return false;
    // The header, and the closing IEND chunk (a file cut short is refused
    // at once, without decoding it).
    unsigned char head[24], tail[12];
    struct stat st {};
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= off_t(sizeof head + sizeof tail) &&
                      readAt(fd, head, sizeof head, 0) && readAt(fd, tail, sizeof tail, st.st_size - off_t(sizeof tail));
    ::close(fd);
    if (!read || png_sig_cmp(head, 0, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0 ||
        std::memcmp(tail + 4, "IEND", 4) != 0)
        return false;
    width = png_get_uint_32(head + 16);
    height = png_get_uint_32(head + 20);
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           uint64_t(width) * height <= kMaxPixels;
}

PngRowsResult decodePngRows(const std::string& path, uint32_t width, uint32_t height, uint32_t top, uint32_t bottom,
                            cairo_surface_t*& surface, uint32_t maxRows, uint32_t* rowsDecoded)
{
    surface = nullptr;
    uint32_t decodedRows = 0;
    if (rowsDecoded)
        *rowsDecoded = 0;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || uint64_t(width) * height > kMaxPixels)
        return PngRowsResult::tooLarge;
    if (top >= bottom || bottom > height)
        return PngRowsResult::notPng;
    auto source = std::make_unique<Source>();
    source->fd = openForReading(path);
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

    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(bottom - top));
    if (top > 0 && cairo_surface_status(out) == CAIRO_STATUS_SUCCESS) {
        const Indexed indexed = decodeIndexedRows(*source, st.st_size, width, height, top, bottom,
                                                  cairo_image_surface_get_data(out),
                                                  cairo_image_surface_get_stride(out), maxRows, decodedRows);
        if (indexed != Indexed::unavailable) {
            ::close(source->fd);
            if (indexed != Indexed::ok) {
                cairo_surface_destroy(out);
                return indexed == Indexed::damaged ? PngRowsResult::damaged : PngRowsResult::overLimit;
            }
            cairo_surface_mark_dirty(out);
            surface = out;
            if (rowsDecoded)
                *rowsDecoded = decodedRows;
            return PngRowsResult::ok;
        }
    }
    // The ordinary decoder reads from the first row on.
    if (bottom > maxRows) {
        ::close(source->fd);
        cairo_surface_destroy(out);
        return PngRowsResult::overLimit;
    }

    Job job;
    job.source = source.get();
    job.width = width;
    job.height = height;
    job.top = top;
    job.bottom = bottom;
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
    if (job.result == PngRowsResult::ok && (top > 0 || bottom < height) &&
        !stoppedChunkIntact(*source, st.st_size, source->read - off_t(source->len - source->pos)))
        job.result = PngRowsResult::damaged;
    ::close(source->fd);
    if (job.result != PngRowsResult::ok) {
        cairo_surface_destroy(out);
        return job.result;
    }
    cairo_surface_mark_dirty(out);
    surface = out;
    if (rowsDecoded)
        *rowsDecoded = bottom;
    return PngRowsResult::ok;
}

} // namespace VSTGUI
