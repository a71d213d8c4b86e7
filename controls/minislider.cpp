/*
 * Implements a small horizontal slider whose value is the handle's left edge as a fraction of the
 * track's travel, and a container that routes mouse input across a row of Slider children.
 * MiniSlider opens an edit gesture on press, closes it on up, cancel or removal, and reports
 * through changeCallback rather than valueChanged. SliderContainer takes a snapshot of its
 * sliders' values on each press. A drag then either moves all sliders by the change of the one
 * under the anchor or draws across columns, filling any skipped columns by interpolation. endPress
 * closes every slider's gesture.
 */
#include "controls/minislider.h"

#include "controls/fader.h"
#include "platform/gui/cgraphicspath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace VSTGUI;

// --- MiniSlider -----------------------------------------------------------

MiniSlider::MiniSlider(const CRect& size, IControlListener* listener, int32_t tag)
    : CControl(size, listener, tag),
      handleRect(size.left, size.top + 1, size.left + 6, size.bottom - 1)
{
}

MiniSlider::MiniSlider(const MiniSlider& other)
    : CControl(other),
      grabX(other.grabX),
      handleWidth(other.handleWidth),
      trackColor(other.trackColor),
      innerColor(other.innerColor),
      handleColor(other.handleColor),
      handleRect(other.handleRect),
      changeCallback(other.changeCallback)
{
}

int32_t MiniSlider::trackLeft() const
{
    return static_cast<int32_t>(size.left);
}

int32_t MiniSlider::trackRight() const
{
    return static_cast<int32_t>(size.right);
}

double MiniSlider::travel() const
{
    return size.getWidth() - handleWidth;
}

void MiniSlider::report()
{
    if (changeCallback)
        changeCallback(editorBehind(listener), this);
}

void MiniSlider::moveHandleTo(double left)
{
    const int32_t l = trackLeft();
    left = std::clamp(left, static_cast<double>(l), static_cast<double>(std::max(l, trackRight() - handleWidth)));
    handleRect.left = left;
    handleRect.right = left + handleWidth;
    const double t = travel();
    // With the track at 10..110 and a 6-pixel handle, travel is 94, so a left edge of 57 gives (57
    // - 10) / 94 = 0.5. A travel of zero or less gives 0.
    const float v = std::clamp(static_cast<float>(t > 0 ? (left - l) / t : 0.), 0.f, 1.f);
    // An unchanged value is only redrawn and not reported.
    if (v == value) {
        invalid();
        return;
    }
    SharedPointer<MiniSlider> guard(this);
    CControl::setValue(v);
    report();
    invalid();
}

void MiniSlider::placeHandle(float v)
{
    // The travel is truncated to an integer first. With travel 94, v 0.5 and track left 10, the
    // handle's left edge goes to 57. Nothing is reported from here.
    const int32_t left = static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(travel())) * v +
                                              static_cast<float>(trackLeft()));
    handleRect.left = left;
    handleRect.right = left + handleWidth;
}

CMouseEventResult MiniSlider::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    SharedPointer<MiniSlider> guard(this);
    // The gesture opens for any button, before the left-press check, so a right press also starts
    // an edit that only mouse up, cancel or removal will end.
    if (!gestureOpen) {
        gestureOpen = true;
        beginEdit();
    }
    if (!isLeftPress(buttons))
        return kMouseEventHandled;
    if (isCtrlAlone(buttons)) {
        CControl::setValue(getDefaultValue());
        placeHandle(value);
        report();
        invalid();
        return kMouseEventHandled;
    }
    grabX = where.x;
    if (handleRect.pointInside(where))
        return kMouseEventHandled;
    // A click off the handle centres the handle on the pointer. With x = 60 and a 6-pixel handle,
    // the left edge moves to 57, and moveHandleTo then clamps it.
    moveHandleTo(std::trunc(where.x - handleWidth / 2.));
    return kMouseEventHandled;
}

CMouseEventResult MiniSlider::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!isLeftPress(buttons) || !gestureOpen)
        return kMouseEventNotHandled;
    moveHandleTo(where.x - grabX + handleRect.left);
    // grabX is clamped to the range of the handle's left edge, so motion past the end is not
    // remembered. With the track at 10..110, grabX stops at 104. After a drag out to x = 200, the
    // handle stays at the end until the pointer comes back below 104.
    grabX = std::clamp(where.x, static_cast<double>(trackLeft()),
                       static_cast<double>(std::max(trackLeft(), trackRight() - handleWidth)));
    return kMouseEventHandled;
}

