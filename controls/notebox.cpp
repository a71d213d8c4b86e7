/*
 * Implements the vertical-drag, wheel and drawing behaviour shared by the note and octave boxes,
 * plus the two concrete boxes, which differ in range, label table and what a step reports. A drag
 * turns pointer travel into whole steps through two thresholds kept one box height apart. userStep
 * applies each step, and Notebox overrides it to send Ctrl-alone steps elsewhere. setValue is the
 * quiet path for the editor, while userStep changes the value, relabels, redraws and reports.
 */
#include "controls/notebox.h"

#include "platform/gui/cgraphicspath.h"

#include <algorithm>

using namespace VSTGUI;

const char* const noteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
const char* const octaveNames[12] = {"-2", "-1", "0", "+1", "+2", "+3", "F#", "G-", "G#", "A-", "A#", "B-"};

StepPitchBox::StepPitchBox(const CRect& size, TarvexEditor* editor, int32_t stepIndex, int32_t maximum,
                           const char* const* names)
    : CView(size),
      stepIndex(stepIndex),
      maximum(maximum),
      downThreshold(static_cast<int32_t>(size.getHeight())),
      names(names),
      editor(editor)
{
    label = names[0];
}

void StepPitchBox::setValue(int32_t v)
{
    value = std::clamp(v, minimum, maximum);
    label = nameOf(value);
}

const char* StepPitchBox::nameOf(int32_t v) const
{
    // Wraps any value into 0..11, negatives included: 59 gives 11 ("B-"), and -1 gives ((-1) + 12)
    // % 12 = 11.
    return names[((v % 12) + 12) % 12];
}

void StepPitchBox::resetThresholds()
{
    upThreshold = 0;
    // Puts the thresholds back at the box edges, so the next drag steps up above the top edge and
    // down below the bottom edge.
    downThreshold = boxHeight();
}

void StepPitchBox::userStep(int32_t direction, const CButtonState&)
{
    value += direction;
    label = nameOf(value);
    invalid();
    reportValue();
}

void StepPitchBox::draw(CDrawContext* context)
{
    context->saveGlobalState();
    if (dimmed)
        context->setGlobalAlpha(0.5f);
    context->setFrameColor(frameColor);
    context->setLineWidth(1);
    context->setDrawMode(kAntiAliasing);
    CRect box = size;
    box.inset(1, 1);
    if (auto path = owned(context->createRoundRectGraphicsPath(box, 2))) {
        context->setFillColor(backColor);
        context->drawGraphicsPath(path, CDrawContext::kPathFilled);
        context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    }
    context->setFont(font);
    context->setFontColor(fontColor);
    context->drawString(blank ? std::string(" ") : label, size, kCenterText, true);
    context->restoreGlobalState();
    setDirty(false);
}

CMouseEventResult StepPitchBox::onMouseDown(CPoint&, const CButtonState&)
{
    dragging = true;
    return kMouseEventHandled;
}

CMouseEventResult StepPitchBox::onMouseUp(CPoint&, const CButtonState&)
{
    dragging = false;
    // Without this reset, the thresholds shifted by the last drag would carry over into the next
    // one.
    resetThresholds();
    return kMouseEventHandled;
}

CMouseEventResult StepPitchBox::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (disabled)
        return kMouseEventNotHandled;
    if (!dragging)
        return kMouseEventHandled;
    // The thresholds are offsets from the box's top edge: the first step up
    // comes above the top edge, the first step down below the bottom edge.
    const auto d = static_cast<int32_t>(where.y - size.top);
    // Example with h = 20: the pointer 5 pixels above the top (d = -5) steps up and moves the
    // thresholds to -20 and 0. The next step up needs d < -20, while coming back to d >= 0 steps
    // down again.
    const int32_t h = boxHeight();
    if (d < upThreshold) {
        // At the maximum the thresholds stay where they are, so dragging further up does nothing
        // until the pointer comes back below the bottom threshold.
        if (value >= maximum)
            return kMouseEventHandled;
        upThreshold -= h;
        downThreshold -= h;
        userStep(+1, buttons);
    }
    if (d >= downThreshold && value > minimum) {
        upThreshold += h;
        downThreshold += h;
        userStep(-1, buttons);
    }
    return kMouseEventHandled;
}

bool StepPitchBox::onWheel(const CPoint&, const CMouseWheelAxis&, const float& distance, const CButtonState& buttons)
{
    if (disabled)
        return false;
    if (distance > 0 && value < maximum)
        userStep(+1, buttons);
    else if (distance < 0 && value > minimum)
        userStep(-1, buttons);
    // Passed on, so the wheel also reaches the views behind.
    return false;
}

Notebox::Notebox(const CRect& size, TarvexEditor* editor, int32_t stepIndex)
    : StepPitchBox(size, editor, stepIndex, 59, noteNames)
{
}

void Notebox::userStep(int32_t direction, const CButtonState& buttons)
{
    // In a drag the thresholds have already moved for this step, so a Ctrl drag sends one +1 or -1
    // per box height travelled while the box's own value and label stay unchanged.
    if (isCtrlAlone(buttons)) {
        ctrlDragCallback(editor, direction);
        return;
    }
    StepPitchBox::userStep(direction, buttons);
}

OctaveBox::OctaveBox(const CRect& size, TarvexEditor* editor, int32_t stepIndex)
    : StepPitchBox(size, editor, stepIndex, 4, octaveNames)
{
}
