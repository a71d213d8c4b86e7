/*
 * Draws text-only views: SimpleDisplay on a filled rounded box, TouchDisplay clipped at a right
 * edge, and a menu item with a text payload.
 */
#include "controls/textdisplays.h"

#include <algorithm>

using namespace VSTGUI;

SimpleDisplay::SimpleDisplay(const CRect& size) : CView(size)
{
    // Transparent, so the parent paints behind the rounded corners.
    setTransparency(true);
}

void SimpleDisplay::draw(CDrawContext* context)
{
    fillRoundRect(context, size, 2, fillColor);
    context->setFontColor(textColor);
    if (font)
        context->setFont(font);
    if (!text.empty())
        context->drawString(text, size, kLeftText, true);
    setDirty(false);
}

TouchDisplay::TouchDisplay(const CRect& size, TarvexEditor* owner) : CView(size), owner(owner) {}

void TouchDisplay::setText(const std::string& t)
{
    text = t;
    invalid();
}

void TouchDisplay::draw(CDrawContext* context)
{
    CRect clip;
    context->getClipRect(clip);
    // The clip is narrowed to textRight; the default 1e9 leaves it uncut, and nothing is drawn
    // when no width is left.
    clip.right = std::min(clip.right, textRight);
    if (clip.getWidth() > 0) {
        // Saving and restoring the state keeps the narrowed clip and the font from reaching views
        // drawn later.
        context->saveGlobalState();
        context->setClipRect(clip);
        context->setFont(font);
        context->setFontColor(textColor);
        context->drawString(text, size, kLeftText, true);
        context->restoreGlobalState();
    }
    setDirty(false);
}

MyMenuItem::MyMenuItem(UTF8StringPtr title) : CMenuItem(title ? title : "") {}

MyMenuItem::~MyMenuItem() = default;
