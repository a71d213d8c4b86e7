// Drawing through the frame: shapes, arcs, clipping, alpha, zoom, text, PNG.
#include "gui_test_support.h"
#include "support/scratch_folder.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>

using namespace guitest;

namespace {

// A view that draws with a function.
class LambdaView : public CView {
public:
    // Runs the function with the context and the view's own rect, then clears the dirty flag so
    // the view is not redrawn again at once.
    LambdaView(const CRect& r, std::function<void(CDrawContext*, const CRect&)> f) : CView(r), fn(std::move(f)) {}
    void draw(CDrawContext* context) override
    {
        fn(context, size);
        setDirty(false);
    }
    std::function<void(CDrawContext*, const CRect&)> fn;
};

std::string tempPath(const std::string& name)
{
    // Files go into the current test's scratch folder.
    return (tvk3::test::currentScratchFolder() / name).string();
}

TEST_F(FrameTest, ArcRunsClockwiseFromThreeOClock)
{
    // A thick arc from 0 to 90 degrees on a circle of radius 30 around (100,50):
    // clockwise on screen goes from three o'clock down to six o'clock.
    frame->addView(new LambdaView(CRect(0, 0, 200, 100), [](CDrawContext* c, const CRect&) {
        c->setFrameColor(kRedCColor);
        c->setLineWidth(6);
        c->setDrawMode(kAntiAliasing);
        c->drawArc(CRect(70, 20, 130, 80), 0, 90, kDrawStroked);
    }));
    // A pixel counts as drawn when its red channel is above 200.
    auto on = [&](int x, int y) { return window->getPixel(x, y).red > 200; };
    // 30 / √2 is about 21.2, so the 45-degree point of the circle is near (121, 71).
    double d = 30 / std::sqrt(2.);
    EXPECT_TRUE(on(static_cast<int>(100 + d), static_cast<int>(50 + d)));  // lower right (45 degrees)
    EXPECT_TRUE(on(129, 52));                                             // just after three o'clock
    EXPECT_TRUE(on(102, 79));                                             // just before six o'clock
    EXPECT_FALSE(on(static_cast<int>(100 + d), static_cast<int>(50 - d))); // upper right
    EXPECT_FALSE(on(static_cast<int>(100 - d), static_cast<int>(50 + d))); // lower left
}

TEST_F(FrameTest, ArcAcrossZeroWrapsClockwise)
{
    frame->addView(new LambdaView(CRect(0, 0, 200, 100), [](CDrawContext* c, const CRect&) {
        c->setFrameColor(kGreenCColor);
        c->setLineWidth(6);
        c->setDrawMode(kAntiAliasing);
        // From 270 to 45 degrees the arc passes through 0, so the stroke covers the upper right
        // and three o'clock but not the left side.
        c->drawArc(CRect(70, 20, 130, 80), 270, 45, kDrawStroked); // twelve o'clock round to half past four
    }));
    auto on = [&](int x, int y) { return window->getPixel(x, y).green > 200; };
    double d = 30 / std::sqrt(2.);
    EXPECT_TRUE(on(static_cast<int>(100 + d), static_cast<int>(50 - d))); // upper right
    EXPECT_TRUE(on(129, 50));
    EXPECT_FALSE(on(static_cast<int>(100 - d), static_cast<int>(50 - d))); // upper left
    EXPECT_FALSE(on(static_cast<int>(100 - d), static_cast<int>(50 + d))); // lower left
}

TEST_F(FrameTest, ShapesFillAndFrameExactPixelsWhenAliased)
{
    frame->addView(new LambdaView(CRect(0, 0, 200, 100), [](CDrawContext* c, const CRect&) {
        c->setFillColor(kBlueCColor);
        // A filled rect covers 10..19; its right and bottom edges are exclusive.
        c->drawRect(CRect(10, 10, 20, 20), kDrawFilled);
        c->setFrameColor(kRedCColor);
        c->setLineWidth(1);
        // The 1-pixel stroke lies on 30..39, the same pixels a fill would cover.
        c->drawRect(CRect(30, 10, 40, 20), kDrawStroked); // stroke inside the rect
        c->drawLine({50, 15}, {60, 15});
        c->setFillColor(kWhiteCColor);
        c->drawPolygon({{70, 10}, {80, 10}, {70, 20}}, kDrawFilled);
    }));
    EXPECT_TRUE(sameColor(window->getPixel(10, 10), kBlueCColor));
    EXPECT_TRUE(sameColor(window->getPixel(19, 19), kBlueCColor));
    EXPECT_TRUE(sameColor(window->getPixel(20, 20), kBlackCColor));
    EXPECT_TRUE(sameColor(window->getPixel(30, 10), kRedCColor));
    EXPECT_TRUE(sameColor(window->getPixel(39, 19), kRedCColor));
    EXPECT_TRUE(sameColor(window->getPixel(40, 20), kBlackCColor));
    EXPECT_TRUE(sameColor(window->getPixel(35, 15), kBlackCColor)); // not filled
    EXPECT_TRUE(sameColor(window->getPixel(55, 15), kRedCColor));
    // The horizontal line covers row 15 only.
    EXPECT_TRUE(sameColor(window->getPixel(55, 14), kBlackCColor));
    EXPECT_TRUE(sameColor(window->getPixel(72, 12), kWhiteCColor));
    // (72, 12) has x + y = 84, inside the hypotenuse x + y = 90, while (78, 18) has 96 and lies
    // outside it.
    EXPECT_TRUE(sameColor(window->getPixel(78, 18), kBlackCColor));
}

TEST_F(FrameTest, ViewsAreClippedToTheirRectAndToTheirContainers)
{
    auto* container = new CViewContainer(CRect(20, 20, 80, 60));
    container->setBackgroundColor(kGreenCColor);
    // Draws far beyond its own rect.
    container->addView(new LambdaView(CRect(10, 10, 30, 30), [](CDrawContext* c, const CRect&) {
        c->setFillColor(kRedCColor);
        c->drawRect(CRect(-100, -100, 300, 300), kDrawFilled);
    }));
    // Partly outside the container.
    container->addView(new FillView(CRect(40, 30, 100, 80), kBlueCColor));
    frame->addView(container);
    EXPECT_TRUE(sameColor(window->getPixel(35, 35), kRedCColor));   // inside the view
    EXPECT_TRUE(sameColor(window->getPixel(25, 25), kGreenCColor)); // container, outside the view
    // x = 50 is just past the red view's exclusive right edge, so the container's green shows.
    EXPECT_TRUE(sameColor(window->getPixel(50, 35), kGreenCColor));
    EXPECT_TRUE(sameColor(window->getPixel(70, 55), kBlueCColor));
    EXPECT_TRUE(sameColor(window->getPixel(85, 55), kBlackCColor)); // clipped by the container
    EXPECT_TRUE(sameColor(window->getPixel(10, 10), kBlackCColor));
}

TEST_F(FrameTest, ClipRectNestsAndRestores)
{
    std::vector<CRect> seen;
    frame->addView(new LambdaView(CRect(10, 10, 110, 60), [&](CDrawContext* c, const CRect&) {
        CRect outer;
        // Inside draw the clip equals the view's rect, in the same coordinates that setClipRect
        // takes.
        c->getClipRect(outer);
        seen.push_back(outer);
        CRect inner(20, 20, 40, 40);
        // Bounding the inner rect to the outer one keeps the narrowed clip from growing past the
        // view.
        inner.bound(outer);
        c->setClipRect(inner);
        c->setFillColor(kRedCColor);
        c->drawRect(CRect(0, 0, 200, 100), kDrawFilled);
        // Setting the outer rect again must restore the clip that getClipRect reported first.
        c->setClipRect(outer);
        CRect back;
        c->getClipRect(back);
        seen.push_back(back);
    }));
    window->redrawAll();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], CRect(10, 10, 110, 60));
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_TRUE(sameColor(window->getPixel(25, 25), kRedCColor));
    EXPECT_TRUE(sameColor(window->getPixel(45, 25), kBlackCColor));
}