void MiniSlider::endGesture()
{
    if (!gestureOpen)
        return;
    gestureOpen = false;
    endEdit();
}

CMouseEventResult MiniSlider::onMouseUp(CPoint&, const CButtonState&)
{
    endGesture();
    return kMouseEventHandled;
}

CMouseEventResult MiniSlider::onMouseCancel()
{
    endGesture();
    return kMouseEventHandled;
}

bool MiniSlider::removed(CView* parent)
{
    endGesture();
    return CControl::removed(parent);
}

void MiniSlider::setValue(float v)
{
    // Values are ignored during a gesture, so a value set while dragging cannot move the handle
    // under the pointer.
    if (v == value || isEditing())
        return;
    CControl::setValue(v);
    placeHandle(value);
    setDirty(true);
}

void MiniSlider::draw(CDrawContext* context)
{
    context->setDrawMode(kAntiAliasing);
    CColor c = trackColor;
    c.alpha = 64;
    fillRoundRect(context, size, 2, c);
    CRect inner = size;
    inner.inset(2, 2);
    fillRoundRect(context, inner, 2, innerColor);
    c.alpha = 51;
    fillRoundRect(context, inner, 2, c);
    context->setFillColor(handleColor);
    context->drawRect(handleRect, kDrawFilled);
    context->setLineWidth(1);
    context->setFrameColor(handleColor == CColor(0, 0, 0, 255) ? CColor(82, 82, 82, 255) : CColor(127, 127, 127, 255));
    context->drawRect(handleRect, kDrawStroked);
    setDirty(false);
}

// --- SliderContainer ------------------------------------------------------

SliderContainer::SliderContainer(const CRect& size) : CViewContainer(size) {}

Slider* SliderContainer::sliderAt(uint32_t index) const
{
    return dynamic_cast<Slider*>(getView(index));
}

Slider* SliderContainer::sliderUnder(const CPoint& p) const
{
    // Children are searched from last to first, so the one drawn on top wins. A hit on a child
    // that is not a Slider yields null.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->isVisible() && (*it)->getViewSize().pointInside(p))
            return dynamic_cast<Slider*>(*it);
    return nullptr;
}

CPoint SliderContainer::clampInside(const CPoint& where) const
{
    return CPoint(std::clamp(where.x, size.left, size.right - 1), std::clamp(where.y, size.top, size.bottom - 1));
}

CMouseEventResult SliderContainer::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    SharedPointer<SliderContainer> guard(this);
    if (isLeftPress(buttons)) {
        pressed = true;
        lastColumn = -1;
        if (withShift(buttons)) {
            groupDrag = true;
            anchor = where;
        }
        // Shift+Ctrl alone resets every slider to its default, and each slider opens its gesture
        // before it reports.
        if (buttons.getModifierState() == (VSTGUI::kShift | VSTGUI::kControl)) {
            for (uint32_t i = 0; i < getNbViews(); ++i) {
                if (Slider* s = sliderAt(i)) {
                    s->openGesture();
                    s->setValue(s->getDefaultValue());
                    s->invalid();
                    s->valueChanged();
                }
            }
        }
    }
    // The values are recorded on every press, so a group drag adds its changes to the values the
    // sliders had at press time.
    for (uint32_t i = 0; i < getNbViews() && i < runningValues.size(); ++i)
        if (Slider* s = sliderAt(i))
            runningValues[i] = s->getValue();
    const CPoint p = toChildSpace(where);
    if (Slider* s = sliderUnder(p)) {
        CPoint q = p;
        s->onMouseDown(q, buttons);
    }
    return kMouseEventHandled;
}

