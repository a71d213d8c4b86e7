// Control values, counted edit gestures, wheel gestures and kit timers.
#include "gui_test_support.h"

using namespace guitest;

namespace {

// Tag 7. Each wheel event first opens or extends the wheel gesture through onMouseWheelEditing and
// only then moves the value by 0.1 per unit of distance. valueChanged then reports the change to
// the listener.
class WheelKnob : public CControl, public CMouseWheelEditingSupport {
public:
    WheelKnob(const CRect& r, IControlListener* l) : CControl(r, l, 7) {}
    bool onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const CButtonState&) override
    {
        onMouseWheelEditing(this);
        setValue(getValue() + distance * 0.1f);
        valueChanged();
        return true;
    }
};

TEST(ControlTest, ValueIsClampedAndNormalisedOverItsRange)
{
    auto c = owned(new CControl(CRect(0, 0, 10, 10)));
    c->setMin(-2);
    c->setMax(6);
    c->setValue(10);
    EXPECT_FLOAT_EQ(c->getValue(), 6);
    c->setValue(-5);
    EXPECT_FLOAT_EQ(c->getValue(), -2);
    c->setValueNormalized(0.25f);
    // Normalised 0.25 over -2..6 gives -2 + 0.25 × 8 = 0.
    EXPECT_FLOAT_EQ(c->getValue(), 0);
    EXPECT_FLOAT_EQ(c->getValueNormalized(), 0.25f);
    c->setValueNormalized(7.f); // clamped to 1
    EXPECT_FLOAT_EQ(c->getValue(), 6);
    // setValue shows a value and never reports.
    CountingListener l;
    c->setListener(&l);
    // Raises the value from 0 to 1 without any report; only valueChanged notifies.
    c->setValue(1);
    EXPECT_EQ(l.changes, 0);
    c->valueChanged();
    EXPECT_EQ(l.changes, 1);
    EXPECT_FLOAT_EQ(l.lastValue, 1);
    // A zero range reads as 0 and does not divide by zero.
    c->setMin(3);
    c->setMax(3);
    c->setValueNormalized(0.5f);
    EXPECT_FLOAT_EQ(c->getValue(), 3);
    EXPECT_FLOAT_EQ(c->getValueNormalized(), 0);
}

TEST(ControlTest, EditGesturesAreCountedAndAStrayEndDoesNothing)
{
    CountingListener l;
    auto c = owned(new CControl(CRect(0, 0, 10, 10), &l, 3));
    // An end with no begin open is ignored, not counted.
    c->endEdit(); // nothing open
    EXPECT_EQ(l.ends, 0);
    c->beginEdit();
    // Begins nest: the listener sees only the first one. Ends are reported only when the depth
    // returns to zero, and an extra end after that is dropped.
    c->beginEdit();
    EXPECT_TRUE(c->isEditing());
    EXPECT_EQ(l.begins, 1);
    c->endEdit();
    EXPECT_EQ(l.ends, 0);
    EXPECT_TRUE(c->isEditing());
    c->endEdit();
    EXPECT_EQ(l.ends, 1);
    EXPECT_FALSE(c->isEditing());
    c->endEdit();
    EXPECT_EQ(l.ends, 1);
}

TEST(ControlTest, CtrlLeftClickSetsTheDefaultValue)
{
    CountingListener l;
    auto c = owned(new CControl(CRect(0, 0, 10, 10), &l, 3));
    c->setDefaultValue(0.5f);
    c->setValue(0.1f);
    // The extra Shift modifier makes this not a default-value click, so nothing changes.
    EXPECT_FALSE(c->checkDefaultValue(kLButton | kControl | kShift)); // not Ctrl alone
    EXPECT_TRUE(c->checkDefaultValue(kLButton | kControl));
    EXPECT_FLOAT_EQ(c->getValue(), 0.5f);
    // A Ctrl-click counts as one complete edit: one begin, one change and one end.
    EXPECT_EQ(l.changes, 1);
    EXPECT_EQ(l.begins, 1);
    EXPECT_EQ(l.ends, 1);
}

