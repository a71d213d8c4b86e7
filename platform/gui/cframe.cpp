/*
 * Sits between a windowing backend and the view tree. Backend callbacks (platformOn...) arrive in
 * window pixels, are divided by the zoom into frame coordinates, and are recorded as the last
 * mouse position and buttons. They then go to the CView-style handlers, which route input to the
 * top modal view, to observers and hooks, or to the children. Hover is a remembered chain of views
 * that checkMouseViews diffs to send entered and exited events. Focus, tooltip, drag target and
 * modal sessions hold raw view pointers, which onViewRemoved and close clear.
 */
#include "platform/gui/cframe.h"

#include "platform/gui/coffscreencontext.h"
#include "platform/gui/ctextedit.h"
#include "platform/gui/cvstguitimer.h"
#include "platform/gui/offscreen_frame.h"

#include <algorithm>
#include <cmath>

namespace VSTGUI {

namespace {
// Sentinel for "mouse position unknown" (never seen, or the pointer left the window); lastMousePos
// holds it in both coordinates.
constexpr double kNoPoint = -1e9;
// True only when both coordinates carry the sentinel.
bool isNoPoint(const CPoint& p)
{
    return p.x == kNoPoint && p.y == kNoPoint;
}
} // namespace

// The container size and the layout size both drop the origin at zoom 1, e.g. inSize
// (10,10,410,310) gives 0,0,400,300 for both.
CFrame::CFrame(const CRect& inSize, VSTGUIEditorInterface* ed)
    : CViewContainer(CRect(0, 0, inSize.getWidth(), inSize.getHeight())),
      editor(ed),
      layoutSize(0, 0, inSize.getWidth(), inSize.getHeight())
{
    // The frame is its own frame and is marked attached at construction, without being added to
    // any parent.
    frame = this;
    attachedFlag = true;
    lastMousePos = {kNoPoint, kNoPoint};
}

CFrame::~CFrame() = default;

void CFrame::beforeDelete()
{
    // An open backend is closed first, so sessions, focus and children are released while the
    // frame is still whole.
    if (platformFrame)
        close();
    mouseViews.clear();
}

bool CFrame::open(void* parent, PlatformType type)
{
    // A second open is refused; the new backend is sized to the current view size in pixels.
    if (platformFrame)
        return false;
    CRect px(0, 0, size.getWidth(), size.getHeight());
    IPlatformFrame* pf = nullptr;
    if (type == PlatformType::kOffscreen) {
        pf = new COffscreenPlatformFrame(this, px);
    } else if (auto factory = getPlatformFrameFactory()) {
        pf = factory(this, px, parent, type);
    }
    // No factory installed, or the factory returned null: the frame stays closed.
    if (!pf)
        return false;
    return open(pf);
}

bool CFrame::open(IPlatformFrame* pf)
{
    // Ownership of pf is taken only on success; on refusal the caller still owns it.
    if (!pf || platformFrame)
        return false;
    platformFrame.reset(pf);
    // Everything is invalidated so the new backend paints the whole frame.
    invalid();
    return true;
}

void CFrame::close()
{
    // inClose makes nested calls from callbacks during teardown return at once; it also blocks
    // hover updates and new modal sessions until the end.
    if (inClose || !platformFrame)
        return;
    inClose = true;
    // Keep the frame alive meanwhile (unless it is being deleted already).
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    hideTooltip();
    tooltipTimer = nullptr;
    tooltipView = nullptr;
    if (animator) {
        animator = nullptr;
    }
    // End modal sessions without callbacks into views that are going away.
    while (!modalSessions.empty()) {
        ModalSession s = modalSessions.back();
        modalSessions.pop_back();
        // Only the session's own reference is dropped; views the frame added are still children
        // and go with removeAll below.
        s.view->forget();
    }
    // Focus, capture and hover are released while the views are still attached, before removeAll
    // detaches them; hover is cleared without exited events.
    setFocusView(nullptr);
    cancelCapture();
    clearMouseViews(lastMousePos, 0, false);
    removeAll();
    // The backend is deleted last, after no view can call into it.
    platformFrame.reset();
    inClose = false;
}

double CFrame::getScaleFactor() const
{
    // 1 while the frame is closed.
    return platformFrame ? platformFrame->getScaleFactor() : 1.;
}

CRect CFrame::getLayoutSize() const
{
    return layoutSize;
}

bool CFrame::setSize(CCoord width, CCoord height)
{
    // Non-positive or unchanged sizes, or a refusal by the editor or the backend, leave every
    // field as it was.
    if (width <= 0 || height <= 0)
        return false;
    if (width == size.getWidth() && height == size.getHeight())
        return false;
    CRect newSize(0, 0, width, height);
    if (editor && !editor->beforeSizeChange(newSize, size))
        return false;
    if (platformFrame && !platformFrame->setSize(newSize))
        return false;
    size = newSize;
    mouseableArea = newSize;
    // The layout follows pixels divided by zoom, e.g. 800x600 at zoom 2 gives a 400x300 layout.
    layoutSize = CRect(0, 0, width / zoom, height / zoom);
    invalid();
    return true;
}

void CFrame::setViewSize(const CRect& rect, bool doInvalid)
{
    // The origin of rect is dropped; a refused size still invalidates when doInvalid is set.
    setSize(rect.getWidth(), rect.getHeight());
    if (doInvalid)
        invalid();
}

bool CFrame::setZoom(double zoomFactor)
{
    // The negated comparison also rejects NaN; zero, negative and infinite factors fail too.
    if (!(zoomFactor > 0) || !std::isfinite(zoomFactor))
        return false;
    if (zoomFactor == zoom)
        return true;
    CRect layout = layoutSize;
    double oldZoom = zoom;
    zoom = zoomFactor;
    // The layout stays fixed and the window follows, e.g. a 400x300 layout going from zoom 1 to
    // 1.5 asks for 600x450.
    CCoord w = layout.getWidth() * zoomFactor, h = layout.getHeight() * zoomFactor;
    if (w != size.getWidth() || h != size.getHeight()) {
        if (!setSize(w, h)) {
            // On refusal the old zoom is restored, so size, zoom and layout still agree.
            zoom = oldZoom;
            return false;
        }
    }
    // setSize recomputed the layout as width / zoom, which can differ by rounding; the exact old
    // layout is put back.
    layoutSize = layout;
    hideTooltip();
    invalid();
    return true;
}

void CFrame::idle()
{
    if (!platformFrame)
        return;
    // Only views marked dirty are invalidated here.
    invalidateDirtyViews();
}

void CFrame::invalidRect(const CRect& rect)
{
    if (!platformFrame)
        return;
    CRect r = rect;
    // Clipped to the layout first, then scaled to whole window pixels, e.g. 10,10,20,20 at zoom 2
    // becomes 20,20,40,40.
    r.bound(layoutSize);
    if (r.isEmpty())
        return;
    r.zoom(zoom);
    r.makeIntegral();
    platformFrame->invalidRect(r);
}

void CFrame::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CRect clip = updateRect;
    // updateRect is in window pixels: it is clipped to the window size and, below, divided by zoom
    // into the layout area the children redraw, e.g. 0,0,100,100 at zoom 2 gives 0,0,50,50.
    clip.bound(CRect(0, 0, size.getWidth(), size.getHeight()));
    if (clip.isEmpty())
        return;
    context->saveGlobalState();
    context->setClipRect(clip);
    {
        // The scale transform ends with this block, before the global state is restored.
        CDrawContext::Transform t(*context, CGraphicsTransform().scale(zoom, zoom));
        CRect inner = clip;
        inner.zoom(1. / zoom);
        inner.bound(layoutSize);
        // A background bitmap covers the whole layout; otherwise the color fills it unless the
        // frame is transparent.
        if (background) {
            background->draw(context, layoutSize, backgroundOffset);
        } else if (!transparent) {
            context->setFillColor(backgroundColor);
            context->drawRect(layoutSize, kDrawFilled);
        }
        drawChildren(context, inner);
        // A tooltip drawn by the frame comes last, over the children.
        if (tooltipDrawnByFrame && !shownTooltip.empty())
            drawTooltip(context);
    }
    context->restoreGlobalState();
    setDirty(false);
}

