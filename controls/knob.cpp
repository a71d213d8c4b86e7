/*
 * Implements a filmstrip knob that keeps its 0..1 value as a position on a 0..100 scale and
 * derives the drawn frame from that position. Drags, wheel steps and Ctrl-click or double-click
 * resets change the position, then call updateFrame and reportChange in that order. The dragging
 * flag brackets a drag with beginEdit and endEdit, and endDrag clears it on mouse up, cancel or
 * removal. While an edit is open, setValue is ignored.
 */
#include "controls/knob.h"

#include <algorithm>
#include <locale>
#include <sstream>

using namespace VSTGUI;

// The classic locale stops a global locale with digit grouping from changing the text, so 1234 is
// written as "1234".
std::string intToString(int32_t n)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << n;
    return out.str();
}

Knob::Knob(const CRect& size, IControlListener* listener, int32_t tag, CBitmap* bmp) : CControl(size, listener, tag)
{
    if (bmp)
        setBitmap(bmp);
}

Knob::Knob(const Knob& other)
    : CControl(other),
      CMouseWheelEditingSupport(other),
      bitmap(other.bitmap),
      lastFrame(other.lastFrame),
      frame(other.frame),
      frameSize(other.frameSize),
      verticalStrip(other.verticalStrip),
      lastY(other.lastY),
      resolution(other.resolution),
      position(other.position),
      sensitivity(other.sensitivity),
      lastReported(other.lastReported)
{
}

void Knob::setBitmap(CBitmap* bmp)
{
    if (!bmp)
        return;
    bitmap = bmp;
    const auto w = static_cast<int32_t>(bmp->getWidth());
    const auto h = static_cast<int32_t>(bmp->getHeight());
    int32_t count = 1;
    // The frames lie along the long side. A 64 x 1920 strip is vertical, with frameSize 64 and 30
    // frames. Integer division drops a partial trailing frame, and a square or empty image gives
    // one frame.
    if (w > 0 && h > w) {
        verticalStrip = true;
        frameSize = w;
        count = h / w;
    } else if (h > 0 && h < w) {
        verticalStrip = false;
        frameSize = h;
        count = w / h;
    } else {
        // Square (or empty): one frame.
        verticalStrip = true;
        frameSize = w;
    }
    lastFrame = count - 1;
    position = static_cast<float>(resolution) * value;
    updateFrame();
}

void Knob::updateFrame()
{
    // The position is truncated before scaling. Position 50.9 with lastFrame 63 gives 50 * 63 /
    // 100 = 31, and only position 100 reaches the last frame.
    frame = static_cast<int32_t>(position) * lastFrame / resolution;
}

void Knob::reportChange()
{
    const float v = static_cast<float>(position / resolution);
    if (v != lastReported) {
        value = v;
        valueChanged();
    }
    // This is updated even when nothing was reported. After setValue stores -1 here, the next user
    // change always reports, because v is never negative.
    lastReported = v;
    invalid();
}

CMouseEventResult Knob::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    SharedPointer<Knob> guard(this);
    if (isLeftPress(buttons)) {
        if (!dragging) {
            dragging = true;
            beginEdit();
        }
        lastY = static_cast<int32_t>(where.y - size.top);
        if (isCtrlAlone(buttons) || buttons.isDoubleClick()) {
            position = static_cast<float>(getDefaultValue() * static_cast<float>(resolution));
            updateFrame();
            reportChange();
        }
    }
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult Knob::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!isLeftPress(buttons) || !dragging)
        return kMouseEventNotHandled;
    SharedPointer<Knob> guard(this);
    const auto y = static_cast<int32_t>(where.y - size.top);
    // Moving up gives a positive delta. At sensitivity 0.78125 positions per pixel, 8 pixels up
    // adds 6.25 positions. Shift alone cuts that to 0.78125, but Shift with another modifier does
    // not.
    double delta = lastY - y;
    lastY = y;
    if (buttons.getModifierState() == VSTGUI::kShift)
        delta *= 0.125;
    position = std::clamp(position + sensitivity * delta, 0., static_cast<double>(resolution));
    updateFrame();
    reportChange();
    return kMouseEventHandled;
}

void Knob::endDrag()
{
    if (!dragging)
        return;
    dragging = false;
    endEdit();
}

CMouseEventResult Knob::onMouseUp(CPoint&, const CButtonState&)
{
    endDrag();
    return kMouseEventHandled;
}

CMouseEventResult Knob::onMouseCancel()
{
    endDrag();
    return kMouseEventHandled;
}

bool Knob::removed(CView* parent)
{
    endDrag();
    endMouseWheelEditing();
    return CControl::removed(parent);
}

bool Knob::onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const CButtonState&)
{
    SharedPointer<Knob> guard(this);
    onMouseWheelEditing(this);
    if (distance > 0)
        position += 1;
    else if (distance < 0)
        position -= 1;
    position = std::clamp(position, 0., static_cast<double>(resolution));
    updateFrame();
    reportChange();
    return true;
}

void Knob::setValue(float x)
{
    // Ignoring values while editing keeps a value set during a drag from moving the knob under the
    // pointer. Nothing is reported from here.
    if (x < 0.f || x > 1.f || x == value || isEditing())
        return;
    position = static_cast<float>(resolution) * x;
    updateFrame();
    lastReported = -1.f;
    value = x;
    invalid();
}

void Knob::setDefaultValue(float x)
{
    CControl::setDefaultValue(x >= 0.f && x <= 1.f ? x : 0.5f);
}

void Knob::draw(CDrawContext* context)
{
    if (bitmap) {
        if (!isBitmapMissing(bitmap)) {
            // A lastFrame of -1 (no strip yet) is treated as 0. In a vertical strip with 64-pixel
            // frames, frame 31 is read from y offset 1984.
            const int32_t f = std::clamp(frame, 0, std::max(0, lastFrame));
            const CPoint offset = verticalStrip ? CPoint(0, f * frameSize) : CPoint(f * frameSize, 0);
            bitmap->draw(context, size, offset, 1.f);
        } else {
            // The skin lacks the knob: a disc, the value arc and a pointer.
            context->setDrawMode(kAntiAliasing);
            const CColor blue(28, 172, 245, 255);
            CRect r = size;
            r.inset(4.5, 4.5);
            context->setFillColor(CColor(127, 127, 127, 62));
            context->drawEllipse(r, kDrawFilled);
            // The arc spans 290 degrees from 125: value 0 gives an empty arc, 0.5 ends at 270 and
            // 1 ends at 415. The thick 10-degree arc around the end is the pointer.
            const float a = 125.f + 290.f * value;
            context->setFrameColor(blue);
            context->setLineWidth(3);
            r = size;
            r.inset(3, 3);
            context->drawArc(r, 125.f, a, kDrawStroked);
            context->setLineWidth(7);
            r = size;
            r.inset(5, 5);
            context->drawArc(r, a - 5.f, a + 5.f, kDrawStroked);
        }
    }
    setDirty(false);
}
