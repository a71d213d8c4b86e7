// Strips written with their rows in groups: every sample is kept, any band of
// rows decodes from its own group to exactly what cairo's reader gives for
// the whole file, damage above a band does not reach it, and an index that
// lies never gives other pixels than the file's.
#include "platform/gui/cbitmap.h"
#include "platform/gui/pngrows.h"
#include "fuzz/fuzz_png.h"
#include "support/scratch_folder.h"
#include "tools/skingen/grouped_png.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace VSTGUI;
using Bytes = std::vector<unsigned char>;

// The running test's own folder under the test root.
fs::path scratch()
{
    return tvk3::test::currentScratchFolder();
}

Bytes readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& file, const Bytes& bytes)
{
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct Chunk {
    std::string type;
    Bytes data;
};

std::vector<Chunk> chunksOf(const Bytes& file)
{
    std::vector<Chunk> out;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32(&file[at]);
        out.push_back({std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                       Bytes(file.begin() + long(at) + 8, file.begin() + long(at + 8 + length))});
        at += 12 + length;
    }
    return out;
}

// A file of these chunks, each with a correct checksum.
Bytes fileOf(const std::vector<Chunk>& chunks)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto put32 = [&out](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<unsigned char>(v >> s));
    };
    for (const Chunk& c : chunks) {
        put32(uint32_t(c.data.size()));
        const size_t start = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        put32(uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
    }
    return out;
}

// Sets the checksum at the end of the compressed pixel data to the one of
// what it inflates to now (after a test changed the data).
void fixStreamChecksum(std::vector<Chunk>& chunks)
{
    Bytes stream, out(1 << 20);
    for (const Chunk& c : chunks)
        if (c.type == "IDAT")
            stream.insert(stream.end(), c.data.begin(), c.data.end());
    z_stream z{};
    inflateInit(&z);
    z.next_in = stream.data();
    z.avail_in = uInt(stream.size() - 4);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    inflate(&z, Z_SYNC_FLUSH);
    const uLong produced = z.total_out;
    inflateEnd(&z);
    const uLong sum = adler32(adler32(0, nullptr, 0), out.data(), uInt(produced));
    for (auto c = chunks.rbegin(); c != chunks.rend(); ++c)
        if (c->type == "IDAT") {
            for (int i = 0; i < 4; ++i)
                c->data[c->data.size() - 4 + size_t(i)] = static_cast<unsigned char>(sum >> (24 - 8 * i));
            break;
        }
}

// Rows [top, bottom) of an ARGB32 surface.
Bytes rowsOf(cairo_surface_t* s, uint32_t top, uint32_t bottom)
{
    Bytes out;
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const size_t width = size_t(cairo_image_surface_get_width(s)) * 4;
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (uint32_t y = top; y < bottom; ++y)
        out.insert(out.end(), data + size_t(y) * stride, data + size_t(y) * stride + width);
    return out;
}

// The whole picture as cairo reads it, as premultiplied ARGB32 rows.
struct Reference {
    SharedPointer<IPlatformBitmap> picture;
    uint32_t width = 0, height = 0;
    explicit Reference(const fs::path& file)
        : picture(adoptCairoSurface(cairo_image_surface_create_from_png(file.c_str())))
    {
        if (picture) {
            width = uint32_t(picture->getSize().x);
            height = uint32_t(picture->getSize().y);
        }
    }
    Bytes rows(uint32_t top, uint32_t bottom) const { return rowsOf(picture->getSurface(), top, bottom); }
};

// What decodePngRows gives for a band: its rows, or nothing with the result.
PngRowsResult band(const fs::path& file, const Reference& ref, uint32_t top, uint32_t bottom, Bytes& rows)
{
    cairo_surface_t* s = nullptr;
    const PngRowsResult result = decodePngRows(file.string(), ref.width, ref.height, top, bottom, s);
    rows = s ? rowsOf(s, 0, bottom - top) : Bytes();
    if (s)
        cairo_surface_destroy(s);
    return result;
}

// A strip of 24 frames of 30 x 10 pixels, of random colours and alphas with
// smooth runs (so that it compresses), written by cairo and then grouped by
// `framesPerGroup` frames.
Bytes groupedStrip(uint32_t framesPerGroup, Bytes* plain = nullptr)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 240);
    cairo_t* cr = cairo_create(s);
    std::mt19937 rng(7);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 30; x += 3) {
            cairo_set_source_rgba(cr, (rng() % 256) / 255., (y % 7) / 7., (x % 5) / 5., (rng() % 256) / 255.);
            cairo_rectangle(cr, x, y, 3, 1);
            cairo_fill(cr);
        }
    cairo_destroy(cr);
    Bytes png, grouped;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<Bytes*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
    if (plain)
        *plain = png;
    EXPECT_TRUE(tvk3::skin::groupRows(png, 10 * framesPerGroup, grouped));
    return grouped;
}

} // namespace