void CFrame::platformDrawRect(cairo_t* context, const CRect& updateRect)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    // A new draw context per paint wraps the cairo context, sized to the window in pixels at the
    // backend's scale factor.
    auto ctx = owned(new CDrawContext(context, CRect(0, 0, size.getWidth(), size.getHeight()), getScaleFactor()));
    ctx->beginDraw();
    drawRect(ctx, updateRect);
    ctx->endDraw();
}

// ---------------------------------------------------------------------------
// Mouse

CPoint CFrame::toViewSpace(const CView* view, const CPoint& framePoint)
{
    // A view's mouse points are in its parent's coordinates, so the frame point goes through the
    // parent's frameToLocal; a view with no parent gets it unchanged.
    CPoint p = framePoint;
    if (CView* parent = view->getParentView())
        parent->frameToLocal(p);
    return p;
}

void CFrame::registerMouseObserver(IMouseObserver* observer)
{
    // Null and duplicate entries are ignored; unregistering removes every match and is harmless
    // when absent.
    if (observer && std::find(mouseObservers.begin(), mouseObservers.end(), observer) == mouseObservers.end())
        mouseObservers.push_back(observer);
}

void CFrame::unregisterMouseObserver(IMouseObserver* observer)
{
    mouseObservers.erase(std::remove(mouseObservers.begin(), mouseObservers.end(), observer), mouseObservers.end());
}

