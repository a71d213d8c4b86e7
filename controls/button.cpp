/*
 * Implements the button's drawing, mouse handling and value changes. A momentary button opens its
 * edit gesture and reports 1 on left press, then reports 0 and closes the gesture on release. A
 * toggle does all of its work on release: it flips its on state, picks the value (1/3 or 2/3 with
 * modifier levels) and notifies its radio group. setValue maps a value set from outside back onto
 * the on state and the current bitmap. cancelPress ends a press that never saw its release.
 */
#include "controls/button.h"

using namespace VSTGUI;

Button::Button(const CRect& size, IControlListener* listener, int32_t tag) : CControl(size, listener, tag) {}

Button::Button(const Button& other) = default;

Button::~Button() = default;

bool Button::drawnOn() const
{
    // With modifier levels a value of 1/3 counts as on, even though it is below 0.5.
    return value >= 0.5f || (modifierLevels && value != 0.f);
}

int32_t Button::getFrameIndex() const
{
    if (pressed)
        return 1;
    if (!drawnOn())
        return 0;
    // Example: a toggle that is on with a 3-frame strip shows frame 2, while a held momentary
    // button shows frame 1.
    return toggleMode && frameCount >= 3 ? 2 : 1;
}

void Button::drawReplacement(CDrawContext* context, int32_t frame) const
{
    const CColor c = kReplacementColor;
    // The off frame gets a lighter fill (alpha 64) than the pressed and on frames (alpha 112).
    context->setFillColor(CColor(c.red, c.green, c.blue, frame == 0 ? 64 : 112));
    context->drawRect(size, kDrawFilled);
    // Outline by frame: 0 is translucent blue, 1 is white, 2 is opaque blue.
    CColor outline = frame == 0 ? CColor(c.red, c.green, c.blue, 112) : frame == 1 ? kWhiteCColor : c;
    context->setFrameColor(outline);
    context->setLineWidth(2);
    CRect r = size;
    r.inset(1, 1);
    context->drawRect(r, kDrawStroked);
}

void Button::drawCaption(CDrawContext* context) const
{
    // An empty off caption hides the caption, even when an on caption is set.
    if (offCaption.empty())
        return;
    context->setFont(captionFont);
    context->setFontColor(on ? onCaptionColor : offCaptionColor);
    const std::string& text = on && !onCaption.empty() ? onCaption : offCaption;
    context->drawString(text, size, kCenterText, true);
}

void Button::draw(CDrawContext* context)
{
    if (stripBitmap) {
        if (isBitmapMissing(stripBitmap))
            drawReplacement(context, getFrameIndex());
        else
            drawStripFrame(context, stripBitmap, frameCount, getFrameIndex(), size);
        setDirty(false);
    }
    // When both a strip and a single bitmap are set, the single bitmap and caption are painted
    // over the strip.
    if (currentBitmap) {
        currentBitmap->draw(context, size, CPoint(0, 0), 1.f);
        drawCaption(context);
        setDirty(false);
    }
}

CMouseEventResult Button::onMouseDown(CPoint&, const CButtonState& buttons)
{
    if (isLeftPress(buttons)) {
        if (locked)
            return kMouseEventNotHandled;
        currentBitmap = pressedBitmap;
        pressed = true;
        // A toggle only shows the pressed look here, and its gesture and value wait for the
        // release.
        if (!toggleMode) {
            beginEdit();
            CControl::setValue(1.f);
            valueChanged();
        }
    }
    invalid();
    if (isRightPress(buttons))
        rightArmed = true;
    return kMouseEventHandled;
}

CMouseEventResult Button::onMouseUp(CPoint& where, const CButtonState& buttons)
{
    // Keeps the button alive while listener callbacks run, since they may remove it.
    SharedPointer<Button> guard(this);
    const int32_t part = buttons & kButtonMask;
    // Releasing both buttons at once counts as a left release and also clears the right-click
    // arming.
    const bool leftAndRight = part == (kLButton | kRButton);
    if (part == kLButton || leftAndRight) {
        if (locked)
            return kMouseEventNotHandled;
        if (toggleMode) {
            beginEdit();
            on = !on;
            currentBitmap = on ? onOrPressedBitmap() : normalBitmap.get();
            if (on)
                turnedOnInGroup();
            float v = on ? 1.f : 0.f;
            // Example: Shift with Ctrl held gives 2/3, because Shift is checked first.
            if (modifierLevels && on) {
                if (withShift(buttons))
                    v = 2.f / 3.f;
                else if (withCtrl(buttons))
                    v = 1.f / 3.f;
            }
            CControl::setValue(v);
        } else {
            currentBitmap = normalBitmap;
            CControl::setValue(0.f);
        }
        valueChanged();
        endEdit();
        pressed = false;
    }
    invalid();
    if (part == kRButton) {
        // The callback fires only when this button saw the right press, so a press that began
        // elsewhere is ignored.
        if (rightArmed && listener)
            rightClickCallback(editorBehind(listener), tag, where);
        rightArmed = false;
    }
    if (leftAndRight) {
        pressed = false;
        rightArmed = false;
    }
    return kMouseEventHandled;
}

CMouseEventResult Button::onMouseEntered(CPoint&, const CButtonState&)
{
    if (locked)
        return kMouseEventNotHandled;
    if (hoverBitmap && !on) {
        currentBitmap = hoverBitmap;
        setDirty(true);
    }
    return kMouseEventHandled;
}

CMouseEventResult Button::onMouseExited(CPoint&, const CButtonState&)
{
    if (locked)
        return kMouseEventNotHandled;
    if (hoverBitmap && currentBitmap == hoverBitmap) {
        currentBitmap = on ? onOrPressedBitmap() : normalBitmap.get();
        setDirty(true);
    }
    return kMouseEventHandled;
}

void Button::cancelPress()
{
    rightArmed = false;
    if (!pressed)
        return;
    SharedPointer<Button> guard(this);
    pressed = false;
    // A momentary button goes back to 0 and reports it, while a toggle keeps its on state.
    if (!toggleMode) {
        currentBitmap = normalBitmap;
        CControl::setValue(0.f);
        valueChanged();
    } else {
        currentBitmap = on ? onOrPressedBitmap() : normalBitmap.get();
    }
    endEdit();
}

CMouseEventResult Button::onMouseCancel()
{
    cancelPress();
    invalid();
    return kMouseEventHandled;
}

bool Button::removed(CView* parent)
{
    // Done before detaching, so a held press does not leave its edit gesture open.
    cancelPress();
    return CControl::removed(parent);
}

void Button::setValue(float x)
{
    CControl::setValue(x);
    if (!toggleMode) {
        // Example: with threshold 0.5, a value of 0.7 shows the pressed bitmap, and the on state
        // is untouched.
        currentBitmap = value < threshold ? normalBitmap : pressedBitmap;
        setDirty(true);
        return;
    }
    // A locked toggle stores the value but keeps its look and on state.
    if (locked)
        return;
    // Example: a value of 0.4 is off with the default threshold, but on with modifier levels.
    on = modifierLevels ? value != 0.f : value >= threshold;
    currentBitmap = on ? onOrPressedBitmap() : normalBitmap.get();
    if (on)
        turnedOnInGroup();
    setDirty(true);
    invalid();
}

void Button::releasedByGroup()
{
    setValue(0.f);
    valueChanged();
}