TEST(GroupedStrips, EveryBandOfTheDefaultSkinsStripsDecodesAsCairoReadsTheWholeFile)
{
    const fs::path skin = fs::path(TVK3_BINARY_DIR) / "skin-root/Sorvell/Tvk3/Assets/Default";
    ASSERT_TRUE(fs::is_directory(skin));
    int grouped = 0;
    for (const auto& entry : fs::directory_iterator(skin)) {
        const Bytes head = readBytes(entry.path());
        if (head.size() < 45 || std::memcmp(&head[37], "frIX", 4) != 0)
            continue;
        ++grouped;
        SCOPED_TRACE(entry.path().filename().string());
        const Reference ref(entry.path());
        ASSERT_TRUE(ref.picture);
        const uint32_t perGroup = be32(&head[41]);
        ASSERT_GT(perGroup, 0u);
        // Each group's rows with the last row of the group above, and a
        // frame-sized band inside the last group.
        for (uint32_t g = 0; g * perGroup < ref.height; ++g) {
            const uint32_t t = g == 0 ? 0 : g * perGroup - 1, b = std::min(g * perGroup + perGroup, ref.height);
            Bytes rows;
            ASSERT_EQ(band(entry.path(), ref, t, b, rows), PngRowsResult::ok) << t << ".." << b;
            ASSERT_EQ(rows, ref.rows(t, b)) << t << ".." << b;
        }
        Bytes rows;
        ASSERT_EQ(band(entry.path(), ref, ref.height - 3, ref.height, rows), PngRowsResult::ok);
        ASSERT_EQ(rows, ref.rows(ref.height - 3, ref.height));
    }
    // The knob strips (17 at three resolutions) and the other tall strips.
    EXPECT_GE(grouped, 51);
}

TEST(GroupedStrips, GroupingKeepsEverySampleAndDamageAboveABandDoesNotReachIt)
{
    Bytes plain;
    const Bytes grouped = groupedStrip(3, &plain);
    const fs::path original = scratch() / "plain.png", file = scratch() / "grouped.png";
    writeBytes(original, plain);
    writeBytes(file, grouped);
    const Reference ref(original), again(file);
    ASSERT_TRUE(ref.picture && again.picture);
    EXPECT_EQ(again.rows(0, 240), ref.rows(0, 240));
    // Eight groups of 30 rows, each in its own chunk of pixel data after the index.
    const auto chunks = chunksOf(grouped);
    ASSERT_EQ(chunks.size(), 11u);
    EXPECT_EQ(chunks[1].type, "frIX");
    EXPECT_EQ(be32(chunks[1].data.data()), 30u);
    EXPECT_EQ(be32(chunks[1].data.data() + 4), 8u);

    // Damage in the third group's data (its checksum no longer fits): bands
    // below it still decode from their own groups; a band in it, or the
    // whole file, is refused.
    Bytes bytes = grouped;
    size_t at = 8;
    for (size_t i = 0; i < 4; ++i)
        at += 12 + chunks[i].data.size();
    bytes[at + 8 + 5] ^= 0x40;
    const fs::path broken = scratch() / "broken.png";
    writeBytes(broken, bytes);
    Bytes rows;
    EXPECT_EQ(band(broken, ref, 150, 160, rows), PngRowsResult::ok);
    EXPECT_EQ(rows, ref.rows(150, 160));
    EXPECT_EQ(band(broken, ref, 65, 70, rows), PngRowsResult::damaged);
    EXPECT_EQ(band(broken, ref, 0, 240, rows), PngRowsResult::damaged);
}

