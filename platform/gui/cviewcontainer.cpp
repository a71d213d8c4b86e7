/*
 * Keeps an ordered list of child views and routes drawing, mouse, wheel, attach/remove and
 * invalidation through it. Points arriving in the parent's space are shifted by the container's
 * top-left corner into child space before they reach a child, and child rectangles are shifted
 * back out when they are invalidated or converted toward the frame. Each child in `children`
 * carries one reference owned by the container, and `mouseDownView` holds its own extra reference
 * while a press is captured. Handlers that call into children iterate a copy or hold a
 * SharedPointer, because children may add, remove or release views from inside their hooks.
 */
#include "platform/gui/cviewcontainer.h"

#include "platform/gui/cframe.h"

#include <algorithm>

namespace VSTGUI {

namespace {

// Calls `f` for each child in order without copying the list, so that it
// allocates nothing (teardown walks the tree with it). A child that `f`
// removes is not visited again; the walk goes on after the child it last
// reached, where that child is now.
template <class F>
void walkChildren(const std::vector<CView*>& children, F&& f)
{
    // Example: children [A,B,C], and `f` removes B at i = 1. B is not found, so i drops to 0, the
    // loop's ++i brings it back to 1, and C is visited next.
    for (size_t i = 0; i < children.size(); ++i) {
        CView* v = children[i];
        f(v);
        if (i < children.size() && children[i] == v)
            continue;
        auto it = std::find(children.begin(), children.end(), v);
        if (it != children.end())
            i = static_cast<size_t>(it - children.begin());
        else
            --i; // gone: the next child took its place (wraps at 0, as the loop's ++i undoes)
    }
}

} // namespace

CViewContainer::CViewContainer(const CRect& s) : CView(s) {}

CViewContainer::~CViewContainer()
{
    // Releases the extra reference that setMouseDownView took, before the children's own
    // references go.
    setMouseDownView(nullptr);
    // Children go without their removal hooks reaching a frame: the container
    // is already detached when it is deleted.
    for (CView* v : children) {
        v->setParentView(nullptr);
        v->forget();
    }
    children.clear();
}

bool CViewContainer::addView(CView* view)
{
    return CViewContainer::addView(view, static_cast<CView*>(nullptr));
}

bool CViewContainer::addView(CView* view, CView* before)
{
    // Null, the container itself and a view already present are refused. A `before` that is not a
    // child leaves `it` at end, so the view is appended.
    if (!view || view == this)
        return false;
    if (std::find(children.begin(), children.end(), view) != children.end())
        return false;
    auto it = before ? std::find(children.begin(), children.end(), before) : children.end();
    children.insert(it, view);
    // The parent link is set before `attached` runs, so the child can already reach this container
    // from its hook.
    view->setParentView(this);
    if (isAttached()) {
        view->attached(this);
        view->invalid();
        // Lets the frame recompute which views are under the mouse now that a new view may cover
        // the pointer.
        if (frame)
            frame->checkMouseViews();
    }
    return true;
}

bool CViewContainer::addView(CView* view, const CRect& mouseableArea, bool mouseEnabled)
{
    if (!view)
        return false;
    // Area and enable state are set before insertion, so they are already in place when the view
    // is attached and invalidated.
    view->setMouseableArea(mouseableArea);
    view->setMouseEnabled(mouseEnabled);
    return CViewContainer::addView(view, static_cast<CView*>(nullptr));
}

bool CViewContainer::removeView(CView* view, bool withForget)
{
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end())
        return false;
    // Keeps the view alive through the cancel and removal hooks, even if one of them releases it.
    SharedPointer<CView> guard(view);
    if (mouseDownView == view) {
        view->onMouseCancel();
        setMouseDownView(nullptr);
    }
    if (isAttached()) {
        view->invalid();
        view->removed(this);
    }
    // Looked up again because the hooks can change `children`, which invalidates `it`.
    it = std::find(children.begin(), children.end(), view);
    if (it == children.end())
        return false; // removed meanwhile by its own hooks
    children.erase(it);
    view->setParentView(nullptr);
    onChildRemoved(view);
    // With `withForget` false, the container's reference passes back to the caller; the guard only
    // drops its own.
    if (withForget)
        view->forget();
    return true;
}

bool CViewContainer::removeAll(bool withForget)
{
    // Always takes the last child, so no element has to shift on erase.
    while (!children.empty())
        removeView(children.back(), withForget);
    return true;
}

bool CViewContainer::changeViewZOrder(CView* view, uint32 newIndex)
{
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end())
        return false;
    children.erase(it);
    // The index counts positions after the view is taken out. With [A,B,C], moving A to 5 clamps
    // to 2 and gives [B,C,A].
    newIndex = std::min<uint32>(newIndex, static_cast<uint32>(children.size()));
    children.insert(children.begin() + newIndex, view);
    view->invalid();
    return true;
}

bool CViewContainer::isChild(CView* view, bool deep) const
{
    for (CView* v : children) {
        if (v == view)
            return true;
        if (deep)
            if (auto c = v->asViewContainer())
                if (c->isChild(view, true))
                    return true;
    }
    return false;
}

