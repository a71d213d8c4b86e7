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

// The colour a bitmap draws at its top-left pixel at `scale` (transparent
// black when it draws nothing).
CColor drawnColour(CBitmap* bitmap, double scale)
{
    auto context = COffscreenContext::create(CPoint(4, 4), scale);
    if (!context)
        return {};
    context->beginDraw();
    context->drawBitmap(bitmap, CRect(0, 0, 4, 4));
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

    EXPECT_EQ(drawnColour(first, 2.), frameColor(0, 2));
    EXPECT_EQ(decodedFilePictureBytes(skin.path()), 40u * 80 * 4); // the 2x file only

    // A second window's bitmap of the same files shares the decoded pixels.
    auto second = owned(loadSkinBitmap(skin.path(), "knob", SkinNameStyle::kInfix));
    EXPECT_EQ(drawnColour(second, 2.), frameColor(0, 2));
    EXPECT_EQ(decodedFilePictureBytes(skin.path()), 40u * 80 * 4);
    EXPECT_EQ(drawnColour(second, 1.), frameColor(0, 0));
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
                drawn.push_back(drawnColour(keep.back(), 1.));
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
