// The X11 window backend on its own, behind a stand-in frame: embedding,
// painting through the back buffer, input translation, and that all of it
// runs from the host's run loop on the loop's thread.
#include "gui_x11/fake_frame_callback.h"

#include "gui_x11/x11_test_support.h"
#include "platform/gui/x11/x11_frame.h"

#include <X11/keysym.h>

#include <memory>
#include <thread>

using namespace VSTGUI;
using namespace x11test;

namespace {

class X11FrameTest : public X11Fixture {
protected:
    void SetUp() override
    {
        X11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        parent = makeWindow(100, 100, 300, 200);
        frame.reset(X11::X11Frame::create(&callback, CRect(0, 0, 200, 100), parent, loop));
        ASSERT_TRUE(frame);
        window = Window(frame->window());
        ASSERT_TRUE(pumpUntil([&] { return !callback.drawn.empty() && shows(10, 10, red) && shows(190, 90, blue); }));
    }
    void TearDown() override
    {
        frame.reset();
        X11Fixture::TearDown();
    }

    bool shows(int x, int y, Rgb c)
    {
        const Picture p = grab(client, window);
        return p.width > x && p.height > y && p.at(x, y).near(c);
    }
    void clickAt(int x, int y, unsigned button = 1)
    {
        int rx, ry;
        rootPos(window, x, y, rx, ry);
        xtest.moveTo(client, rx, ry);
        xtest.click(client, button);
    }

    static constexpr Rgb red{255, 0, 0};
    static constexpr Rgb blue{0, 0, 255};
    FakeFrameCallback callback;
    std::unique_ptr<X11::X11Frame> frame;
    Window parent = 0;
    Window window = 0;
};

TEST_F(X11FrameTest, EmbedsAChildWindowAndPaintsIt)
{
    // A child of the host's window, of the frame's size, announcing XDND.
    Window root, parentOf, *children = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(client, window, &root, &parentOf, &children, &n));
    if (children)
        XFree(children);
    EXPECT_EQ(parentOf, parent);
    const Picture p = grab(client, window);
    EXPECT_EQ(p.width, 200);
    EXPECT_EQ(p.height, 100);
    EXPECT_TRUE(p.at(99, 50).near(red)) << p.at(99, 50);
    EXPECT_TRUE(p.at(100, 50).near(blue)) << p.at(100, 50);

    // Painting happened on the thread that serves the run loop.
    for (auto id : callback.drawThreads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(X11FrameTest, InvalidationsAreCoalescedIntoOnePaint)
{
    pumpFor(100);
    callback.drawn.clear();
    frame->invalidRect(CRect(10, 10, 40, 40));
    frame->invalidRect(CRect(20, 20, 50, 50.5));
    frame->invalidRect(CRect(10, 10, 40, 40));
    pumpFor(100);
    ASSERT_FALSE(callback.drawn.empty());
    // Only the invalid area is drawn, each part once.
    CRect all = callback.drawn[0];
    int area = 0;
    for (const auto& r : callback.drawn) {
        all.unite(r);
        area += int(r.getWidth() * r.getHeight());
        EXPECT_TRUE(CRect(10, 10, 50, 51).rectInside(r)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    EXPECT_EQ(all, CRect(10, 10, 50, 51));
    EXPECT_LE(area, 30 * 30 + 30 * 31);
}

TEST_F(X11FrameTest, ExposedPartsComeBackFromTheBackBufferWithoutRedrawing)
{
    pumpFor(100);
    callback.drawn.clear();
    // Cover the frame with another window, then take it away.
    Window cover = makeWindow(100, 100, 300, 200, 0x00ff00);
    pumpFor(100);
    XDestroyWindow(client, cover);
    XSync(client, False);
    ASSERT_TRUE(pumpUntil([&] { return shows(10, 10, red) && shows(190, 90, blue); }));
    EXPECT_TRUE(callback.drawn.empty());
}

TEST_F(X11FrameTest, ResizingTheFrameResizesItsWindow)
{
    // As a host would, the parent follows the editor's new size.
    XResizeWindow(client, parent, 400, 200);
    XSync(client, False);
    frame->setSize(CRect(0, 0, 400, 200));
    callback.width = 400;
    ASSERT_TRUE(pumpUntil([&] { return shows(399, 199, blue) && shows(150, 150, red); }));
    CRect size;
    frame->getSize(size);
    EXPECT_EQ(size, CRect(0, 0, 400, 200));
}

TEST_F(X11FrameTest, HostWindowDestroyedBeforeTheFrameCloses)
{
    // Some hosts destroy their window first. Any X error here would end the
    // test process (Xlib's default error handler exits).
    XDestroyWindow(client, parent);
    XSync(client, False);
    pumpFor(50);
    frame->invalidRect(CRect(0, 0, 200, 100));
    frame->setSize(CRect(0, 0, 300, 150));
    frame->setMouseCursor(kCursorHand);
    CPoint where;
    EXPECT_FALSE(frame->getCurrentMousePosition(where));
    pumpFor(50);
    frame.reset();
    XSync(client, False);
}

TEST_F(X11FrameTest, ClicksArriveInWindowPixelsWithTheirButtons)
{
    struct Case {
        unsigned button;
        unsigned long modifierKey; // 0: none
        int32_t expected;
    };
    const Case cases[] = {
        {1, 0, kLButton},
        {3, 0, kRButton},
        {2, 0, kMButton},
        {1, XK_Shift_L, kLButton | kShift},
        {1, XK_Control_L, kLButton | kControl},
        {3, XK_Alt_L, kRButton | kAlt},
    };
    int x = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button << " key " << c.modifierKey);
        callback.mouse.clear();
        if (c.modifierKey)
            xtest.key(client, c.modifierKey, true);
        clickAt(x, 40, c.button);
        if (c.modifierKey)
            xtest.key(client, c.modifierKey, false);
        ASSERT_TRUE(pumpUntil([&] { return callback.count('u') == 1; }));
        const auto* down = callback.last('d');
        ASSERT_NE(down, nullptr);
        EXPECT_EQ(down->where, CPoint(x, 40));
        EXPECT_EQ(down->buttons, c.expected);
        EXPECT_EQ(callback.last('u')->buttons, c.expected);
        x += 25; // far enough apart: no double clicks
        pumpFor(20);
    }
}

TEST_F(X11FrameTest, DoubleClickWheelAndMotion)
{
    clickAt(50, 50);
    clickAt(50, 50);
    ASSERT_TRUE(pumpUntil([&] { return callback.count('u') == 2; }));
    std::vector<int32_t> downs;
    for (const auto& m : callback.mouse)
        if (m.kind == 'd')
            downs.push_back(m.buttons);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0], kLButton);
    EXPECT_EQ(downs[1], kLButton | kDoubleClick);

