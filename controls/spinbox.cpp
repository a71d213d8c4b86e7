/*
 * An integer stepper control that keeps `current` between `minInt` and `maxInt` and reports it as
 * the normalized value (current - minInt) / (maxInt - minInt). A click in the upper half steps up
 * by one, a click in the lower half steps down. Holding the button starts `delayTimer`; when it
 * fires, `repeatTimer` steps at `kRepeatInterval` and `accelerationTimer` later switches it to
 * `kFastInterval`. Each press opens one beginEdit/endEdit gesture, and `setValue` ignores outside
 * updates while that gesture is open. The box shows a value name when `current` indexes
 * `valueNames`, and the number otherwise.
 */
#include "controls/spinbox.h"

#include "platform/gui/cgraphicspath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace VSTGUI;

namespace {

std::string numberText(int32_t n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", n);
    return buf;
}

} // namespace

SpinBox::SpinBox(const CRect& size, IControlListener* listener, int32_t tag)
    : CControl(size, listener, tag), font(ControlFonts::arial14())
{
    // The timers are created stopped, with this control as their listener; `notify` tells them
    // apart by sender.
    createTimers();
}

SpinBox::SpinBox(const SpinBox& other)
    : CControl(other),
      maxInt(other.maxInt),
      minInt(other.minInt),
      current(other.current),
      lastReported(other.lastReported),
      shownCopy(other.shownCopy),
      enabled(other.enabled),
      text(other.text),
      defaultInt(other.defaultInt),
      downArrow(other.downArrow),
      upArrow(other.upArrow),
      backColor(other.backColor),
      frameColor(other.frameColor),
      fontColor(other.fontColor),
      arrowColor(other.arrowColor),
      font(other.font),
      valueNames(other.valueNames)
{
    // A copy gets its own timers instead of sharing the original's, because the timers notify
    // `this`.
    createTimers();
}

SpinBox::~SpinBox()
{
    for (auto* t : {repeatTimer.get(), delayTimer.get(), accelerationTimer.get()})
        if (t)
            t->stop();
}

void SpinBox::createTimers()
{
    repeatTimer = owned(new CVSTGUITimer(this, kRepeatInterval, false));
    delayTimer = owned(new CVSTGUITimer(this, kRepeatInterval, false));
    accelerationTimer = owned(new CVSTGUITimer(this, kRepeatInterval, false));
}

void SpinBox::setMin(int32_t minimum)
{
    minInt = minimum;
    // Only a control still at value 0 follows the new minimum. For example, setMin(-12) at value 0
    // shows "-12", which is the value 0 maps to.
    if (value == 0.f) {
        current = std::clamp(minimum, -999, 999);
        text = numberText(current);
    }
}

void SpinBox::setDefaultInt(int32_t d)
{
    // std::min/std::max keep the clamp valid even when the bounds were set the wrong way round.
    defaultInt = std::clamp(d, std::min(minInt, maxInt), std::max(minInt, maxInt));
}

void SpinBox::setArrowBitmaps(CBitmap* down, CBitmap* up)
{
    downArrow = down;
    upArrow = up;
}

std::string SpinBox::getShownText() const
{
    // A value name is used only when `current` is a valid index; negative or out-of-range values
    // fall back to the number.
    if (!valueNames.empty() && current >= 0 && static_cast<size_t>(current) < valueNames.size())
        return valueNames[static_cast<size_t>(current)];
    return text;
}

void SpinBox::stepReport(float v)
{
    // The listener hears only real changes. `lastReported` and the text are still updated, so a
    // repeat at a bound stays quiet.
    if (v != lastReported) {
        CControl::setValue(v);
        valueChanged();
    }
    lastReported = v;
    text = numberText(current);
}

CMouseEventResult SpinBox::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!enabled || isRightPress(buttons))
        return kMouseEventNotHandled;
    // Keeps the control alive while beginEdit and the listener callbacks run, in case a callback
    // removes it.
    SharedPointer<SpinBox> guard(this);
    if (!gestureOpen) {
        gestureOpen = true;
        beginEdit();
    }
    const float range = static_cast<float>(maxInt - minInt);
    // Ctrl-click jumps to the default instead of stepping, and sets `held` without starting the
    // delay, so no repeat follows.
    if (isLeftPress(buttons) && isCtrlAlone(buttons)) {
        current = std::clamp(defaultInt, std::min(minInt, maxInt), std::max(minInt, maxInt));
        stepReport(static_cast<float>(current - minInt) / range);
        setDirty(true);
        held = true;
        return kMouseEventHandled;
    }
    // Compares whole pixels. For a box 20 high, a click at offset 10 counts as the upper half
    // (step up) and one at offset 11 as the lower half (step down).
    const bool lowerHalf = static_cast<int32_t>(size.getHeight() * 0.5) < static_cast<int32_t>(where.y - size.top);
    direction = lowerHalf ? -1 : 1;
    current = std::clamp(current + direction, minInt, maxInt);
    stepReport(static_cast<float>(current - minInt) / range);
    invalid();
    held = true;
    // The delay timer is reset to `kRepeatDelay` before each press starts it, so every hold waits
    // the same time before the first repeat.
    if (delayTimer->getFireTime() != kRepeatDelay)
        delayTimer->setFireTime(kRepeatDelay);
    delayTimer->start();
    return kMouseEventHandled;
}