void CViewContainer::forEachChild(const std::function<void(CView*)>& f) const
{
    walkChildren(children, f);
}

CView* CViewContainer::getViewAt(const CPoint& where, const GetViewOptions& options) const
{
    CPoint p = toChildSpace(where);
    // Reverse order visits the topmost (last drawn) child first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* v = *it;
        if (!options.getIncludeInvisible() && !v->isVisible())
            continue;
        if (options.getMouseEnabled() && !v->getMouseEnabled())
            continue;
        // Mouse-enabled searches test the mouseable area; other searches test the drawn rectangle.
        bool inside = options.getMouseEnabled() ? v->getMouseableArea().pointInside(p)
                                                : v->getViewSize().pointInside(p);
        if (!inside)
            continue;
        if (options.getDeep()) {
            if (auto c = v->asViewContainer()) {
                if (CView* deeper = c->getViewAt(p, options))
                    return deeper;
                if (options.getIncludeViewContainer())
                    return v;
                // A container with nothing hit inside is skipped unless containers are wanted, and
                // the search goes on to the views below it.
                continue;
            }
        }
        return v;
    }
    return nullptr;
}

void CViewContainer::getViewsAt(const CPoint& where, std::vector<CView*>& views,
                                const GetViewOptions& options) const
{
    CPoint p = toChildSpace(where);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CView* v = *it;
        if (!options.getIncludeInvisible() && !v->isVisible())
            continue;
        if (options.getMouseEnabled() && !v->getMouseEnabled())
            continue;
        // Unlike getViewAt, the mouseable area is always used, whatever the options.
        if (!v->getMouseableArea().pointInside(p))
            continue;
        views.push_back(v);
        if (auto c = v->asViewContainer())
            c->getViewsAt(p, views, options);
        // Only the topmost hit at each level is followed, so the result is a single chain.
        return;
    }
}

void CViewContainer::setBackgroundColor(const CColor& color)
{
    backgroundColor = color;
    setDirty(true);
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& rect)
{
    // Fills the whole child-space rectangle and ignores `rect`; the clip set by drawRect limits
    // what actually reaches the surface.
    CRect r(0, 0, size.getWidth(), size.getHeight());
    (void)rect;
    if (background) {
        background->draw(context, r, backgroundOffset);
    } else if (!transparent) {
        context->setFillColor(backgroundColor);
        context->drawRect(r, kDrawFilled);
    }
}

void CViewContainer::draw(CDrawContext* context)
{
    // `size` is in parent coordinates, the same space drawRect expects for its update rectangle.
    drawRect(context, size);
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CRect oldClip;
    context->getClipRect(oldClip);
    CRect clip = updateRect;
    // Example: size (10,20,110,70), update (0,0,50,50) and a wide old clip give clip
    // (10,20,50,50); `inner` becomes (0,0,40,30).
    clip.bound(size);
    clip.bound(oldClip);
    if (clip.isEmpty())
        return;
    context->saveGlobalState();
    context->setClipRect(clip);
    {
        // The translation makes child rectangles, which are in child space, land at the
        // container's place in the parent.
        CDrawContext::Transform t(*context, CGraphicsTransform().translate(size.left, size.top));
        CRect inner = clip;
        inner.offset(-size.left, -size.top);
        drawBackgroundRect(context, inner);
        drawChildren(context, inner);
    }
    context->restoreGlobalState();
    setDirty(false);
}

void CViewContainer::drawChildren(CDrawContext* context, const CRect& updateRect)
{
    CRect containerClip;
    context->getClipRect(containerClip);
    // A copy, because a child's drawing may change the list.
    auto copy = children;
    for (CView* v : copy) {
        if (!v->isVisible() || v->getAlphaValue() <= 0.f || !v->checkUpdate(updateRect))
            continue;
        CRect vr = v->getViewSize();
        vr.bound(updateRect);
        vr.bound(containerClip);
        if (vr.isEmpty())
            continue;
        SharedPointer<CView> guard(v);
        context->saveGlobalState();
        context->setClipRect(vr);
        // Alphas multiply down the tree: a 0.5 container holding a 0.5 child draws at 0.25.
        context->setGlobalAlpha(context->getGlobalAlpha() * v->getAlphaValue());
        v->drawRect(context, vr);
        context->restoreGlobalState();
    }
}

CMouseEventResult CViewContainer::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    CPoint p = toChildSpace(where);
    auto copy = children;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        CView* v = *it;
        if (!v->isVisible() || !v->getMouseEnabled() || !v->hitTest(p, buttons))
            continue;
        SharedPointer<CView> guard(v);
        // Focus moves before the press is delivered.
        if (v->wantsFocus() && frame)
            frame->setFocusView(v);
        // A separate point, so a child that edits it does not change `p` for the next child tried.
        CPoint q = p;
        CMouseEventResult result = v->onMouseDown(q, buttons);
        if (result != kMouseEventNotHandled && result != kMouseEventNotImplemented) {
            // Only kMouseEventHandled captures the press, and only if the child is still ours; it
            // may have removed itself during the press.
            if (result == kMouseEventHandled && v->getParentView() == this)
                setMouseDownView(v);
            return result;
        }
        // A transparent view lets presses it does not take fall through.
        if (!v->getTransparency())
            return result;
    }
    return kMouseEventNotHandled;
}

