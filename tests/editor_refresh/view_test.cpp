// The editor as the host's view, in process with a fake clock: the idle
// timer's tick applies each dirty flag, parameter changes from other threads
// wait for that tick, the zoom asks the host's plug frame and follows its
// answer, and the value readout hides itself 1.2 s after the last change.
#include "refresh_support.h"

#include "controls/dropdown.h"
#include "controls/textdisplays.h"
#include "platform/gui/vst3editor.h"
#include "platform/vst3/host/plugframe.h"

#include <thread>

namespace refreshtest {
namespace {

class EditorViewTest : public RefreshTest {
protected:
    void SetUp() override
    {
        RefreshTest::SetUp();
        init();
        // The view is created through the controller, just as a host creates it, and is then cast
        // to reach the editor's flags and members.
        view = Steinberg::owned(controller->createView(ViewType::kEditor));
        ASSERT_TRUE(view);
        ed = dynamic_cast<TarvexEditor*>(view.get());
        ASSERT_NE(ed, nullptr);
        plugFrame = Steinberg::owned(new host::PlugFrame(nullptr));
        view->setFrame(plugFrame);
        // Opened at 100 %: the steps below each change the size.
        ASSERT_TRUE(ed->getPluginLink().setHiddenParam(0, 0.0));
        ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        window = COffscreenPlatformFrame::of(ed->getFrame());
        ASSERT_NE(window, nullptr);
        // The first ticks and slides finish here, so no test starts with a flag or animation still
        // pending.
        FakeClock::advance(300); // the first ticks and slides
    }
    void TearDown() override
    {
        // The view is detached and its frame dropped before the view reference is released and
        // before the base TearDown runs.
        if (view) {
            view->removed();
            view->setFrame(nullptr);
        }
        view = nullptr;
        RefreshTest::TearDown();
    }
    // A parameter change from another thread, as some hosts make them.
    void setFromWorker(int32_t id, double value)
    {
        // The lambda captures by reference, so the join must come before this function returns.
        // The change is complete on the worker before the next line runs.
        std::thread([&] { controller->setParamNormalized(static_cast<ParamID>(id), value); }).join();
    }
    CControl* addControl(int32_t tag)
    {
        auto* c = new CControl(CRect(300, 300, 320, 320), ed, tag);
        ed->getMainView()->addView(c);
        // Registering the control is what lets parameter changes reach it by tag.
        ed->registerControl(c);
        return c;
    }

