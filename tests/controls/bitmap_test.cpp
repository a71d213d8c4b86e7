// Skin bitmaps: which resolutions a bitmap keeps, which one is drawn, and
// what a missing, broken or oversized file gives.
#include "controls_support.h"

#include <algorithm>
#include <optional>

using namespace ctltest;

namespace {

struct Size {
    int w, h;
};

// One table row: which of the 1x, 1.5x and 2x files exist and their pixel sizes, the expected
// addScaledBitmap answers, and the scale factors left on the bitmap.
struct ScaleCase {
    const char* what;
    std::optional<Size> base, mid, dbl; // the 1x, 1.5x and 2x files (absent: not written)
    bool midRead, dblRead;              // what addScaledBitmap answers
    std::vector<double> scales;         // representations kept, in order
};

// Scale factors of the representations, in stored order.
std::vector<double> scalesOf(const CBitmap& b)
{
    std::vector<double> s;
    for (uint32 i = 0; i < b.getNumBitmaps(); ++i)
        s.push_back(b.getBitmapAt(i)->getScaleFactor());
    return s;
}

// The same cases run under both naming styles for scaled files.
class ScaleAcceptance : public ::testing::TestWithParam<SkinNameStyle> {};

TEST_P(ScaleAcceptance, VariantsAreKeptOnlyWhenTheirWidthScaleGivesTheLogicalSizeExactly)
{
    // 100x41 with 150x62: the width gives scale 1.5, but 62 / 1.5 ≈ 41.3 is not 41, so the variant
    // is dropped. "names are not parsed": the 60-wide file named as 2x is kept at 60/40 = 1.5. A
    // second 60-wide file repeats scale 1.5 and is not added.
    const ScaleCase cases[] = {
        {"exact multiples", Size{40, 20}, Size{60, 30}, Size{80, 40}, true, true, {1, 1.5, 2}},
        {"odd base rounded up", Size{41, 41}, Size{62, 62}, Size{82, 82}, true, true, {1, 62. / 41, 2}},
        {"rounded quotient misses", Size{15, 15}, Size{22, 22}, Size{30, 30}, true, true, {1, 2}},
        {"axes rounded differently", Size{100, 41}, Size{150, 62}, Size{200, 82}, true, true, {1, 2}},
        {"names are not parsed", Size{40, 40}, std::nullopt, Size{60, 60}, false, true, {1, 1.5}},
        {"second variant of one width", Size{40, 40}, Size{60, 60}, Size{60, 60}, true, true, {1, 1.5}},
        {"only the 1x file", Size{30, 10}, std::nullopt, std::nullopt, false, false, {1}},
        {"no 1x file", std::nullopt, Size{60, 60}, Size{80, 80}, true, true, {}},
    };
    const SkinNameStyle style = GetParam();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SkinFolder skin;
        const SkinFileNames names = skinFileNames("knob", style);
        // The infix and suffix styles each name three files: 1x, 1.5x and 2x.
        ASSERT_EQ(names.count, 3);
        const std::optional<Size>* sizes[3] = {&c.base, &c.mid, &c.dbl};
        for (int i = 0; i < 3; ++i)
            if (*sizes[i])
                skin.writeStrip(names.files[i], (*sizes[i])->w, (*sizes[i])->h);

        auto bitmap = owned(loadSkinBitmap(skin.path(), names.files[0]));
        // The answer reports whether the file was read, not whether it was kept. In "rounded
        // quotient misses" both reads succeed, yet 1.5x is not kept.
        EXPECT_EQ(bitmap->addScaledBitmap(skin.path(), names.files[1]), c.midRead);
        EXPECT_EQ(bitmap->addScaledBitmap(skin.path(), names.files[2]), c.dblRead);
        EXPECT_EQ(scalesOf(*bitmap), c.scales);
        // The logical width is that of the 1x file, or 0 when there is none.
        EXPECT_EQ(bitmap->getWidth(), c.base ? c.base->w : 0);
        EXPECT_EQ(isBitmapMissing(bitmap), !c.base);

        // The builders' shorthand gathers the same representations.
        auto same = owned(loadSkinBitmap(skin.path(), "knob", style));
        EXPECT_EQ(scalesOf(*same), c.scales);
    }
}

INSTANTIATE_TEST_SUITE_P(BothSuffixStyles, ScaleAcceptance,
                         ::testing::Values(SkinNameStyle::kInfix, SkinNameStyle::kSuffix));

TEST(SkinFileNames, EachStyleNamesItsFiles)
{
    // Infix puts the scale before ".png" as "_x1.5", suffix as "_1.5x", and the single style names
    // one file.
    auto infix = skinFileNames("ctrl_rec", SkinNameStyle::kInfix);
    EXPECT_EQ(infix.files[0], "ctrl_rec.png");
    EXPECT_EQ(infix.files[1], "ctrl_rec_x1.5.png");
    EXPECT_EQ(infix.files[2], "ctrl_rec_x2.png");
    auto suffix = skinFileNames("whitekey", SkinNameStyle::kSuffix);
    EXPECT_EQ(suffix.files[1], "whitekey_1.5x.png");
    EXPECT_EQ(suffix.files[2], "whitekey_2x.png");
    auto single = skinFileNames("toggle_blue", SkinNameStyle::kSingle);
    EXPECT_EQ(single.count, 1);
    EXPECT_EQ(single.files[0], "toggle_blue.png");
}