void CFrame::registerKeyboardHook(IKeyboardHook* hook)
{
    if (hook && std::find(keyboardHooks.begin(), keyboardHooks.end(), hook) == keyboardHooks.end())
        keyboardHooks.push_back(hook);
}

void CFrame::unregisterKeyboardHook(IKeyboardHook* hook)
{
    keyboardHooks.erase(std::remove(keyboardHooks.begin(), keyboardHooks.end(), hook), keyboardHooks.end());
}

void CFrame::cancelCapture()
{
    // The container's tracked press is cancelled before the backend's capture is released.
    if (getMouseDownView())
        CViewContainer::onMouseCancel();
    if (platformFrame)
        platformFrame->setMouseCapture(false);
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    hideTooltip();
    // With a modal view, only it gets the press; a hidden or mouse-disabled modal view swallows
    // it.
    if (CView* modal = getModalView()) {
        SharedPointer<CView> mg(modal);
        if (!modal->isVisible() || !modal->getMouseEnabled())
            return kMouseEventHandled;
        CPoint q = toViewSpace(modal, where);
        CMouseEventResult result = modal->onMouseDown(q, buttons);
        // Set only if the modal view took the press and is still on top, so later moves pass it
        // the real buttons.
        modalMouseDown = result == kMouseEventHandled && getModalView() == modal;
        return result;
    }
    // A text field being edited loses the focus to a press elsewhere.
    if (focusView && dynamic_cast<CTextEdit*>(focusView)) {
        CPoint q = toViewSpace(focusView, where);
        // The focus view's rectangle is in its parent's space, hence the converted point.
        if (!focusView->getViewSize().pointInside(q))
            setFocusView(nullptr);
    }
    // Copies of listener lists let handlers unregister during the loop.
    auto observers = mouseObservers;
    for (auto* o : observers)
        if (o->onMouseDown(this, where, buttons) == kMouseEventHandled)
            return kMouseEventHandled;
    size_t sessions = modalSessions.size();
    CMouseEventResult result = CViewContainer::onMouseDown(where, buttons);
    if (modalSessions.size() != sessions) {
        // A modal session (a popup menu, a text field) began during the press:
        // the rest of the press belongs to it.
        cancelCapture();
    } else if (getMouseDownView() && platformFrame) {
        // A child now tracks the press, so the backend is asked to capture the mouse.
        platformFrame->setMouseCapture(true);
    }
    return result;
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    if (CView* modal = getModalView()) {
        SharedPointer<CView> mg(modal);
        checkMouseViews(where, buttons);
        CPoint q = toViewSpace(modal, where);
        // Unless the modal view took the press, it sees modifiers only, so its hover is never a
        // drag.
        return modal->onMouseMoved(q, modalMouseDown ? buttons : CButtonState(buttons & kModifierMask));
    }
    auto observers = mouseObservers;
    for (auto* o : observers)
        o->onMouseMoved(this, where, buttons);
    // During a press the tracked view gets the moves through the container and hover stays frozen.
    if (getMouseDownView())
        return CViewContainer::onMouseMoved(where, buttons);
    checkMouseViews(where, buttons);
    CMouseEventResult result = kMouseEventNotHandled;
    CButtonState hoverButtons(buttons & kModifierMask);
    // The copied chain is remembered so views removed by a handler stay alive until the loop ends.
    auto chain = mouseViews;
    for (auto* v : chain)
        v->remember();
    // Innermost view first; the first that handles the move ends the walk.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!(*it)->isAttached())
            continue;
        CPoint q = toViewSpace(*it, where);
        result = (*it)->onMouseMoved(q, hoverButtons);
        if (result == kMouseEventHandled || result == kMouseMoveEventHandledButDontNeedMoreEvents)
            break;
    }
    for (auto* v : chain)
        v->forget();
    // Hover was already recomputed, so the tooltip candidate follows the new chain.
    tooltipCheck(where);
    return result;
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    if (CView* modal = getModalView()) {
        SharedPointer<CView> mg(modal);
        modalMouseDown = false;
        CPoint q = toViewSpace(modal, where);
        CMouseEventResult r = modal->onMouseUp(q, buttons);
        checkMouseViews(where, buttons);
        return r;
    }
    CMouseEventResult result = CViewContainer::onMouseUp(where, buttons);
    if (platformFrame)
        platformFrame->setMouseCapture(false);
    // Hover postponed by onMouseExited during the press is settled here: recomputed inside the
    // layout, cleared with exited events outside.
    if (mouseInside)
        checkMouseViews(where, buttons);
    else
        clearMouseViews(where, buttons, true);
    return result;
}