    IPtr<IPlugView> view;
    TarvexEditor* ed{nullptr};
    IPtr<host::PlugFrame> plugFrame;
    COffscreenPlatformFrame* window{nullptr};
};

TEST_F(EditorViewTest, ChangesFromAnotherThreadWaitForTheNextTick)
{
    CControl* cutoff = addControl(3);
    CControl* syncType = addControl(26);
    window->flush();
    const int32 invalidBefore = window->getInvalidCount();
    const float cutoffBefore = cutoff->getValueNormalized();

    setFromWorker(3, 0.875);
    setFromWorker(26, 2.0 / 3.0);
    EXPECT_EQ(cutoff->getValueNormalized(), cutoffBefore) << "nothing is touched off the UI thread";
    EXPECT_FALSE(ed->syncTypeDirty);
    // The window's invalid count must not move either: nothing may be redrawn from the worker
    // thread.
    EXPECT_EQ(window->getInvalidCount(), invalidBefore);

    FakeClock::advance(100);
    EXPECT_FLOAT_EQ(cutoff->getValueNormalized(), 0.875f);
    EXPECT_FLOAT_EQ(syncType->getValueNormalized(), 2.f / 3.f);
    // One tick applies the queued values, and the sync type's flag is raised and cleared within
    // that same tick.
    EXPECT_FALSE(ed->syncTypeDirty) << "applied by the same tick";
}

TEST_F(EditorViewTest, EachFlagIsAppliedOnTheNextTick)
{
    controller->setParamNormalized(26, 2.0 / 3.0);
    controller->setParamNormalized(46, 1.0);
    controller->setParamNormalized(85, 1.0);
    controller->setParamNormalized(101, 2.0 / 7.0);
    controller->setParamNormalized(92, 0.5);
    ed->zoomRefreshFlag = 1;
    EXPECT_TRUE(ed->syncTypeDirty && ed->seqPageDirty && ed->fxEditDirty && ed->fxSlotDirty && ed->scaleDirty);
    // At 99 ms the 100 ms tick has not yet fired. Another 20 ms gives 119 ms in all, which covers
    // exactly one tick.
    FakeClock::advance(99);
    EXPECT_TRUE(ed->syncTypeDirty) << "not before the tick";
    FakeClock::advance(20);
    EXPECT_FALSE(ed->syncTypeDirty || ed->seqPageDirty || ed->fxEditDirty || ed->fxSlotDirty || ed->scaleDirty ||
                 ed->zoomRefreshFlag);
}

struct Step {
    double s;
    int32 width, height;
};

TEST_F(EditorViewTest, ZoomAsksThePlugFrameAndFollowsItsAnswer)
{
    // The stored size s picks one of four widths: 1/3 gives 831, 0.74 gives 990, 1.0 gives 1320
    // and 0.0 gives 660. The zoom is width/660, so 990 gives 1.5.
    const Step steps[] = {{1.0 / 3, 831, 554}, {0.74, 990, 660}, {1.0, 1320, 880}, {0.0, 660, 440}};
    for (const Step& step : steps) {
        ASSERT_TRUE(ed->getPluginLink().setHiddenParam(0, step.s));
        FakeClock::advance(100);
        ASSERT_FALSE(plugFrame->resizeRequests.empty());
        EXPECT_EQ(plugFrame->resizeRequests.back().getWidth(), step.width) << step.s;
        EXPECT_EQ(plugFrame->resizeRequests.back().getHeight(), step.height) << step.s;
        EXPECT_NEAR(ed->getFrame()->getZoom(), step.width / 660.0, 1e-9) << step.s;
        int32 w = 0, h = 0;
        FUnknownPtr<IOffscreenEditor>(view)->getFrameSize(&w, &h);
        EXPECT_EQ(w, step.width);
    }
}

TEST_F(EditorViewTest, HostThatRefusesKeepsTheZoom)
{
    plugFrame->refuseResize = true;
    ASSERT_TRUE(ed->getPluginLink().setHiddenParam(0, 1.0));
    FakeClock::advance(100);
    // A refused request is made only once, and the zoom stays at 1.0.
    EXPECT_EQ(plugFrame->resizeCount(), 1);
    EXPECT_DOUBLE_EQ(ed->getFrame()->getZoom(), 1.0);
}

TEST_F(EditorViewTest, OpeningAppliesTheStoredSizeAtOnce)
{
    const struct {
        double s;
        bool refuse;
        int32 asked;  // width asked of the host; 0: nothing asked
        int32 shown;  // width of the open window
    } cases[] = {{0.0, false, 0, 660},
                 {2.0 / 3.0, true, 990, 660},
                 {static_cast<double>(1.f / 3.f), false, 831, 831},
                 // Opened again, the window takes the host's size of the
                 // view first and then asks for the stored one.
                 {1.0, false, 1320, 1320},
                 {0.0, false, 0, 1320}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        view->removed();
        plugFrame->resizeRequests.clear();
        plugFrame->refuseResize = c.refuse;
        ASSERT_TRUE(ed->getPluginLink().setHiddenParam(0, c.s));
        ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
        if (c.asked) {
            ASSERT_EQ(plugFrame->resizeCount(), 1) << "asked while opening";
            const ViewRect& r = plugFrame->resizeRequests[0];
            EXPECT_EQ(r.getWidth(), c.asked);
            EXPECT_EQ(r.getHeight(), c.asked * 2 / 3);
        } else {
            EXPECT_EQ(plugFrame->resizeCount(), 0);
        }
        EXPECT_NEAR(ed->getFrame()->getZoom(), c.shown / 660.0, 1e-12);
        int32 w = 0, h = 0;
        FUnknownPtr<IOffscreenEditor>(view)->getFrameSize(&w, &h);
        EXPECT_EQ(w, c.shown);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), c.shown);
        EXPECT_EQ(size.getHeight(), c.shown * 2 / 3);
        EXPECT_EQ(ed->getFrame()->getLayoutSize().getWidth(), 660) << "the layout stays at 100 %";
        // 300 ms of ticks must not repeat a request that was already made while opening.
        FakeClock::advance(300);
        EXPECT_EQ(plugFrame->resizeCount(), c.asked ? 1 : 0) << "and not again by the refresh";
    }
}

