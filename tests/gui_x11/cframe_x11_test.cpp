// A kit frame embedded in a host window through the X11 backend: clicks
// injected with XTest reach the right view at 100 % and 200 % zoom, and what
// the window shows (XGetImage) matches the offscreen picture of the same frame.
#include "support/scratch_folder.h"
#include "gui_x11/test_views.h"
#include "platform/gui/ctextedit.h"
#include "platform/gui/offscreen_frame.h"

#include "gui_x11/x11_test_support.h"
#include "platform/gui/x11/x11_frame.h"

#include <X11/keysym.h>

#include <thread>

using namespace VSTGUI;
using namespace x11test;

namespace {

// Embeds a 200x120 frame by window ID in a host window of the same size at (100,100); window is
// the frame's own X window, the one that clicks, grabs and drops go to.
class CFrameX11Test : public X11Fixture {
protected:
    void SetUp() override
    {
        X11Fixture::SetUp();
        // If the base fixture skipped or failed, returning here leaves frame null, which TearDown
        // checks for.
        if (IsSkipped() || HasFatalFailure())
            return;
        X11::installFrameFactory();
        X11::setRunLoop(loop);
        parent = makeWindow(100, 100, 200, 120);
        frame = new CFrame(CRect(0, 0, 200, 120), nullptr);
        views = addTestViews(frame);
        const bool opened = frame->open(reinterpret_cast<void*>(uintptr_t(parent)), PlatformType::kX11EmbedWindowID);
        // The run loop is cleared before the assertion, so it is reset even when open fails.
        X11::setRunLoop(nullptr);
        ASSERT_TRUE(opened);
        // The platform frame's representation is its X window ID, cast back to a Window.
        window = Window(reinterpret_cast<uintptr_t>(frame->getPlatformFrame()->getPlatformRepresentation()));
        ASSERT_NE(window, 0u);
    }
    void TearDown() override
    {
        if (frame)
            closeFrame(frame);
        frame = nullptr;
        X11Fixture::TearDown();
    }

    // Zooms the frame; the host window follows, as a host resizes on request.
    void zoomTo(double zoom)
    {
        ASSERT_TRUE(frame->setZoom(zoom));
        XResizeWindow(client, parent, unsigned(200 * zoom), unsigned(120 * zoom));
        XSync(client, False);
        // The wait ends once the grabbed window has the zoomed size and shows red at (30,35) and
        // blue at (130,35), both scaled; at zoom 2 that means 400x240 with samples at (60,70) and
        // (260,70).
        const Rgb red{220, 30, 30}, blue{30, 30, 220};
        ASSERT_TRUE(pumpUntil([&] {
            const Picture p = grab(client, window);
            return p.width == int(200 * zoom) && p.height == int(120 * zoom) &&
                   p.at(int(30 * zoom), int(35 * zoom)).near(red) && p.at(int(130 * zoom), int(35 * zoom)).near(blue);
        })) << "zoom " << zoom;
        pumpFor(50);
    }

    void clickAt(double x, double y, unsigned button = 1)
    {
        int rx, ry;
        // rootPos turns the window-relative point into root-window coordinates, which xtest.moveTo
        // uses.
        rootPos(window, int(x), int(y), rx, ry);
        xtest.moveTo(client, rx, ry);
        xtest.click(client, button);
    }

    CFrame* frame = nullptr;
    TestViews views;
    Window parent = 0, window = 0;
};

TEST_F(CFrameX11Test, ClicksReachTheViewUnderThePointerAtEachZoom)
{
    // Both zooms run on one frame; the presses are cleared in each round, so the checks refer to
    // that zoom only.
    for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        zoomTo(zoom);
        views.red->presses.clear();
        views.blue->presses.clear();

        // At zoom 2 the click lands at window point (300,70), and the view must see frame point
        // (150,35).
        clickAt(150 * zoom, 35 * zoom);
        ASSERT_TRUE(pumpUntil([&] { return !views.blue->presses.empty(); }));
        EXPECT_TRUE(views.red->presses.empty());
        EXPECT_EQ(views.blue->presses[0].where, CPoint(150, 35)); // frame coordinates at any zoom
        EXPECT_EQ(views.blue->presses[0].buttons, kLButton);

        // Button 3 must arrive as kRButton.
        clickAt(20 * zoom, 55 * zoom, 3);
        ASSERT_TRUE(pumpUntil([&] { return !views.red->presses.empty(); }));
        EXPECT_EQ(views.red->presses[0].where, CPoint(20, 55));
        EXPECT_EQ(views.red->presses[0].buttons, kRButton);

        // Outside both views: neither sees it.
        clickAt(100 * zoom, 35 * zoom);
        pumpFor(100);
        EXPECT_EQ(views.red->presses.size(), 1u);
        EXPECT_EQ(views.blue->presses.size(), 1u);
    }
}