CMouseEventResult CFrame::onMouseExited(CPoint& where, const CButtonState& buttons)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    hideTooltip();
    // Returning early keeps the hover chain so the tracked view still receives moves.
    if (getMouseDownView() || modalMouseDown)
        return kMouseEventHandled; // the press keeps the mouse; hover ends at the release
    clearMouseViews(where, buttons, true);
    return kMouseEventHandled;
}

bool CFrame::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                     const CButtonState& buttons)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    hideTooltip();
    if (CView* modal = getModalView()) {
        SharedPointer<CView> mg(modal);
        CPoint q = toViewSpace(modal, where);
        return modal->onWheel(q, axis, distance, buttons);
    }
    return CViewContainer::onWheel(where, axis, distance, buttons);
}

void CFrame::checkMouseViews(const CPoint& inWhere, const CButtonState& buttons)
{
    // No hover changes during close or while a press is tracked.
    if (inClose || getMouseDownView())
        return;
    // A sentinel argument falls back to the last position, which may itself be unknown and then
    // gives an empty chain.
    CPoint where = isNoPoint(inWhere) ? lastMousePos : inWhere;
    std::vector<CView*> chain;
    if (mouseInside && !isNoPoint(where)) {
        getViewsAt(where, chain, GetViewOptions().mouseEnabled());
        if (CView* modal = getModalView()) {
            // Only the modal view and what lies inside it can be hovered.
            auto it = std::find(chain.begin(), chain.end(), modal);
            if (it == chain.end())
                chain.clear();
            else
                chain.erase(chain.begin(), it);
        }
    }
    // Unchanged chains send no events.
    if (chain == mouseViews)
        return;
    // mouseViews holds a reference to each entry, taken before the swap and released for the old
    // chain at the end.
    for (auto* v : chain)
        v->remember();
    auto old = mouseViews;
    mouseViews = chain;
    auto observers = mouseObservers;
    // Old views that left exit innermost first, new ones enter outermost first; e.g. old A,B,C and
    // new A,B,D: C exits, D enters, A and B get nothing.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        CView* v = *it;
        if (std::find(chain.begin(), chain.end(), v) == chain.end() && v->isAttached()) {
            CPoint q = toViewSpace(v, where);
            v->onMouseExited(q, buttons);
            for (auto* o : observers)
                o->onMouseExited(v, this);
        }
    }
    for (CView* v : chain) {
        if (std::find(old.begin(), old.end(), v) == old.end() && v->isAttached()) {
            CPoint q = toViewSpace(v, where);
            v->onMouseEntered(q, buttons);
            for (auto* o : observers)
                o->onMouseEntered(v, this);
        }
    }
    for (auto* v : old)
        v->forget();
}

void CFrame::clearMouseViews(const CPoint& where, const CButtonState& buttons, bool callExited)
{
    // The chain is emptied before any callback, so handlers see no hover.
    auto old = std::move(mouseViews);
    mouseViews.clear();
    auto observers = mouseObservers;
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        CView* v = *it;
        if (callExited && v->isAttached()) {
            CPoint q = toViewSpace(v, where);
            v->onMouseExited(q, buttons);
            for (auto* o : observers)
                o->onMouseExited(v, this);
        }
    }
    for (auto* v : old)
        v->forget();
}

CMouseEventResult CFrame::platformOnMouseDown(CPoint& where, const CButtonState& buttons)
{
    // Window pixels to frame points, e.g. (300,200) at zoom 2 gives (150,100); a press always
    // counts as inside.
    CPoint p = toFrame(where);
    lastMousePos = p;
    lastButtons = buttons;
    mouseInside = true;
    return onMouseDown(p, buttons);
}