TEST(SkinBitmap, UnreadableFilesLeaveTheBitmapEmptyOrTheVariantUnread)
{
    SkinFolder skin;
    // Each name below is unusable for a different reason. Each must give an empty bitmap and, as a
    // variant, be refused while the good bitmap keeps its one representation.
    skin.writeBytes("garbage.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    // A valid signature and header chunk claiming 100000 x 100000 pixels.
    std::vector<unsigned char> huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                       0,    1,   0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    skin.writeBytes("huge.png", huge);
    skin.writeStrip("good.png", 20, 10);
    // A truncated copy of a good file.
    {
        std::FILE* f = std::fopen((skin.path() + "good.png").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<unsigned char> bytes(4096);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        bytes.resize(bytes.size() / 2);
        skin.writeBytes("truncated.png", bytes);
    }
    // sub/inner.png is a valid file, so its rejection comes only from the separator in the name.
    std::filesystem::create_directory(skin.path() + "sub");
    skin.writeStrip("sub/inner.png", 20, 10);

    for (const char* name : {"garbage.png", "huge.png", "truncated.png", "missing.png", "sub/inner.png",
                             "../good.png", ""}) {
        SCOPED_TRACE(name);
        auto b = owned(loadSkinBitmap(skin.path(), name));
        EXPECT_TRUE(isBitmapMissing(b));
        EXPECT_EQ(b->getNumBitmaps(), 0u);
        auto good = owned(loadSkinBitmap(skin.path(), "good.png"));
        EXPECT_FALSE(good->addScaledBitmap(skin.path(), name));
        EXPECT_EQ(good->getNumBitmaps(), 1u);
    }
    // A folder that does not exist loads nothing.
    auto none = owned(loadSkinBitmap(skin.path() + "nowhere/", "good.png"));
    EXPECT_TRUE(isBitmapMissing(none));
}

TEST(SkinBitmap, AnEmptyFolderLooksTheNameUpAmongTheModuleResources)
{
    // No "PNG" resource of that name: empty, and it offers no candidate.
    auto b = owned(new MyBitmap2("", "no_such_picture.png"));
    EXPECT_TRUE(isBitmapMissing(b));
    EXPECT_FALSE(b->addScaledBitmap("", "no_such_picture_x2.png"));
    // The label image the module carries, at 1x, 1.5x and 2x.
    auto labels = owned(loadLabelsBitmap());
    ASSERT_FALSE(isBitmapMissing(labels));
    ASSERT_EQ(labels->getNumBitmaps(), 3u);
    std::vector<double> scales;
    for (uint32_t i = 0; i < labels->getNumBitmaps(); ++i)
        scales.push_back(labels->getBitmapAt(i)->getScaleFactor());
    std::sort(scales.begin(), scales.end());
    EXPECT_EQ(scales, (std::vector<double>{1., 1.5, 2.}));
}

TEST(SkinBitmap, PathComponentsAreSingleNames)
{
    struct {
        const char* name;
        bool ok;
    } cases[] = {{"Default", true}, {"My Skin 2", true}, {"a.b", true}, {"", false}, {".", false},
                 {"..", false},     {"a/b", false},      {"a\\b", false}, {"C:", false}, {"../x", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isSinglePathComponent(c.name), c.ok) << c.name;
}

class BitmapDrawing : public ControlFrameTest {};

TEST_F(BitmapDrawing, TheRepresentationNearestToTheDrawingScaleIsDrawn)
{
    SkinFolder skin;
    // The panel gets all three representations, and lone gets only a 1x file.
    skin.writeSkinStrip("panel", SkinNameStyle::kInfix, 40, 20, 1);
    skin.writeStrip("lone.png", 40, 20);
    auto full = owned(loadSkinBitmap(skin.path(), "panel", SkinNameStyle::kInfix));
    auto lone = owned(loadSkinBitmap(skin.path(), "lone", SkinNameStyle::kInfix));
    ASSERT_EQ(full->getNumBitmaps(), 3u);
    ASSERT_EQ(lone->getNumBitmaps(), 1u);
    struct {
        double zoom;
        int fullScaleIndex;
    } cases[] = {{1., 0}, {1.25, 1}, {1.5, 1}, {2., 2}}; // a tie goes to the larger file
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        openFrame(100, 50, c.zoom);
        auto* a = new CView(CRect(0, 0, 40, 20));
        a->setBackground(full);
        auto* b = new CView(CRect(50, 0, 90, 20));
        b->setBackground(lone); // drawn scaled from its only file
        frame->addView(a);
        frame->addView(b);
        // The colour of frame 0 shows which representation was drawn at this zoom.
        EXPECT_TRUE(near(pixelAt(20, 10), frameColor(0, c.fullScaleIndex)));
        EXPECT_TRUE(near(pixelAt(70, 10), frameColor(0, 0)));
        // x = 95 lies past view b, which ends at 90, so the bare frame shows as black.
        EXPECT_TRUE(near(pixelAt(95, 10), kBlackCColor));
    }
}

} // namespace