TEST_F(CFrameX11Test, WindowShowsWhatTheOffscreenFrameDraws)
{
    for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        zoomTo(zoom);
        const Picture shown = grab(client, window);

        // A second frame with the same views, opened offscreen at the same zoom, gives the
        // reference picture.
        auto* offscreen = new CFrame(CRect(0, 0, 200, 120), nullptr);
        addTestViews(offscreen);
        ASSERT_TRUE(offscreen->open(nullptr, PlatformType::kOffscreen));
        ASSERT_TRUE(offscreen->setZoom(zoom));
        auto bitmap = COffscreenPlatformFrame::of(offscreen)->getBitmap();
        ASSERT_TRUE(bitmap);
        ASSERT_EQ(int(bitmap->getSize().x), shown.width);
        ASSERT_EQ(int(bitmap->getSize().y), shown.height);

        int mismatches = 0, worst = 0;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const CColor c = bitmap->getPixel(x, y);
                const Rgb s = shown.at(x, y);
                // d is the largest channel difference of one pixel; anything over 2 counts as a
                // mismatch.
                const int d = std::max({std::abs(s.r - c.red), std::abs(s.g - c.green), std::abs(s.b - c.blue)});
                worst = std::max(worst, d);
                mismatches += d > 2;
            }
        }
        // The limit is a thousandth of the pixels: 24 of 24000 at zoom 1 and 96 of 96000 at zoom
        // 2; both pictures are saved when it is exceeded or when the environment variable is set.
        if (mismatches > shown.width * shown.height / 1000 || std::getenv("TVK3_SAVE_PICTURES")) {
            const std::string base =
                tvk3::test::scratchFolderOf(nullptr).string() + "/x11-zoom" + std::to_string(int(zoom));
            savePicture(shown, base + "-window.png");
            bitmap->savePNG(base + "-offscreen.png");
        }
        closeFrame(offscreen);
        // Same drawing code, same pixels: allow only rounding noise.
        EXPECT_LE(mismatches, shown.width * shown.height / 1000) << "worst channel difference " << worst;
    }
}

// The editor's kind of drop target: takes files, reports them with the point.
class RecordingDropTarget : public IDropTarget {
public:
    // Counts enters and answers Copy; a move answers Move.
    DragOperation onDragEnter(DragEventData) override
    {
        ++enters;
        return DragOperation::Copy;
    }
    DragOperation onDragMove(DragEventData) override { return DragOperation::Move; }
    void onDragLeave(DragEventData) override { ++leaves; }
    // Keeps the file paths, built from the size that getData returns, and records the drop's
    // position and modifiers.
    bool onDrop(DragEventData data) override
    {
        for (uint32_t i = 0; i < data.drag->getCount(); ++i) {
            const void* buffer = nullptr;
            IDataPackage::Type type;
            const uint32_t size = data.drag->getData(i, buffer, type);
            if (type == IDataPackage::kFilePath)
                paths.emplace_back(static_cast<const char*>(buffer), size);
        }
        where = data.pos;
        modifiers = data.modifiers.get();
        return true;
    }
    int enters = 0, leaves = 0;
    std::vector<std::string> paths;
    CPoint where;
    int32_t modifiers = 0;
};

TEST_F(CFrameX11Test, FilesDroppedFromAnotherProgramReachTheDropTarget)
{
    RecordingDropTarget target;
    frame->setDropTarget(&target);
    zoomTo(2.0);
    XdndSourceClient source(client);
    // One percent-encoded file URI is offered; the target must get it decoded, with "%20" as a
    // space and "%23" as "#".
    source.offered = "file:///home/u/My%20Patterns/acid%231.tvk3\r\n";
    // The source answers the frame's XDND messages that arrive on the client connection.
    onClientEvent = [&](XEvent& e) { source.handle(e); };

    int rx, ry;
    // At zoom 2, window point (100,60) is frame point (50,30).
    rootPos(window, 100, 60, rx, ry);
    source.enter(window, source.atoms.uriList);
    source.position(window, rx, ry, source.atoms.xdndActionCopy);
    ASSERT_TRUE(pumpUntil([&] { return source.last(source.atoms.xdndStatus) != nullptr; }));
    // Bit 0 of data.l[1] in XdndStatus is the accept flag.
    EXPECT_EQ(source.last(source.atoms.xdndStatus)->data.l[1] & 1, 1);
    source.drop(window);
    ASSERT_TRUE(pumpUntil([&] { return source.last(source.atoms.xdndFinished) != nullptr; }));
    // Bit 0 of data.l[1] in XdndFinished tells that the drop was accepted.
    EXPECT_EQ(source.last(source.atoms.xdndFinished)->data.l[1] & 1, 1);

    EXPECT_EQ(target.enters, 1);
    EXPECT_EQ(target.paths, std::vector<std::string>{"/home/u/My Patterns/acid#1.tvk3"});
    EXPECT_EQ(target.where, CPoint(50, 30)); // frame coordinates at 200 %
    // The drop target is cleared before the local target goes out of scope.
    frame->setDropTarget(nullptr);
}

TEST_F(CFrameX11Test, TextFieldTakesTheKeyboardWhenClicked)
{
    auto* edit = new CTextEdit(CRect(10, 70, 190, 110), nullptr, 1, "");
    frame->addView(edit);
    zoomTo(1.0);
    // A click elsewhere leaves the keyboard with the host.
    clickAt(20, 20);
    pumpFor(50);
    Window focus;
    int revert;
    XGetInputFocus(client, &focus, &revert);
    EXPECT_NE(focus, window);

    // (100,90) lies inside the edit, so this click must start editing and move the input focus to
    // the frame's window.
    clickAt(100, 90);
    ASSERT_TRUE(pumpUntil([&] { return edit->isEditing(); }));
    XGetInputFocus(client, &focus, &revert);
    EXPECT_EQ(focus, window);
    // Each key is pressed and released through XTest, and the field must end up reading "acid".
    for (KeySym k : {XK_a, XK_c, XK_i, XK_d}) {
        xtest.key(client, k, true);
        xtest.key(client, k, false);
    }
    ASSERT_TRUE(pumpUntil([&] { return edit->getTextString() == "acid"; })) << edit->getTextString();
}

TEST_F(CFrameX11Test, ViewChangesAreRepaintedFromTheRunLoop)
{
    zoomTo(1.0);
    // A new colour plus invalid() must reach the window at (130,35) with no draw call made by the
    // test.
    views.blue->color = CColor(20, 200, 20);
    views.blue->invalid();
    ASSERT_TRUE(pumpUntil([&] { return grab(client, window).at(130, 35).near(Rgb{20, 200, 20}); }));
}

} // namespace