CMouseEventResult SliderContainer::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!pressed)
        return kMouseEventHandled;
    SharedPointer<SliderContainer> guard(this);
    if (!withShift(buttons))
        groupDrag = false;
    // The group drag applies only while Shift alone is held. Releasing Shift ends it until the
    // next press, while Shift with another modifier falls through to drawing across.
    if (groupDrag && buttons.getModifierState() == VSTGUI::kShift) {
        anchor = clampInside(anchor);
        Slider* c = sliderUnder(toChildSpace(anchor));
        if (!c)
            return kMouseEventHandled;
        const float old = c->getValue();
        CPoint q(where.x - size.left, where.y - size.top);
        c->onMouseMoved(q, buttons);
        const float d = c->getValue() - old;
        if (d != 0) {
            // Each running value keeps its own total: press-time value plus every change so far,
            // whatever setValue did with earlier targets. The dragged slider's entry is advanced
            // too. Only sliders whose value actually changed open a gesture and report.
            for (uint32_t i = 0; i < runningValues.size(); ++i) {
                runningValues[i] += d;
                Slider* s = sliderAt(i);
                if (!s || s == c)
                    continue;
                const float before = s->getValue();
                s->setValue(runningValues[i]);
                if (s->getValue() != before) {
                    s->openGesture();
                    s->invalid();
                    s->valueChanged();
                }
            }
        }
        return kMouseEventHandled;
    }
    // Draw across: every column between two moves gets a value on the line
    // between the two mouse positions.
    const CPoint w = clampInside(where);
    Slider* c = sliderUnder(toChildSpace(w));
    if (!c)
        return kMouseEventHandled;
    // The container's width is split into kColumns equal columns, and a child's view index is
    // taken as its column.
    const int32_t col = static_cast<int32_t>((w.x - size.left) / size.getWidth() * kColumns);
    if (lastColumn != -1) {
        const int32_t n = std::abs(lastColumn - col);
        if (n > 1) {
            const double s = w.y > lastY ? 1. : -1.;
            const int32_t dir = col > lastColumn ? 1 : -1;
            int32_t k = 0;
            // With lastColumn 2, col 6, lastY 100 and y 60, columns 2, 3, 4 and 5 get y 100, 90,
            // 80 and 70, and column 6 then gets 60. Adjacent columns are not filled in.
            for (int32_t column = lastColumn; column != col; column += dir, ++k) {
                if (Slider* between = sliderAt(static_cast<uint32_t>(column))) {
                    CPoint q(w.x - size.left, lastY + k * std::abs(lastY - w.y) / n * s - size.top);
                    between->onMouseMoved(q, buttons);
                }
            }
        }
    }
    lastColumn = col;
    lastY = w.y;
    CPoint q(w.x - size.left, w.y - size.top);
    c->onMouseMoved(q, buttons);
    return kMouseEventHandled;
}

// This also runs when the pointer leaves the container, which ends the press and closes every
// slider's gesture.
void SliderContainer::endPress()
{
    pressed = false;
    groupDrag = false;
    lastColumn = -1;
    SharedPointer<SliderContainer> guard(this);
    for (uint32_t i = 0; i < getNbViews(); ++i)
        if (Slider* s = sliderAt(i))
            s->closeGesture();
}

CMouseEventResult SliderContainer::onMouseUp(CPoint&, const CButtonState&)
{
    endPress();
    return kMouseEventHandled;
}

CMouseEventResult SliderContainer::onMouseExited(CPoint&, const CButtonState&)
{
    endPress();
    return kMouseEventHandled;
}

CMouseEventResult SliderContainer::onMouseCancel()
{
    endPress();
    return kMouseEventHandled;
}

bool SliderContainer::removed(CView* parent)
{
    endPress();
    return CViewContainer::removed(parent);
}

void SliderContainer::setSliderColor(const CColor& c)
{
    auto up = [](uint8_t v) { return static_cast<uint8_t>(std::min(v + 30, 255)); };
    const CColor fill(c.red, c.green, c.blue, 64);
    // For red (200, 0, 0), light is (230, 30, 30), with each channel raised by 30 and capped at
    // 255, and contrast is the inverse (55, 255, 255).
    const CColor light(up(c.red), up(c.green), up(c.blue), c.alpha);
    const CColor contrast(static_cast<uint8_t>(255 - c.red), static_cast<uint8_t>(255 - c.green),
                          static_cast<uint8_t>(255 - c.blue), c.alpha);
    for (uint32_t i = 0; i < getNbViews(); ++i)
        if (Slider* s = sliderAt(i))
            s->setColors(fill, c, light, contrast);
}

void SliderContainer::setColorIndex(float x)
{
    static const CColor colors[] = {
        {200, 0, 0, 255}, {247, 128, 29, 255}, {0, 174, 239, 255}, {57, 181, 74, 255}};
    // 3x is truncated: 0 picks entry 0, 0.5 picks 1, 0.7 picks 2 and 1 picks 3. A small negative x
    // such as -0.2 also picks entry 0. An index above 3 keeps the colours but still redraws.
    const int32_t k = static_cast<int32_t>(3.f * x);
    if (k >= 0 && k <= 3)
        setSliderColor(colors[k]);
    invalid();
}
