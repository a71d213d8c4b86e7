/*
 * Implements the self-drawn drop-down list and the invisible click-area control. DropDown keeps
 * its items, the chosen index and an open flag. A click while closed grows the view by one row per
 * item. The next click shrinks the view back to one row, picks the row under the point and reports
 * it through valueChanged. Mouse moves only track the hovered row for draw, and the wheel steps
 * the chosen index while the list is closed. ClicAreaControl keeps a list of rectangles and
 * reports a left press by the index of the area that holds the point.
 */
#include "controls/dropdown.h"

#include "platform/gui/cframe.h"
#include "platform/gui/cgraphicspath.h"

#include <algorithm>
#include <cmath>

using namespace VSTGUI;

// The view's starting height becomes the row height; opening the list reads it again from the
// closed view.
DropDown::DropDown(const CRect& size, IControlListener* listener, int32_t tag)
    : CControl(size, listener, tag), rowHeight(static_cast<int32_t>(size.getHeight())), font(kSystemFont)
{
}

DropDown::DropDown(const DropDown& other) = default;
DropDown::~DropDown() = default;

void DropDown::addItem(const std::string& text)
{
    items.push_back(text);
    // itemCount mirrors items.size(); the other methods use it for clamping and division, so it
    // must be updated together with items.
    itemCount = static_cast<int32_t>(items.size());
}

float DropDown::valueOf(int32_t index) const
{
    // With 4 items the values are 0, 1/3, 2/3, 1 by default, or 0, .25, .5, .75 with valueByCount.
    // One item gives a divisor of 0 by default, so it reports 0.
    const int32_t divisor = valueByCount ? itemCount : itemCount - 1;
    if (divisor <= 0)
        return 0.f;
    return static_cast<float>(index) / static_cast<float>(divisor);
}

void DropDown::setValue(float v)
{
    // A NaN fails both comparisons and is ignored as well. Only the index and the dirty flag
    // change; nothing is reported.
    if (itemCount < 1 || !(v >= 0.f && v <= 1.f))
        return;
    // With 4 items, v = 0.5 gives int(3 x 0.5) = 1.
    chosenIndex = std::clamp(static_cast<int32_t>((itemCount - 1) * v), 0, itemCount - 1);
    setDirty(true);
}

void DropDown::resizeTo(CCoord height)
{
    // Keeps the top, left and width and changes only the height. The mouseable area follows, so
    // clicks on the unfolded rows reach this control.
    CRect r(size.left, size.top, size.right, size.top + height);
    setViewSize(r, true);
    setMouseableArea(r);
}