CMouseEventResult CFrame::platformOnMouseMoved(CPoint& where, const CButtonState& buttons)
{
    CPoint p = toFrame(where);
    lastMousePos = p;
    lastButtons = buttons;
    // Half-open test: x from 0 up to but not including the layout width.
    mouseInside = p.x >= 0 && p.y >= 0 && p.x < layoutSize.getWidth() && p.y < layoutSize.getHeight();
    return onMouseMoved(p, buttons);
}

CMouseEventResult CFrame::platformOnMouseUp(CPoint& where, const CButtonState& buttons)
{
    CPoint p = toFrame(where);
    lastMousePos = p;
    // Buttons are recorded as none once released.
    lastButtons = 0;
    mouseInside = p.x >= 0 && p.y >= 0 && p.x < layoutSize.getWidth() && p.y < layoutSize.getHeight();
    return onMouseUp(p, buttons);
}

CMouseEventResult CFrame::platformOnMouseExited(CPoint& where, const CButtonState& buttons)
{
    CPoint p = toFrame(where);
    mouseInside = false;
    // The position becomes unknown until the pointer comes back.
    lastMousePos = {kNoPoint, kNoPoint};
    return onMouseExited(p, buttons);
}

bool CFrame::platformOnMouseWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                                  const CButtonState& buttons)
{
    CPoint p = toFrame(where);
    return onWheel(p, axis, distance, buttons);
}

// ---------------------------------------------------------------------------
// Modal sessions and focus

std::optional<ModalViewSessionID> CFrame::beginModalViewSession(CView* view)
{
    // No sessions while closing.
    if (!view || inClose)
        return std::nullopt;
    bool added = false;
    // A view not in the tree is added on top for the session; if adding fails, no session starts.
    if (!view->isAttached()) {
        if (!addView(view))
            return std::nullopt;
        added = true;
    }
    // The session holds its own reference, dropped when it ends.
    view->remember();
    ModalSession s{nextSessionID++, view, added};
    modalSessions.push_back(s);
    // The tooltip, any press and the hover outside the modal view are ended, so only the modal
    // view gets the mouse from now.
    hideTooltip();
    modalMouseDown = false;
    cancelCapture();
    checkMouseViews();
    // Focus moves to the modal view only if it wants it.
    if (view->wantsFocus())
        setFocusView(view);
    return s.id;
}

bool CFrame::endModalViewSession(ModalViewSessionID sessionID)
{
    auto it = std::find_if(modalSessions.begin(), modalSessions.end(),
                           [sessionID](const ModalSession& s) { return s.id == sessionID; });
    if (it == modalSessions.end())
        return false;
    ModalSession s = *it;
    // modalMouseDown describes the top modal view, so only ending that one resets it.
    bool wasTop = &*it == &modalSessions.back();
    modalSessions.erase(it);
    if (wasTop)
        modalMouseDown = false;
    // Keeps the view alive through removeView and forget below.
    SharedPointer<CView> guard(s.view);
    if (focusView == s.view)
        setFocusView(nullptr);
    // Removed only if the frame added it and it is still a direct child.
    if (s.addedByFrame && s.view->getParentView() == this)
        removeView(s.view);
    s.view->forget();
    checkMouseViews();
    return true;
}

CView* CFrame::getModalView() const
{
    return modalSessions.empty() ? nullptr : modalSessions.back().view;
}

bool CFrame::setModalView(CView* view)
{
    // nullptr ends the top session and fails when there is none.
    if (!view) {
        if (modalSessions.empty())
            return false;
        return endModalViewSession(modalSessions.back().id);
    }
    return beginModalViewSession(view).has_value();
}

void CFrame::setFocusView(CView* view)
{
    if (view == focusView)
        return;
    // The new view is remembered before the old one loses focus.
    if (view)
        view->remember();
    CView* old = focusView;
    focusView = view;
    if (old) {
        old->looseFocus();
        old->forget();
    }
    // The old view's looseFocus may have moved focus elsewhere; the new view then does not take
    // it.
    if (view && focusView == view)
        view->takeFocus();
}

