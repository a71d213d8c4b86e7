/*
 * Implements CControl's value clamping, normalized mapping, tag notifications and counted edit
 * gestures, and the wheel helper that groups wheel steps into one gesture. Values go through
 * setValue, which clamps into vmin..vmax. beginEdit and endEdit share the editing counter: only
 * the step from 0 to 1 and back to 0 notifies the frame and listener. CMouseWheelEditingSupport
 * opens a gesture on the first wheel event and leaves closing it to its timer.
 */
#include "platform/gui/ccontrol.h"

#include "platform/gui/cframe.h"

#include <algorithm>

namespace VSTGUI {

CControl::CControl(const CRect& s, IControlListener* l, int32 t, CBitmap* bg) : CView(s), listener(l), tag(t)
{
    if (bg)
        setBackground(bg);
    setWantsFocus(true);
}

CControl::CControl(const CControl& other)
    : CView(other),
      IFocusDrawing(other),
      listener(other.listener),
      tag(other.tag),
      value(other.value),
      oldValue(other.oldValue),
      defaultValue(other.defaultValue),
      vmin(other.vmin),
      vmax(other.vmax),
      wheelInc(other.wheelInc)
{
}

CControl::~CControl() = default;

// Values below min become min and values above max become max.
void CControl::setValue(float val)
{
    if (val < vmin)
        val = vmin;
    else if (val > vmax)
        val = vmax;
    value = val;
}

// A zero range maps every input to min; with min 10 and max 20, 0.25 gives 12.5.
void CControl::setValueNormalized(float val)
{
    val = std::clamp(val, 0.f, 1.f);
    float range = getRange();
    setValue(range == 0.f ? vmin : vmin + val * range);
}

float CControl::getValueNormalized() const
{
    float range = getRange();
    // A zero range returns 0 rather than dividing by zero.
    if (range == 0.f)
        return 0.f;
    return std::clamp((value - vmin) / range, 0.f, 1.f);
}

void CControl::bounceValue()
{
    if (value > vmax)
        value = vmax;
    else if (value < vmin)
        value = vmin;
}

// Returns true whenever the gesture matches, even if the value already equals the default, so the
// click counts as used.
bool CControl::checkDefaultValue(CButtonState button)
{
    if (button.isLeftButton() && button.getModifierState() == kControl) {
        float defValue = getDefaultValue();
        if (defValue != getValue()) {
            beginEdit();
            setValue(defValue);
            valueChanged();
            endEdit();
        }
        return true;
    }
    return false;
}

void CControl::setTag(int32 val)
{
    // The listener hears the change both before and after the tag is replaced.
    if (listener)
        listener->controlTagWillChange(this);
    tag = val;
    if (listener)
        listener->controlTagDidChange(this);
}

void CControl::valueChanged()
{
    if (listener)
        listener->valueChanged(this);
}

void CControl::beginEdit()
{
    if (++editing != 1)
        return;
    // The guard holds the control across the frame and listener calls.
    const SharedPointer<CControl> guard = holdUnlessGone(this);
    // The frame hears the begin before the listener; endEdit reverses this order.
    if (frame)
        frame->beginEdit(tag);
    if (listener)
        listener->controlBeginEdit(this);
}

void CControl::endEdit()
{
    // An end without a matching begin returns here, so the count never goes negative.
    if (editing == 0)
        return;
    if (--editing != 0)
        return;
    const SharedPointer<CControl> guard = holdUnlessGone(this);
    if (listener)
        listener->controlEndEdit(this);
    if (frame)
        frame->endEdit(tag);
}

void CControl::setDirty(bool val)
{
    CView::setDirty(val);
    // Clearing the flag records the value as drawn, so isDirty stays false until the value moves.
    if (!val)
        oldValue = value;
}

CMouseWheelEditingSupport::~CMouseWheelEditingSupport()
{
    // Stopping the timer keeps its callback, which captures this, from running after destruction.
    if (wheelEditTimer)
        wheelEditTimer->stop();
}

void CMouseWheelEditingSupport::onMouseWheelEditing(CControl* control)
{
    if (!control)
        return;
    // Only the first wheel event begins an edit; later ones restart the timeout, so the gesture
    // ends 500 ms after the last step.
    if (!wheelEditTimer) {
        wheelEditControl = control;
        control->beginEdit();
        wheelEditTimer = owned(new CVSTGUITimer([this](CVSTGUITimer*) { endMouseWheelEditing(); },
                                                kWheelEditTimeout, true));
    } else {
        wheelEditTimer->reset();
    }
}

void CMouseWheelEditingSupport::endMouseWheelEditing()
{
    if (!wheelEditTimer)
        return;
    wheelEditTimer->stop();
    wheelEditTimer = nullptr; // may delete the timer that called us; it is guarded while firing
    // exchange clears the stored control before endEdit, so a second call cannot end the gesture
    // twice.
    if (CControl* c = std::exchange(wheelEditControl, nullptr))
        c->endEdit();
}

} // namespace VSTGUI
