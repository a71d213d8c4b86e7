/*
 * Provides the clock, the timing functions and the view targets for animations, and the Animator
 * that drives them. addAnimation stores an entry keyed by view and name, calls the target's
 * animationStart at once and creates a repeating timer. Each onTimer tick reads the clock, asks
 * the timing function for a position and passes it to the target; when the timing function reports
 * done, it gives a last tick and finishes the entry. finish calls animationFinished and then the
 * optional notification, and the timer is dropped once no entry remains.
 */
#include "platform/gui/animation.h"

#include "platform/gui/cview.h"
#include "platform/gui/cvstguitimer.h"
#include "platform/vst3/timer.h"

#include <algorithm>
#include <cmath>

namespace VSTGUI {

namespace {
uint64 (*testClock)() = nullptr;
}

uint64 getPlatformTimeMs()
{
    return testClock ? testClock() : Steinberg::TimerRegistry::nowMs();
}

void setPlatformClockForTesting(uint64 (*clock)())
{
    testClock = clock;
}

namespace Animation {

float LinearTimingFunction::getPosition(uint32 milliseconds)
{
    // A zero length is complete at once, which also avoids dividing by zero.
    if (length == 0)
        return 1.f;
    // For length 200, 50 ms gives 0.25 and 300 ms is clamped to 1.
    return std::min(1.f, static_cast<float>(milliseconds) / static_cast<float>(length));
}

CubicBezierTimingFunction::CubicBezierTimingFunction(uint32 milliseconds, CPoint a, CPoint b)
    : TimingFunctionBase(milliseconds), p1(a), p2(b)
{
    // Control x values kept in 0..1 keep x(t) rising, which the bisection in solve relies on.
    p1.x = std::clamp(p1.x, 0., 1.);
    p2.x = std::clamp(p2.x, 0., 1.);
}

double CubicBezierTimingFunction::solve(double x) const
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    auto bez = [](double t, double a, double b) {
        double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    // x(t) is monotonic for control x in 0..1: bisection finds t.
    double lo = 0, hi = 1, t = x;
    // Sixty halvings shrink the interval to 2^-60, finer than a double can separate near 1.
    for (int i = 0; i < 60; ++i) {
        t = (lo + hi) / 2;
        if (bez(t, p1.x, p2.x) < x)
            lo = t;
        else
            hi = t;
    }
    return bez(t, p1.y, p2.y);
}

float CubicBezierTimingFunction::getPosition(uint32 milliseconds)
{
    if (length == 0)
        return 1.f;
    double x = std::min(1., static_cast<double>(milliseconds) / length);
    return static_cast<float>(solve(x));
}

ViewSizeAnimation::ViewSizeAnimation(const CRect& r, bool force) : newRect(r), forceEndValueOnFinish(force) {}

void ViewSizeAnimation::animationStart(CView* view, IdStringPtr)
{
    startRect = view->getViewSize();
}

void ViewSizeAnimation::animationTick(CView* view, IdStringPtr, float pos)
{
    auto mix = [pos](double a, double b) { return a + (b - a) * pos; };
    CRect r(mix(startRect.left, newRect.left), mix(startRect.top, newRect.top), mix(startRect.right, newRect.right),
            mix(startRect.bottom, newRect.bottom));
    if (pos >= 1.f)
        r = newRect;
    view->invalid();
    view->setViewSize(r);
    view->setMouseableArea(r);
    view->invalid();
}

void ViewSizeAnimation::animationFinished(CView* view, IdStringPtr name, bool wasCanceled)
{
    // A cancelled animation stays where it is unless it was asked to force its end value.
    if (!wasCanceled || forceEndValueOnFinish)
        animationTick(view, name, 1.f);
}

AlphaValueAnimation::AlphaValueAnimation(float e, bool force) : endValue(e), forceEndValueOnFinish(force) {}

void AlphaValueAnimation::animationStart(CView* view, IdStringPtr)
{
    startValue = view->getAlphaValue();
}

void AlphaValueAnimation::animationTick(CView* view, IdStringPtr, float pos)
{
    float a = pos >= 1.f ? endValue : startValue + (endValue - startValue) * pos;
    view->setAlphaValue(a);
}

void AlphaValueAnimation::animationFinished(CView* view, IdStringPtr name, bool wasCanceled)
{
    if (!wasCanceled || forceEndValueOnFinish)
        animationTick(view, name, 1.f);
}

Animator::Animator() = default;

Animator::~Animator()
{
    if (timer)
        timer->stop();
    // Pending animations end without callbacks: their views are going away.
    animations.clear();
}

void Animator::addAnimation(CView* view, IdStringPtr name, IAnimationTarget* target, ITimingFunction* timingFunction,
                            DoneFunction notification)
{
    // The references are adopted before the null check, so they are released even when the call is
    // refused.
    auto t = owned(target);
    auto tf = owned(timingFunction);
    if (!view || !target || !timingFunction)
        return;
    // Cancelling an earlier animation with the same view and name runs its finished callback with
    // wasCanceled true.
    removeAnimation(view, name);
    Entry e;
    e.view = view;
    e.name = name ? name : "";
    e.target = t;
    e.timing = tf;
    e.notification = std::move(notification);
    e.startTime = getPlatformTimeMs();
    animations.push_back(std::move(e));
    Entry& added = animations.back();
    added.started = true;
    // Local references keep the target and view alive during animationStart, which may change the
    // list and invalidate `added`.
    SharedPointer<IAnimationTarget> keep = added.target;
    SharedPointer<CView> keepView = added.view;
    keep->animationStart(keepView, name);
    updateTimer();
}

void Animator::finish(size_t index, bool canceled)
{
    // The entry leaves the list before any callback runs, so callbacks see the list without it and
    // may add a new animation under the same key.
    Entry e = std::move(animations[index]);
    animations.erase(animations.begin() + static_cast<std::ptrdiff_t>(index));
    e.target->animationFinished(e.view, e.name.c_str(), canceled);
    if (e.notification)
        e.notification(e.view, e.name.c_str(), e.target);
}

void Animator::removeAnimation(CView* view, IdStringPtr name)
{
    std::string n = name ? name : "";
    for (size_t i = 0; i < animations.size(); ++i) {
        if (animations[i].view.get() == view && animations[i].name == n) {
            finish(i, true);
            break;
        }
    }
    updateTimer();
}

void Animator::removeAnimations(CView* view)
{
    // The index is not advanced after finish, since erasing moves the next entry into slot i.
    for (size_t i = 0; i < animations.size();) {
        if (animations[i].view.get() == view)
            finish(i, true);
        else
            ++i;
    }
    updateTimer();
}

bool Animator::hasAnimation(CView* view, IdStringPtr name) const
{
    std::string n = name ? name : "";
    for (const auto& e : animations)
        if (e.view.get() == view && e.name == n)
            return true;
    return false;
}

void Animator::onTimer()
{
    // An animator whose last reference went on another thread is being
    // deleted there: nothing to advance.
    const SharedPointer<Animator> guard = holdUnlessGone(this);
    if (!guard)
        return;
    uint64 now = getPlatformTimeMs();
    // Advance a snapshot: callbacks may add or remove animations.
    std::vector<std::pair<CView*, std::string>> keys;
    for (const auto& e : animations)
        keys.emplace_back(e.view.get(), e.name);
    for (const auto& key : keys) {
        CView* const view = key.first;
        const std::string& name = key.second;
        auto it = std::find_if(animations.begin(), animations.end(),
                               [&](const Entry& e) { return e.view.get() == view && e.name == name; });
        if (it == animations.end())
            continue;
        // A clock reading earlier than the start counts as zero elapsed, and very long gaps are
        // clamped to the uint32 range.
        uint64 elapsed64 = now > it->startTime ? now - it->startTime : 0;
        uint32 elapsed = static_cast<uint32>(std::min<uint64>(elapsed64, 0xFFFFFFFFu));
        SharedPointer<IAnimationTarget> target = it->target;
        SharedPointer<ITimingFunction> timing = it->timing;
        SharedPointer<CView> v = it->view;
        if (timing->isDone(elapsed)) {
            target->animationTick(v, name.c_str(), timing->getPosition(elapsed));
            // A tick may have replaced this animation with a new one under the same key, so only
            // the entry still holding the same target is finished.
            auto again = std::find_if(animations.begin(), animations.end(), [&](const Entry& e) {
                return e.view.get() == view && e.name == name && e.target.get() == target.get();
            });
            if (again != animations.end())
                finish(static_cast<size_t>(again - animations.begin()), false);
        } else {
            target->animationTick(v, name.c_str(), timing->getPosition(elapsed));
        }
    }
    updateTimer();
}

void Animator::updateTimer()
{
    if (animations.empty()) {
        if (timer) {
            timer->stop();
            timer = nullptr;
        }
    } else if (!timer) {
        // Repeats every kFrameInterval milliseconds; the timer is stopped when the list empties
        // and in the destructor.
        timer = owned(new CVSTGUITimer([this](CVSTGUITimer*) { onTimer(); }, kFrameInterval, true));
    }
}

} // namespace Animation
} // namespace VSTGUI
