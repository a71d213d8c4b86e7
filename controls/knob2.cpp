/*
 * Implements a vector knob that keeps its value both as 0..1 and as a position on a 0..64 step
 * scale, and draws a disc, a value arc, a pointer and formatted text. Drags and wheel steps move
 * the position, derive the value from it and call the listener directly when the value changes.
 * The wheel also restarts a one-shot timer, and notify stops that timer and triggers one more
 * redraw. Every left press calls beginEdit, and mouse up, cancel and removal each call endEdit.
 */
#include "controls/knob2.h"

#include <algorithm>
#include <cstring>

using namespace VSTGUI;

std::string knob2DefaultFormat(float value)
{
    return std::to_string(static_cast<int32_t>(value * 100.f));
}

CFontDesc* Knob2::sharedFont()
{
    // Lives until the module unloads; every knob of every editor shares it
    // and none changes it.
    static CFontDesc font("Arial", 16, kBoldFace);
    return &font;
}

Knob2::Knob2(const CRect& size, IControlListener* listener, int32_t tag)
    : CControl(size, listener, tag), font(sharedFont())
{
    // This is a 100 ms timer created stopped. Only onWheel starts it, and notify stops it as soon
    // as it fires, so it acts as a single delayed redraw. Each copy builds its own timer.
    timer = owned(new CVSTGUITimer(this, 100, false));
}

Knob2::Knob2(const Knob2& other)
    : CControl(other),
      arcColor(other.arcColor),
      textColor(other.textColor),
      font(other.font),
      lastY(other.lastY),
      dragFactor(other.dragFactor),
      position(other.position),
      steps(other.steps),
      lastReported(other.lastReported),
      showValue(other.showValue),
      lineWidth(other.lineWidth),
      text(other.text),
      unitSuffix(other.unitSuffix),
      formatter(other.formatter)
{
    timer = owned(new CVSTGUITimer(this, 100, false));
}

Knob2::~Knob2()
{
    if (timer)
        timer->stop();
}

CMessageResult Knob2::notify(CBaseObject* sender, IdStringPtr message)
{
    // The message is matched by pointer first and then by text. The result is kMessageUnknown in
    // every case.
    if (timer && sender == timer.get() && message &&
        (message == CVSTGUITimer::kMsgTimer || std::strcmp(message, CVSTGUITimer::kMsgTimer) == 0)) {
        timer->stop();
        invalid();
    }
    return kMessageUnknown;
}

void Knob2::setValue(float x)
{
    if (x < 0.f || x > 1.f || x == value)
        return;
    value = x;
    // lastReported is left untouched here, so a later drag reports whenever its value differs from
    // the last reported one, even if it equals the value set here.
    position = static_cast<float>(steps) * x;
    setDirty(true);
}

void Knob2::draw(CDrawContext* context)
{
    const CRect r = getViewSize();
    const double w = lineWidth;
    const float a = 125.f + 290.f * value;
    context->setDrawMode(kAntiAliasing);

    context->setFillColor(CColor(127, 127, 127, 62));
    context->drawEllipse(CRect(r.left + 1.5 * w, r.top + 1.5 * w, r.right - 1.5 * w, r.bottom - 1.5 * w),
                         kDrawFilled);

    context->setLineWidth(w);
    context->setFrameColor(arcColor);
    context->drawArc(CRect(r.left + w, r.top + w, r.right - w, r.bottom - w), 125.f, a, kDrawStroked);

    context->setLineWidth(w + 4);
    context->drawArc(CRect(r.left + w + 2, r.top + w + 2, r.right - w - 2, r.bottom - w - 2), a - 5.f, a + 5.f,
                     kDrawStroked);

    if (showValue) {
        text = formatter(value) + unitSuffix;
        // The text band is inset vertically by a quarter of the width. A 40 x 40 knob draws its
        // text between 10 and 30 pixels from the top.
        const int32_t q = static_cast<int32_t>((r.right - r.left) * 0.25);
        context->setFont(font);
        context->setFontColor(textColor);
        context->drawString(text, CRect(r.left + 2, r.top + q, r.right - 2, r.bottom - q), kCenterText, true);
    }
    setDirty(false);
}

CMouseEventResult Knob2::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    const int32_t state = static_cast<int32_t>(buttons);
    const bool left = isLeftPress(state);
    if (left) {
        beginEdit();
        showValue = true;
        lastY = static_cast<int32_t>(where.y - getViewSize().top);
    }
    // A double-click resets with any button, while Ctrl-click needs the left button. The reset
    // reports even when the value was already the default.
    if ((left && isCtrlAlone(state)) || (state & kDoubleClick)) {
        value = getDefaultValue();
        position = static_cast<float>(steps) * getDefaultValue();
        if (listener)
            listener->valueChanged(this);
    }
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult Knob2::onMouseUp(CPoint&, const CButtonState&)
{
    invalid();
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult Knob2::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    const int32_t state = static_cast<int32_t>(buttons);
    if (!isLeftPress(state))
        return kMouseEventNotHandled;
    const int32_t y = static_cast<int32_t>(where.y - getViewSize().top);
    // Moving up gives a positive delta. With dragFactor 0.5 and 64 steps, 10 pixels up adds 5
    // positions, about 0.078 of the value. Shift alone makes that 0.625 positions.
    double delta = lastY - y;
    lastY = y;
    if ((state & kModifierMask) == kShift)
        delta *= 0.125;
    position = std::clamp(position + dragFactor * delta, 0., static_cast<double>(steps));
    value = static_cast<float>(position / steps);
    if (value != lastReported && listener)
        listener->valueChanged(this);
    lastReported = value;
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult Knob2::onMouseExited(CPoint&, const CButtonState&)
{
    // Leaving the view keeps the edit open, and onMouseMoved goes on tracking while the left
    // button is held.
    return kMouseEventHandled;
}

CMouseEventResult Knob2::onMouseCancel()
{
    invalid();
    endEdit();
    return kMouseEventHandled;
}

bool Knob2::removed(CView* parent)
{
    endEdit();
    return CControl::removed(parent);
}

bool Knob2::onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const CButtonState&)
{
    timer->stop();
    if (distance > 0.f)
        position += 1.;
    else if (distance < 0.f)
        position -= 1.;
    position = std::clamp(position, 0., static_cast<double>(steps));
    const float v = static_cast<float>(position / steps);
    if (v != value) {
        value = v;
        if (listener)
            listener->valueChanged(this);
    }
    lastReported = value;
    showValue = true;
    invalid();
    // The knob redraws once more when the wheel has rested for a while.
    timer->setFireTime(300);
    timer->start();
    return true;
}
