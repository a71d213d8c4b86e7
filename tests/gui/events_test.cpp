// Mouse, wheel and key dispatch through containers and the frame.
#include "gui_test_support.h"

using namespace guitest;

namespace {

// DispatchTest builds a tree inside FrameTest's 200x100 frame. Each view receives points in its
// parent's coordinates, not with its own corner at zero. So frame (75,45) minus outer's origin
// (10,10) is (65,35), and minus inner's origin (20,20) is (45,15) for a and b. Likewise frame
// (165,45) becomes (155,35) for c, which sits directly in outer.
class DispatchTest : public FrameTest {
protected:
    void SetUp() override
    {
        // The base SetUp opens the offscreen frame and sets frame and window, so it has to run
        // before any view is added.
        FrameTest::SetUp();
        // outer (10,10)-(190,90) holds inner (20,20)-(120,70) which holds a and b;
        // b overlaps a and was added later, so it is on top.
        outer = new RecordingContainer(CRect(10, 10, 190, 90), "outer", log);
        inner = new RecordingContainer(CRect(20, 20, 120, 70), "inner", log);
        a = new RecordingView(CRect(0, 0, 60, 40), "a", log);
        b = new RecordingView(CRect(40, 10, 90, 30), "b", log);
        c = new RecordingView(CRect(140, 10, 170, 60), "c", log);
        inner->addView(a);
        inner->addView(b);
        outer->addView(inner);
        outer->addView(c);
        frame->addView(outer);
        // Cleared so every test starts with an empty log, whatever building the tree produced.
        log.clear();
    }
    // Every recording view and container pushes into this one log by reference, so entries from
    // different views appear in the order the events reached them.
    Log log;
    // Kept so tests can change a view's state (result, visibility, transparency, mouseable area)
    // after it is in the tree.
    RecordingContainer* outer;
    RecordingContainer* inner;
    RecordingView* a;
    RecordingView* b;
    RecordingView* c;
};

// After the press, b holds the mouse: the move to frame (195,5), that is outer (185,-5) and inner
// space (165,-25), still goes to b. Those coordinates lie outside every view.
TEST_F(DispatchTest, PressGoesToTopmostViewInLocalCoordinatesAndCapturesMovesAndRelease)
{
    // Frame point (75,45) = outer (65,35) = inner child space (45,15): a and b
    // both contain it; b is on top.
    window->mouseDown({75, 45});
    // Drag far outside every view: the captured view still gets the moves.
    window->mouseMoved({195, 5}, kLButton);
    window->mouseUp({195, 5});
    Log expected = {"b:down@45,15", "b:drag@165,-25", "b:up@165,-25"};
    // Hover events may be interleaved; keep only the press events.
    Log pressOnly;
    // Hover entries depend on where the pointer passes, so only press, drag and release entries
    // are compared.
    for (auto& e : log)
        if (e.find(":enter") == std::string::npos && e.find(":exit") == std::string::npos)
            pressOnly.push_back(e);
    EXPECT_EQ(pressOnly, expected);
}

// kMouseEventNotHandled from an opaque view ends the search, and b is also not given the following
// move and release.
TEST_F(DispatchTest, PressNotHandledGetsNoMoveOrRelease)
{
    b->downResult = kMouseEventNotHandled;
    window->mouseDown({75, 45});
    window->mouseMoved({76, 46}, kLButton);
    window->mouseUp({76, 46});
    // b refused; it is not transparent, so the press stops there: nobody
    // below gets it and no moves or release follow.
    Log pressOnly;
    for (auto& e : log)
        if (e.find(":enter") == std::string::npos && e.find(":exit") == std::string::npos)
            pressOnly.push_back(e);
    EXPECT_EQ(pressOnly, Log{"b:down@45,15"});
}

TEST_F(DispatchTest, TransparentViewLetsRefusedPressFallThrough)
{
    // kMouseEventNotImplemented on a transparent view lets the search continue to the view
    // beneath. That view, a, then owns the press and gets the release.
    b->downResult = kMouseEventNotImplemented;
    b->setTransparency(true);
    window->mouseDown({75, 45});
    window->mouseUp({75, 45});
    Log pressOnly;
    for (auto& e : log)
        if (e.find(":enter") == std::string::npos && e.find(":exit") == std::string::npos)
            pressOnly.push_back(e);
    EXPECT_EQ(pressOnly, (Log{"b:down@45,15", "a:down@45,15", "a:up@45,15"}));
}

// Both clicks must skip b: first because it is hidden, then because mouse input is off while it is
// visible again. a, underneath, gets both presses.
TEST_F(DispatchTest, HiddenAndMouseDisabledViewsAreSkipped)
{
    b->setVisible(false);
    window->click({75, 45});
    b->setVisible(true);
    b->setMouseEnabled(false);
    window->click({75, 45});
    int aDowns = 0, bDowns = 0;
    for (auto& e : log) {
        // rfind with start position 0 is a starts-with test, so only down entries count.
        aDowns += e.rfind("a:down", 0) == 0;
        bDowns += e.rfind("b:down", 0) == 0;
    }
    EXPECT_EQ(aDowns, 2);
    EXPECT_EQ(bDowns, 0);
}

// The mouseable area is given in outer's coordinates. Frame (165,60) is outer (155,50), below its
// bottom edge of 35. Frame (165,30) is outer (155,20), inside it, so only the second click lands.
TEST_F(DispatchTest, MouseableAreaDecidesHits)
{
    // c's mouseable area is only its top half.
    c->setMouseableArea(CRect(140, 10, 170, 35));
    window->click({165, 60}); // inside c's rect, outside its mouseable area
    window->click({165, 30});
    Log downs;
    for (auto& e : log)
        if (e.find(":down") != std::string::npos)
            downs.push_back(e);
    EXPECT_EQ(downs, Log{"c:down@155,20"});
}

// On entry, containers are entered before their children. When the pointer leaves, the child exits
// before its container. A container the pointer stays inside gets no event.
TEST_F(DispatchTest, HoverEntersContainersOuterFirstAndExitsInnerFirst)
{
    window->mouseMoved({35, 35}); // a only
    EXPECT_EQ(log, (Log{"outer:enter", "inner:enter", "a:enter"}));
    log.clear();
    // Moving from a to b inside the same containers exits and enters only the leaf views.
    window->mouseMoved({75, 45}); // b on top of a
    EXPECT_EQ(log, (Log{"a:exit", "b:enter"}));
    log.clear();
    // Outer (155,35) is past inner's right edge (x 20..120), so inner exits too, while outer stays
    // entered.
    window->mouseMoved({165, 45}); // c, outside inner
    EXPECT_EQ(log, (Log{"b:exit", "inner:exit", "c:enter"}));
    log.clear();
    // Leaving the window exits the deepest view first and then its containers.
    window->mouseExited();
    EXPECT_EQ(log, (Log{"c:exit", "outer:exit"}));
}

// While a holds the press, moves are only drags to a. The hover changes gathered meanwhile are
// delivered right after the release, in the usual inner-first exit order.
TEST_F(DispatchTest, HoverWaitsForTheReleaseWhileAPressIsCaptured)
{
    window->mouseMoved({35, 35});
    window->mouseDown({35, 35});
    log.clear();
    window->mouseMoved({165, 45}, kLButton);
    EXPECT_EQ(log, Log{"a:drag@135,15"}); // no enter/exit during the press
    log.clear();
    window->mouseUp({165, 45});
    EXPECT_EQ(log, (Log{"a:up@135,15", "a:exit", "inner:exit", "c:enter"}));
}

// a is removed while it is the hovered view. The next move exits only inner and never calls back
// into a.
TEST_F(DispatchTest, RemovingTheHoveredViewForgetsItWithoutCrash)
{
    window->mouseMoved({35, 35});
    inner->removeView(a);
    log.clear();
    window->mouseMoved({165, 45});
    EXPECT_EQ(log, (Log{"inner:exit", "c:enter"}));
}

TEST_F(DispatchTest, WheelGoesToTheViewUnderTheMouse)
{
    // The wheel goes to the view under the point, with c's parent coordinates (155,35) and the
    // delta 2.
    window->wheel({165, 45}, 2);
    EXPECT_EQ(log, Log{"c:wheel@155,35 2"});
}

// At zoom 2 the window is 400x200 pixels while the layout keeps 200x100. Window (150,90) divided
// by 2 is frame (75,45), which hits b at (45,15).
TEST_F(DispatchTest, ZoomScalesMouseCoordinates)
{
    ASSERT_TRUE(frame->setZoom(2.0));
    CRect px;
    window->getSize(px);
    EXPECT_EQ(px, CRect(0, 0, 400, 200));
    EXPECT_EQ(frame->getLayoutSize(), CRect(0, 0, 200, 100));
    window->click({150, 90}); // frame (75,45)
    Log downs;
    for (auto& e : log)
        if (e.find(":down") != std::string::npos)
            downs.push_back(e);
    EXPECT_EQ(downs, Log{"b:down@45,15"});
}

// Records each press in frame coordinates. With swallow set it answers handled, and the test
// expects no view to get that press then.
struct Observer : IMouseObserver {
    CMouseEventResult onMouseDown(CFrame*, const CPoint& where, const CButtonState&) override
    {
        seen.push_back(pt(where));
        return swallow ? kMouseEventHandled : kMouseEventNotHandled;
    }
    std::vector<std::string> seen;
    bool swallow{false};
};

// At zoom 1.5, window point (112.5,67.5) maps back to frame (75,45) for the observer. The first
// click reaches b. The second is swallowed, so only one view press is logged.
TEST_F(DispatchTest, MouseObserverSeesPressesFirstInFrameCoordinatesAndCanStopThem)
{
    Observer obs;
    frame->registerMouseObserver(&obs);
    frame->setZoom(1.5);
    window->click({75 * 1.5, 45 * 1.5});
    obs.swallow = true;
    window->click({75 * 1.5, 45 * 1.5});
    frame->unregisterMouseObserver(&obs);
    EXPECT_EQ(obs.seen, (std::vector<std::string>{"75,45", "75,45"}));
    int downs = 0;
    for (auto& e : log)
        downs += e.find(":down") != std::string::npos;
    EXPECT_EQ(downs, 1);
}

// The modal view (150,70,190,95) does not contain (75,45), yet it gets the click and the wheel.
// Frame coordinates apply because it is a direct child of the frame.
TEST_F(DispatchTest, ModalSessionBlocksOtherViewsUntilItEnds)
{
    auto* modal = new RecordingView(CRect(150, 70, 190, 95), "modal", log);
    auto id = frame->beginModalViewSession(modal);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(frame->getModalView(), modal);
    log.clear();
    window->click({75, 45}); // over b, but only the modal view gets it
    window->wheel({75, 45}, 1);
    EXPECT_EQ(log, (Log{"modal:down@75,45", "modal:up@75,45", "modal:wheel@75,45 1"}));
    // A session id ends its session only once: the second end returns false. Ending also takes the
    // modal view out of the frame.
    EXPECT_TRUE(frame->endModalViewSession(*id));
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_FALSE(frame->endModalViewSession(*id));
    EXPECT_FALSE(frame->isChild(modal)); // added for the session, removed with it
    log.clear();
    window->click({75, 45});
    bool bGotIt = false;
    for (auto& e : log)
        bGotIt |= e == "b:down@45,15";
    EXPECT_TRUE(bGotIt);
}

// A modal session begun inside a press takes over that press. The release goes to the modal view,
// which never got a down, and the opener gets no up.
TEST_F(DispatchTest, ModalSessionStartedDuringAPressTakesTheRestOfIt)
{
    struct Opener : CView {
        Opener(const CRect& r, Log& l) : CView(r), log(l) {}
        CMouseEventResult onMouseDown(CPoint&, const CButtonState&) override
        {
            modal = new RecordingView(CRect(0, 0, 10, 10), "modal", log);
            getFrame()->beginModalViewSession(modal);
            return kMouseEventHandled;
        }
        CMouseEventResult onMouseUp(CPoint&, const CButtonState&) override
        {
            log.push_back("opener:up");
            return kMouseEventHandled;
        }
        Log& log;
        CView* modal{nullptr};
    };
    // At frame (0,0,10,10) the opener is not inside outer, so a press at (5,5) reaches it
    // directly.
    auto* opener = new Opener(CRect(0, 0, 10, 10), log);
    frame->addView(opener);
    window->mouseDown({5, 5});
    window->mouseUp({5, 5});
    Log pressOnly;
    for (auto& e : log)
        if (e.find(":enter") == std::string::npos && e.find(":exit") == std::string::npos)
            pressOnly.push_back(e);
    EXPECT_EQ(pressOnly, Log{"modal:up@5,5"}); // neither the opener's release nor a press
}

} // namespace