int32 CFrame::onKeyDown(VstKeyCode& keyCode)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    hideTooltip();
    // Order: hooks, focus view, modal view, then the hover chain innermost first; the first 1 ends
    // it.
    auto hooks = keyboardHooks;
    for (auto* h : hooks)
        if (h->onKeyDown(keyCode, this) == 1)
            return 1;
    CView* modal = getModalView();
    if (focusView) {
        SharedPointer<CView> fg(focusView);
        if (focusView->onKeyDown(keyCode) == 1)
            return 1;
    }
    if (modal) {
        SharedPointer<CView> mg(modal);
        // A modal view that is also the focus view already had the key.
        if (modal != focusView)
            return modal->onKeyDown(keyCode);
        return -1;
    }
    auto chain = mouseViews;
    for (auto* v : chain)
        v->remember();
    int32 result = -1;
    // The focus view is skipped since it already declined.
    for (auto it = chain.rbegin(); it != chain.rend() && result != 1; ++it)
        if ((*it)->isAttached() && *it != focusView)
            result = (*it)->onKeyDown(keyCode);
    for (auto* v : chain)
        v->forget();
    return result;
}

int32 CFrame::onKeyUp(VstKeyCode& keyCode)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    // Same order as onKeyDown but without the hover chain.
    auto hooks = keyboardHooks;
    for (auto* h : hooks)
        if (h->onKeyUp(keyCode, this) == 1)
            return 1;
    if (focusView) {
        SharedPointer<CView> fg(focusView);
        if (focusView->onKeyUp(keyCode) == 1)
            return 1;
    }
    if (CView* modal = getModalView()) {
        SharedPointer<CView> mg(modal);
        return modal != focusView ? modal->onKeyUp(keyCode) : -1;
    }
    return -1;
}

bool CFrame::platformOnKeyDown(VstKeyCode& keyCode)
{
    // Only 1 counts as handled for the backend.
    return onKeyDown(keyCode) == 1;
}

bool CFrame::platformOnKeyUp(VstKeyCode& keyCode)
{
    return onKeyUp(keyCode) == 1;
}

// ---------------------------------------------------------------------------
// Drag and drop

CViewContainer* CFrame::findDropContainer(const CPoint& where) const
{
    std::vector<CView*> chain;
    // All views count here, not only mouse-enabled ones; the innermost container with a drop
    // target wins, then the frame itself.
    getViewsAt(where, chain, GetViewOptions());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (auto c = (*it)->asViewContainer())
            if (c->getDropTarget())
                return c;
    if (getDropTarget())
        return const_cast<CFrame*>(this);
    return nullptr;
}

CPoint CFrame::toDropTargetSpace(CViewContainer* container, const CPoint& framePoint) const
{
    // The frame's own drop target takes frame points unchanged.
    if (container == this)
        return framePoint;
    return toViewSpace(container, framePoint);
}

DragOperation CFrame::platformOnDragEnter(DragEventData data)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    CPoint p = toFrame(data.pos);
    // The target is kept so later moves can detect a change of container.
    dragTargetContainer = findDropContainer(p);
    if (!dragTargetContainer)
        return DragOperation::None;
    data.pos = toDropTargetSpace(dragTargetContainer, p);
    return dragTargetContainer->getDropTarget()->onDragEnter(data);
}

DragOperation CFrame::platformOnDragMove(DragEventData data)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    CPoint p = toFrame(data.pos);
    CViewContainer* target = findDropContainer(p);
    // The old target gets leave at the point in its own space, then the new one gets enter.
    if (target != dragTargetContainer) {
        if (dragTargetContainer) {
            DragEventData leave = data;
            leave.pos = toDropTargetSpace(dragTargetContainer, p);
            dragTargetContainer->getDropTarget()->onDragLeave(leave);
        }
        dragTargetContainer = target;
        if (!target)
            return DragOperation::None;
        data.pos = toDropTargetSpace(target, p);
        return target->getDropTarget()->onDragEnter(data);
    }
    if (!target)
        return DragOperation::None;
    data.pos = toDropTargetSpace(target, p);
    return target->getDropTarget()->onDragMove(data);
}

void CFrame::platformOnDragLeave(DragEventData data)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    CPoint p = toFrame(data.pos);
    // The target is cleared before its handler runs.
    if (CViewContainer* target = std::exchange(dragTargetContainer, nullptr)) {
        data.pos = toDropTargetSpace(target, p);
        target->getDropTarget()->onDragLeave(data);
    }
}

