// Decoding a band of rows of a PNG file, without holding the file or the rows
// outside the band: a knob's filmstrip is drawn one frame at a time, so a
// window that shows one frame of each strip needs only those rows.
//
// The pixels come out exactly as cairo's own PNG reader gives them (cairo
// image surface ARGB32: native-endian 32-bit words, alpha premultiplied with
// cairo's rounding; palette, grey, 16-bit and transparency-key pictures
// expanded the same way), so a band draws the same as the whole picture.
#pragma once

#include <cstdint>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace VSTGUI {

enum class PngRowsResult {
    ok,
    notPng,      // missing, unreadable or not an acceptable PNG file
    damaged,     // the header is fine but the pixel data cannot be decoded
    interlaced,  // an interlaced picture has no band short of the whole
    tooLarge,    // past the size limits
    overLimit,   // reaching the band would decode more rows than allowed
};

// The picture's size from the file's header, without decoding it; false when
// the file is missing, not a PNG file, cut short (no closing chunk) or past
// the size limits (no side above 32767, at most 64 M pixels).
bool pngFileSize(const std::string& path, uint32_t& width, uint32_t& height);

// Decodes rows [top, bottom) of the PNG at `path` into a new cairo ARGB32
// surface of the picture's width and (bottom - top) rows; `width` and
// `height` must be the picture's own (from its header), or the file is taken
// for another and refused. The whole picture is top 0, bottom height.
// On anything but ok, `surface` is nullptr.
// Reaching a band decodes the rows above it too (from the top of the file,
// or from the start of its row group); at most `maxRows` rows may be decoded
// in all, and `rowsDecoded` (when given) tells how many were.
PngRowsResult decodePngRows(const std::string& path, uint32_t width, uint32_t height, uint32_t top, uint32_t bottom,
                            cairo_surface_t*& surface, uint32_t maxRows = UINT32_MAX,
                            uint32_t* rowsDecoded = nullptr);

} // namespace VSTGUI
