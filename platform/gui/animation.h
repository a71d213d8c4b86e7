// View animations: a target that moves a view property from its start to its
// end value, a timing function that maps elapsed time to progress, and the
// frame's Animator that advances them from a kit timer on the run loop.
#pragma once

#include "platform/gui/crect.h"
#include "platform/gui/vstguibase.h"

#include <functional>
#include <string>
#include <vector>

namespace VSTGUI {

class CView;
class CVSTGUITimer;

// Milliseconds of the kit's clock (the run loop's monotonic clock). Tests
// replace it with their fake clock.
uint64 getPlatformTimeMs();
void setPlatformClockForTesting(uint64 (*clock)());

namespace Animation {

class IAnimationTarget : public AtomicReferenceCounted {
public:
    virtual void animationStart(CView* view, IdStringPtr name) = 0;
    // `pos` 0..1 from the timing function.
    virtual void animationTick(CView* view, IdStringPtr name, float pos) = 0;
    virtual void animationFinished(CView* view, IdStringPtr name, bool wasCanceled) = 0;
};

class ITimingFunction : public AtomicReferenceCounted {
public:
    virtual float getPosition(uint32 milliseconds) = 0;
    virtual bool isDone(uint32 milliseconds) = 0;
};

class TimingFunctionBase : public ITimingFunction {
public:
    explicit TimingFunctionBase(uint32 length) : length(length) {}
    uint32 getLength() const { return length; }
    bool isDone(uint32 milliseconds) override { return milliseconds >= length; }

protected:
    uint32 length;
};

class LinearTimingFunction : public TimingFunctionBase {
public:
    explicit LinearTimingFunction(uint32 length) : TimingFunctionBase(length) {}
    float getPosition(uint32 milliseconds) override;
};

// CSS-style cubic Bezier easing from (0,0) to (1,1) with control points p1, p2.
class CubicBezierTimingFunction : public TimingFunctionBase {
public:
    CubicBezierTimingFunction(uint32 milliseconds, CPoint p1, CPoint p2);
    float getPosition(uint32 milliseconds) override;
    // The curve's y for x (0..1).
    double solve(double x) const;

    static CubicBezierTimingFunction* easy(uint32 ms) { return new CubicBezierTimingFunction(ms, {0.25, 0.1}, {0.25, 1}); }
    static CubicBezierTimingFunction* easyIn(uint32 ms) { return new CubicBezierTimingFunction(ms, {0.42, 0}, {1, 1}); }
    static CubicBezierTimingFunction* easyOut(uint32 ms) { return new CubicBezierTimingFunction(ms, {0, 0}, {0.58, 1}); }
    static CubicBezierTimingFunction* easyInOut(uint32 ms)
    {
        return new CubicBezierTimingFunction(ms, {0.42, 0}, {0.58, 1});
    }

private:
    CPoint p1, p2;
};

// Moves and resizes a view from its rectangle at the start to `newRect`.
class ViewSizeAnimation : public IAnimationTarget {
public:
    explicit ViewSizeAnimation(const CRect& newRect, bool forceEndValueOnFinish = false);
    void animationStart(CView* view, IdStringPtr name) override;
    void animationTick(CView* view, IdStringPtr name, float pos) override;
    void animationFinished(CView* view, IdStringPtr name, bool wasCanceled) override;

private:
    CRect startRect, newRect;
    bool forceEndValueOnFinish;
};

// Fades a view's alpha value to `endValue`.
class AlphaValueAnimation : public IAnimationTarget {
public:
    explicit AlphaValueAnimation(float endValue, bool forceEndValueOnFinish = false);
    void animationStart(CView* view, IdStringPtr name) override;
    void animationTick(CView* view, IdStringPtr name, float pos) override;
    void animationFinished(CView* view, IdStringPtr name, bool wasCanceled) override;

private:
    float startValue{0}, endValue;
    bool forceEndValueOnFinish;
};

class Animator : public CBaseObject {
public:
    using DoneFunction = std::function<void(CView*, IdStringPtr name, IAnimationTarget* target)>;

    Animator();
    ~Animator() override;

    // Starts animating `view` (which is kept alive meanwhile). The animator
    // takes the caller's references to `target` and `timingFunction` (pass
    // them fresh from `new`). An animation of the same view and name already
    // running is cancelled first.
    void addAnimation(CView* view, IdStringPtr name, IAnimationTarget* target, ITimingFunction* timingFunction,
                      DoneFunction notification = nullptr);
    void removeAnimation(CView* view, IdStringPtr name);
    void removeAnimations(CView* view);
    bool hasAnimation(CView* view, IdStringPtr name) const;
    size_t getCount() const { return animations.size(); }

    // Advances all animations to the kit clock's now (called by the timer).
    void onTimer();

    static constexpr uint32 kFrameInterval = 16;

private:
    struct Entry {
        SharedPointer<CView> view;
        std::string name;
        SharedPointer<IAnimationTarget> target;
        SharedPointer<ITimingFunction> timing;
        DoneFunction notification;
        uint64 startTime{0};
        bool started{false};
        bool done{false};
    };
    void finish(size_t index, bool canceled);
    void updateTimer();

    std::vector<Entry> animations;
    SharedPointer<CVSTGUITimer> timer;
    bool inTimer{false};
};

} // namespace Animation
} // namespace VSTGUI