TEST_F(EditorViewTest, ViewSizeDropDownResizesTheWindowOnTheNextTick)
{
    auto* dropDown = dynamic_cast<DropDown*>(ed->getHiddenControl());
    ASSERT_NE(dropDown, nullptr) << "the settings page's view-size drop-down";
    // Unfold the list and pick its fourth row, "200%".
    const CRect box = dropDown->getViewSize();
    CPoint where(box.left + 5, box.top + 5);
    dropDown->onMouseDown(where, CButtonState(kLButton));
    where = CPoint(box.left + 5, box.top + 4 * box.getHeight() + 5);
    dropDown->onMouseDown(where, CButtonState(kLButton));
    // The stored size is 1.0 as soon as the row is clicked, but the host is asked only at the next
    // tick.
    EXPECT_EQ(ed->getPluginLink().getEditorSize(), 1.0);
    EXPECT_EQ(plugFrame->resizeCount(), 0) << "not before the tick";
    FakeClock::advance(100);
    ASSERT_EQ(plugFrame->resizeCount(), 1);
    EXPECT_EQ(plugFrame->resizeRequests[0].getWidth(), 1320);
    EXPECT_EQ(plugFrame->resizeRequests[0].getHeight(), 880);
    EXPECT_DOUBLE_EQ(ed->getFrame()->getZoom(), 2.0);
    EXPECT_EQ(dropDown->getChosenIndex(), 3);
}

TEST_F(EditorViewTest, ReadoutShowsTheValueInItsUnitAndHidesAfterItsDelay)
{
    ASSERT_NE(ed->valueReadout, nullptr);
    EXPECT_FALSE(ed->valueReadout->isVisible());
    controller->setParamNormalized(47, 0.0); // VOLUME lane
    ed->formatStepValue(1, 0.5);
    EXPECT_TRUE(ed->valueReadout->isVisible());
    // Step index 1 shows as S2. A value of 0.5 reads 20·log10(0.5) = -6.02 dB, and 1.0 reads 0.00
    // dB.
    EXPECT_EQ(ed->valueReadout->text, " S2:-6.02 dB");
    // A readout sits right of its slider at (index+1)*19.6875, so step 1 gives 39.375. The last
    // slider's readout ends at index*19.6875 instead, here 610.3125.
    EXPECT_EQ(ed->valueReadout->getViewSize(), CRect(39.375, 296, 159.375, 316));
    FakeClock::advance(1100);
    EXPECT_TRUE(ed->valueReadout->isVisible());

    // A further change restarts the delay; the last slider's label sits to
    // its left.
    ed->formatStepValue(31, 1.0);
    EXPECT_EQ(ed->valueReadout->text, " S32:0.00 dB");
    EXPECT_EQ(ed->valueReadout->getViewSize(), CRect(490.3125, 296, 610.3125, 316));
    // The second change restarted the 1.2 s delay: the readout is still shown at 1150 ms and
    // hidden at 1210 ms, and its timer has stopped.
    FakeClock::advance(1150);
    EXPECT_TRUE(ed->valueReadout->isVisible());
    FakeClock::advance(60);
    EXPECT_FALSE(ed->valueReadout->isVisible());
    EXPECT_FALSE(ed->readoutTimer->isRunning());
}

TEST_F(EditorViewTest, ReadoutPlacementIsTheSameAtEveryZoom)
{
    ASSERT_TRUE(ed->getPluginLink().setHiddenParam(0, 1.0));
    FakeClock::advance(100);
    ASSERT_DOUBLE_EQ(ed->getFrame()->getZoom(), 2.0);
    // Placement is in layout units, so at zoom 2.0 the numbers match those at 100 %. CUTOFF shows
    // 0.125 as 13 %, giving a 112-wide readout.
    controller->setParamNormalized(47, 2.0 / 14); // CUTOFF
    ed->formatStepValue(31, 0.125);
    EXPECT_EQ(ed->valueReadout->text, " S32:13%");
    EXPECT_EQ(ed->valueReadout->getViewSize(), CRect(498.3125, 296, 610.3125, 316));
    ed->formatStepValue(30, 0.5);
    // Step 30 placed on the right would start at 610.3125 and run past 660. It goes left instead
    // and ends at 30*19.6875 = 590.625.
    EXPECT_EQ(ed->valueReadout->getViewSize(), CRect(478.625, 296, 590.625, 316)) << "to the left near the edge";
    ed->formatStepValue(0, 0.5);
    EXPECT_EQ(ed->valueReadout->getViewSize(), CRect(19.6875, 296, 131.6875, 316));
}

} // namespace
} // namespace refreshtest
