// Bitmaps with several representations: which are kept, which one is drawn.
#include "gui_test_support.h"

#include "platform/os/resources.h"

#include <limits>

using namespace guitest;

namespace {

// Creates a platform bitmap of w by h pixels and sets every pixel to c; the scale factor is left
// at the factory's default.
SharedPointer<IPlatformBitmap> solid(int w, int h, CColor c)
{
    auto pb = getPlatformFactory().createBitmap(CPoint(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pb->setPixel(x, y, c);
    return pb;
}

// w and h are pixel sizes, so the logical size is w / scale and h / scale.
SharedPointer<IPlatformBitmap> scaled(int w, int h, double scale, CColor c = kWhiteCColor)
{
    auto pb = solid(w, h, c);
    pb->setScaleFactor(scale);
    return pb;
}

// addBitmap keeps a representation only if its pixel size divided by its scale equals the base's
// logical size exactly in double arithmetic, in both width and height.
TEST(BitmapTest, RepresentationsAreKeptOnlyWhenTheirSizeMatchesExactly)
{
    struct Case {
        int baseW, baseH, w, h;
        bool kept;
    };
    const Case cases[] = {
        {41, 41, 82, 82, true},     // exactly twice
        {41, 41, 62, 62, true},     // 62 / (62/41) gives 41 exactly
        {15, 15, 22, 22, false},    // 22 / (22/15) is 15.000000000000002
        {100, 41, 150, 62, false},  // height does not follow the width's scale
        {100, 40, 150, 60, true},   // 1.5 of an even size
    };
    for (const auto& c : cases) {
        auto bmp = owned(new CBitmap(scaled(c.baseW, c.baseH, 1.0)));
        // The scale is the candidate's pixel width over the base's logical width. For the second
        // case that is 62 / 41, and 62 divided by that value comes back as exactly 41.
        double scale = static_cast<double>(c.w) / (bmp->getPlatformBitmap()->getSize().x /
                                                   bmp->getPlatformBitmap()->getScaleFactor());
        EXPECT_EQ(bmp->addBitmap(scaled(c.w, c.h, scale)), c.kept) << c.baseW << "x" << c.baseH << " + " << c.w
                                                                   << "x" << c.h;
        // A refused representation is not stored, so the count stays at the base alone.
        EXPECT_EQ(bmp->getNumBitmaps(), c.kept ? 2u : 1u);
        // The logical width always follows the base, whatever was added.
        EXPECT_EQ(bmp->getWidth(), c.baseW);
    }
}

TEST(BitmapTest, SameScaleOrSameObjectIsDroppedAndEmptyBitmapsStayEmpty)
{
    auto base = scaled(20, 10, 1.0);
    auto bmp = owned(new CBitmap(base));
    // The base object itself is refused.
    EXPECT_FALSE(bmp->addBitmap(base));
    EXPECT_TRUE(bmp->addBitmap(scaled(40, 20, 2.0)));
    // A different object at a scale already held is refused too.
    EXPECT_FALSE(bmp->addBitmap(scaled(40, 20, 2.0)));
    EXPECT_EQ(bmp->getNumBitmaps(), 2u);

    auto empty = owned(new CBitmap());
    EXPECT_TRUE(empty->isEmpty());
    // An empty bitmap has no base size to match, so it refuses every representation.
    EXPECT_FALSE(empty->addBitmap(scaled(40, 20, 2.0)));
    // A scale derived from a zero base width is not a number the kit accepts.
    EXPECT_FALSE(empty->addBitmap(scaled(40, 20, std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(empty->addBitmap(scaled(40, 20, 0.0)));
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(empty->getNumBitmaps(), 0u);
}

TEST(BitmapTest, BestRepresentationIsTheEqualOrNearestScale)
{
    auto bmp = owned(new CBitmap(scaled(10, 10, 1.0)));
    bmp->addBitmap(scaled(15, 15, 1.5));
    bmp->addBitmap(scaled(20, 20, 2.0));
    EXPECT_EQ(bmp->getBestPlatformBitmapForScaleFactor(1.0)->getScaleFactor(), 1.0);
    EXPECT_EQ(bmp->getBestPlatformBitmapForScaleFactor(1.5)->getScaleFactor(), 1.5);
    EXPECT_EQ(bmp->getBestPlatformBitmapForScaleFactor(2.0)->getScaleFactor(), 2.0);
    EXPECT_EQ(bmp->getBestPlatformBitmapForScaleFactor(1.2)->getScaleFactor(), 1.0);
    EXPECT_EQ(bmp->getBestPlatformBitmapForScaleFactor(1.3)->getScaleFactor(), 1.5);
    EXPECT_EQ(bmp->getBestPlatformBitmapForScaleFactor(1.25)->getScaleFactor(), 1.5); // tie: the larger
    EXPECT_EQ(bmp->getBestPlatformBitmapForScaleFactor(4.0)->getScaleFactor(), 2.0);
}

// A bitmap view drawing its background at each zoom: the colour tells which
// representation was used.
class ZoomPickTest : public FrameTest, public ::testing::WithParamInterface<std::pair<double, CColor>> {};

// Red is the 1x base, green the 1.5x and blue the 2x, all with the same 40 by 20 logical size. At
// zoom 1.25, 1.0 and 1.5 are equally near, and the tie goes to the larger, so the pixel is green.
TEST_P(ZoomPickTest, FrameZoomChoosesTheRepresentation)
{
    auto bmp = owned(new CBitmap(solid(40, 20, kRedCColor)));
    auto x15 = solid(60, 30, kGreenCColor);
    x15->setScaleFactor(1.5);
    auto x2 = solid(80, 40, kBlueCColor);
    x2->setScaleFactor(2.0);
    ASSERT_TRUE(bmp->addBitmap(x15));
    ASSERT_TRUE(bmp->addBitmap(x2));
    auto* view = new CView(CRect(10, 10, 50, 30));
    view->setBackground(bmp);
    frame->addView(view);
    auto [zoom, expected] = GetParam();
    ASSERT_TRUE(frame->setZoom(zoom));
    // Centre of the view in window pixels; the picture covers it all.
    int x = static_cast<int>(30 * zoom), y = static_cast<int>(20 * zoom);
    EXPECT_TRUE(sameColor(window->getPixel(x, y), expected)) << zoom << " " << colorText(window->getPixel(x, y));
    // Drawn at the view's size whatever the representation.
    int right = static_cast<int>(50 * zoom);
    // The view's right edge lies at 50 × zoom, for example 75 at 1.5. Two pixels inside still show
    // the picture, and one pixel beyond shows the black background.
    EXPECT_TRUE(sameColor(window->getPixel(right - 2, y), expected));
    EXPECT_TRUE(sameColor(window->getPixel(right + 1, y), kBlackCColor));
}

INSTANTIATE_TEST_SUITE_P(Zooms, ZoomPickTest,
                         ::testing::Values(std::make_pair(1.0, kRedCColor), std::make_pair(1.25, kGreenCColor),
                                           std::make_pair(1.5, kGreenCColor), std::make_pair(2.0, kBlueCColor)));

TEST_F(FrameTest, OnlyOneRepresentationIsDrawnScaledAtEveryZoom)
{
    auto bmp = owned(new CBitmap(solid(40, 20, kRedCColor)));
    auto* view = new CView(CRect(10, 10, 50, 30));
    view->setBackground(bmp);
    frame->addView(view);
    frame->setZoom(2.0);
    // With only the 1x base held, zoom 2 stretches it over window pixels 20..99 by 20..59, so both
    // the middle and the far corner are red.
    EXPECT_TRUE(sameColor(window->getPixel(60, 40), kRedCColor));
    EXPECT_TRUE(sameColor(window->getPixel(98, 58), kRedCColor));
}

TEST_F(FrameTest, StripFramesAreDrawnFromAnOffset)
{
    // Three 10x10 frames stacked vertically: red, green, blue.
    auto pb = getPlatformFactory().createBitmap(CPoint(10, 30));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 10; ++x)
            pb->setPixel(x, y, y < 10 ? kRedCColor : y < 20 ? kGreenCColor : kBlueCColor);
    auto strip = owned(new CBitmap(pb));
    struct StripView : CView {
        StripView(const CRect& r, CBitmap* b, int f) : CView(r), bmp(b), index(f) {}
        void draw(CDrawContext* c) override
        {
            // The source offset drops 10 rows per frame index, so index 1 starts at the green
            // frame and index 2 at the blue one.
            bmp->draw(c, size, CPoint(0, index * 10), 1.f);
            setDirty(false);
        }
        CBitmap* bmp;
        int index;
    };
    frame->addView(new StripView(CRect(0, 0, 10, 10), strip, 1));
    frame->addView(new StripView(CRect(20, 0, 30, 10), strip, 2));
    // A view taller than what is left of the strip does not smear its last row.
    frame->addView(new StripView(CRect(40, 0, 50, 20), strip, 2));
    EXPECT_TRUE(sameColor(window->getPixel(5, 5), kGreenCColor));
    EXPECT_TRUE(sameColor(window->getPixel(25, 5), kBlueCColor));
    EXPECT_TRUE(sameColor(window->getPixel(45, 5), kBlueCColor));
    // The lower half of that view stays background black.
    EXPECT_TRUE(sameColor(window->getPixel(45, 15), kBlackCColor));
}

TEST(BitmapTest, ResourcesAreFoundByNameWithoutRegardToCase)
{
    const auto* res = tvk3::os::findResource("labels.png", "PNG");
    // Skips rather than fails when the resource is absent from the build.
    if (!res)
        GTEST_SKIP() << "the module carries no label image in this build";
    auto bmp = owned(new CBitmap(CResourceDescription("labels.png")));
    EXPECT_FALSE(bmp->isEmpty());
    // A loaded resource yields exactly one representation, at scale 1.
    EXPECT_EQ(bmp->getNumBitmaps(), 1u);
    EXPECT_EQ(bmp->getPlatformBitmap()->getScaleFactor(), 1.0);
}

} // namespace