bool CFrame::platformOnDrop(DragEventData data)
{
    const SharedPointer<CFrame> guard = holdUnlessGone(this);
    CPoint p = toFrame(data.pos);
    CViewContainer* target = findDropContainer(p);
    CViewContainer* previous = std::exchange(dragTargetContainer, nullptr);
    // The drop goes straight to the container now under the point; a different previous target
    // gets leave first.
    if (previous && previous != target) {
        DragEventData leave = data;
        leave.pos = toDropTargetSpace(previous, p);
        previous->getDropTarget()->onDragLeave(leave);
    }
    if (!target)
        return false;
    data.pos = toDropTargetSpace(target, p);
    return target->getDropTarget()->onDrop(data);
}

bool CFrame::doDrag(const DragDescription& desc, IDragCallback* callback)
{
    // Needs an open backend and data; the press is cancelled so no view keeps tracking during the
    // drag.
    if (!platformFrame || !desc.data)
        return false;
    cancelCapture();
    return platformFrame->doDrag(desc, callback);
}

// ---------------------------------------------------------------------------
// Misc

void CFrame::platformOnActivate(bool state)
{
    // Deactivation hides any tooltip.
    if (!state)
        hideTooltip();
}

void CFrame::platformScaleFactorChanged(double)
{
    invalid();
}

bool CFrame::setCursor(CCursorType type)
{
    return platformFrame && platformFrame->setMouseCursor(type);
}

bool CFrame::getCurrentMouseLocation(CPoint& where) const
{
    CPoint px;
    // The backend's live position is preferred, else the last recorded one; false when neither is
    // known.
    if (platformFrame && platformFrame->getCurrentMousePosition(px)) {
        where = toFrame(px);
        return true;
    }
    if (isNoPoint(lastMousePos))
        return false;
    where = lastMousePos;
    return true;
}

CButtonState CFrame::getCurrentMouseButtons() const
{
    CButtonState b;
    // Falls back to the buttons recorded from the last event.
    if (platformFrame && platformFrame->getCurrentMouseButtons(b))
        return b;
    return lastButtons;
}

void CFrame::beginEdit(int32 index)
{
    if (editor)
        editor->beginEdit(index);
}

void CFrame::endEdit(int32 index)
{
    if (editor)
        editor->endEdit(index);
}

Animation::Animator* CFrame::getAnimator()
{
    // Created on first use; close releases it.
    if (!animator)
        animator = owned(new Animation::Animator());
    return animator;
}

bool CFrame::removeView(CView* view, bool withForget)
{
    return CViewContainer::removeView(view, withForget);
}

bool CFrame::removeAll(bool withForget)
{
    return CViewContainer::removeAll(withForget);
}

