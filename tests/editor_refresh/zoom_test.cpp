// Zoom and window size: the size steps an editor size chooses, the host's
// size queries and proposals, and the frame's zoom following the size the
// host gives, by host kind.
#include "refresh_support.h"

#include <cmath>
#include <limits>

namespace refreshtest {
namespace {

// The two columns follow different cuts of the stored value s. Asking moves up a step at each
// quarter (0.25→1, 0.5→2, 0.75→3) and holds anything above 1 at step 3. Answering moves up at each
// third (0.5→1, 2/3→2, 1.0→3) and sends 1.5 back to step 0. Negative and NaN values give step 0 in
// both columns. The float cast rounds 1/3 slightly above a true third, so that case lands on
// answered step 1.
TEST(ZoomSteps, EditorSizeChoosesTheWindowSize)
{
    struct Case {
        double s;
        int32_t asked;    // when the editor asks the host
        int32_t answered; // when a Renoise- or Ableton-like host asks the editor
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.0, 0, 0},  {0.24, 0, 0},  {0.25, 1, 0},          {static_cast<double>(1.f / 3.f), 1, 1},
        {0.5, 2, 1},  {0.74, 2, 2},  {2.0 / 3.0, 2, 2},     {0.75, 3, 2},
        {1.0, 3, 3},  {-0.5, 0, 0},  {nan, 0, 0},           {1.5, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TarvexEditor::zoomStepToAsk(c.s), c.asked) << c.s;
        EXPECT_EQ(TarvexEditor::zoomStepToAnswer(c.s), c.answered) << c.s;
    }
    // Each step's rectangle keeps 3:2 at scales 1, about 1.26, 1.5 and 2 of 660 x 440; for example
    // 554 × 1.5 = 831.
    const int32_t sizes[4][2] = {{660, 440}, {831, 554}, {990, 660}, {1320, 880}};
    for (int32_t step = 0; step < 4; ++step) {
        const ViewRect r = TarvexEditor::zoomStepRect(step);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.getWidth(), sizes[step][0]);
        EXPECT_EQ(r.getHeight(), sizes[step][1]);
    }
}

// The result's height always comes from its width at 3:2, and the proposed height is ignored.
// Widths below 495 rise to 495, and widths above 1320 fall to 1320. Width is taken as right minus
// left, so {10, 20, 841, 999} keeps width 831, and its bottom becomes 20 + 554 = 574.
TEST(ZoomSteps, HostProposalsKeepThreeToTwoWithinBounds)
{
    struct Case {
        ViewRect in;
        ViewRect out;
    };
    const Case cases[] = {
        {{0, 0, 400, 100}, {0, 0, 495, 330}},       {{0, 0, 1500, 100}, {0, 0, 1320, 880}},
        {{0, 0, 900, 0}, {0, 0, 900, 600}},         {{10, 20, 841, 999}, {10, 20, 841, 574}},
        {{0, 0, 0, 0}, {0, 0, 495, 330}},           {{0, 0, 1320, 1}, {0, 0, 1320, 880}},
    };
    for (const Case& c : cases) {
        ViewRect r = c.in;
        EXPECT_EQ(TarvexEditor::constrainSize(&r), kResultOk);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right) << c.in.right;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.in.right;
    }
    EXPECT_EQ(TarvexEditor::constrainSize(nullptr), kInvalidArgument);
}

// The host name given to init decides which sizing path the editor takes, so each test starts
// under the name it needs.
class ZoomTest : public RefreshTest {
protected:
    void start(const std::u16string& hostName)
    {
        init(hostName);
        openWindow();
    }
};

TEST_F(ZoomTest, StoredSizeAnswersRenoiseAndAbletonLikeHosts)
{
    // Each pass closes the previous window and terminates the controller before starting again
    // under the next host name.
    for (const char16_t* host : {u"Renoise", u"Ableton Live 11", u"AudioPluginServer64"}) {
        SCOPED_TRACE(std::string(host, host + std::char_traits<char16_t>::length(host)));
        closeWindow();
        if (controller)
            controller->terminate();
        start(host);
        // A stored value of 2/3 is answered as step 2 (990 x 660), whatever the view rectangle
        // holds. The result keeps left and top but sets right and bottom to the bare width and
        // height.
        ASSERT_TRUE(editor->getPluginLink().setHiddenParam(0, 2.0 / 3.0));
        editor->viewRect() = ViewRect(0, 0, 700, 500);
        ViewRect r(5, 7, 0, 0);
        EXPECT_EQ(editor->reportSize(&r), kResultOk);
        EXPECT_EQ(r.left, 5);
        EXPECT_EQ(r.top, 7);
        EXPECT_EQ(r.right, 990);
        EXPECT_EQ(r.bottom, 660);
        EXPECT_EQ(editor->reportSize(nullptr), kInvalidArgument);
    }
}

