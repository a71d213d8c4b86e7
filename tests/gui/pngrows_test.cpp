// Bands of rows decoded from PNG files give exactly the pixels of cairo's own
// reader, for every colour type and depth a skin may hold; damaged files,
// wrong sizes and interlaced bands are refused.
#include "platform/gui/cbitmap.h"
#include "platform/gui/pngrows.h"
#include "support/scratch_folder.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

using namespace VSTGUI;

namespace {

// One PNG layout for writePng: colour type, bit depth, interlacing, tRNS and gAMA.
struct Variant {
    const char* name;
    int colourType;
    int depth;
    bool interlaced;
    bool transparencyKey; // tRNS: palette alphas or a colour key
    bool gamma;
};

// A picture of random samples (random alpha too) in the given format,
// written with libpng.
bool writePng(const std::string& path, uint32_t w, uint32_t h, const Variant& v)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Seeded from size and format, so each variant writes the same file on every run.
    std::mt19937 rng(w * 131 + h + uint32_t(v.colourType) * 7 + uint32_t(v.depth));
    // Samples per pixel. Grey and palette fall through to 1.
    const int channels = v.colourType == PNG_COLOR_TYPE_RGBA         ? 4
                         : v.colourType == PNG_COLOR_TYPE_RGB        ? 3
                         : v.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                     : 1;
    // Bits per row rounded up to whole bytes. At width 37, grey1 needs (37+7)/8 = 5 bytes and
    // rgba16 needs 37*4*16/8 = 296.
    const size_t rowBytes = (size_t(w) * channels * v.depth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(rowBytes));
    // Every byte is random, alpha included. For palette images the indices are random too.
    for (auto& row : rows)
        for (auto& b : row)
            b = png_byte(rng());
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    // libpng jumps back here on a write error, and the structs and file are released there. It is
    // set after both structs exist and before any write.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, v.depth, v.colourType, v.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // For palette images the table has one entry for each index the depth can hold: 4 at depth 2,
    // 256 at depth 8. So every random index is valid.
    std::vector<png_color> palette(1u << v.depth);
    std::vector<png_byte> alphas(palette.size());
    if (v.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (size_t i = 0; i < palette.size(); ++i) {
            palette[i] = {png_byte(rng()), png_byte(rng()), png_byte(rng())};
            alphas[i] = png_byte(rng());
        }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    if (v.transparencyKey) {
        png_color_16 key{};
        // The key is masked to the sample depth, capped at 8 bits. Depth 4 keeps the low 4 bits of
        // the first data byte.
        key.red = key.green = key.blue = key.gray = png_uint_16(rows[0][0] & ((1u << std::min(v.depth, 8)) - 1));
        // Palette images get one alpha per entry. The other types get a single colour key.
        if (v.colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
        else
            png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (v.gamma)
        png_set_gAMA(png, info, 0.45455);
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The result of fclose is returned, so a failed final flush counts as failure.
    return std::fclose(f) == 0;
}

// Rows [top, bottom) of an ARGB32 surface.
std::vector<uint8_t> rowsOf(cairo_surface_t* s, uint32_t top, uint32_t bottom)
{
    // Flushed before raw access. Only width*4 bytes of each row are copied, so surfaces whose
    // strides differ still compare equal when their pixels do.
    std::vector<uint8_t> out;
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const size_t width = size_t(cairo_image_surface_get_width(s)) * 4;
    const uint8_t* data = cairo_image_surface_get_data(s);
    for (uint32_t y = top; y < bottom; ++y)
        out.insert(out.end(), data + size_t(y) * stride, data + size_t(y) * stride + width);
    return out;
}

// A file in the running test's own folder under the test root.
std::string tempFile(const char* name)
{
    // Files go in the running test's own scratch folder.
    return (tvk3::test::currentScratchFolder() / name).string();
}

} // namespace

TEST(PngRows, EveryFormatDecodesAsCairoReadsItWholeAndInBands)
{
    const Variant variants[] = {
        {"rgba8", PNG_COLOR_TYPE_RGBA, 8, false, false, false},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false, false},
        {"rgba16", PNG_COLOR_TYPE_RGBA, 16, false, false, false},
        {"rgb16-key", PNG_COLOR_TYPE_RGB, 16, false, true, false},
        {"rgb8-key-gamma", PNG_COLOR_TYPE_RGB, 8, false, true, true},
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false, false},
        {"grey4-key", PNG_COLOR_TYPE_GRAY, 4, false, true, false},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false, false},
        {"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, false},
        {"greyalpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false, false},
        {"palette2-alpha", PNG_COLOR_TYPE_PALETTE, 2, false, true, false},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false, false},
        {"rgba8-interlaced", PNG_COLOR_TYPE_RGBA, 8, true, false, false},
        {"palette4-interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true, false},
    };
    // An odd width of 37 leaves partial bytes at the row end for depths below 8.
    const uint32_t w = 37, h = 61;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string path = tempFile(v.name) + ".png";
        ASSERT_TRUE(writePng(path, w, h, v));
        // Cairo's own reader gives the expected pixels for the whole picture.
        auto reference = adoptCairoSurface(cairo_image_surface_create_from_png(path.c_str()));
        ASSERT_TRUE(reference);

        cairo_surface_t* whole = nullptr;
        // The arguments are the expected width and height, then the row range [top, bottom). Rows
        // 0 to h give the whole picture.
        ASSERT_EQ(decodePngRows(path, w, h, 0, h, whole), PngRowsResult::ok);
        EXPECT_EQ(cairo_image_surface_get_format(whole), CAIRO_FORMAT_ARGB32);
        EXPECT_EQ(rowsOf(whole, 0, h), rowsOf(reference->getSurface(), 0, h));
        cairo_surface_destroy(whole);

        // The bands are the first row, a middle range and the last row.
        for (auto [top, bottom] : {std::pair<uint32_t, uint32_t>{0, 1}, {20, 33}, {60, 61}}) {
            cairo_surface_t* band = nullptr;
            const PngRowsResult result = decodePngRows(path, w, h, top, bottom, band);
            // Interlaced files decode whole, but any band is refused and no surface is handed
            // back.
            if (v.interlaced) {
                EXPECT_EQ(result, PngRowsResult::interlaced);
                EXPECT_EQ(band, nullptr);
                continue;
            }
            ASSERT_EQ(result, PngRowsResult::ok);
            EXPECT_EQ(cairo_image_surface_get_height(band), int(bottom - top));
            // Row 0 of a band must equal row `top` of the reference.
            EXPECT_EQ(rowsOf(band, 0, bottom - top), rowsOf(reference->getSurface(), top, bottom));
            cairo_surface_destroy(band);
        }
        std::filesystem::remove(path);
    }
}