    // Wheel buttons: 4 up (+1), 5 down (-1), 6/7 horizontal.
    xtest.click(client, 4);
    xtest.click(client, 5);
    xtest.click(client, 6);
    ASSERT_TRUE(pumpUntil([&] { return callback.wheel.size() == 3; }));
    EXPECT_EQ(callback.wheel, (std::vector<float>{1.f, -1.f, 1.f}));
    EXPECT_EQ(callback.wheelAxes[0], kMouseWheelAxisY);
    EXPECT_EQ(callback.wheelAxes[2], kMouseWheelAxisX);
    EXPECT_EQ(callback.count('d'), 2); // the wheel is no press

    // A drag inside the window reports the held button; leaving reports an exit.
    callback.mouse.clear();
    int rx, ry;
    rootPos(window, 10, 10, rx, ry);
    xtest.moveTo(client, rx, ry);
    xtest.button(client, 1, true);
    xtest.moveTo(client, rx + 30, ry + 5);
    ASSERT_TRUE(pumpUntil([&] {
        const auto* m = callback.last('m');
        return m && m->where == CPoint(40, 15);
    }));
    EXPECT_EQ(callback.last('m')->buttons, kLButton);
    xtest.button(client, 1, false);
    xtest.moveTo(client, 1500, 1100);
    ASSERT_TRUE(pumpUntil([&] { return callback.count('x') == 1; }));
}

TEST_F(X11FrameTest, KeysAreTranslated)
{
    // Keys go to the focused window: give the frame the focus.
    XSetInputFocus(client, window, RevertToParent, CurrentTime);
    XSync(client, False);
    xtest.key(client, XK_a, true);
    xtest.key(client, XK_a, false);
    xtest.key(client, XK_Return, true);
    xtest.key(client, XK_Return, false);
    xtest.key(client, XK_Shift_L, true);
    xtest.key(client, XK_b, true);
    xtest.key(client, XK_b, false);
    xtest.key(client, XK_Shift_L, false);
    ASSERT_TRUE(pumpUntil([&] { return callback.keys.size() >= 4; }));
    EXPECT_EQ(callback.keys[0].character, 'a');
    EXPECT_EQ(callback.keys[1].virt, VKEY_RETURN);
    EXPECT_EQ(callback.keys[2].virt, VKEY_SHIFT);
    EXPECT_EQ(callback.keys[3].character, 'B');
    EXPECT_EQ(callback.keys[3].modifier, MODIFIER_SHIFT);
}

TEST(X11FrameNoServer, NoDisplayGivesNoFrame)
{
    FakeFrameCallback callback;
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    setenv("DISPLAY", ":999", 1);
    EXPECT_EQ(X11::createFrame(&callback, CRect(0, 0, 10, 10), nullptr, PlatformType::kX11EmbedWindowID), nullptr);
    EXPECT_EQ(X11::createFrame(&callback, CRect(0, 0, 10, 10), nullptr, PlatformType::kOffscreen), nullptr);
    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace
