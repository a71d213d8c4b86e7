/*
 * Turns mouse presses into a discrete position and reports it through the listener as position /
 * (N - 1). Switch2 maps the pointer to a cell along its axis, and choose clamps the result and
 * reports only a change, so dragging within one cell sends nothing. HoverButton steps by one on
 * presses in its outer quarters and wraps at both ends; each step opens an edit gesture that mouse
 * up, cancel or removal closes. setValue in both derives the position again without reporting.
 */
#include "controls/switch2.h"

#include <algorithm>
#include <cmath>

using namespace VSTGUI;

// --- Switch2 --------------------------------------------------------------

Switch2::Switch2(const CRect& size, IControlListener* listener, int32_t tag, int32_t n, int32_t orientation)
    : CControl(size, listener, tag), positions(std::max<int32_t>(1, n)), orientation(orientation)
{
    // Cells are equal shares of the view along the axis, e.g. 90 wide with 3 positions gives
    // 30-wide cells; positions is at least 1, so this never divides by zero.
    if (orientation == kVertical)
        cell = CRect(0, 0, size.getWidth(), size.getHeight() / positions);
    else
        cell = CRect(0, 0, size.getWidth() / positions, size.getHeight());
}

int32_t Switch2::positionAt(const CPoint& where) const
{
    // The offset is truncated, then the cast truncates toward zero: with 30-wide cells, 65.7 past
    // the edge gives 65 / 30 → 2, 5 before it gives 0, and 40 before it gives -1, which choose
    // clamps to 0.
    const double offset = orientation == kVertical ? std::trunc(where.y - size.top) : std::trunc(where.x - size.left);
    const double extent = orientation == kVertical ? cell.getHeight() : cell.getWidth();
    if (!(extent > 0))
        return 0;
    return static_cast<int32_t>(offset / extent);
}

void Switch2::choose(int32_t p)
{
    position = std::clamp(p, 0, positions - 1);
    // reportedPosition starts at -1, so the first choice always reports.
    if (position != reportedPosition) {
        // A single-position switch reports 0 instead of dividing by zero.
        CControl::setValue(positions > 1 ? static_cast<float>(position) / static_cast<float>(positions - 1) : 0.f);
        valueChanged();
        invalid();
    }
    reportedPosition = position;
}

CMouseEventResult Switch2::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (enabled && isLeftPress(buttons))
        choose(positionAt(where));
    return kMouseEventHandled;
}

CMouseEventResult Switch2::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!enabled)
        return kMouseEventHandled;
    if (!isLeftPress(buttons))
        return kMouseEventNotHandled;
    choose(positionAt(where));
    return kMouseEventHandled;
}

void Switch2::setValue(float x)
{
    // Truncates rather than rounds: with four positions 0.66 gives 1.98 → 1. reportedPosition
    // follows, so a later click on this position sends nothing.
    const int32_t p = std::clamp(static_cast<int32_t>(static_cast<float>(positions - 1) * x), 0, positions - 1);
    CControl::setValue(x);
    if (p != position) {
        position = p;
        reportedPosition = p;
        setDirty(true);
        invalid();
    }
}

void Switch2::draw(CDrawContext* context)
{
    if (!isBitmapMissing(stripBitmap)) {
        drawStripFrame(context, stripBitmap, positions, position, size);
    } else {
        // Without a strip, a faint grey track fills the view and a solid cell, offset by position
        // cells from the truncated origin, marks the current position.
        fillRoundRect(context, size, 3, CColor(127, 127, 127, 64));
        CRect r = cell;
        if (orientation == kVertical)
            r.offset(std::trunc(size.left), std::trunc(size.top) + position * cell.getHeight());
        else
            r.offset(std::trunc(size.left) + position * cell.getWidth(), std::trunc(size.top));
        fillRoundRect(context, r, 3, CColor(127, 127, 127, 255));
    }
    setDirty(false);
}

// --- HoverButton ----------------------------------------------------------

HoverButton::HoverButton(const CRect& size, IControlListener* listener) : CControl(size, listener, kTag)
{
    const CCoord w = size.getWidth();
    // The left zone covers the first quarter of the width and the right zone the last, e.g. width
    // 80 gives 0..20 and 60..80; the middle half steps nothing.
    leftZone = CRect(size.left, size.top, size.right - 0.75 * w, size.bottom);
    rightZone = CRect(size.left + 0.75 * w, size.top, size.right, size.bottom);
    alphaValue = 0.55f;
}

