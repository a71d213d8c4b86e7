/*
 * Implements the base view: its rectangle and mouse area, repaint requests passed up the parent
 * chain, default event handlers that do nothing, bookkeeping for attaching and removing, and
 * coordinate conversion delegated to the parent. Repaints and conversions both walk up through
 * parentView, so a view without a parent invalidates nothing and leaves points unchanged.
 */
#include "platform/gui/cview.h"

#include "platform/gui/cframe.h"
#include "platform/gui/cviewcontainer.h"

namespace VSTGUI {

CView::CView(const CRect& s) : size(s), mouseableArea(s) {}

// The parent, the frame and the attached flag are not copied.
CView::CView(const CView& other)
    : CBaseObject(),
      size(other.size),
      mouseableArea(other.mouseableArea),
      background(other.background),
      disabledBackground(other.disabledBackground),
      tooltip(other.tooltip),
      alphaValue(other.alphaValue),
      mouseEnabled(other.mouseEnabled),
      visible(other.visible),
      transparent(other.transparent),
      wantsFocusFlag(other.wantsFocusFlag)
{
}

CView::~CView() = default;

void CView::draw(CDrawContext* context)
{
    if (background)
        background->draw(context, size);
    setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect& /*updateRect*/)
{
    draw(context);
}

void CView::setDirty(bool state)
{
    dirty = state;
}

void CView::invalid()
{
    // Does nothing when the view is detached or hidden.
    if (parentView && visible)
        parentView->invalidRect(size);
}

void CView::invalidRect(const CRect& rect)
{
    if (parentView && visible)
        parentView->invalidRect(rect);
}

CMouseEventResult CView::onMouseDown(CPoint&, const CButtonState&)
{
    // Not implemented, so the caller can treat the event as unclaimed.
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseUp(CPoint&, const CButtonState&)
{
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseMoved(CPoint&, const CButtonState&)
{
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseCancel()
{
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseEntered(CPoint&, const CButtonState&)
{
    return kMouseEventNotImplemented;
}

CMouseEventResult CView::onMouseExited(CPoint&, const CButtonState&)
{
    return kMouseEventNotImplemented;
}

bool CView::onWheel(const CPoint&, const CMouseWheelAxis&, const float&, const CButtonState&)
{
    return false;
}

bool CView::hitTest(const CPoint& where, const CButtonState&)
{
    // Hit testing uses the mouse area, which may differ from the drawn rectangle.
    return mouseableArea.pointInside(where);
}

int32 CView::onKeyDown(VstKeyCode&)
{
    // Returns -1, meaning not handled.
    return -1;
}

int32 CView::onKeyUp(VstKeyCode&)
{
    return -1;
}

void CView::setViewSize(const CRect& rect, bool doInvalid)
{
    // An equal rectangle skips invalidation and the mouse check.
    if (rect == size)
        return;
    // Invalidating before and after repaints both the old and the new place.
    if (doInvalid)
        invalid();
    // A mouse area equal to the old size follows the new size. A custom one only moves with the
    // top-left: going from 0,0,100,50 to 10,10,200,60 shifts it by 10,10 without resizing it.
    if (mouseableArea == size)
        mouseableArea = rect;
    else
        mouseableArea.offset(rect.left - size.left, rect.top - size.top);
    size = rect;
    if (doInvalid)
        invalid();
    // The frame re-checks which views are under the mouse.
    if (frame && frame != this)
        frame->checkMouseViews();
}

CRect CView::getVisibleViewSize() const
{
    if (!parentView)
        return size;
    // Work in frame coordinates: bound by every ancestor's rectangle.
    CRect r = size;
    CPoint tl = r.getTopLeft();
    parentView->localToFrame(tl);
    r.moveTo(tl);
    for (const CView* a = parentView; a; a = a->getParentView()) {
        const CView* ap = a->getParentView();
        if (!ap) {
            // At the root, a frame bounds by its layout size and any other view by its own width
            // and height.
            if (auto f = dynamic_cast<const CFrame*>(a))
                r.bound(f->getLayoutSize());
            else
                r.bound(CRect(0, 0, a->getWidth(), a->getHeight()));
            break;
        }
        CRect ar = a->getViewSize();
        CPoint atl = ar.getTopLeft();
        ap->localToFrame(atl);
        ar.moveTo(atl);
        r.bound(ar);
    }
    CPoint origin;
    parentView->localToFrame(origin);
    // Converts back to the parent's coordinates.
    r.offset(-origin.x, -origin.y);
    return r;
}

void CView::setVisible(bool state)
{
    if (visible == state)
        return;
    // Invalidates while still visible, because invalid does nothing for a hidden view; showing
    // sets the flag first for the same reason.
    if (!state) {
        invalid();
        visible = false;
    } else {
        visible = true;
        invalid();
    }
    if (frame && frame != this)
        frame->checkMouseViews();
}

void CView::setAlphaValue(float alpha)
{
    if (alphaValue == alpha)
        return;
    alphaValue = alpha;
    invalid();
}

void CView::setBackground(CBitmap* b)
{
    background = b;
    setDirty(true);
}

void CView::setDisabledBackground(CBitmap* b)
{
    disabledBackground = b;
    setDirty(true);
}

void CView::setTooltipText(UTF8StringPtr text)
{
    tooltip = text ? text : "";
}

bool CView::attached(CView* parent)
{
    // A second attach is refused and returns false.
    if (attachedFlag)
        return false;
    parentView = parent;
    frame = parent ? parent->getFrame() : nullptr;
    attachedFlag = true;
    return true;
}

bool CView::removed(CView* /*parent*/)
{
    if (!attachedFlag)
        return false;
    // The frame is told before the frame pointer is cleared.
    if (frame && frame != this)
        frame->onViewRemoved(this);
    attachedFlag = false;
    frame = nullptr;
    return true;
}

CViewContainer* CView::getParentContainer() const
{
    return parentView ? parentView->asViewContainer() : nullptr;
}

CPoint& CView::localToFrame(CPoint& point) const
{
    if (parentView)
        return parentView->localToFrame(point);
    return point;
}

CPoint& CView::frameToLocal(CPoint& point) const
{
    if (parentView)
        return parentView->frameToLocal(point);
    return point;
}

CRect& CView::localToFrame(CRect& rect) const
{
    CPoint tl = rect.getTopLeft();
    localToFrame(tl);
    rect.moveTo(tl);
    return rect;
}

CRect& CView::frameToLocal(CRect& rect) const
{
    CPoint tl = rect.getTopLeft();
    frameToLocal(tl);
    rect.moveTo(tl);
    return rect;
}

bool CView::doDrag(IDataPackage* source, const CPoint& offset, CBitmap* dragBitmap, IDragCallback* callback)
{
    // No drag without a frame or data.
    if (!frame || !source)
        return false;
    DragDescription desc;
    desc.data = source;
    desc.bitmapOffset = offset;
    desc.bitmap = dragBitmap;
    return frame->doDrag(desc, callback);
}

} // namespace VSTGUI
