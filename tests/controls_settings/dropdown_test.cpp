// DropDown and ClicAreaControl: unfolding and picking, wheel steps, shown
// values, one-item and empty lists, and click areas reporting by index.
#include "controls/dropdown.h"
#include "controls/controls_support.h"

using namespace ctltest;

namespace {

using Log = std::vector<std::string>;

class DropDownTest : public ControlFrameTest {
protected:
    DropDown* makeDropDown(int items)
    {
        auto* d = new DropDown(CRect(20, 10, 80, 34), &editor, 0);
        const char* names[] = {"100%", "125%", "150%", "200%"};
        for (int i = 0; i < items; ++i)
            d->addItem(names[i]);
        frame->addView(d);
        return d;
    }
    RecordingEditor editor;
};

TEST_F(DropDownTest, UnfoldsPicksAndFoldsAtEveryZoom)
{
    for (double zoom : {1., 1.5, 2.}) {
        SCOPED_TRACE(zoom);
        openFrame(120, 200, zoom);
        editor.log.clear();
        DropDown* d = makeDropDown(4);
        window->click(win(30, 20));
        EXPECT_TRUE(d->isOpen());
        EXPECT_EQ(d->getViewSize(), CRect(20, 10, 80, 34 + 4 * 24));
        EXPECT_EQ(d->getMouseableArea(), d->getViewSize());
        EXPECT_TRUE(editor.log.empty());
        // Hovering row 3 (the third item) and picking it.
        window->mouseMoved(win(30, 10 + 3 * 24 + 5));
        EXPECT_EQ(d->getHoveredRow(), 3);
        window->click(win(30, 10 + 3 * 24 + 5));
        EXPECT_FALSE(d->isOpen());
        EXPECT_EQ(d->getViewSize(), CRect(20, 10, 80, 34));
        EXPECT_EQ(d->getChosenIndex(), 2);
        EXPECT_EQ(editor.log, (Log{"change 0=0.666667"}));
        // Clicking the box of the unfolded list folds it without a change.
        editor.log.clear();
        window->click(win(30, 20));
        window->click(win(30, 20));
        EXPECT_FALSE(d->isOpen());
        EXPECT_EQ(d->getChosenIndex(), 2);
        EXPECT_TRUE(editor.log.empty());
        closeFrame();
    }
}

TEST_F(DropDownTest, WheelStepsThroughTheItemsAndStopsAtTheEnds)
{
    openFrame(120, 200);
    DropDown* d = makeDropDown(4);
    for (int i = 0; i < 4; ++i)
        window->wheel(win(30, 20), -1.f);
    EXPECT_EQ(editor.log, (Log{"change 0=0.333333", "change 0=0.666667", "change 0=1"}));
    editor.log.clear();
    window->wheel(win(30, 20), 1.f);
    EXPECT_EQ(editor.log, (Log{"change 0=0.666667"}));
    // Sideways wheels are not taken; the wheel does nothing while open.
    CPoint p(30, 20);
    EXPECT_FALSE(d->onWheel(p, kMouseWheelAxisX, 1.f, CButtonState()));
    window->click(win(30, 20));
    editor.log.clear();
    window->wheel(win(30, 20), 1.f);
    EXPECT_TRUE(editor.log.empty());
    EXPECT_EQ(d->getChosenIndex(), 2);
}

TEST_F(DropDownTest, SetValueShowsWithoutReporting)
{
    openFrame(120, 200);
    DropDown* d = makeDropDown(4);
    struct {
        float v;
        int32_t index;
    } cases[] = {{0.74f, 2}, {1.f, 3}, {0.f, 0}, {1.5f, 0}, {-0.1f, 0}, {0.34f, 1}};
    for (const auto& c : cases) {
        d->setValue(c.v);
        EXPECT_EQ(d->getChosenIndex(), c.index) << c.v;
    }
    EXPECT_EQ(d->getValue(), 0.f);  // the stored value is left alone
    EXPECT_TRUE(editor.log.empty());
}

TEST_F(DropDownTest, OneItemReportsZeroAndAnEmptyListShowsEmpty)
{
    openFrame(120, 200);
    DropDown* one = makeDropDown(1);
    window->click(win(30, 20));
    window->click(win(30, 40));
    EXPECT_EQ(editor.log, (Log{"change 0=0"}));
    window->wheel(win(30, 20), -1.f);
    EXPECT_EQ(editor.log.size(), 1u);
    one->setVisible(false);

    editor.log.clear();
    DropDown* none = makeDropDown(0);
    window->click(win(30, 20));
    EXPECT_TRUE(none->isOpen());
    EXPECT_EQ(none->getViewSize(), CRect(20, 10, 80, 34));
    window->click(win(30, 20));
    EXPECT_FALSE(none->isOpen());
    EXPECT_TRUE(editor.log.empty());
}

TEST_F(DropDownTest, ClosedAndOpenLook)
{
    openFrame(120, 200);
    DropDown* d = makeDropDown(4);
    // Closed: opaque white box; below it the black frame.
    EXPECT_TRUE(near(pixelAt(60, 14), CColor(255, 255, 255, 255))) << text(pixelAt(60, 14));
    EXPECT_TRUE(near(pixelAt(50, 60), CColor(0, 0, 0, 255)));
    // The arrow: white on white is invisible, so make it red.
    d->setArrowColor(CColor(255, 0, 0, 255));
    d->invalid();
    EXPECT_TRUE(near(pixelAt(80 - 9, 10 + 13), CColor(255, 0, 0, 255), 20)) << text(pixelAt(71, 23));
    // Open: list rows in (80, 80, 92, 176) over the white at alpha 191.
    window->click(win(30, 20));
    const CColor back = over(CColor(255, 255, 255, 191), CColor(0, 0, 0, 255));
    const CColor rowColor = over(CColor(80, 80, 92, 176), back);
    EXPECT_TRUE(near(pixelAt(70, 10 + 2 * 24 + 12), rowColor, 6)) << text(pixelAt(70, 70));
    // The hovered row in (0, 170, 255, 192).
    window->mouseMoved(win(70, 10 + 24 + 12));
    const CColor hover = over(CColor(0, 170, 255, 192), back);
    EXPECT_TRUE(near(pixelAt(70, 10 + 24 + 12), hover, 6)) << text(pixelAt(70, 46));
}

class ClicAreaTest : public ControlFrameTest {
protected:
    RecordingEditor editor;
};

TEST_F(ClicAreaTest, ReportsTheIndexOfEveryAreaHit)
{
    openFrame(200, 100);
    auto* c = new ClicAreaControl(CRect(0, 20, 200, 60), &editor, 4097);
    c->addArea(CRect(0, 20, 100, 60));
    c->addArea(CRect(100, 20, 200, 60));
    frame->addView(c);
    window->click(win(99, 30));
    window->click(win(100, 30));
    EXPECT_EQ(editor.log, (Log{"change 4097=0", "change 4097=1"}));
    editor.log.clear();
    window->click(win(50, 30), kRButton);
    window->click(win(50, 30), kLButton | kRButton);
    EXPECT_TRUE(editor.log.empty());
    // Overlapping areas report once each, in area order.
    c->addArea(CRect(40, 20, 60, 60));
    window->click(win(50, 30));
    EXPECT_EQ(editor.log, (Log{"change 4097=0", "change 4097=1"}));
    // Draws nothing.
    EXPECT_TRUE(near(pixelAt(50, 30), CColor(0, 0, 0, 255)));
    // Fewer than two areas: the press is not handled.
    auto single = owned(new ClicAreaControl(CRect(0, 0, 10, 10), &editor, 1));
    single->addArea(CRect(0, 0, 10, 10));
    CPoint p(5, 5);
    EXPECT_EQ(single->onMouseDown(p, kLButton), kMouseEventNotHandled);
}

} // namespace
