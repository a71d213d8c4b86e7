/*
 * Provides helpers shared by the controls: finding the editor behind a listener, radio-group
 * bookkeeping, drawing frames from a bitmap strip, filling rounded rectangles and holding static
 * fonts. A RadioGroup keeps one current member. When another member turns on, the previous one is
 * released, and with lock set the current member is locked.
 */
#include "controls/controlbase.h"

#include "editor/tarvexeditor.h"
#include "platform/gui/cgraphicspath.h"

#include <cmath>

using namespace VSTGUI;

TarvexEditor* editorBehind(IControlListener* listener)
{
    // Returns null when the listener is not a TarvexEditor.
    return dynamic_cast<TarvexEditor*>(listener);
}

RadioGroupMember::~RadioGroupMember()
{
    // Clears the group's current pointer, so the group never holds a destroyed member.
    if (group)
        group->memberLeft(this);
}

void RadioGroupMember::joinGroup(RadioGroup* g)
{
    // Rejoining the same group is a no-op, and leaving the old group clears its current pointer if
    // it was this member.
    if (group == g)
        return;
    if (group)
        group->memberLeft(this);
    group = g;
}

void RadioGroupMember::turnedOnInGroup()
{
    if (group)
        group->memberTurnedOn(this);
}

void RadioGroup::memberTurnedOn(RadioGroupMember* m)
{
    if (!m)
        return;
    // A member that is already current stays on.
    if (current && current != m) {
        RadioGroupMember* previous = current;
        // Unlocks before releasing, so the previous button's setValue(0) is not blocked by its
        // lock check.
        if (lock)
            previous->setLocked(false);
        current = nullptr;
        previous->releasedByGroup();
    }
    current = m;
    if (lock)
        m->setLocked(true);
}

void RadioGroup::memberLeft(RadioGroupMember* m)
{
    if (current == m)
        current = nullptr;
}

bool isBitmapMissing(const CBitmap* bitmap)
{
    if (!bitmap || !bitmap->getPlatformBitmap())
        return true;
    // A bitmap with zero width counts as missing.
    return !(bitmap->getWidth() > 0);
}

CCoord stripFrameHeight(const CBitmap* bitmap, int32_t frames)
{
    if (!bitmap || frames <= 0)
        return 0;
    // Example: a height of 91 with 3 frames gives 30, as floor drops the remainder.
    return std::floor(bitmap->getHeight() / frames);
}

void drawStripFrame(CDrawContext* context, CBitmap* bitmap, int32_t frames, int32_t index, const CRect& rect)
{
    if (!context || isBitmapMissing(bitmap))
        return;
    // Frame 2 of 30-pixel frames is drawn from source offset y 60.
    bitmap->draw(context, rect, CPoint(0, index * stripFrameHeight(bitmap, frames)), 1.f);
}

void fillRoundRect(CDrawContext* context, const CRect& rect, CCoord radius, const CColor& color)
{
    if (!context)
        return;
    auto path = owned(context->createRoundRectGraphicsPath(rect, radius));
    if (!path)
        return;
    context->setFillColor(color);
    context->drawGraphicsPath(path, CDrawContext::kPathFilled);
}

namespace ControlFonts {

// Static objects: they live until the module unloads, so controls and draw
// contexts may keep references to them.
CFontRef arial12()
{
    static CFontDesc font("Arial", 12, kNormalFace);
    return &font;
}
CFontRef arial14()
{
    static CFontDesc font("Arial", 14, kNormalFace);
    return &font;
}
CFontRef tahoma10()
{
    static CFontDesc font("Tahoma", 10, kNormalFace);
    return &font;
}
CFontRef tahoma13Bold()
{
    static CFontDesc font("Tahoma", 13, kBoldFace);
    return &font;
}
CFontRef tahoma14Bold()
{
    static CFontDesc font("Tahoma", 14, kBoldFace);
    return &font;
}
CFontRef impact12()
{
    static CFontDesc font("Impact", 12, kNormalFace);
    return &font;
}

} // namespace ControlFonts
