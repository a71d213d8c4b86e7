/*
 * Implements a numeric display that shows number either digit by digit from strip bitmaps or, when
 * the first digit image is missing, as text. The value maps linearly to 40..300: setValue converts
 * value to number, and step converts number back to value and reports it. Clicks, drags and wheel
 * notches all change the number through step, which clamps it. Drags are bracketed by beginEdit
 * and endEdit through the dragging flag, and each wheel notch is a gesture of its own.
 */
#include "controls/lcddisplay.h"

#include "controls/knob.h"

#include <algorithm>

using namespace VSTGUI;

namespace {

// The number's font when the digit images are missing; kept for the life of
// the module.
CFontRef tahoma20Bold()
{
    static CFontDesc font("Tahoma", 20, kBoldFace);
    return &font;
}

} // namespace

LCDDisplay::LCDDisplay(const CRect& size, IControlListener* listener) : CControl(size, listener, kTag) {}

LCDDisplay::LCDDisplay(const LCDDisplay& other)
    : CControl(other), digits(other.digits), number(other.number), editable(other.editable), lastY(other.lastY)
{
}

void LCDDisplay::addDigitBitmap(CBitmap* bitmap)
{
    if (bitmap)
        digits.emplace_back(bitmap);
}

void LCDDisplay::setNumber(int32_t n)
{
    if (n == number)
        return;
    number = n;
    invalid();
}

int32_t LCDDisplay::digitAt(size_t index) const
{
    if (index >= digits.size())
        return 0;
    // Divisor 10^(count - 1 - index); positions beyond the int32 range are 0.
    int64_t divisor = 1;
    // With three digit bitmaps and number 120, index 0 uses divisor 100 and gives 1, index 1 gives
    // 2 and index 2 gives 0. For 1234 the leading 1 is not shown. A negative remainder is clamped
    // to 0.
    for (size_t i = index + 1; i < digits.size(); ++i) {
        divisor *= 10;
        if (divisor > 10'000'000'000LL)
            return 0;
    }
    return static_cast<int32_t>(std::clamp<int64_t>((number / divisor) % 10, 0, 9));
}

void LCDDisplay::setValue(float x)
{
    if (!editable)
        return;
    value = x;
    // The mapping is truncated: 0.5 gives 170 and 1 gives 300. The value itself is not clamped
    // here.
    number = static_cast<int32_t>(x * 260.f + 40.f);
    setDirty(true);
}

void LCDDisplay::step(int32_t delta)
{
    number = std::clamp(number + delta, kMinimum, kMaximum);
    // From 120, a step of +1 gives 121 and value 81/260, about 0.3115. From the initial number 0,
    // a step lands on 40, which maps to value 0. That reports nothing if the value is already 0.
    const float v = std::clamp(static_cast<float>(number - kMinimum) / 260.f, 0.f, 1.f);
    if (v != value) {
        value = v;
        valueChanged();
        invalid();
    }
}

CMouseEventResult LCDDisplay::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!editable || !isLeftPress(buttons))
        return kMouseEventHandled;
    SharedPointer<LCDDisplay> guard(this);
    if (!dragging) {
        dragging = true;
        beginEdit();
    }
    const auto y = static_cast<int32_t>(where.y - size.top);
    const auto half = static_cast<int32_t>(size.getHeight() * 0.5);
    // The midpoint row counts as the upper half: in a 20-pixel-high display, y = 10 adds one.
    step(y <= half ? 1 : -1);
    lastY = y;
    return kMouseEventHandled;
}

CMouseEventResult LCDDisplay::onMouseMoved(CPoint& where, const CButtonState&)
{
    if (!dragging)
        return kMouseEventNotHandled;
    SharedPointer<LCDDisplay> guard(this);
    const auto y = static_cast<int32_t>(where.y - size.top);
    // Only the direction counts: each move event steps by one, however far the pointer went.
    if (y > lastY)
        step(-1);
    else if (y < lastY)
        step(1);
    lastY = y;
    return kMouseEventHandled;
}

void LCDDisplay::endDrag()
{
    if (!dragging)
        return;
    dragging = false;
    endEdit();
}

CMouseEventResult LCDDisplay::onMouseUp(CPoint&, const CButtonState&)
{
    endDrag();
    return kMouseEventHandled;
}

CMouseEventResult LCDDisplay::onMouseCancel()
{
    endDrag();
    return kMouseEventHandled;
}

bool LCDDisplay::removed(CView* parent)
{
    endDrag();
    return CControl::removed(parent);
}

bool LCDDisplay::onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const CButtonState&)
{
    if (!editable)
        return false;
    SharedPointer<LCDDisplay> guard(this);
    // One gesture per notch.
    beginEdit();
    if (distance > 0)
        step(1);
    else if (distance < 0)
        step(-1);
    endEdit();
    // Reported as not handled, also after a change.
    return false;
}

void LCDDisplay::draw(CDrawContext* context)
{
    context->setFillColor(kBackgroundColor);
    context->drawRect(size, kDrawFilled);
    if (!digits.empty() && isBitmapMissing(digits.front())) {
        const CColor blue(24, 172, 245, 255);
        context->setFillColor(CColor(22, 22, 22, 255));
        context->drawRect(size, kDrawFilled);
        context->setFrameColor(blue);
        context->drawRect(size, kDrawStroked);
        context->setFont(tahoma20Bold());
        context->setFontColor(blue);
        context->drawString(intToString(number).c_str(),
                            CPoint(size.left + 6, size.top + size.getHeight() / 2 + 6), true);
    } else {
        CCoord x = 0;
        for (size_t i = 0; i < digits.size(); ++i) {
            CBitmap* b = digits[i];
            CRect r = size;
            r.offset(x, 0);
            // Each bitmap holds ten equal rows. A 200-pixel-high strip shows digit 7 from y offset
            // 140. Each digit is placed after the summed widths of the bitmaps before it.
            b->draw(context, r, CPoint(0, b->getHeight() / 10 * digitAt(i)), 1.f);
            x += b->getWidth();
        }
    }
    setDirty(false);
}