TEST(ControlTest, ButtonStateParts)
{
    CButtonState leftAndRight(kLButton | kRButton | kShift);
    // With both left and right down, neither isLeftButton nor isRightButton holds.
    EXPECT_FALSE(leftAndRight.isLeftButton());
    EXPECT_FALSE(leftAndRight.isRightButton());
    // The button and modifier parts are split by separate masks. Their numeric values are pinned
    // so that any change to the flag layout fails here.
    EXPECT_EQ(leftAndRight.getButtonState(), 0x00A);
    EXPECT_EQ(leftAndRight.getModifierState(), 0x010);
    EXPECT_EQ(kButtonMask, 0x30E);
    EXPECT_EQ(kModifierMask, 0xF0);
    EXPECT_EQ(kButton4, 0x100);
    EXPECT_EQ(kButton5, 0x200);
    EXPECT_EQ(kDoubleClick, 0x400);
    // The double-click flag lies outside the button mask, so a left double-click with Ctrl still
    // counts as left.
    EXPECT_TRUE(CButtonState(kLButton | kDoubleClick | kControl).isLeftButton());
}

TEST_F(FrameTest, WheelGestureOpensOnFirstNotchAndClosesHalfASecondAfterTheLast)
{
    CountingListener l;
    auto* knob = new WheelKnob(CRect(0, 0, 50, 50), &l);
    frame->addView(knob);
    FakeClock::advance(0);
    // The first notch opens the gesture at time 0.
    window->wheel({10, 10}, 1);
    EXPECT_EQ(l.begins, 1);
    FakeClock::advance(300);
    // Each later notch re-arms the 500 ms close timer, so the last notch at 600 ms moves the close
    // to 1100 ms.
    window->wheel({10, 10}, 1); // re-arms the timer
    FakeClock::advance(300);
    window->wheel({10, 10}, -1);
    EXPECT_EQ(l.begins, 1);
    EXPECT_EQ(l.ends, 0);
    EXPECT_EQ(l.changes, 3);
    // At 1090 ms the gesture is still open.
    FakeClock::advance(490);
    EXPECT_EQ(l.ends, 0);
    // At 1110 ms it has closed.
    FakeClock::advance(20);
    EXPECT_EQ(l.ends, 1);
    EXPECT_FALSE(knob->isEditing());
    // The next burst is a new gesture.
    window->wheel({10, 10}, 1);
    EXPECT_EQ(l.begins, 2);
    FakeClock::advance(600);
    EXPECT_EQ(l.ends, 2);
}

// Each open wheel gesture registers one kit timer.
TEST_F(FrameTest, ControlDestroyedDuringWheelGestureLeavesNoTimerBehind)
{
    CountingListener l;
    int before = Steinberg::TimerRegistry::count();
    auto* knob = new WheelKnob(CRect(0, 0, 50, 50), &l);
    frame->addView(knob);
    window->wheel({10, 10}, 1);
    EXPECT_EQ(Steinberg::TimerRegistry::count(), before + 1);
    // Removing the knob must unregister that timer.
    frame->removeView(knob);
    EXPECT_EQ(Steinberg::TimerRegistry::count(), before);
    // Running the clock past the close time shows that no timer is left to call into the removed
    // knob.
    FakeClock::advance(600);
}

struct TimerTarget : CBaseObject {
    // Counts only timer messages and records which object sent them.
    CMessageResult notify(CBaseObject* sender, IdStringPtr message) override
    {
        if (std::string(message) == CVSTGUITimer::kMsgTimer) {
            ++fired;
            lastSender = sender;
        }
        return kMessageNotified;
    }
    int fired{0};
    CBaseObject* lastSender{nullptr};
};

TEST(TimerTest, TimerNotifiesItsTargetEveryPeriodOnTheRunLoop)
{
    TimerTarget target;
    auto timer = owned(new CVSTGUITimer(&target, 100));
    EXPECT_FALSE(timer->isRunning()); // created stopped
    FakeClock::advance(300);
    EXPECT_EQ(target.fired, 0);
    timer->start();
    // A 100 ms period over 350 ms fires at 100, 200 and 300 ms.
    FakeClock::advance(350);
    EXPECT_EQ(target.fired, 3);
    EXPECT_EQ(target.lastSender, timer.get());
    timer->setFireTime(50);
    // After changing to a 50 ms period, 200 ms adds 4 fires, making 7.
    FakeClock::advance(200);
    EXPECT_EQ(target.fired, 7);
    timer->stop();
    FakeClock::advance(200);
    EXPECT_EQ(target.fired, 7);
}

