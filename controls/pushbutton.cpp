/*
 * Implements three kinds of button that call the editor directly. PushButton works out a strip
 * frame from its highlight, pressed and on state and its value, then draws that frame, or a plain
 * coloured look with its caption, with currentBitmap on top. It turns left presses into press and
 * click callbacks and right presses into a right-click callback on release. ArrowButton draws a
 * filled triangle whose colour follows hover and press, and calls its callback on a left press.
 * BrowseButton keeps ArrowButton's mouse handling but draws a fixed dotted look. The mouse
 * handlers hold a shared reference to the view while callbacks run.
 */
#include "controls/pushbutton.h"

#include <cmath>

using namespace VSTGUI;

// --- PushButton -----------------------------------------------------------

PushButton::PushButton(const CRect& size, TarvexEditor* editor, int32_t id) : CView(size), id(id), editor(editor) {}

PushButton::PushButton(const PushButton& other) = default;

PushButton::~PushButton() = default;

// Highlight wins only when the strip has a fourth frame, and a held press shows frame 1 even in
// toggle mode. Otherwise a value of 0.5 or more shows frame 2 for a toggle with at least three
// frames, and frame 1 in every other case. So a two-frame toggle that is on shows frame 1.
int32_t PushButton::getFrameIndex() const
{
    if (highlight && frameCount > 3)
        return 3;
    if (pressed)
        return 1;
    if (value < 0.5f)
        return 0;
    return toggleMode && frameCount >= 3 ? 2 : 1;
}

// The plain look is used when neither a strip nor a normal image was set, or when any image that
// was set is reported missing. A present strip with no normal image keeps the bitmap look.
bool PushButton::usesPlainLook() const
{
    if (!stripBitmap && !normalBitmap)
        return true;
    return (stripBitmap && isBitmapMissing(stripBitmap)) || (normalBitmap && isBitmapMissing(normalBitmap));
}

// Frame 0 fills at alpha 64 and every other frame at 96. The 2-pixel outline is inset by 1 and
// tells the frames apart: faint replacement colour when off, white while pressed, full replacement
// colour when on, and orange for the highlight frame.
void PushButton::drawPlainLook(CDrawContext* context, int32_t frame) const
{
    const CColor c = replacementColor;
    context->setFillColor(CColor(c.red, c.green, c.blue, frame == 0 ? 64 : 96));
    context->drawRect(size, kDrawFilled);
    CColor outline;
    switch (frame) {
    case 0:
        outline = CColor(c.red, c.green, c.blue, 112);
        break;
    case 1:
        outline = kWhiteCColor;
        break;
    case 2:
        outline = c;
        break;
    default:
        outline = CColor(245, 172, 28, 255);
        break;
    }
    context->setFrameColor(outline);
    context->setLineWidth(2);
    CRect r = size;
    r.inset(1, 1);
    context->drawRect(r, kDrawStroked);
}

// Nothing is drawn when offCaption is empty, even if onCaption is set. When on, the on colour is
// used, with the on text if there is one and the off text otherwise.
void PushButton::drawCaption(CDrawContext* context) const
{
    if (offCaption.empty())
        return;
    context->setFont(captionFont);
    context->setFontColor(on ? onCaptionColor : offCaptionColor);
    const std::string& text = on && !onCaption.empty() ? onCaption : offCaption;
    context->drawString(text, size, kCenterText, true);
}

// Drawing goes in layers: the strip frame, then the plain look with its caption if usesPlainLook
// says so, then currentBitmap on top when it is usable. The caption is drawn at most once.
void PushButton::draw(CDrawContext* context)
{
    // Saving the state keeps the halved alpha of a dimmed button confined to this view, because
    // restoreGlobalState undoes it before other views draw.
    context->saveGlobalState();
    if (dimmed)
        context->setGlobalAlpha(context->getGlobalAlpha() * 0.5f);
    const int32_t frame = getFrameIndex();
    bool captionDrawn = false;
    if (stripBitmap)
        drawStripFrame(context, stripBitmap, frameCount, frame, size);
    if (usesPlainLook()) {
        drawPlainLook(context, frame);
        drawCaption(context);
        captionDrawn = true;
    }
    if (currentBitmap && !isBitmapMissing(currentBitmap)) {
        currentBitmap->draw(context, size, CPoint(0, 0), 1.f);
        if (!captionDrawn)
            drawCaption(context);
    }
    context->restoreGlobalState();
    setDirty(false);
}