void HoverButton::step(int32_t delta)
{
    beginEdit();
    position += delta;
    // With 4 positions, stepping back from 0 gives 3 and forward from 3 gives 0; the value is then
    // 3 / 3 = 1 or 0.
    if (position < 0)
        position = positions - 1;
    else if (position > positions - 1)
        position = 0;
    CControl::setValue(static_cast<float>(position) / static_cast<float>(positions - 1));
    valueChanged();
}

CMouseEventResult HoverButton::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (isLeftPress(buttons)) {
        pressed = true;
        if (leftZone.pointInside(where))
            step(-1);
        else if (rightZone.pointInside(where))
            step(+1);
        updateAlpha();
        invalid();
        return kMouseEventHandled;
    }
    if (isRightPress(buttons)) {
        rightArmed = true;
        return kMouseEventNotHandled;
    }
    return kMouseEventHandled;
}

CMouseEventResult HoverButton::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    // Holds a reference so the view outlives the calls below even if one of them removes it.
    SharedPointer<HoverButton> guard(this);
    endEdit();
    pressed = false;
    updateAlpha();
    invalid();
    if (isRightPress(buttons) && rightArmed)
        rightClickCallback(editorBehind(listener), tag, where);
    rightArmed = false;
    return kMouseEventHandled;
}

CMouseEventResult HoverButton::onMouseCancel()
{
    SharedPointer<HoverButton> guard(this);
    rightArmed = false;
    pressed = false;
    updateAlpha();
    invalid();
    endEdit();
    return kMouseEventHandled;
}

bool HoverButton::removed(CView* parent)
{
    rightArmed = false;
    pressed = false;
    endEdit();
    return CControl::removed(parent);
}

CMouseEventResult HoverButton::onMouseMoved(CPoint& where, const CButtonState&)
{
    // Points arrive in the same layout coordinates as the view rectangle at
    // every zoom, so the zones are tested as they are.
    const bool wasLeft = leftHovered, wasRight = rightHovered;
    leftHovered = leftZone.pointInside(where);
    // At most one zone counts as hovered; a redraw follows only when a flag changes.
    rightHovered = !leftHovered && rightZone.pointInside(where);
    if (wasLeft != leftHovered || wasRight != rightHovered)
        invalid();
    return kMouseEventHandled;
}

CMouseEventResult HoverButton::onMouseExited(CPoint&, const CButtonState&)
{
    leftHovered = rightHovered = false;
    invalid();
    return kMouseEventHandled;
}

void HoverButton::setValue(float x)
{
    x = std::clamp(x, vmin, vmax);
    if (x != value)
        value = x;
    // Rounds to the nearest step: with 4 positions 0.5 gives 1.5 → 2.
    position = static_cast<int32_t>(std::lround(x * static_cast<float>(positions - 1)));
}

void HoverButton::draw(CDrawContext* context)
{
    // The view's alpha (0.55, 0.85 while pressed) is set where the pressed
    // state changes, so the container applies it to this very drawing.
    const CColor grey(127, 127, 127, 255);
    auto chevronZone = [&](const CRect& z, bool pointsLeft) {
        context->setFillColor(grey);
        context->drawRect(z, kDrawFilled);
        // The chevron stays 10 units inside the zone's top and bottom; its tip is 2 units from the
        // pointing edge, its base 6 units from the other.
        const CCoord t = z.top + 10, b = z.bottom - 10, m = (t + b) / 2;
        std::vector<CPoint> points;
        if (pointsLeft)
            points = {{z.left + 2, m}, {z.right - 6, t}, {z.right - 6, b}};
        else
            points = {{z.left + 6, t}, {z.right - 2, m}, {z.left + 6, b}};
        context->setFillColor(kWhiteCColor);
        context->drawPolygon(points, kDrawFilled);
    };
    if (leftHovered)
        chevronZone(leftZone, true);
    if (rightHovered)
        chevronZone(rightZone, false);
    setDirty(false);
}
