// Skin pictures are sized from their files' headers and decoded when first
// drawn, only at the resolution drawn, once for the module: bitmaps of the
// same files share the pixels, which stay until their folder is no longer
// used, within one budget per folder.
#include "controls_support.h"

#include "platform/gui/coffscreencontext.h"
#include "platform/gui/filepicture.h"
#include "support/debug_capture.h"

#include <thread>

using namespace ctltest;

namespace {

// The colour a bitmap draws at pixel (1, 1) of a `size` area drawn from the
// source offset `offset` at `scale` (transparent black when it draws nothing).
CColor drawnColour(CBitmap* bitmap, double scale, CPoint size = CPoint(4, 4), CPoint offset = CPoint(0, 0))
{
    auto context = COffscreenContext::create(size, scale);
    if (!context)
        return {};
    context->beginDraw();
    context->drawBitmap(bitmap, CRect(0, 0, size.x, size.y), offset);
    context->endDraw();
    return context->getBitmap()->getPlatformBitmap()->getPixel(1, 1);
}

std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

// Restores the default budget.
struct ScopedBudget {
    uint64_t old = filePictureBudget();
    explicit ScopedBudget(uint64_t bytes) { setFilePictureBudget(bytes); }
    ~ScopedBudget() { setFilePictureBudget(old); }
};

TEST(SkinPictureCache, DecodesOnlyTheDrawnResolutionOnceForAllBitmapsAndKeepsItUntilDropped)
{
    SkinFolder skin;
    skin.writeSkinStrip("knob", SkinNameStyle::kInfix, 20, 10, 4); // 20x40, 30x60, 40x80
    auto first = owned(loadSkinBitmap(skin.path(), "knob", SkinNameStyle::kInfix));
    EXPECT_EQ(first->getWidth(), 20);
    EXPECT_EQ(first->getNumBitmaps(), 3u);
    EXPECT_EQ(decodedFilePictureBytes(skin.path()), 0u); // nothing drawn yet

    // One frame drawn: only the 2x file is decoded, down to that frame (a
    // file without row groups is decoded from its first row; the rows above
    // count against the budget, though only the frame's are kept).
    const CPoint frame(20, 10);
    EXPECT_EQ(drawnColour(first, 2., frame, CPoint(0, 20)), frameColor(2, 2));
    const uint64_t band = decodedFilePictureBytes(skin.path());
    EXPECT_GE(band, 40u * 60 * 4);
    EXPECT_LT(band, 40u * 80 * 4);

    // A second window's bitmap of the same files shares the decoded rows.
    auto second = owned(loadSkinBitmap(skin.path(), "knob", SkinNameStyle::kInfix));
    EXPECT_EQ(drawnColour(second, 2., frame, CPoint(0, 20)), frameColor(2, 2));
    EXPECT_EQ(decodedFilePictureBytes(skin.path()), band);
    // Another frame of it (the knob turned): the file is decoded whole, once.
    EXPECT_EQ(drawnColour(second, 2., frame, CPoint(0, 30)), frameColor(3, 2));
    EXPECT_EQ(drawnColour(second, 2., frame, CPoint(0, 0)), frameColor(0, 2));
    EXPECT_EQ(decodedFilePictureBytes(skin.path()), 40u * 80 * 4);
    EXPECT_EQ(drawnColour(first, 2., frame, CPoint(0, 20)), frameColor(2, 2));
    EXPECT_EQ(drawnColour(first, 2., frame, CPoint(0, 10)), frameColor(1, 2));
    EXPECT_EQ(decodedFilePictureBytes(skin.path()), 40u * 80 * 4);
    EXPECT_EQ(drawnColour(second, 1., CPoint(20, 40)), frameColor(0, 0));
    EXPECT_EQ(decodedFilePictureBytes(skin.path()), 40u * 80 * 4 + 20u * 40 * 4);

    // Kept while a bitmap of the folder lives, and after the window closes,
    // until the cache is told to drop what no bitmap uses.
    dropUnusedFilePictures();
    EXPECT_EQ(decodedFilePictureBytes(skin.path()), 40u * 80 * 4 + 20u * 40 * 4);
    first = nullptr;
    second = nullptr;
    EXPECT_EQ(decodedFilePictureBytes(skin.path()), 40u * 80 * 4 + 20u * 40 * 4);
    dropUnusedFilePictures();
    EXPECT_EQ(decodedFilePictureBytes(skin.path()), 0u);
}

TEST(SkinPictureCache, AFrameDrawnFromItsOwnRowsMatchesTheWholePicturePixelForPixel)
{
    // Every pixel row of each file has a colour of its own, so a row taken
    // from the wrong place shows.
    SkinFolder skin, copy;
    const char* files[] = {"rows.png", "rows_x1.5.png", "rows_x2.png"};
    const double scales[] = {1, 1.5, 2};
    for (int i = 0; i < 3; ++i) {
        const int w = int(20 * scales[i]), h = int(40 * scales[i]);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(s);
        for (int y = 0; y < h; ++y) {
            cairo_set_source_rgba(cr, (y * 37 % 256) / 255., (y * 11 % 256) / 255., i / 3., 0.5 + (y % 2) / 2.);
            cairo_rectangle(cr, 0, y, w, 1);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        for (const auto* folder : {&skin, &copy})
            ASSERT_EQ(cairo_surface_write_to_png(s, (folder->path() + files[i]).c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }
    // The copy's pictures are decoded whole before anything is drawn.
    auto whole = owned(loadSkinBitmap(copy.path(), "rows", SkinNameStyle::kInfix));
    ASSERT_EQ(whole->getNumBitmaps(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_NE(whole->getBitmapAt(i)->getSurface(), nullptr);
    auto render = [](CBitmap* bitmap, double scale, double top) {
        auto context = COffscreenContext::create(CPoint(24, 16), scale);
        context->beginDraw();
        context->drawBitmap(bitmap, CRect(2, top, 22, top + 10), CPoint(0, 20)); // the third of four frames
        context->endDraw();
        std::vector<CColor> out;
        auto* pixels = context->getBitmap()->getPlatformBitmap();
        for (int y = 0; y < int(16 * scale); ++y)
            for (int x = 0; x < int(24 * scale); ++x)
                out.push_back(pixels->getPixel(x, y));
        return out;
    };
    for (double scale : {1., 1.25, 1.5, 2.})
        for (double top : {1., 1.3, 1.5, 2.75}) {
            SCOPED_TRACE(std::to_string(scale) + " " + std::to_string(top));
            auto banded = owned(loadSkinBitmap(skin.path(), "rows", SkinNameStyle::kInfix));
            ASSERT_EQ(banded->getNumBitmaps(), 3u);
            EXPECT_EQ(render(banded, scale, top), render(whole, scale, top));
        }
    EXPECT_LT(decodedFilePictureBytes(skin.path()), (20u * 40 + 30u * 60 + 40u * 80) * 4);
    dropUnusedFilePictures();
}

TEST(SkinPictureCache, PicturesPastTheFolderBudgetDrawNothingAndTheDebugOutputNamesThem)
{
    SkinFolder skin, other;
    for (const auto* folder : {&skin, &other})
        for (const char* name : {"a.png", "b.png", "c.png"})
            folder->writeStrip(name, 50, 50); // 10,000 bytes decoded
    const ScopedBudget budget(25000);
    std::vector<SharedPointer<CBitmap>> keep;
    std::vector<CColor> drawn;
    const auto captured = tvk3::test::captureDebugOutput([&] {
        for (const auto* folder : {&skin, &other})
            for (const char* name : {"a.png", "b.png", "c.png"}) {
                keep.push_back(owned<CBitmap>(loadSkinBitmap(folder->path(), name)));
                drawn.push_back(drawnColour(keep.back(), 1., CPoint(50, 50)));
            }
    });
    // Each folder has a budget of its own: two pictures fit, the third does not.
    const std::vector<CColor> expected = {frameColor(0), frameColor(0), CColor(0, 0, 0, 0),
                                          frameColor(0), frameColor(0), CColor(0, 0, 0, 0)};
    EXPECT_EQ(drawn, expected);
    EXPECT_FALSE(keep[2]->isEmpty()); // it keeps its size: the layout does not change
    EXPECT_EQ(decodedFilePictureBytes(skin.path()), 20000u);
    EXPECT_NE(captured.debug.find(skin.path() + "c.png"), std::string::npos) << captured.debug;
    EXPECT_NE(captured.debug.find(other.path() + "c.png"), std::string::npos) << captured.debug;
    EXPECT_EQ(captured.debug.find("a.png"), std::string::npos) << captured.debug;
    keep.clear();
    dropUnusedFilePictures();
}

TEST(SkinPictureCache, RowsDecodedToReachAFrameCountAgainstTheBudgetSoADeepFrameCanBeRefusedBeforeDecoding)
{
    // Strips of ten frames of 50 x 10 pixels, without row groups: the last
    // frame is reached by decoding all 100 rows (20,000 bytes).
    SkinFolder skin;
    for (const char* name : {"a.png", "b.png", "c.png"})
        skin.writeStrip(name, 50, 100, 10);
    const ScopedBudget budget(25000);
    std::vector<SharedPointer<CBitmap>> keep;
    std::vector<CColor> drawn;
    const auto captured = tvk3::test::captureDebugOutput([&] {
        for (auto [name, frame] : {std::pair{"a.png", 9}, {"b.png", 9}, {"c.png", 0}}) {
            keep.push_back(owned<CBitmap>(loadSkinBitmap(skin.path(), name)));
            drawn.push_back(drawnColour(keep.back(), 1., CPoint(50, 10), CPoint(0, 10 * frame)));
        }
    });
    EXPECT_EQ(drawn, (std::vector<CColor>{frameColor(9), CColor(0, 0, 0, 0), frameColor(0)}));
    EXPECT_LE(decodedFilePictureBytes(skin.path()), 25000u);
    EXPECT_NE(captured.debug.find(skin.path() + "b.png"), std::string::npos) << captured.debug;
    EXPECT_EQ(captured.debug.find("a.png"), std::string::npos) << captured.debug;
    keep.clear();
    dropUnusedFilePictures();
}

TEST(SkinPictureCache, AFileChangedOnDiskIsReadAgainAndBrokenPixelsDrawNothing)
{
    SkinFolder skin;
    skin.writeStrip("pic.png", 20, 10);
    auto before = owned(loadSkinBitmap(skin.path(), "pic.png"));
    EXPECT_EQ(drawnColour(before, 1.), frameColor(0));

    skin.writeStrip("pic.png", 30, 10, 1, 1); // replaced: new size and colour
    auto after = owned(loadSkinBitmap(skin.path(), "pic.png"));
    EXPECT_EQ(after->getWidth(), 30);
    EXPECT_EQ(drawnColour(after, 1.), frameColor(0, 1));
    EXPECT_EQ(drawnColour(before, 1.), frameColor(0)); // the old bitmap keeps its pixels

    // A file whose header and end are intact but whose pixel data is damaged
    // is sized from its header and draws nothing.
    skin.writeStrip("good.png", 40, 40);
    std::vector<unsigned char> bytes = fileBytes(skin.path() + "good.png");
    ASSERT_GT(bytes.size(), 60u);
    for (size_t i = 45; i < bytes.size() - 16; ++i)
        bytes[i] ^= 0x5A;
    skin.writeBytes("damaged.png", bytes);
    auto damaged = owned(loadSkinBitmap(skin.path(), "damaged.png"));
    EXPECT_EQ(damaged->getWidth(), 40);
    EXPECT_EQ(drawnColour(damaged, 1.), CColor(0, 0, 0, 0));
    before = after = damaged = nullptr;
    dropUnusedFilePictures();
}

TEST(SkinPictureCache, WindowsOnSeveralThreadsShareTheCache)
{
    SkinFolder skin;
    for (int i = 0; i < 8; ++i)
        skin.writeStrip("p" + std::to_string(i) + ".png", 30, 30, 1, i % 3);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < 8; ++i) {
                    auto b = owned<CBitmap>(loadSkinBitmap(skin.path(), "p" + std::to_string(i) + ".png"));
                    if (drawnColour(b, 1.) != frameColor(0, i % 3))
                        ++wrong;
                }
                dropUnusedFilePictures();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    dropUnusedFilePictures();
}

} // namespace
