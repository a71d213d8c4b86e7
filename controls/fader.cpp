/*
 * Implements the step faders and the automation-lane bars. Fader2 maps its value to a strip frame
 * and to a handle position. A press either grabs the handle, keeping the offset between the click
 * and the handle centre, or jumps the handle under the point. Moves turn the handle's leading edge
 * back into a value through valueForEdge. Each left press opens one beginEdit/endEdit gesture,
 * closed on release, cancel or removal. Slider draws its value as a bar rising from the bottom and
 * takes its own presses and wheel notches. It gets drag moves only while a pressed SliderContainer
 * parent delivers them, and change opens the gesture at the first real change.
 */
#include "controls/fader.h"

#include "controls/minislider.h"
#include "platform/gui/cframe.h"
#include "platform/gui/coffscreencontext.h"

#include <algorithm>
#include <cmath>

using namespace VSTGUI;

// --- Fader2 ---------------------------------------------------------------

Fader2::Fader2(const CRect& size, IControlListener* listener, int32_t tag) : CControl(size, listener, tag) {}

// Every field is copied except gestureOpen, which stays false, so a copy never starts inside a
// gesture.
Fader2::Fader2(const Fader2& other)
    : CControl(other),
      CMouseWheelEditingSupport(other),
      stripBitmap(other.stripBitmap),
      handleBitmap(other.handleBitmap),
      lastFrameIndex(other.lastFrameIndex),
      frameIndex(other.frameIndex),
      frameWidth(other.frameWidth),
      frameHeight(other.frameHeight),
      grabOffset(other.grabOffset),
      handleRect(other.handleRect),
      handleWidth(other.handleWidth),
      handleHeight(other.handleHeight),
      orientation(other.orientation),
      changeCallback(other.changeCallback)
{
}

void Fader2::setBitmap(CBitmap* bitmap, int32_t frameCount)
{
    stripBitmap = bitmap;
    // A frame count of at least 1 keeps the divisions below from dividing by zero.
    frameCount = std::max<int32_t>(1, frameCount);
    const auto w = bitmap ? static_cast<int32_t>(bitmap->getWidth()) : 0;
    const auto h = bitmap ? static_cast<int32_t>(bitmap->getHeight()) : 0;
    // The bitmap's shape decides the layout. Taller than wide means frames are stacked vertically:
    // a 20x1290 strip with 129 frames gives 20x10 frames. Otherwise the frames are split along the
    // width.
    if (w < h) {
        frameWidth = w;
        frameHeight = h / frameCount;
    } else {
        frameWidth = w / frameCount;
        frameHeight = h;
    }
    // draw maps values 0..1 onto frames 0..lastFrameIndex.
    lastFrameIndex = frameCount - 1;
    // The generated handle is handleWidth x handleHeight, 10x16 unless those fields change.
    if (isBitmapMissing(bitmap)) {
        // A plain handle: a blue bar inset 3 pixels from the sides, 1 from
        // the top and bottom.
        auto handle = owned(new CBitmap(std::trunc(handleWidth), std::trunc(handleHeight)));
        // If no offscreen context can be created, the bitmap is kept undrawn.
        if (auto context = COffscreenContext::create(handle)) {
            context->beginDraw();
            context->setFillColor(CColor(24, 172, 245, 255));
            context->drawRect(CRect(3, 1, std::trunc(handleWidth) - 3, std::trunc(handleHeight) - 1), kDrawFilled);
            context->endDraw();
        }
        handleBitmap = handle;
    }
}

CRect Fader2::getHandleRect() const
{
    const float v = value;
    // In horizontal mode with a handle bitmap, the bitmap's width sets the travel; otherwise
    // handleWidth and handleHeight do. In vertical mode value 1 is at the top: with height 100,
    // handle 16 and v 0.25, the handle's top sits 63 points down.
    if (!isBitmapMissing(handleBitmap) && orientation == kHorizontal) {
        const CCoord f = (size.getWidth() - handleBitmap->getWidth()) * v;
        return CRect(size.left + f, size.top, size.left + f + handleBitmap->getWidth(), size.bottom);
    }
    if (orientation == kVertical) {
        const CCoord e = (size.getHeight() - handleHeight) * (1. - v);
        return CRect(size.left, size.top + e, size.right, size.top + e + handleHeight);
    }
    const CCoord e = (size.getWidth() - handleWidth) * v;
    return CRect(size.left + e, size.top, size.left + e + handleWidth, size.bottom);
}

void Fader2::draw(CDrawContext* context)
{
    // With lastFrameIndex 128 and value 0.5, frame 64 is drawn.
    frameIndex = std::clamp(static_cast<int32_t>(static_cast<float>(lastFrameIndex) * value), 0,
                            std::max<int32_t>(0, lastFrameIndex));
    if (!isBitmapMissing(stripBitmap)) {
        // Frames are stacked vertically; a strip wider than tall has one.
        const bool stacked = frameHeight > 0 && frameHeight < static_cast<int32_t>(stripBitmap->getHeight());
        stripBitmap->draw(context, size, CPoint(0, stacked ? frameIndex * frameHeight : 0), 1.f);
    } else {
        context->setFrameColor(CColor(20, 150, 220, 128));
        CRect r = size;
        r.inset(1, 1);
        context->drawRect(r, kDrawStroked);
    }
    // The handle rect is cached because the mouse handlers use its size.
    handleRect = getHandleRect();
    // The handle bitmap is drawn only in horizontal mode.
    if (!isBitmapMissing(handleBitmap) && orientation == kHorizontal) {
        const CCoord f = handleRect.left - size.left;
        context->drawBitmap(handleBitmap, CRect(size.left + f, size.top, size.right + f, size.bottom));
    }
    setDirty(false);
}