CMouseEventResult PushButton::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    SharedPointer<PushButton> guard(this); // a callback may remove the button
    pressPoint = where;
    if (highlight) {
        highlight = false;
        invalid();
    }
    // A left press on a locked or disabled button is refused after the highlight was cleared. A
    // momentary button reports 1 right away, while a toggle waits for the release to report.
    if (isLeftPress(buttons)) {
        if (locked || disabled)
            return kMouseEventNotHandled;
        currentBitmap = pressedBitmap;
        pressed = true;
        if (!toggleMode) {
            value = 1.f;
            pressCallback(editor, id, 1.f);
        }
        invalid();
        // The callbacks receive the mouse state as an int. The plain click callback fires only
        // with no modifier, and each held modifier fires its own callback, so Shift+Ctrl fires
        // both the shift and the ctrl callback.
        const int32_t state = buttons;
        if (!withShift(state) && !withCtrl(state) && !withAlt(state))
            clickCallback(editor, state);
        if (withShift(state))
            shiftClickCallback(editor);
        if (withCtrl(state))
            ctrlClickCallback(editor, state);
        if (withAlt(state))
            altClickCallback(editor, state);
        // Disabled by its own click: the release will be refused, so the
        // press ends here and the button shows its state again.
        if (disabled) {
            pressed = false;
            rightArmed = false;
            if (!toggleMode)
                value = 0.f;
            currentBitmap = on ? onOrPressedBitmap() : normalBitmap.get();
            invalid();
        }
    }
    // A right press only arms the button. The right-click callback fires on release, with the
    // point stored at the press.
    if (isRightPress(buttons))
        rightArmed = true;
    return kMouseEventHandled;
}

CMouseEventResult PushButton::onMouseUp(CPoint&, const CButtonState& buttons)
{
    SharedPointer<PushButton> guard(this);
    // Acts on a left release, or on any release that ends a press started on the left. With
    // setOwnerToggled the flag is not flipped, so the unchanged state is reported and the owner
    // shows the real one later.
    if ((buttons & kButtonMask) == kLButton || pressed) {
        if (locked || disabled)
            return kMouseEventNotHandled;
        if (toggleMode) {
            if (!ownerToggled) {
                on = !on;
                currentBitmap = on ? onOrPressedBitmap() : normalBitmap.get();
                // Turning on inside a RadioGroup lets the group release its other members.
                if (on)
                    turnedOnInGroup();
            } else if (currentBitmap != normalBitmap) {
                currentBitmap = onOrPressedBitmap();
            }
            value = on ? 1.f : 0.f;
            pressCallback(editor, id, value);
        } else {
            currentBitmap = normalBitmap;
            value = 0.f;
            pressCallback(editor, id, 0.f);
        }
        invalid();
    }
    if (rightArmed)
        rightClickCallback(editor, id, pressPoint);
    rightArmed = false;
    pressed = false;
    return kMouseEventHandled;
}

// Repeating the same value returns early without a redraw. A momentary button only switches image
// at threshold and ignores locked. A toggle ignores the call while locked; otherwise, with
// threshold 0.5, a value of 0.5 turns it on and 0.49 turns it off.
void PushButton::setValue(float x)
{
    if (x == value)
        return;
    if (!toggleMode) {
        currentBitmap = x < threshold ? normalBitmap : pressedBitmap;
        invalid();
        value = x;
        return;
    }
    if (locked)
        return;
    on = x >= threshold;
    currentBitmap = on ? onOrPressedBitmap() : normalBitmap.get();
    value = x;
    if (on)
        turnedOnInGroup();
    invalid();
}