TEST_F(FrameTest, OnlyTheInvalidAreaIsRepainted)
{
    int draws = 0;
    auto* counted = new LambdaView(CRect(100, 0, 200, 100), [&](CDrawContext* c, const CRect& r) {
        ++draws;
        c->setFillColor(kWhiteCColor);
        c->drawRect(r, kDrawFilled);
    });
    auto* other = new FillView(CRect(0, 0, 50, 50), kRedCColor);
    frame->addView(counted);
    frame->addView(other);
    window->flush();
    // Draws caused by the first flush are discarded so that only repaints are counted.
    draws = 0;
    other->invalid();
    window->flush();
    // Invalidating the other view's area does not touch this one.
    EXPECT_EQ(draws, 0);
    counted->invalid();
    window->flush();
    EXPECT_EQ(draws, 1);
}

TEST_F(FrameTest, AlphaAndHiddenViews)
{
    auto* half = new FillView(CRect(0, 0, 50, 50), kWhiteCColor);
    half->setAlphaValue(0.5f);
    auto* hidden = new FillView(CRect(50, 0, 100, 50), kWhiteCColor);
    hidden->setVisible(false);
    frame->addView(half);
    frame->addView(hidden);
    CColor c = window->getPixel(10, 10);
    // 50% white over black gives a red channel near 128.
    EXPECT_NEAR(c.red, 128, 2);
    EXPECT_TRUE(sameColor(window->getPixel(60, 10), kBlackCColor));
    hidden->setVisible(true);
    // Making a view visible repaints it with no explicit flush.
    EXPECT_TRUE(sameColor(window->getPixel(60, 10), kWhiteCColor));
}

