/*
 * Implements a scroll view built from three children of one outer container: an inner content
 * container that holds the caller's views, plus optional vertical and horizontal scrollbars along
 * the right and bottom edges. Scrolling does not move the content container. Instead, every
 * content view is shifted by the change in offset, so child rectangles are always stored already
 * moved by -scrollOffset. setScrollOffset is the single place that clamps the offset, shifts the
 * children and calls updateScrollbars, which maps the offset to each bar's 0..1 value. A bar drag
 * comes back through valueChanged, which maps the value back to an offset, and wheel input that no
 * child consumes scrolls by a fixed step.
 */
#include "platform/gui/cscrollview.h"

#include "platform/gui/cgraphicspath.h"

#include <algorithm>
#include <cmath>

namespace VSTGUI {

// ---------------------------------------------------------------------------
// CScrollbar

CScrollbar::CScrollbar(const CRect& s, IControlListener* l, int32 t, ScrollbarDirection d, const CRect& ss)
    : CControl(s, l, t), direction(d), scrollSize(ss)
{
    // The bar never asks for keyboard focus, so clicking it leaves the focus where it was.
    setWantsFocus(false);
}

void CScrollbar::setScrollSize(const CRect& ss)
{
    scrollSize = ss;
    // Redraws because the scroller's length and position depend on the scroll size.
    invalid();
}

CRect CScrollbar::getScrollerRect() const
{
    CRect track = size;
    // The track is the bar rectangle inset by one pixel on each side; every scroller computation
    // measures against it.
    track.inset(1, 1);
    CCoord total = direction == kVertical ? scrollSize.getHeight() : scrollSize.getWidth();
    // There is no scroller when the whole content fits or the total is not positive, and callers
    // treat the empty rectangle as nothing to drag.
    if (total <= visibleSize || total <= 0)
        return {};
    CCoord length = direction == kVertical ? track.getHeight() : track.getWidth();
    // The scroller length is the track length scaled by the visible fraction, with a minimum of 8.
    // Example: a 200-pixel track showing 100 of 400 gives 50, while showing 10 of 1000 gives 2,
    // which is raised to 8.
    CCoord scroller = std::max<CCoord>(8, std::round(length * visibleSize / total));
    // The value 0..1 places the scroller along the track it does not cover. With a 200 track and a
    // 50 scroller, value 0.5 puts it 75 pixels in.
    CCoord pos = std::round((length - scroller) * value);
    if (direction == kVertical)
        return {track.left, track.top + pos, track.right, track.top + pos + scroller};
    return {track.left + pos, track.top, track.left + pos + scroller, track.bottom};
}

void CScrollbar::draw(CDrawContext* context)
{
    context->saveGlobalState();
    context->setDrawMode(kAliasing);
    context->setLineWidth(1);
    // A background with alpha 0, which is the default, skips the fill.
    if (backgroundColor.alpha) {
        context->setFillColor(backgroundColor);
        context->drawRect(size, kDrawFilled);
    }
    CRect scroller = getScrollerRect();
    if (!scroller.isEmpty()) {
        context->setDrawMode(kAntiAliasing);
        // The corner radius is half the thinner side less one, so a 14-wide scroller gets 6. It is
        // clamped at 0 for very thin scrollers.
        CCoord radius = std::min(scroller.getWidth(), scroller.getHeight()) / 2. - 1;
        auto path = owned(context->createRoundRectGraphicsPath(scroller, std::max<CCoord>(0, radius)));
        context->setFillColor(scrollerColor);
        context->drawGraphicsPath(path, CDrawContext::kPathFilled);
        context->setFrameColor(frameColor);
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    }
    context->restoreGlobalState();
    setDirty(false);
}

CMouseEventResult CScrollbar::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    // Buttons other than the left one are not handled.
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    CRect scroller = getScrollerRect();
    // With nothing to scroll, the press is still consumed.
    if (scroller.isEmpty())
        return kMouseEventHandled;
    if (!scroller.pointInside(where)) {
        // Page towards the click.
        CCoord total = direction == kVertical ? scrollSize.getHeight() : scrollSize.getWidth();
        // One page is the visible size as a fraction of the scrollable range. Example: total 400
        // and visible 100 step the value by 100/300, about 0.333. The divisor is floored at 1.
        float page = static_cast<float>(visibleSize / std::max<CCoord>(1, total - visibleSize));
        bool before = direction == kVertical ? where.y < scroller.top : where.x < scroller.left;
        value = std::clamp(value + (before ? -page : page), 0.f, 1.f);
        valueChanged();
        invalid();
    }
    // The drag start is recorded after any paging, so moving after a paging press drags from the
    // new value.
    startPoint = where;
    startValue = value;
    scrolling = true;
    return kMouseEventHandled;
}