namespace {

// The view is hovered when the frame's last reference is dropped while still open. The frame must
// detach the view and release its own reference. remember() gives the test an extra one, so the
// count falls back to 1 rather than freeing v.
TEST(FrameLifetimeTest, FrameReleasedWhileOpenClosesItself)
{
    Log log;
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr);
    ASSERT_TRUE(frame->open(nullptr, PlatformType::kOffscreen));
    auto* v = new RecordingView(CRect(0, 0, 50, 50), "v", log);
    v->remember();
    frame->addView(v);
    COffscreenPlatformFrame::of(frame)->mouseMoved({10, 10});
    frame->forget();
    EXPECT_FALSE(v->isAttached());
    EXPECT_EQ(v->getNbReference(), 1);
    v->forget();
}

// close() removes every view (count 0) and leaves the frame able to open again.
TEST(FrameLifetimeTest, ClosedFrameCanBeReopened)
{
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr);
    ASSERT_TRUE(frame->open(nullptr, PlatformType::kOffscreen));
    frame->addView(new CView(CRect(0, 0, 10, 10)));
    frame->close();
    EXPECT_FALSE(frame->isOpen());
    EXPECT_EQ(frame->getNbViews(), 0u);
    EXPECT_TRUE(frame->open(nullptr, PlatformType::kOffscreen));
    frame->close();
    frame->forget();
}

// With no platform frame factory a native open fails and the frame stays closed. The previous
// factory is restored so later tests are unaffected.
TEST(FrameLifetimeTest, NativeOpenWithoutAFactoryFails)
{
    auto previous = getPlatformFrameFactory();
    setPlatformFrameFactory(nullptr);
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr);
    EXPECT_FALSE(frame->open(nullptr, PlatformType::kX11EmbedWindowID));
    EXPECT_FALSE(frame->isOpen());
    frame->forget();
    setPlatformFrameFactory(previous);
}

} // namespace