TEST_F(FrameTest, ZoomScalesDrawing)
{
    frame->addView(new FillView(CRect(10, 10, 20, 20), kRedCColor));
    frame->setZoom(2.0);
    // Zoom 2 maps 10..20 to window pixels 20..39.
    EXPECT_TRUE(sameColor(window->getPixel(20, 20), kRedCColor));
    EXPECT_TRUE(sameColor(window->getPixel(39, 39), kRedCColor));
    EXPECT_TRUE(sameColor(window->getPixel(40, 40), kBlackCColor));
    EXPECT_TRUE(sameColor(window->getPixel(19, 19), kBlackCColor));
}

TEST_F(FrameTest, TextIsDrawnInsideItsRectWithTheChosenAlignment)
{
    auto font = makeOwned<CFontDesc>("Arial", 14, kBoldFace);
    std::vector<CCoord> widths;
    frame->addView(new LambdaView(CRect(0, 0, 200, 100), [&](CDrawContext* c, const CRect&) {
        c->setFont(font);
        c->setFontColor(kWhiteCColor);
        // The width of an empty string must be 0.
        widths.push_back(c->getStringWidth("MMMM"));
        widths.push_back(c->getStringWidth(""));
        c->drawString("MMMM", CRect(0, 0, 200, 30), kLeftText);
        c->drawString("MMMM", CRect(0, 40, 200, 70), kRightText);
    }));
    window->redrawAll();
    ASSERT_GE(widths.size(), 2u);
    EXPECT_GT(widths[0], 30);
    EXPECT_LT(widths[0], 80);
    EXPECT_EQ(widths[1], 0);
    auto inkIn = [&](CRect r) {
        for (int y = static_cast<int>(r.top); y < r.bottom; ++y)
            for (int x = static_cast<int>(r.left); x < r.right; ++x)
                if (window->getPixel(x, y).red > 128)
                    return true;
        return false;
    };
    auto bmp = window->getBitmap();
    EXPECT_TRUE(inkIn(CRect(0, 5, 60, 25)));
    EXPECT_FALSE(inkIn(CRect(100, 5, 200, 25)));
    EXPECT_TRUE(inkIn(CRect(140, 45, 200, 65)));
    EXPECT_FALSE(inkIn(CRect(0, 45, 100, 65)));
    // Text is centred vertically in its 30-pixel rect, so no ink reaches the top three rows.
    EXPECT_FALSE(inkIn(CRect(0, 0, 200, 3))); // vertically centred, not at the top
}