void CFrame::onViewRemoved(CView* view)
{
    // Drop every reference the frame keeps to the view or its children.
    auto inside = [view](CView* v) {
        // True when v is the removed view or lies anywhere below it.
        for (CView* p = v; p; p = p->getParentView())
            if (p == view)
                return true;
        return false;
    };
    if (focusView && inside(focusView))
        setFocusView(nullptr);
    for (size_t i = 0; i < mouseViews.size();) {
        if (inside(mouseViews[i])) {
            // Each removed hover entry drops the reference the chain held.
            mouseViews[i]->forget();
            mouseViews.erase(mouseViews.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (tooltipView && inside(tooltipView)) {
        hideTooltip();
        tooltipView = nullptr;
    }
    if (dragTargetContainer && inside(dragTargetContainer))
        dragTargetContainer = nullptr;
    // Sessions of the departing views end without removeView, since they are already leaving.
    for (size_t i = 0; i < modalSessions.size();) {
        if (inside(modalSessions[i].view)) {
            CView* v = modalSessions[i].view;
            modalSessions.erase(modalSessions.begin() + static_cast<std::ptrdiff_t>(i));
            modalMouseDown = false;
            v->forget();
        } else {
            ++i;
        }
    }
    if (animator)
        animator->removeAnimations(view);
}

// ---------------------------------------------------------------------------
// Tooltips

void CFrame::enableTooltips(bool state, uint32 delayTimeInMs)
{
    // tooltipsEnabled also requires a delay above zero.
    tooltipsOn = state;
    tooltipDelay = delayTimeInMs;
    if (!state)
        hideTooltip();
}

void CFrame::tooltipCheck(const CPoint&)
{
    if (!tooltipsOn)
        return;
    CView* candidate = nullptr;
    // The innermost hovered view with text is the candidate.
    for (auto it = mouseViews.rbegin(); it != mouseViews.rend(); ++it)
        if (!(*it)->getTooltipText().empty()) {
            candidate = *it;
            break;
        }
    // Same candidate: the running timer keeps counting.
    if (candidate == tooltipView)
        return;
    hideTooltip();
    tooltipView = candidate;
    if (!candidate)
        return;
    // One timer is made once and reused; the callback uses this, and close releases the timer.
    if (!tooltipTimer)
        tooltipTimer = owned(new CVSTGUITimer([this](CVSTGUITimer*) { onTooltipTimer(); }, tooltipDelay, false));
    // A zero delay becomes 1 ms.
    tooltipTimer->setFireTime(tooltipDelay > 0 ? tooltipDelay : 1);
    tooltipTimer->stop();
    tooltipTimer->start();
}

void CFrame::onTooltipTimer()
{
    // The timer is stopped so it fires once per candidate.
    if (tooltipTimer)
        tooltipTimer->stop();
    if (!tooltipView || !tooltipView->isAttached() || !platformFrame)
        return;
    shownTooltip = tooltipView->getTooltipText();
    CRect r = tooltipView->getViewSize();
    // The view's rectangle is moved to frame coordinates through its parent, then zoomed to pixels
    // for the backend.
    CPoint tl = r.getTopLeft();
    if (auto parent = tooltipView->getParentView())
        parent->localToFrame(tl);
    r.moveTo(tl);
    CRect px = r;
    px.zoom(zoom);
    // A tooltip shown by the backend is preferred.
    if (platformFrame->showTooltip(px, shownTooltip.c_str())) {
        tooltipDrawnByFrame = false;
        return;
    }
    // Drawn by the frame: a small box below the pointer, kept inside.
    tooltipDrawnByFrame = true;
    // Width guess of 8 plus 6.5 per character (10 characters give 73), replaced by the measured
    // width when a measuring context exists.
    CCoord w = 8 + 6.5 * static_cast<CCoord>(shownTooltip.size());
    if (auto measure = COffscreenContext::create(CPoint(1, 1))) {
        measure->setFont(kNormalFontSmall);
        w = std::ceil(measure->getStringWidth(shownTooltip.c_str())) + 8;
    }
    CCoord h = 18;
    // 20 below the pointer, or at the view's bottom-left when the position is unknown.
    CPoint at = isNoPoint(lastMousePos) ? r.getBottomLeft() : lastMousePos + CPoint(0, 20);
    tooltipRect = CRect(at.x, at.y, at.x + w, at.y + h);
    if (tooltipRect.right > layoutSize.right)
        tooltipRect.offset(layoutSize.right - tooltipRect.right, 0);
    // Overflowing the bottom flips it upward by h + 24: pointer at y 270 in a 300-high layout
    // gives 290..308, moved to 248..266, ending 4 above the pointer.
    if (tooltipRect.bottom > layoutSize.bottom)
        tooltipRect.offset(0, -(h + 24));
    // Final clamps keep the left and top edges at 0 or more.
    if (tooltipRect.left < 0)
        tooltipRect.offset(-tooltipRect.left, 0);
    if (tooltipRect.top < 0)
        tooltipRect.offset(0, -tooltipRect.top);
    invalidRect(tooltipRect);
}

void CFrame::hideTooltip()
{
    // The timer always stops and the candidate is forgotten; nothing else happens when no tooltip
    // is shown.
    if (tooltipTimer)
        tooltipTimer->stop();
    tooltipView = nullptr;
    if (shownTooltip.empty())
        return;
    shownTooltip.clear();
    // A tooltip drawn by the frame is erased by invalidating its box.
    if (tooltipDrawnByFrame)
        invalidRect(tooltipRect);
    else if (platformFrame)
        platformFrame->hideTooltip();
    tooltipDrawnByFrame = false;
}

void CFrame::drawTooltip(CDrawContext* context)
{
    context->saveGlobalState();
    // All drawing is clipped to the tooltip box; the text is inset 4 px on each side.
    context->setClipRect(tooltipRect);
    context->setDrawMode(kAliasing);
    context->setFillColor(CColor(255, 255, 225, 255));
    context->setFrameColor(CColor(80, 80, 80, 255));
    context->setLineWidth(1);
    context->setFont(kNormalFontSmall);
    context->drawRect(tooltipRect, kDrawFilledAndStroked);
    context->setFontColor(kBlackCColor);
    CRect textRect = tooltipRect;
    textRect.inset(4, 0);
    context->drawString(shownTooltip.c_str(), textRect, kLeftText, true);
    context->restoreGlobalState();
}

} // namespace VSTGUI
