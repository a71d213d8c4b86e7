/*
 * Constructs, copies and draws CParamDisplay. draw turns the value into text, paints the
 * background with drawBack and then the text with drawPlatformText. The text comes from the
 * valueToString callback when one is set and it returns true; otherwise the value is printed with
 * `precision` decimals. drawBack uses a bitmap passed in, else the view's own background, else the
 * back colour and an optional frame, and then adds the 3D edges. drawPlatformText saves and
 * restores the context's global state around its clip, font and colour changes.
 */
#include "platform/gui/cparamdisplay.h"

#include "platform/gui/cgraphicspath.h"

#include <cstdio>

namespace VSTGUI {

// The display starts with no listener, tag -1 and kNormalFont.
CParamDisplay::CParamDisplay(const CRect& s, CBitmap* bg, int32 st) : CControl(s, nullptr, -1, bg), style(st)
{
    font = kNormalFont;
    setWantsFocus(false);
}

// Copies every display setting, including the valueToString callback, so a copy formats its value
// the same way.
CParamDisplay::CParamDisplay(const CParamDisplay& o)
    : CControl(o),
      font(o.font),
      fontColor(o.fontColor),
      backColor(o.backColor),
      frameColor(o.frameColor),
      shadowColor(o.shadowColor),
      horiTxtAlign(o.horiTxtAlign),
      textInset(o.textInset),
      shadowTextOffset(o.shadowTextOffset),
      style(o.style),
      roundRectRadius(o.roundRectRadius),
      frameWidth(o.frameWidth),
      antialias(o.antialias),
      precision(o.precision),
      valueToString(o.valueToString)
{
}

CParamDisplay::~CParamDisplay() = default;

void CParamDisplay::setFont(CFontRef f)
{
    font = f;
    setDirty(true);
}

void CParamDisplay::draw(CDrawContext* context)
{
    // With kNoDrawStyle nothing is painted and setDirty(false) is never reached.
    if (style & kNoDrawStyle)
        return;
    std::string string;
    // This is the fallback when there is no callback or it returns false: value 0.5 with precision
    // 2 gives "0.50"; snprintf cuts longer output to fit the 64-byte buffer.
    if (!valueToString || !valueToString(value, string, this)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(precision), static_cast<double>(value));
        string = buf;
    }
    // The background is drawn before the text, so the text lies on top.
    drawBack(context);
    drawPlatformText(context, string);
    setDirty(false);
}

void CParamDisplay::drawBack(CDrawContext* context, CBitmap* newBack)
{
    // A bitmap passed by the caller wins over the view's background; with neither, a transparent
    // view paints no fill.
    if (newBack) {
        newBack->draw(context, size);
    } else if (background) {
        background->draw(context, size);
    } else if (!transparent) {
        context->setDrawMode(kAntiAliasing);
        context->setLineStyle(kLineSolid);
        context->setFillColor(backColor);
        // The frame is stroked only with no 3D style, no kNoFrame and a positive width; k3DIn with
        // width 1 gives a plain fill plus the edges drawn below.
        bool framed = !(style & (k3DIn | k3DOut | kNoFrame)) && frameWidth > 0;
        context->setFrameColor(frameColor);
        context->setLineWidth(frameWidth);
        if (style & kRoundRectStyle) {
            CRect r = size;
            // Insetting by half the stroke keeps it inside the view: width 2 insets 1 on each
            // side.
            if (framed)
                r.inset(frameWidth / 2., frameWidth / 2.);
            auto path = owned(context->createRoundRectGraphicsPath(r, roundRectRadius));
            context->drawGraphicsPath(path, CDrawContext::kPathFilled);
            if (framed)
                context->drawGraphicsPath(path, CDrawContext::kPathStroked);
        } else {
            context->setDrawMode(kAliasing);
            context->drawRect(size, framed ? kDrawFilledAndStroked : kDrawFilled);
        }
    }
    // The 3D edges are drawn even over a bitmap background.
    if (style & (k3DIn | k3DOut)) {
        // Light and dark edges give the raised or sunken look.
        CColor light(255, 255, 255, 160), dark(0, 0, 0, 160);
        bool in = style & k3DIn;
        context->setDrawMode(kAliasing);
        context->setLineWidth(1);
        // k3DIn draws the top and left edges dark and the others light (sunken); k3DOut swaps
        // them. The -1 keeps the lines inside the half-open right and bottom edges.
        context->setFrameColor(in ? dark : light);
        context->drawLine({size.left, size.bottom - 1}, {size.left, size.top});
        context->drawLine({size.left, size.top}, {size.right - 1, size.top});
        context->setFrameColor(in ? light : dark);
        context->drawLine({size.right - 1, size.top}, {size.right - 1, size.bottom - 1});
        context->drawLine({size.right - 1, size.bottom - 1}, {size.left, size.bottom - 1});
    }
}

void CParamDisplay::drawPlatformText(CDrawContext* context, const std::string& string)
{
    drawPlatformText(context, string, size);
}

void CParamDisplay::drawPlatformText(CDrawContext* context, const std::string& string, const CRect& area)
{
    if ((style & kNoTextStyle) || string.empty())
        return;
    CRect textRect = area;
    textRect.inset(textInset.x, textInset.y);
    CRect oldClip;
    context->getClipRect(oldClip);
    // The clip is the intersection of the text area and the current clip, so text never leaves
    // either.
    CRect clip = area;
    clip.bound(oldClip);
    context->saveGlobalState();
    context->setClipRect(clip);
    context->setDrawMode(antialias ? kAntiAliasing : kAliasing);
    context->setFont(font ? font.get() : kNormalFont);
    // The shadow is drawn first, shifted by shadowTextOffset (default 1,1), so the main text
    // covers it.
    if (style & kShadowText) {
        CRect shadowRect = textRect;
        shadowRect.offset(shadowTextOffset);
        context->setFontColor(shadowColor);
        context->drawString(string.c_str(), shadowRect, horiTxtAlign, antialias);
    }
    context->setFontColor(fontColor);
    context->drawString(string.c_str(), textRect, horiTxtAlign, antialias);
    context->restoreGlobalState();
}

} // namespace VSTGUI