CMouseEventResult CViewContainer::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    if (!mouseDownView)
        return kMouseEventNotHandled;
    SharedPointer<CView> v(mouseDownView);
    // Capture ends before delivery, so the release cannot leave a stale mouse-down view; `v` keeps
    // the child alive after setMouseDownView releases it.
    setMouseDownView(nullptr);
    CPoint p = toChildSpace(where);
    return v->onMouseUp(p, buttons);
}

CMouseEventResult CViewContainer::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    // Moves reach a child only while it holds a press.
    if (!mouseDownView)
        return kMouseEventNotHandled;
    SharedPointer<CView> v(mouseDownView);
    CPoint p = toChildSpace(where);
    return v->onMouseMoved(p, buttons);
}

CMouseEventResult CViewContainer::onMouseCancel()
{
    if (!mouseDownView)
        return kMouseEventNotHandled;
    SharedPointer<CView> v(mouseDownView);
    setMouseDownView(nullptr);
    return v->onMouseCancel();
}

bool CViewContainer::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                             const CButtonState& buttons)
{
    CPoint p = toChildSpace(where);
    auto copy = children;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        CView* v = *it;
        // Wheel targets are found by mouseable area, not hitTest. An opaque view that declines the
        // wheel stops the search.
        if (!v->isVisible() || !v->getMouseEnabled() || !v->getMouseableArea().pointInside(p))
            continue;
        SharedPointer<CView> guard(v);
        if (v->onWheel(p, axis, distance, buttons))
            return true;
        if (!v->getTransparency())
            return false;
    }
    return false;
}

bool CViewContainer::attached(CView* parent)
{
    if (!CView::attached(parent))
        return false;
    // A copy, because attach hooks may add or remove children.
    auto copy = children;
    for (CView* v : copy)
        v->attached(this);
    return true;
}

bool CViewContainer::removed(CView* parent)
{
    if (!isAttached())
        return false;
    if (mouseDownView) {
        mouseDownView->onMouseCancel();
        setMouseDownView(nullptr);
    }
    // walkChildren does not copy, so removal allocates nothing.
    walkChildren(children, [this](CView* v) { v->removed(this); });
    // The container detaches itself last, so its children leave while it is still attached.
    return CView::removed(parent);
}

void CViewContainer::setViewSize(const CRect& rect, bool doInvalid)
{
    CView::setViewSize(rect, doInvalid);
    // Children keep their child-space rectangles, so they do not move; they are only told the
    // parent's size changed.
    for (CView* v : children)
        v->parentSizeChanged();
}

void CViewContainer::setDirty(bool state)
{
    CView::setDirty(state);
}

void CViewContainer::invalidRect(const CRect& rect)
{
    if (!parentView || !visible)
        return;
    CRect r = rect;
    // `rect` is in this container's child space. Example: size (10,20,110,70) and rect
    // (-5,0,30,30) give (5,20,40,50), which is bounded to (10,20,40,50).
    r.offset(size.left, size.top);
    r.bound(size);
    if (r.isEmpty())
        return;
    parentView->invalidRect(r);
}

CPoint& CViewContainer::localToFrame(CPoint& point) const
{
    // Each level adds its own top-left corner on the way up.
    point.offset(size.left, size.top);
    if (parentView)
        return parentView->localToFrame(point);
    return point;
}

CPoint& CViewContainer::frameToLocal(CPoint& point) const
{
    // The reverse of localToFrame: the ancestors' offsets come off first, then this container's.
    if (parentView)
        parentView->frameToLocal(point);
    point.offset(-size.left, -size.top);
    return point;
}

void CViewContainer::setMouseDownView(CView* view)
{
    if (view == mouseDownView)
        return;
    // The new view is remembered before the old one is released, so passing the same object never
    // drops it to zero.
    if (view)
        view->remember();
    CView* old = mouseDownView;
    mouseDownView = view;
    if (old)
        old->forget();
}

void CViewContainer::invalidateDirtyViews()
{
    if (!visible)
        return;
    auto copy = children;
    for (CView* v : copy) {
        if (!v->isVisible())
            continue;
        if (auto c = v->asViewContainer()) {
            // A dirty container is invalidated as a whole, which covers its children, so they are
            // not visited.
            if (c->isDirty())
                c->invalid();
            else
                c->invalidateDirtyViews();
        } else if (v->isDirty()) {
            v->invalid();
        }
    }
}

// Hook for subclasses, called after a child is unlinked and before the container releases it; the
// default does nothing.
void CViewContainer::onChildRemoved(CView*) {}

} // namespace VSTGUI