// The group calls this when another member turns on. setValue(0) turns a toggle off unless it is
// locked, and the extra invalid forces a redraw even when the value was already 0.
void PushButton::releasedByGroup()
{
    setValue(0.f);
    invalid();
}

// --- ArrowButton ----------------------------------------------------------

ArrowButton::ArrowButton(const CRect& size, TarvexEditor* editor) : CView(size), editor(editor) {}

void ArrowButton::drawBackground(CDrawContext* context)
{
    context->setDrawMode(kAntiAliasing);
    if (background)
        background->draw(context, size);
}

// The triangle is inset 2 pixels at the sides and 10 at top and bottom, and any unknown direction
// draws the down triangle. For a 20x30 view at the origin, kLeft gives the points (2,15), (18,10)
// and (18,20).
void ArrowButton::draw(CDrawContext* context)
{
    drawBackground(context);
    const CCoord left = size.left + 2, right = size.right - 2;
    const CCoord top = size.top + 10, bottom = size.bottom - 10;
    const CCoord middle = (top + bottom) / 2;
    std::vector<CPoint> points;
    switch (direction) {
    case kLeft:
        points = {{left, middle}, {right, top}, {right, bottom}};
        break;
    case kRight:
        points = {{left, top}, {right, middle}, {left, bottom}};
        break;
    default:
        points = {{left, top}, {(left + right) / 2, bottom}, {right, top}};
        break;
    }
    context->setFillColor(getDrawColor());
    context->drawPolygon(points, kDrawFilled);
    setDirty(false);
}

// The click callback runs on the press, not the release. The pressed colour lasts until mouse up,
// but the hover colour overrides it while the pointer is over the view.
CMouseEventResult ArrowButton::onMouseDown(CPoint&, const CButtonState& buttons)
{
    SharedPointer<ArrowButton> guard(this);
    if (isLeftPress(buttons)) {
        showsPressed = true;
        invalid();
        clickCallback(editor);
    }
    return kMouseEventHandled;
}

CMouseEventResult ArrowButton::onMouseUp(CPoint&, const CButtonState&)
{
    showsPressed = false;
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult ArrowButton::onMouseEntered(CPoint&, const CButtonState&)
{
    hover = true;
    invalid();
    return kMouseEventHandled;
}

// Leaving clears only hover. A press still held keeps showsPressed, so the pressed colour appears
// once hover stops overriding it.
CMouseEventResult ArrowButton::onMouseExited(CPoint&, const CButtonState&)
{
    hover = false;
    invalid();
    return kMouseEventHandled;
}

// --- BrowseButton ---------------------------------------------------------

void BrowseButton::draw(CDrawContext* context)
{
    drawBackground(context);
    fillRoundRect(context, size, 4, kGreyCColor);
    context->setFillColor(kBlackCColor);
    // The three dots are 3 pixels wide, 5 pixels apart and start 5 pixels from the floored left
    // edge, centred vertically. A 16-pixel-high view at top 262 puts them from 268.5 to 271.5.
    const CCoord top = size.top + (size.bottom - size.top) / 2 - 1.5;
    const CCoord firstLeft = std::floor(size.left) + 5;
    for (int i = 0; i < 3; ++i) {
        const CCoord l = firstLeft + 5 * i;
        context->drawEllipse(CRect(l, top, l + 3, top + 3), kDrawFilled);
    }
    setDirty(false);
}

CMouseEventResult BrowseButton::onMouseEntered(CPoint&, const CButtonState&)
{
    invalid();
    return kMouseEventHandled;
}

// Leaving reuses ArrowButton's release handling, which clears showsPressed and redraws.
// BrowseButton's entered handler never sets hover.
CMouseEventResult BrowseButton::onMouseExited(CPoint& where, const CButtonState& buttons)
{
    return ArrowButton::onMouseUp(where, buttons);
}