TEST(PngRows, DamagedCutShortOrMismatchedFilesAreRefused)
{
    const std::string path = tempFile("good.png");
    ASSERT_TRUE(writePng(path, 40, 80, {"rgba8", PNG_COLOR_TYPE_RGBA, 8, false, false, false}));
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto write = [](const std::string& p, const std::vector<char>& b) {
        std::ofstream(p, std::ios::binary).write(b.data(), std::streamsize(b.size()));
    };
    // cut keeps the first half of the file, flipped corrupts bytes throughout it, and text is 100
    // bytes of 'x'.
    const std::string cut = tempFile("cut.png"), flipped = tempFile("flipped.png"), text = tempFile("text.png");
    write(cut, std::vector<char>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)));
    std::vector<char> damaged = bytes;
    // Every seventh byte from offset 60 to 20 bytes before the end is flipped. The first 60 and
    // last 20 bytes stay intact.
    for (size_t i = 60; i < damaged.size() - 20; i += 7)
        damaged[i] ^= 0x5A;
    write(flipped, damaged);
    write(text, std::vector<char>(100, 'x'));
    // Damage in the last rows' data only: a band above it is whole and draws.
    const std::string tailDamaged = tempFile("tail.png");
    std::vector<char> lateDamage = bytes;
    // Every third byte is flipped between 200 and 20 bytes before the end.
    for (size_t i = lateDamage.size() - 200; i < lateDamage.size() - 20; i += 3)
        lateDamage[i] ^= 0x5A;
    write(tailDamaged, lateDamage);

    struct Case {
        std::string path;
        uint32_t w, h, top, bottom;
        PngRowsResult expected;
    };
    // Damage fails with damaged even for a band whose own rows are corrupt. A wrong width, an
    // empty band, rows past the bottom, non-PNG data and a missing file give notPng. A width of
    // 40000 gives tooLarge.
    const Case cases[] = {
        {cut, 40, 80, 0, 80, PngRowsResult::damaged},
        {flipped, 40, 80, 0, 80, PngRowsResult::damaged},
        {flipped, 40, 80, 10, 20, PngRowsResult::damaged},
        {tailDamaged, 40, 80, 0, 80, PngRowsResult::damaged},
        {tailDamaged, 40, 80, 70, 80, PngRowsResult::damaged},
        {path, 41, 80, 0, 80, PngRowsResult::notPng},  // not the size it was taken for
        {path, 40, 80, 30, 30, PngRowsResult::notPng}, // an empty band
        {path, 40, 80, 70, 81, PngRowsResult::notPng}, // past the bottom
        {text, 40, 80, 0, 80, PngRowsResult::notPng},
        {tempFile("missing.png"), 40, 80, 0, 80, PngRowsResult::notPng},
        {path, 40000, 80, 0, 80, PngRowsResult::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.top) + ".." + std::to_string(c.bottom));
        // Starts as a non-null bogus pointer, so the check below proves a failed decode writes
        // nullptr itself.
        cairo_surface_t* s = reinterpret_cast<cairo_surface_t*>(&bytes); // must be cleared
        EXPECT_EQ(decodePngRows(c.path, c.w, c.h, c.top, c.bottom, s), c.expected);
        EXPECT_EQ(s, nullptr);
    }
    cairo_surface_t* band = nullptr;
    // Rows 0 to 4 lie above the damaged tail, so this band decodes.
    EXPECT_EQ(decodePngRows(tailDamaged, 40, 80, 0, 4, band), PngRowsResult::ok);
    cairo_surface_destroy(band);
    for (const auto& p : {path, cut, flipped, text, tailDamaged})
        std::filesystem::remove(p);
}