TEST_F(FrameTest, BrokenTextOrCoordinatesDoNotStopLaterDrawing)
{
    CCoord width = -1;
    frame->addView(new LambdaView(CRect(0, 0, 200, 100), [&](CDrawContext* c, const CRect&) {
        c->setFontColor(kWhiteCColor);
        // Latin-1 bytes, as a name read from a foreign file may carry.
        c->drawString("Acid \xE9t\xE9 \xFF\xC3", CRect(0, 0, 200, 30), kLeftText);
        width = c->getStringWidth("\xFF\xFE");
        {
            // The degenerate transform is scoped, so it no longer applies once the block ends.
            CDrawContext::Transform t(*c, CGraphicsTransform().scale(0, 0));
            c->drawRect(CRect(0, 0, 10, 10), kDrawFilled);
        }
        c->drawString("nan", CPoint(std::nan(""), 10));
        c->drawEllipse(CRect(50, 50, 50, 80), kDrawFilled); // no width
        c->setFillColor(kRedCColor);
        c->drawRect(CRect(150, 50, 200, 100), kDrawFilled);
    }));
    // The red rect drawn last still appears, so none of the broken calls before it stopped
    // drawing.
    EXPECT_TRUE(sameColor(window->getPixel(170, 70), kRedCColor));
    EXPECT_GT(width, 0); // replacement characters have a width
}

TEST(FontTest, WindowsFacesMapToInstalledFaces)
{
    EXPECT_EQ(CFontDesc("Arial", 12).getPlatformFamily(), "Liberation Sans");
    EXPECT_EQ(CFontDesc("Impact", 12).getPlatformFamily(), "DejaVu Sans");
    // Wine's Tahoma (fonts-wine) when it is installed, else the face of nearly its width.
    const bool wineTahoma = std::ifstream("/usr/share/wine/fonts/tahoma.ttf").good();
    EXPECT_EQ(CFontDesc("Tahoma", 12).getPlatformFamily(), wineTahoma ? "Tahoma" : "Liberation Sans");
    // The kit's system font is Arial at size 12.
    EXPECT_EQ(std::string(kSystemFont->getName()), "Arial");
    EXPECT_EQ(kSystemFont->getSize(), 12);
}

TEST_F(FrameTest, SavedPictureReloadsWithTheSamePixels)
{
    frame->addView(new FillView(CRect(0, 0, 100, 100), CColor(10, 200, 30, 255)));
    frame->addView(new FillView(CRect(100, 0, 200, 100), CColor(250, 5, 120, 255)));
    std::string path = tempPath("frame.png");
    ASSERT_TRUE(window->savePNG(path));
    auto loaded = getPlatformFactory().createBitmapFromPath(path.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getSize(), CPoint(200, 100));
    // A tolerance of 0 requires the saved and reloaded pixels to match exactly.
    EXPECT_TRUE(sameColor(loaded->getPixel(50, 50), CColor(10, 200, 30, 255), 0));
    EXPECT_TRUE(sameColor(loaded->getPixel(150, 50), CColor(250, 5, 120, 255), 0));
    auto bitmap = owned(new CBitmap(loaded));
    // A bitmap built from the loaded picture has its pixel width as its logical width.
    EXPECT_EQ(bitmap->getWidth(), 200);
    std::remove(path.c_str());
}