TEST(TimerTest, CallbackMayStopAndReleaseItsOwnTimer)
{
    int fired = 0;
    SharedPointer<CVSTGUITimer> timer;
    timer = owned(new CVSTGUITimer(
        [&](CVSTGUITimer* t) {
            ++fired;
            t->stop();
            // Stops the timer and drops the last reference from inside its own callback.
            timer = nullptr;
        },
        20));
    FakeClock::advance(200);
    // Only one fire over 200 ms at a 20 ms period, because the stop takes effect at once.
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer.get(), nullptr);
}

TEST_F(FrameTest, DirtyViewsAreRedrawnAtTheNextIdle)
{
    auto* v = new FillView(CRect(10, 10, 30, 30), kRedCColor);
    frame->addView(v);
    window->flush();
    EXPECT_TRUE(sameColor(window->getPixel(15, 15), kRedCColor));
    v->color = kGreenCColor;
    v->setDirty(true);
    // A flush alone does not repaint a dirty view.
    window->flush();
    EXPECT_TRUE(sameColor(window->getPixel(15, 15), kRedCColor)); // not yet
    // idle is what redraws dirty views and clears their dirty flag.
    frame->idle();
    EXPECT_TRUE(sameColor(window->getPixel(15, 15), kGreenCColor));
    EXPECT_FALSE(v->isDirty());
}

TEST_F(FrameTest, ViewSizeAnimationFollowsTheCubicBezierOnTheKitTimer)
{
    auto* page = new FillView(CRect(0, 100, 200, 150), kBlueCColor);
    frame->addView(page);
    FakeClock::advance(0);
    frame->getAnimator()->addAnimation(page, "AlphaValueAnimation",
                                       new Animation::ViewSizeAnimation(CRect(0, 50, 200, 100)),
                                       new Animation::CubicBezierTimingFunction(150, {0, 0}, {0.58, 1}));
    FakeClock::advance(70, 5);
    double midTop = page->getViewSize().top;
    // Ease-out: more than half of the way after less than half of the time.
    EXPECT_LT(midTop, 75);
    EXPECT_GT(midTop, 50);
    FakeClock::advance(100, 5);
    // The final rect is exact, the mouseable area follows it, and the finished animation is
    // removed from the animator.
    EXPECT_EQ(page->getViewSize(), CRect(0, 50, 200, 100));
    EXPECT_EQ(page->getMouseableArea(), CRect(0, 50, 200, 100));
    EXPECT_EQ(frame->getAnimator()->getCount(), 0u);
    // (100, 75) lies inside the new rect 50..100, so the view was repainted at its new place.
    EXPECT_TRUE(sameColor(window->getPixel(100, 75), kBlueCColor));
}

TEST_F(FrameTest, NewAnimationOfTheSameNameReplacesTheRunningOne)
{
    auto* page = new FillView(CRect(0, 100, 200, 150), kBlueCColor);
    frame->addView(page);
    auto* animator = frame->getAnimator();
    animator->addAnimation(page, "slide", new Animation::ViewSizeAnimation(CRect(0, 0, 200, 50)),
                           new Animation::LinearTimingFunction(100));
    FakeClock::advance(50, 5);
    // Adding a second animation under the same view and name replaces the first, so only one is
    // counted.
    animator->addAnimation(page, "slide", new Animation::ViewSizeAnimation(CRect(0, 100, 200, 150)),
                           new Animation::LinearTimingFunction(100));
    EXPECT_EQ(animator->getCount(), 1u);
    FakeClock::advance(200, 5);
    EXPECT_EQ(page->getViewSize(), CRect(0, 100, 200, 150));
}

TEST(AnimationTest, CubicBezierEndsAndKnownPoints)
{
    // With control points (0, 0) and (1, 1), the position equals the elapsed fraction of the 100
    // ms duration.
    Animation::CubicBezierTimingFunction linear(100, {0, 0}, {1, 1});
    EXPECT_NEAR(linear.getPosition(0), 0, 1e-6);
    EXPECT_NEAR(linear.getPosition(50), 0.5, 1e-4);
    EXPECT_NEAR(linear.getPosition(100), 1, 1e-6);
    // Times past the duration clamp to 1.
    EXPECT_NEAR(linear.getPosition(500), 1, 1e-6);
    Animation::CubicBezierTimingFunction easeIn(100, {0.42, 0}, {1, 1});
    EXPECT_LT(easeIn.getPosition(50), 0.5f);
    // isDone becomes true exactly at the duration.
    EXPECT_TRUE(easeIn.isDone(100));
    EXPECT_FALSE(easeIn.isDone(99));
}

} // namespace
