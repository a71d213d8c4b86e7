/*
 * Implements a label that keeps its text as a std::string and draws it through the display base's
 * background and text routines. sizeToFit measures the text in a 1x1 offscreen context and resizes
 * only the width.
 */
#include "platform/gui/ctextlabel.h"

#include "platform/gui/coffscreencontext.h"

#include <cmath>

namespace VSTGUI {

CTextLabel::CTextLabel(const CRect& s, UTF8StringPtr txt, CBitmap* bg, int32 st) : CParamDisplay(s, bg, st)
{
    setText(txt);
}

CTextLabel::CTextLabel(const CTextLabel& o) : CParamDisplay(o), text(o.text) {}

void CTextLabel::setText(UTF8StringPtr txt)
{
    // A null pointer becomes empty text; unchanged text leaves the dirty flag alone.
    std::string t = txt ? txt : "";
    if (t == text)
        return;
    text = std::move(t);
    setDirty(true);
}

void CTextLabel::draw(CDrawContext* context)
{
    if (style & kNoDrawStyle)
        return;
    drawBack(context);
    drawPlatformText(context, text);
    setDirty(false);
}

bool CTextLabel::sizeToFit()
{
    auto measure = COffscreenContext::create(CPoint(1, 1));
    if (!measure)
        return false;
    measure->setFont(font ? font.get() : kNormalFont);
    // The width is the text width plus both insets plus 4, rounded up.
    CCoord w = std::ceil(measure->getStringWidth(text.c_str()) + textInset.x * 2 + 4);
    CRect r = size;
    r.setWidth(w);
    setViewSize(r);
    setMouseableArea(r);
    return true;
}

} // namespace VSTGUI