TEST(BitmapLoadTest, MissingOrMalformedFilesGiveNoPicture)
{
    std::string path = tempPath("broken.png");
    {
        std::ofstream f(path, std::ios::binary);
        const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                        0, 0, 0, 40, 0, 0, 0, 40, 8, 6, 0, 0, 0};
        f.write(reinterpret_cast<const char*>(header), sizeof header); // truncated after the header
    }
    EXPECT_FALSE(getPlatformFactory().createBitmapFromPath(path.c_str()));
    {
        std::ofstream f(path, std::ios::binary);
        f << "not a png at all";
    }
    EXPECT_FALSE(getPlatformFactory().createBitmapFromPath(path.c_str()));
    {
        // A header claiming a huge picture is refused before decoding.
        std::ofstream f(path, std::ios::binary);
        const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                        0x7F, 0, 0, 0, 0x7F, 0, 0, 0, 8, 6, 0, 0, 0};
        f.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    EXPECT_FALSE(getPlatformFactory().createBitmapFromPath(path.c_str()));
    EXPECT_FALSE(getPlatformFactory().createBitmapFromPath("/nonexistent/dir/x.png"));
    // A null path is refused.
    EXPECT_FALSE(getPlatformFactory().createBitmapFromPath(nullptr));
    std::remove(path.c_str());
    // A FIFO is refused without waiting for a writer; so is a folder.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(getPlatformFactory().createBitmapFromPath(path.c_str()));
    std::remove(path.c_str());
    EXPECT_FALSE(getPlatformFactory().createBitmapFromPath("/tmp"));
    auto missing = owned(new CBitmap(CResourceDescription("NO_SUCH_RESOURCE.PNG")));
    EXPECT_TRUE(missing->isEmpty());
    // A missing resource leaves the bitmap empty, with no platform bitmap.
    EXPECT_EQ(missing->getPlatformBitmap(), nullptr);
}

TEST(OffscreenContextTest, DrawsIntoABitmapAtItsScale)
{
    // The context is 32 by 32 logical units at scale 2, backed by a 64 by 64 pixel bitmap.
    auto ctx = COffscreenContext::create(CPoint(32, 32), 2.0);
    ASSERT_TRUE(ctx);
    ctx->beginDraw();
    ctx->setFillColor(kBlackCColor);
    ctx->drawRect(CRect(0, 0, 32, 32), kDrawFilled);
    ctx->setFillColor(kGreenCColor);
    ctx->drawRect(CRect(0, 0, 16, 16), kDrawFilled);
    ctx->endDraw();
    CBitmap* bmp = ctx->getBitmap();
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->getWidth(), 32);
    IPlatformBitmap* pb = bmp->getPlatformBitmap();
    EXPECT_EQ(pb->getSize(), CPoint(64, 64));
    EXPECT_EQ(pb->getScaleFactor(), 2.0);
    // The logical 16 by 16 green square covers pixels 0..31, so pixel 32 is outside it.
    EXPECT_TRUE(sameColor(pb->getPixel(31, 31), kGreenCColor, 0));
    EXPECT_TRUE(sameColor(pb->getPixel(32, 32), kBlackCColor, 0));
}

TEST_F(FrameTest, GraphicsPathFillsAndStrokes)
{
    frame->addView(new LambdaView(CRect(0, 0, 200, 100), [](CDrawContext* c, const CRect&) {
        auto path = owned(c->createGraphicsPath());
        path->beginSubpath({10, 10});
        path->addLine({60, 10});
        path->addLine({60, 60});
        // The closed triangle (10,10), (60,10), (60,60) covers the points where x > y. So (55, 20)
        // lies inside it and (20, 50) lies outside.
        path->closeSubpath();
        path->addRoundRect(CRect(100, 10, 160, 60), 10);
        c->setFillColor(kRedCColor);
        c->drawGraphicsPath(path, CDrawContext::kPathFilled);
    }));
    EXPECT_TRUE(sameColor(window->getPixel(55, 20), kRedCColor));
    EXPECT_TRUE(sameColor(window->getPixel(20, 50), kBlackCColor));
    EXPECT_TRUE(sameColor(window->getPixel(130, 35), kRedCColor));
    // The round rect's corner radius of 10 leaves (101, 11) outside the curve.
    EXPECT_TRUE(sameColor(window->getPixel(101, 11), kBlackCColor)); // rounded corner
}

} // namespace