// A stored value of 1.0 would answer step 3, yet this host gets the view's own 831 x 554.
TEST_F(ZoomTest, OtherHostsGetTheCurrentViewRectangle)
{
    start(u"Test Host");
    editor->getPluginLink().setHiddenParam(0, 1.0);
    editor->viewRect() = ViewRect(0, 0, 831, 554);
    ViewRect r;
    EXPECT_EQ(editor->reportSize(&r), kResultOk);
    EXPECT_EQ(r.getWidth(), 831);
    EXPECT_EQ(r.getHeight(), 554);
    EXPECT_EQ(editor->reportSize(nullptr), kInvalidArgument);
}

// The zoom is the width over the base 660: 990 / 660 = 1.5.
TEST_F(ZoomTest, AbletonLikeHostSizeSetsTheZoom)
{
    start(u"Ableton Live 11 Suite");
    ViewRect r(0, 0, 990, 660);
    EXPECT_EQ(editor->followSize(frame, &r), kResultOk);
    EXPECT_DOUBLE_EQ(frame->getZoom(), 1.5);
    EXPECT_EQ(editor->viewRect().getWidth(), 990);
    EXPECT_EQ(frame->getViewSize().getWidth(), 990);
    // The same size again changes nothing and is still followed.
    EXPECT_EQ(editor->followSize(frame, &r), kResultOk);
    EXPECT_DOUBLE_EQ(frame->getZoom(), 1.5);
}

// A width equal to the frame's own 660 returns kResultFalse and leaves the rectangle alone. Other
// widths set the zoom to width / 660 without snapping to a step, so 831 gives about 1.259.
TEST_F(ZoomTest, OtherHostSizeZoomsUnlessTheWidthIsTheFramesOwn)
{
    start(u"Test Host");
    ViewRect same(0, 0, 660, 500);
    EXPECT_EQ(editor->followSize(frame, &same), kResultFalse);
    EXPECT_EQ(editor->viewRect().getHeight(), 440) << "the old rectangle stays";
    EXPECT_DOUBLE_EQ(frame->getZoom(), 1.0);

    ViewRect big(0, 0, 1320, 880);
    EXPECT_EQ(editor->followSize(frame, &big), kResultOk);
    EXPECT_DOUBLE_EQ(frame->getZoom(), 2.0);
    EXPECT_EQ(frame->getViewSize().getWidth(), 1320);
    EXPECT_EQ(editor->viewRect().getHeight(), 880);

    ViewRect mid(0, 0, 831, 554);
    EXPECT_EQ(editor->followSize(frame, &mid), kResultOk);
    EXPECT_NEAR(frame->getZoom(), 831.0 / 660.0, 1e-12);
}

// A null rectangle, or a width of zero or less, is refused with or without a frame, and the zoom
// and rectangle stay at their opening values.
TEST_F(ZoomTest, NoSizeOrNoWidthIsNotFollowed)
{
    start(u"Ableton Live");
    EXPECT_EQ(editor->followSize(frame, nullptr), kResultFalse);
    for (int32_t width : {0, -10}) {
        ViewRect r(0, 0, width, 440);
        EXPECT_EQ(editor->followSize(frame, &r), kResultFalse) << width;
        EXPECT_EQ(editor->followSize(nullptr, &r), kResultFalse) << width;
        EXPECT_DOUBLE_EQ(frame->getZoom(), 1.0);
        EXPECT_EQ(editor->viewRect().getWidth(), 660);
    }
}

// With no frame the rectangle is simply stored, and even a null rectangle returns kResultOk,
// unlike the framed case at the top of the previous test.
TEST_F(ZoomTest, WithoutFrameTheSizeIsStored)
{
    start(u"Test Host");
    ViewRect r(0, 0, 990, 660);
    EXPECT_EQ(editor->followSize(nullptr, &r), kResultOk);
    EXPECT_EQ(editor->viewRect().getWidth(), 990);
    EXPECT_EQ(editor->followSize(nullptr, nullptr), kResultOk);
}

} // namespace
} // namespace refreshtest