TEST(GroupedStrips, AnIndexThatLiesGivesThePixelsTheFileHoldsOrARefusal)
{
    Bytes plain;
    const Bytes grouped = groupedStrip(2, &plain);
    const fs::path original = scratch() / "truth.png";
    writeBytes(original, plain);
    const Reference ref(original);
    ASSERT_TRUE(ref.picture);
    const auto chunks = chunksOf(grouped);
    ASSERT_EQ(chunks[1].type, "frIX");
    auto set32 = [](Bytes& data, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + size_t(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    const std::vector<std::pair<const char*, std::function<void(std::vector<Chunk>&)>>> lies = {
        {"rows per group one short", [&](auto& c) { set32(c[1].data, 0, 19); }},
        {"rows per group doubled", [&](auto& c) { set32(c[1].data, 0, 40); }},
        {"rows per group zero", [&](auto& c) { set32(c[1].data, 0, 0); }},
        {"rows per group past the height", [&](auto& c) { set32(c[1].data, 0, 1u << 30); }},
        {"one group too many", [&](auto& c) { set32(c[1].data, 4, 13); }},
        {"offsets of two groups swapped",
         [&](auto& c) {
             const uint32_t a = be32(&c[1].data[8 + 4 * 3]), b = be32(&c[1].data[8 + 4 * 5]);
             set32(c[1].data, 8 + 4 * 3, b);
             set32(c[1].data, 8 + 4 * 5, a);
         }},
        {"an offset inside a group", [&](auto& c) { set32(c[1].data, 8 + 4 * 4, be32(&c[1].data[8 + 4 * 4]) + 3); }},
        {"an index cut short", [&](auto& c) { c[1].data.resize(c[1].data.size() - 4); }},
        {"the index after the pixel data", [&](auto& c) { std::swap(c[1], c[2]); }},
        {"two groups' data swapped", [&](auto& c) { std::swap(c[2 + 3].data, c[2 + 4].data); }},
        {"a group's first row filtered from the row above",
         [&](auto& c) {
             // Group 4's data rewritten with its first row's filter byte set
             // to "up": the inflated size still fits.
             z_stream in{};
             inflateInit2(&in, -15);
             Bytes rows(20 * 121);
             in.next_in = c[2 + 4].data.data();
             in.avail_in = uInt(c[2 + 4].data.size());
             in.next_out = rows.data();
             in.avail_out = uInt(rows.size());
             inflate(&in, Z_SYNC_FLUSH);
             inflateEnd(&in);
             rows[0] = 2;
             z_stream out{};
             deflateInit2(&out, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
             Bytes packed(deflateBound(&out, uLong(rows.size())) + 16);
             out.next_in = rows.data();
             out.avail_in = uInt(rows.size());
             out.next_out = packed.data();
             out.avail_out = uInt(packed.size());
             deflate(&out, Z_FULL_FLUSH);
             packed.resize(packed.size() - out.avail_out);
             deflateEnd(&out);
             const long grow = long(packed.size()) - long(c[2 + 4].data.size());
             c[2 + 4].data = packed;
             for (uint32_t g = 5; g < 12; ++g)
                 set32(c[1].data, 8 + 4 * g, uint32_t(long(be32(&c[1].data[8 + 4 * g])) + grow));
         }},
    };
    for (const auto& [name, lie] : lies) {
        SCOPED_TRACE(name);
        auto chunks2 = chunks;
        lie(chunks2);
        fixStreamChecksum(chunks2);
        const fs::path file = scratch() / "lie.png";
        writeBytes(file, fileOf(chunks2));
        // What the file holds, read from its start as any reader does (a
        // file no reader takes gives no band either).
        const Reference own(file);
        for (auto [top, bottom] : {std::pair<uint32_t, uint32_t>{85, 95}, {60, 80}, {79, 81}, {230, 240}}) {
            Bytes rows;
            const PngRowsResult result = band(file, ref, top, bottom, rows);
            if (!own.picture)
                EXPECT_NE(result, PngRowsResult::ok) << top << ".." << bottom;
            else if (result == PngRowsResult::ok)
                EXPECT_EQ(rows, own.rows(top, bottom)) << top << ".." << bottom;
            else
                EXPECT_EQ(result, PngRowsResult::damaged) << top << ".." << bottom;
        }
    }
}

TEST(GroupedStrips, TheSeedsOfThePictureFuzzTargetAreTakenWithoutBreakingARule)
{
    int accepted = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(TVK3_SOURCE_DIR) / "fuzz/corpus/png")) {
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes bytes = readBytes(entry.path());
        const auto outcome = tvk3::fuzz::feedPngBytes(bytes.data(), bytes.size());
        EXPECT_NE(outcome, tvk3::fuzz::PngOutcome::Broken);
        accepted += outcome == tvk3::fuzz::PngOutcome::Accepted;
        // Cut short and with a flipped byte in its pixel data, it breaks no rule either.
        for (size_t cut : {bytes.size() / 2, bytes.size() - 13}) {
            EXPECT_NE(tvk3::fuzz::feedPngBytes(bytes.data(), cut), tvk3::fuzz::PngOutcome::Broken) << cut;
            Bytes flipped = bytes;
            flipped[cut] ^= 0x10;
            EXPECT_NE(tvk3::fuzz::feedPngBytes(flipped.data(), flipped.size()), tvk3::fuzz::PngOutcome::Broken) << cut;
        }
    }
    EXPECT_GE(accepted, 6);
}