float Fader2::valueForEdge(double edge, const CRect& handle) const
{
    double v;
    if (orientation == kVertical) {
        // The edge is clamped so the handle stays inside the view. The value is the edge's
        // fraction of the travel, which is the view length minus the handle length, inverted when
        // vertical. With width 100, handle 10 and the edge 45 points in, the value is 0.5. A
        // travel of zero or less gives 0.
        edge = std::clamp(edge, size.top, std::max(size.top, size.bottom - handle.getHeight()));
        const double travel = size.getHeight() - handleHeight;
        v = travel > 0 ? 1. - (edge - size.top) / travel : 0.;
    } else {
        edge = std::clamp(edge, size.left, std::max(size.left, size.right - handle.getWidth()));
        const double travel = size.getWidth() - handleWidth;
        v = travel > 0 ? (edge - size.left) / travel : 0.;
    }
    return std::clamp(static_cast<float>(v), 0.f, 1.f);
}

void Fader2::report()
{
    // A set change callback takes the place of the listener. It receives editorBehind(listener),
    // so it does nothing when the listener is not the editor.
    if (changeCallback)
        changeCallback(editorBehind(listener), this);
    else
        valueChanged();
}

CMouseEventResult Fader2::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!isLeftPress(buttons))
        return kMouseEventHandled;
    // Keeps a reference to the view until the handler returns, across the listener calls.
    SharedPointer<Fader2> guard(this);
    // The gesture is opened once per press, the Ctrl reset included.
    if (!gestureOpen) {
        gestureOpen = true;
        beginEdit();
    }
    // Ctrl alone resets to the default through this class's setValue, which only shows the value,
    // and then reports it.
    if (isCtrlAlone(buttons)) {
        setValue(getDefaultValue());
        report();
        invalid();
        return kMouseEventHandled;
    }
    handleRect = getHandleRect();
    const CPoint centre = handleRect.getCenter();
    // A press on the handle only records the grab offset; the value changes when the mouse moves.
    if (where.x >= handleRect.left && where.x < handleRect.right && where.y >= handleRect.top &&
        where.y < handleRect.bottom) {
        grabOffset = CPoint(centre.x - where.x, centre.y - where.y);
        return kMouseEventHandled;
    }
    // A press elsewhere centres the handle on the point. With width 100, a handle 10 wide and a
    // click 50 points in, the edge is at 45, giving 0.5.
    grabOffset = CPoint(0, 0);
    const double edge = orientation == kVertical ? where.y - handleRect.getHeight() / 2
                                                 : where.x - handleRect.getWidth() / 2;
    // The base class setter is used rather than this class's override.
    CControl::setValue(valueForEdge(edge, handleRect));
    report();
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult Fader2::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    // Moves count only while the left button is held after a press that opened the gesture.
    if (!isLeftPress(buttons) || !gestureOpen)
        return kMouseEventNotHandled;
    // grabOffset keeps the handle where it was grabbed; it is zero after a jump.
    const double edge = orientation == kVertical ? where.y - handleRect.getHeight() / 2 + grabOffset.y
                                                 : where.x - handleRect.getWidth() / 2 + grabOffset.x;
    const float v = valueForEdge(edge, handleRect);
    // An unchanged value is neither reported nor redrawn.
    if (v == value)
        return kMouseEventHandled;
    SharedPointer<Fader2> guard(this);
    CControl::setValue(v);
    // The cached rect must follow the value, because the next move reads its size.
    handleRect = getHandleRect();
    report();
    invalid();
    return kMouseEventHandled;
}

void Fader2::endGesture()
{
    // Release, cancel and removal all end here, and the flag makes endEdit match beginEdit once.
    if (!gestureOpen)
        return;
    gestureOpen = false;
    endEdit();
}

CMouseEventResult Fader2::onMouseUp(CPoint&, const CButtonState&)
{
    endGesture();
    return kMouseEventHandled;
}

CMouseEventResult Fader2::onMouseCancel()
{
    endGesture();
    return kMouseEventHandled;
}

bool Fader2::removed(CView* parent)
{
    endGesture();
    return CControl::removed(parent);
}

void Fader2::setValue(float x)
{
    // Only shows the value: there is no report, and no clamping.
    if (x == value)
        return;
    value = x;
    invalid();
}

// --- Slider ---------------------------------------------------------------

Slider::Slider(const CRect& size, IControlListener* listener, int32_t tag) : CControl(size, listener, tag) {}