CMouseEventResult DropDown::onMouseDown(CPoint& where, const CButtonState& /*buttons*/)
{
    // The offset is taken before any resize and is measured from the top of the box.
    const int32_t d = static_cast<int32_t>(where.y - size.top);
    if (!open) {
        // A 20-point box with 5 items grows to 20 + 5 x 20 = 120 points.
        rowHeight = static_cast<int32_t>(size.getHeight());
        resizeTo(size.getHeight() + static_cast<CCoord>(rowHeight) * itemCount);
        open = true;
        invalid();
        return kMouseEventHandled;
    }
    // The next draw first fills the view's rect with a transparent colour before drawing the
    // closed box.
    clearOnNextDraw = true;
    invalid();
    resizeTo(rowHeight);
    // Row 0 is the box itself, so a click on it folds the list without changing the choice. With
    // rowHeight 20, a click 47 points down gives row 2, which is item index 1.
    const int32_t row = rowHeight > 0 ? d / rowHeight : 0;
    if (row > 0 && itemCount > 0) {
        chosenIndex = std::clamp(row - 1, 0, itemCount - 1);
        // The stored value is set directly and then reported, unlike setValue, which only shows a
        // value.
        value = valueOf(chosenIndex);
        valueChanged();
    }
    open = false;
    // The reset means the next unfold starts without a highlight, because draw only highlights
    // rows 1 and up.
    hoveredRow = 0;
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult DropDown::onMouseMoved(CPoint& where, const CButtonState& /*buttons*/)
{
    if (open && rowHeight > 0) {
        // The kit hands the point in the view's own (unzoomed) space, so the
        // hovered row is the row a click at this point would pick.
        const int32_t row = static_cast<int32_t>(std::floor((where.y - size.top) / rowHeight));
        // Row 0 is the box and rows 1..count are items. A row outside that range highlights
        // nothing.
        hoveredRow = row;
        if (hoveredRow != previousHoveredRow)
            invalid();
        previousHoveredRow = hoveredRow;
    }
    return kMouseEventHandled;
}

bool DropDown::onWheel(const CPoint& /*where*/, const CMouseWheelAxis& axis, const float& distance,
                       const CButtonState& /*buttons*/)
{
    // The event is not consumed for other axes.
    if (axis != kMouseWheelAxisY)
        return false;
    // While the list is open, the wheel is consumed without effect.
    if (open || itemCount < 1)
        return true;
    int32_t index = chosenIndex;
    // A positive distance moves to the previous item.
    if (distance > 0)
        index -= 1;
    else if (distance < 0)
        index += 1;
    index = std::clamp(index, 0, itemCount - 1);
    // At either end the clamped index equals the current one, so nothing is reported.
    if (index != chosenIndex) {
        chosenIndex = index;
        value = valueOf(chosenIndex);
        valueChanged();
        invalid();
    }
    return true;
}

void DropDown::draw(CDrawContext* context)
{
    context->setDrawMode(kAntiAliasing);
    if (clearOnNextDraw) {
        context->setFillColor(CColor(255, 255, 255, 0));
        context->drawRect(size, kDrawFilled);
        clearOnNextDraw = false;
    }
    // The background is drawn partly transparent while the list is open.
    CColor back = backgroundColor;
    back.alpha = open ? 191 : 255;
    fillRoundRect(context, size, 3, back);

    const CCoord r = rowHeight;
    // The box is always the top row only, whether open or closed.
    const CRect box(size.left, size.top, size.right, size.top + r);
    if (auto path = owned(context->createRoundRectGraphicsPath(box, 3))) {
        context->setFrameColor(frameColor);
        context->setLineWidth(2);
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    }
    context->setFont(font);
    context->setFontColor(textColor);
    CRect textRect(box);
    textRect.left += 4;
    // The index is clamped for display only. With no items the placeholder text is shown.
    const std::string shown =
        items.empty() ? std::string("empty") : items[static_cast<size_t>(std::clamp(chosenIndex, 0, itemCount - 1))];
    context->drawString(shown, textRect, kLeftText, true);

    if (open) {
        for (int32_t i = 1; i <= itemCount; ++i) {
            // Each row reaches one point into the next row, except the last, which ends at the
            // grown view's bottom, (count + 1) x rowHeight below the top.
            CRect row(size.left, size.top + i * r, size.right, size.top + (i + 1) * r + (i == itemCount ? 0 : 1));
            // The hovered row is highlighted. listAlpha is clamped to the byte range before it is
            // used as an alpha.
            context->setFillColor(i == hoveredRow ? CColor(0, 170, 255, 192)
                                                  : CColor(80, 80, 92, static_cast<uint8_t>(std::clamp(listAlpha, 0, 255))));
            context->drawRect(row, kDrawFilled);
            context->setLineWidth(1);
            context->setFrameColor(CColor(127, 127, 127, 255));
            context->drawRect(row, kDrawStroked);
            CRect t(row);
            t.left += 4;
            t.bottom = t.top + r;
            context->setFontColor(textColor);
            context->drawString(items[static_cast<size_t>(i - 1)], t, kLeftText, true);
        }
    }

    const CCoord w = size.getWidth();
    // A loaded arrow bitmap is aligned to the box's bottom-right corner. Otherwise a triangle is
    // filled 3 to 15 points from the right edge, in the box's lower half.
    if (arrowImage && !isBitmapMissing(arrowImage)) {
        const CCoord iw = arrowImage->getWidth(), ih = arrowImage->getHeight();
        context->drawBitmap(arrowImage, CRect(size.right - iw, size.top + r - ih, size.right, size.top + r));
    } else {
        context->setFillColor(arrowColor);
        context->drawPolygon({CPoint(size.left + w - 15, size.top + r / 2 + 1), CPoint(size.left + w - 3, size.top + r / 2 + 1),
                              CPoint(size.left + w - 9, size.top + r - 3)},
                             kDrawFilled);
    }
    setDirty(false);
}

ClicAreaControl::ClicAreaControl(const CRect& size, IControlListener* listener, int32_t tag)
    : CControl(size, listener, tag)
{
    setTransparency(true);
}

ClicAreaControl::~ClicAreaControl() = default;

void ClicAreaControl::draw(CDrawContext* /*context*/) { setDirty(false); }

CMouseEventResult ClicAreaControl::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    // Presses other than the left button are swallowed without a report.
    if (!isLeftPress(buttons))
        return kMouseEventHandled;
    const size_t n = areas.size();
    // With fewer than two areas, n - 1 would be 0 in the value formula, so the press is left
    // unhandled.
    if (n < 2)
        return kMouseEventNotHandled;
    for (size_t i = 0; i < n; ++i) {
        const CRect& a = areas[i];
        // The hit test includes the left and top edges and excludes the right and bottom.
        // Overlapping areas each report in turn, in order. With 3 areas, a hit in index 1 reports
        // 0.5.
        if (where.x >= a.left && where.x < a.right && where.y >= a.top && where.y < a.bottom) {
            value = static_cast<float>(i) / static_cast<float>(n - 1);
            valueChanged();
        }
    }
    return kMouseEventHandled;
}