void SpinBox::release()
{
    direction = 0;
    held = false;
    // Only the repeat timer is stopped here; a pending delay or acceleration timer does nothing
    // once `held` is false.
    repeatTimer->stop();
    if (gestureOpen) {
        gestureOpen = false;
        endEdit();
    }
}

CMouseEventResult SpinBox::onMouseUp(CPoint&, const CButtonState&)
{
    release();
    return kMouseEventHandled;
}

CMouseEventResult SpinBox::onMouseCancel()
{
    release();
    return kMouseEventHandled;
}

bool SpinBox::removed(CView* parent)
{
    release();
    delayTimer->stop();
    accelerationTimer->stop();
    return CControl::removed(parent);
}

CMessageResult SpinBox::notify(CBaseObject* sender, IdStringPtr message)
{
    if (!message || std::strcmp(message, CVSTGUITimer::kMsgTimer) != 0)
        return CControl::notify(sender, message);
    SharedPointer<SpinBox> guard(this);
    if (sender == repeatTimer.get()) {
        // `direction` drops to 0 at a bound, so the repeat stops stepping but the timer keeps
        // running until release.
        if (direction != 0) {
            current += direction;
            if (current < minInt) {
                current = minInt;
                direction = 0;
            } else if (current > maxInt) {
                current = maxInt;
                direction = 0;
            }
            const float v = std::clamp(static_cast<float>(current - minInt) / static_cast<float>(maxInt - minInt),
                                       0.f, 1.f);
            stepReport(v);
            invalid();
        }
    } else if (sender == delayTimer.get()) {
        // The delay timer stops itself so it fires once per press.
        delayTimer->stop();
        if (held) {
            if (repeatTimer->getFireTime() != kRepeatInterval)
                repeatTimer->setFireTime(kRepeatInterval);
            repeatTimer->start();
            if (accelerationTimer->getFireTime() != kAccelerationDelay)
                accelerationTimer->setFireTime(kAccelerationDelay);
            accelerationTimer->start();
        }
    } else if (sender == accelerationTimer.get()) {
        // Acceleration happens once per hold; `onMouseDown` does not reset the repeat interval,
        // but the delay handler sets it back to `kRepeatInterval` on the next hold.
        accelerationTimer->stop();
        if (held && repeatTimer->getFireTime() != kFastInterval)
            repeatTimer->setFireTime(kFastInterval);
    }
    return kMessageNotified;
}

void SpinBox::setValue(float x)
{
    // The user's gesture wins over updates from outside.
    if (!enabled || isEditing())
        return;
    if (x == lastReported)
        return;
    CControl::setValue(x);
    // The ceiling recovers the integer from values written in steps of
    // 1/(range + 1) as well as 1/range; the small tolerance keeps a product
    // a hair above an integer from showing one step too many.
    const float p = static_cast<float>(maxInt - minInt) * x;
    // Example with min 0 and max 10: x = 0.35 gives p = 3.5 and shows 4, and x = 3/11 gives p ≈
    // 2.73 and shows 3.
    current = minInt + static_cast<int32_t>(std::ceil(p - 1e-4f));
    lastReported = x;
    // `shownCopy` keeps the integer before the display clamp to -999…999 is applied.
    shownCopy = current;
    current = std::clamp(current, -999, 999);
    text = numberText(current);
    invalid();
}

void SpinBox::draw(CDrawContext* context)
{
    context->setLineWidth(1);
    context->setFrameColor(frameColor);
    context->setDrawMode(kAntiAliasing);
    CRect box = size;
    box.inset(1, 1);
    // The rounded box is inset 1 pixel so its 1-pixel stroke stays inside the view. It is filled
    // first and then stroked, so the fill does not cover the frame.
    if (auto path = owned(context->createRoundRectGraphicsPath(box, 4))) {
        context->setFillColor(backColor);
        context->drawGraphicsPath(path, CDrawContext::kPathFilled);
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    }
    context->setFont(font);
    context->setFontColor(fontColor);
    CRect textRect = box;
    textRect.offset(4, 0);
    context->drawString(getShownText(), textRect, kLeftText, true);
    if (enabled) {
        const CCoord l = std::trunc(size.left), t = std::trunc(size.top);
        const CCoord w = size.getWidth(), h = size.getHeight();
        // Both bitmaps are needed; otherwise both triangles are drawn. The down arrow sits at the
        // bottom-right corner and the up arrow at the top-right corner, each at its own size.
        if (downArrow && upArrow) {
            const CCoord dw = downArrow->getWidth(), dh = downArrow->getHeight();
            const CCoord uw = upArrow->getWidth(), uh = upArrow->getHeight();
            downArrow->draw(context, CRect(l + w - dw, t + h - dh, l + w, t + h));
            upArrow->draw(context, CRect(l + w - uw, t, l + w, t + uh));
        } else {
            context->setFillColor(arrowColor);
            // Each triangle is 12 pixels wide and ends 3 pixels from the right edge. The lower one
            // points down to t + h - 4 and the upper one points up to t + 4.
            context->drawPolygon({{l + w - 15, t + h / 2 + 2}, {l + w - 9, t + h - 4}, {l + w - 3, t + h / 2 + 2}},
                                 kDrawFilled);
            context->drawPolygon({{l + w - 15, t + h / 2 - 2}, {l + w - 9, t + 4}, {l + w - 3, t + h / 2 - 2}},
                                 kDrawFilled);
        }
    }
    setDirty(false);
}