CView* Slider::newCopy() const
{
    // A copy starts outside any gesture.
    auto* copy = new Slider(*this);
    copy->gestureOpen = false;
    return copy;
}

void Slider::setColors(const CColor& fill, const CColor& outline, const CColor& light, const CColor& contrast)
{
    fillColor = fill;
    outlineColor = outline;
    lightColor = light;
    contrastColor = contrast;
}

CRect Slider::barRect(double scaleFactor) const
{
    const double h = size.getHeight();
    const double v = value;
    // The bar's top sits (1 - v) x h below the view's top, at least 1, and the bar is v x h tall,
    // capped at h - 1. With h 50 and v 0.4, the top is 30 down and the bar is 20 tall. With v 1
    // the top is 1 down and the bar is 49 tall.
    const double barHeight = v * h >= h ? h - 1 : v * h;
    double gap = (1. - v) * h;
    if (gap <= 0)
        gap = 1;
    // The sides are inset 1.5 points at a drawing scale of exactly 1.5, and 1 point otherwise.
    const double m = scaleFactor == 1.5 ? 1.5 : 1.;
    return CRect(size.left + m, size.top + gap, size.right - m, size.top + gap + barHeight);
}

void Slider::draw(CDrawContext* context)
{
    const double scale = context->getDrawingScaleFactor();
    // Antialiasing is used only on scaled displays.
    context->setDrawMode(scale > 1. ? kAntiAliasing : kAliasing);
    const CRect bar = barRect(scale);
    context->setFillColor(fillColor);
    context->drawRect(bar, kDrawFilled);
    // The current step is outlined in white.
    context->setFrameColor(currentStep ? kWhiteCColor : outlineColor);
    context->drawRect(bar, kDrawStroked);
    setDirty(false);
}

void Slider::openGesture()
{
    if (gestureOpen)
        return;
    gestureOpen = true;
    beginEdit();
}

void Slider::closeGesture()
{
    if (!gestureOpen)
        return;
    gestureOpen = false;
    endEdit();
}

void Slider::change(float v)
{
    v = std::clamp(v, 0.f, 1.f);
    // Because unchanged values return here, the gesture opens only at the first real change of a
    // press.
    if (v == value)
        return;
    SharedPointer<Slider> guard(this);
    openGesture();
    CControl::setValue(v);
    valueChanged();
    invalid();
}

bool Slider::inPressedContainer() const
{
    auto* container = dynamic_cast<SliderContainer*>(getParentView());
    return container && container->isPressed();
}

CMouseEventResult Slider::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    // Inside a SliderContainer the container keeps the press (moves and the
    // release go to it); a slider on its own takes its press itself.
    const bool standalone = dynamic_cast<SliderContainer*>(getParentView()) == nullptr;
    // Inside a container the press is reported as not implemented, so the container keeps it.
    const CMouseEventResult result = standalone ? kMouseEventHandled : kMouseEventNotImplemented;
    if (isLeftPress(buttons)) {
        const int32_t modifiers = buttons.getModifierState();
        // Exactly Shift, or Shift with Ctrl, is left to the container.
        if (modifiers == VSTGUI::kShift || modifiers == (VSTGUI::kShift | VSTGUI::kControl))
            return kMouseEventHandled; // the container's group drag and reset
        const double h = size.getHeight();
        // With h 51, a click 10 points below the top gives 1 - 10/50 = 0.8.
        const float v = isCtrlAlone(buttons) ? getDefaultValue()
                                             : static_cast<float>(1. - (where.y - size.top) / (h - 1));
        change(v);
    }
    // A double click sets the value to full.
    if (buttons.isDoubleClick())
        change(1.f);
    return result;
}

CMouseEventResult Slider::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!inPressedContainer())
        return kMouseEventNotImplemented;
    // Here Ctrl with any other modifiers resets to the default, unlike the press, which needs Ctrl
    // alone. y is used without subtracting the view's top.
    const float v = withCtrl(buttons) ? getDefaultValue()
                                      : static_cast<float>(1. - where.y / (size.getHeight() - 1));
    change(v);
    // Always reported as not implemented, so the container keeps routing the drag.
    return kMouseEventNotImplemented;
}

CMouseEventResult Slider::onMouseUp(CPoint&, const CButtonState&)
{
    closeGesture();
    return kMouseEventNotImplemented;
}

CMouseEventResult Slider::onMouseCancel()
{
    closeGesture();
    return kMouseEventHandled;
}

bool Slider::removed(CView* parent)
{
    closeGesture();
    return CControl::removed(parent);
}

bool Slider::onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const CButtonState&)
{
    // Each notch moves one pixel's worth of value: a 50-point bar steps by 0.02. The axis is not
    // checked.
    const float step = 1.f / static_cast<float>(size.getHeight());
    float v = value;
    if (distance > 0)
        v += step;
    else if (distance < 0)
        v -= step;
    v = std::clamp(v, 0.f, 1.f);
    if (v != value) {
        // One gesture per notch.
        SharedPointer<Slider> guard(this);
        beginEdit();
        CControl::setValue(v);
        valueChanged();
        invalid();
        endEdit();
    }
    return true;
}