CMouseEventResult CScrollbar::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!scrolling || !(buttons & kLButton))
        return kMouseEventNotHandled;
    CRect scroller = getScrollerRect();
    CRect track = size;
    track.inset(1, 1);
    CCoord free = direction == kVertical ? track.getHeight() - scroller.getHeight()
                                         : track.getWidth() - scroller.getWidth();
    if (free <= 0)
        return kMouseEventHandled;
    // Pointer movement becomes value through the free track: moving 30 pixels over 150 free pixels
    // adds 0.2 to the value the press started from.
    CCoord delta = direction == kVertical ? where.y - startPoint.y : where.x - startPoint.x;
    float v = std::clamp(static_cast<float>(startValue + delta / free), 0.f, 1.f);
    // Reports only a changed clamped value, so dragging past an end sends nothing more.
    if (v != value) {
        value = v;
        valueChanged();
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CScrollbar::onMouseUp(CPoint&, const CButtonState&)
{
    scrolling = false;
    return kMouseEventHandled;
}

bool CScrollbar::onWheel(const CPoint&, const CMouseWheelAxis&, const float&, const CButtonState&)
{
    return false; // the scroll view scrolls
}

// ---------------------------------------------------------------------------
// CScrollView

namespace {
// Tags given to the bars; valueChanged identifies a bar by its pointer, not by these tags.
enum { kVSBTag = 0x7FFF0001, kHSBTag = 0x7FFF0002 };
}

CScrollView::CScrollView(const CRect& s, const CRect& cs, int32 st, CCoord sbw, CBitmap* bg)
    : CViewContainer(s), containerSize(cs), scrollbarWidth(sbw), style(st)
{
    if (bg)
        setBackground(bg);
    // The content container starts at full size; recalculateSubViews below shrinks it to the
    // client rectangle.
    content = new CViewContainer(CRect(0, 0, s.getWidth(), s.getHeight()));
    content->setTransparency(true);
    // The qualified call bypasses this class's addView override, which would put the view into the
    // content container instead.
    CViewContainer::addView(content);
    if (style & kVerticalScrollbar) {
        // Placeholder rectangle; recalculateSubViews sets the real position.
        vsb = new CScrollbar(CRect(0, 0, sbw, s.getHeight()), this, kVSBTag, CScrollbar::kVertical, cs);
        CViewContainer::addView(vsb);
    }
    if (style & kHorizontalScrollbar) {
        hsb = new CScrollbar(CRect(0, 0, s.getWidth(), sbw), this, kHSBTag, CScrollbar::kHorizontal, cs);
        CViewContainer::addView(hsb);
    }
    // Lays out the content and bars and syncs the bars. This must run after the content container
    // exists, because setScrollOffset reads it.
    recalculateSubViews();
}

bool CScrollView::addView(CView* view)
{
    // The scroll area depends on the bounds of the children, so the bars are resynced after each
    // add.
    bool r = content->addView(view);
    updateScrollbars();
    return r;
}

bool CScrollView::addView(CView* view, CView* before)
{
    bool r = content->addView(view, before);
    updateScrollbars();
    return r;
}

bool CScrollView::removeView(CView* view, bool withForget)
{
    // The scroll view's own parts are removed from the outer container, not from the content.
    if (view == content || view == vsb || view == hsb)
        return CViewContainer::removeView(view, withForget);
    bool r = content->removeView(view, withForget);
    updateScrollbars();
    return r;
}

bool CScrollView::removeAll(bool withForget)
{
    if (!content)
        return CViewContainer::removeAll(withForget);
    bool r = content->removeAll(withForget);
    // Resetting the offset also resyncs the bars through setScrollOffset.
    setScrollOffset({0, 0});
    return r;
}

uint32 CScrollView::getNbContentViews() const
{
    return content->getNbViews();
}

CRect CScrollView::getVisibleClientRect() const
{
    // Client rectangle in the view's own coordinates, minus one bar strip per existing bar.
    // Example: a 300x200 view with a 16-wide vertical bar gives 0,0,284,200.
    CRect r(0, 0, size.getWidth(), size.getHeight());
    if (vsb)
        r.right -= scrollbarWidth;
    if (hsb)
        r.bottom -= scrollbarWidth;
    return r;
}

CRect CScrollView::getScrollArea() const
{
    CRect area(0, 0, containerSize.getWidth(), containerSize.getHeight());
    for (uint32 i = 0; i < content->getNbViews(); ++i) {
        CRect r = content->getView(i)->getViewSize();
        // Children are stored shifted by -scrollOffset, so adding the offset back gives content
        // coordinates.
        r.offset(scrollOffset.x, scrollOffset.y);
        // The area stays anchored at the origin and only grows. A child reaching x 500 in a
        // 400-wide container widens it to 500, while parts left of or above the origin add
        // nothing.
        CRect b(0, 0, std::max(area.right, r.right), std::max(area.bottom, r.bottom));
        area = b;
    }
    return area;
}

void CScrollView::setContainerSize(const CRect& cs, bool keepVisibleArea)
{
    containerSize = cs;
    // Reapplying the current offset re-clamps it, so the view stays where it was unless the new
    // size puts the offset out of range.
    if (!keepVisibleArea)
        setScrollOffset({0, 0});
    else
        setScrollOffset(scrollOffset);
}

void CScrollView::setScrollbarWidth(CCoord width)
{
    scrollbarWidth = width;
    recalculateSubViews();
}

void CScrollView::setScrollOffset(CPoint offset)
{
    CRect client = getVisibleClientRect();
    CRect area = getScrollArea();
    // The offset is clamped to 0..(area - client), and the upper bound is 0 when the content is
    // smaller than the client. Example: an area 1000 high with a client 200 high allows 0..800, so
    // 900 becomes 800.
    offset.x = std::clamp(offset.x, 0., std::max(0., area.getWidth() - client.getWidth()));
    offset.y = std::clamp(offset.y, 0., std::max(0., area.getHeight() - client.getHeight()));
    // The delta is taken before storing the new offset, because children are moved by the
    // difference, not by the absolute offset.
    CPoint delta = offset - scrollOffset;
    scrollOffset = offset;
    if (delta.x != 0 || delta.y != 0) {
        for (uint32 i = 0; i < content->getNbViews(); ++i) {
            CView* v = content->getView(i);
            CRect r = v->getViewSize();
            r.offset(-delta.x, -delta.y);
            // Children move without invalidating themselves; the single content invalidation after
            // the loop repaints them all.
            v->setViewSize(r, false);
        }
        content->invalid();
    }
    // The bars are resynced even when the offset did not change, since the area or the client size
    // may have.
    updateScrollbars();
}

void CScrollView::makeRectVisible(const CRect& rect)
{
    CRect client = getVisibleClientRect();
    CPoint off = scrollOffset;
    // rect and offset are both in content coordinates. If the rect starts above the view, it
    // scrolls up to its top; if it ends below, it scrolls down so its bottom meets the client
    // bottom. Example: a client 200 high at offset 0 with a rect spanning 300..350 gives offset
    // 150.
    if (rect.top < off.y)
        off.y = rect.top;
    else if (rect.bottom > off.y + client.getHeight())
        off.y = rect.bottom - client.getHeight();
    if (rect.left < off.x)
        off.x = rect.left;
    else if (rect.right > off.x + client.getWidth())
        off.x = rect.right - client.getWidth();
    setScrollOffset(off);
}

void CScrollView::recalculateSubViews()
{
    CRect client = getVisibleClientRect();
    content->setViewSize(client, false);
    // The mouse area is set explicitly so it matches the new content rectangle exactly.
    content->setMouseableArea(client);
    if (vsb) {
        // The vertical bar fills the strip right of the client and stops at the client bottom,
        // leaving the corner empty when both bars exist.
        CRect r(client.right, 0, size.getWidth(), client.bottom);
        vsb->setViewSize(r, false);
        vsb->setMouseableArea(r);
    }
    if (hsb) {
        CRect r(0, client.bottom, client.right, size.getHeight());
        hsb->setViewSize(r, false);
        hsb->setMouseableArea(r);
    }
    // The client size may have changed, so the offset is re-clamped and the bars are resynced.
    setScrollOffset(scrollOffset);
    invalid();
}

void CScrollView::updateScrollbars()
{
    CRect client = getVisibleClientRect();
    CRect area = getScrollArea();
    if (vsb) {
        vsb->setScrollSize(area);
        vsb->setVisibleSize(client.getHeight());
        CCoord range = area.getHeight() - client.getHeight();
        // The value is the offset divided by the scroll range: offset 150 in a range of 300 gives
        // 0.5. With no range, the value is 0.
        vsb->setValue(range > 0 ? static_cast<float>(scrollOffset.y / range) : 0.f);
        vsb->invalid();
    }
    if (hsb) {
        hsb->setScrollSize(area);
        hsb->setVisibleSize(client.getWidth());
        CCoord range = area.getWidth() - client.getWidth();
        hsb->setValue(range > 0 ? static_cast<float>(scrollOffset.x / range) : 0.f);
        hsb->invalid();
    }
}

bool CScrollView::onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                          const CButtonState& buttons)
{
    // Children get the wheel first; scrolling happens only if none of them handles it.
    if (CViewContainer::onWheel(where, axis, distance, buttons))
        return true;
    CPoint before = scrollOffset;
    CPoint off = scrollOffset;
    // Shift turns a vertical wheel into horizontal scrolling. A positive distance moves the offset
    // toward 0: a distance of 2 lowers it by 40.
    if (axis == kMouseWheelAxisY && !(buttons & kShift))
        off.y -= distance * kWheelStep;
    else
        off.x -= distance * kWheelStep;
    setScrollOffset(off);
    // Returns false when the offset was already at its limit in that direction.
    return scrollOffset != before;
}

void CScrollView::setViewSize(const CRect& rect, bool doInvalid)
{
    CViewContainer::setViewSize(rect, doInvalid);
    // A new size changes the client rectangle, so the children are laid out again.
    recalculateSubViews();
}

void CScrollView::drawBackgroundRect(CDrawContext* context, const CRect& rect)
{
    CViewContainer::drawBackgroundRect(context, rect);
}

void CScrollView::valueChanged(CControl* control)
{
    CRect client = getVisibleClientRect();
    CRect area = getScrollArea();
    // The value times the range gives the offset, the inverse of updateScrollbars. setScrollOffset
    // then pushes the same value back to the bar.
    if (control == vsb)
        setScrollOffset({scrollOffset.x, vsb->getValue() * std::max(0., area.getHeight() - client.getHeight())});
    else if (control == hsb)
        setScrollOffset({hsb->getValue() * std::max(0., area.getWidth() - client.getWidth()), scrollOffset.y});
}

} // namespace VSTGUI
