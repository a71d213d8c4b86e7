/*
 * Draws and drives a two-state checkbox: a box, taken from the top or bottom half of a background
 * bitmap or drawn as a rounded rectangle with a tick or cross, followed by its title. A left press
 * opens an edit gesture and records previousValue. While the button is held, hilight follows
 * whether the pointer is inside, and draw previews the toggled state. Releasing inside flips the
 * value away from previousValue and reports it. Space without modifiers toggles in one complete
 * gesture, and title or font changes refit the width when kAutoSizeToFit is set.
 */
#include "platform/gui/ccheckbox.h"

#include "platform/gui/cgraphicspath.h"
#include "platform/gui/coffscreencontext.h"

#include <algorithm>
#include <cmath>

namespace VSTGUI {

CCheckBox::CCheckBox(const CRect& s, IControlListener* l, int32 t, UTF8StringPtr ttl, CBitmap* bmp, int32 st)
    : CControl(s, l, t, bmp), title(ttl ? ttl : ""), style(st)
{
    // The font is set before sizeToFit so the first fit measures the box side and title width with
    // the system font rather than the 12-point fallback.
    font = kSystemFont;
    if (style & kAutoSizeToFit)
        sizeToFit();
}

CCheckBox::CCheckBox(const CCheckBox& o)
    : CControl(o),
      title(o.title),
      font(o.font),
      fontColor(o.fontColor),
      boxFillColor(o.boxFillColor),
      boxFrameColor(o.boxFrameColor),
      checkMarkColor(o.checkMarkColor),
      frameWidth(o.frameWidth),
      roundRectRadius(o.roundRectRadius),
      style(o.style)
{
}

void CCheckBox::setTitle(UTF8StringPtr t)
{
    title = t ? t : "";
    if (style & kAutoSizeToFit)
        sizeToFit();
    setDirty(true);
}

void CCheckBox::setFont(CFontRef f)
{
    font = f;
    if (style & kAutoSizeToFit)
        sizeToFit();
    setDirty(true);
}

CRect CCheckBox::getBoxRect() const
{
    // With a bitmap the box is as wide as the bitmap and half its height, centred vertically: a
    // 16x32 bitmap in a view 20 high gives a 16x16 box moved down floor((20-16)/2) = 2.
    if (background) {
        // A bitmap of two states stacked vertically.
        CCoord h = std::floor(background->getHeight() / 2.);
        CRect r(size.left, size.top, size.left + background->getWidth(), size.top + h);
        r.offset(0, std::floor((size.getHeight() - h) / 2.));
        return r;
    }
    // Without a bitmap the side is the rounded font size plus 2, capped at the view height minus 2
    // and never under 6: a 12-point font in a view 20 high gives min(18, 14) = 14, moved down 3
    // and one point in from the left edge.
    CCoord fontSize = font ? font->getSize() : 12.;
    CCoord side = std::max<CCoord>(6, std::min(size.getHeight() - 2, std::round(fontSize) + 2));
    CRect r(size.left + 1, size.top, size.left + 1 + side, size.top + side);
    r.offset(0, std::floor((size.getHeight() - side) / 2.));
    return r;
}

void CCheckBox::draw(CDrawContext* context)
{
    CRect box = getBoxRect();
    // While pressed the box shows the opposite of the state at the press, so the user sees what
    // releasing will do; otherwise it shows the current value.
    bool checked = hilight ? !(previousValue > vmin + (vmax - vmin) / 2.f) : isChecked();
    if (background) {
        // An offset of one box height selects the lower half of the bitmap for the checked state.
        background->draw(context, box, CPoint(0, checked ? box.getHeight() : 0));
    } else {
        context->saveGlobalState();
        context->setDrawMode(kAntiAliasing);
        context->setLineWidth(frameWidth);
        context->setLineStyle(kLineSolid);
        CRect r = box;
        // Insetting by half the line width keeps the stroke inside the box.
        r.inset(frameWidth / 2., frameWidth / 2.);
        auto path = owned(context->createRoundRectGraphicsPath(r, roundRectRadius));
        // While pressed the fill is darkened to 80 percent per channel with alpha unchanged, so
        // 255 becomes 204.
        context->setFillColor(hilight ? CColor(static_cast<uint8>(boxFillColor.red * 0.8),
                                               static_cast<uint8>(boxFillColor.green * 0.8),
                                               static_cast<uint8>(boxFillColor.blue * 0.8), boxFillColor.alpha)
                                      : boxFillColor);
        context->setFrameColor(boxFrameColor);
        context->drawGraphicsPath(path, CDrawContext::kPathFilled);
        if (frameWidth > 0)
            context->drawGraphicsPath(path, CDrawContext::kPathStroked);
        if (checked) {
            context->setFrameColor(checkMarkColor);
            // The mark's stroke is a seventh of the box width, at least 1.5; a 14-wide box gives
            // 2.
            CCoord lw = std::max<CCoord>(1.5, box.getWidth() / 7.);
            context->setLineWidth(lw);
            CRect m = box;
            // The mark sits inside a 22 percent margin on each side of the box.
            m.inset(box.getWidth() * 0.22, box.getHeight() * 0.22);
            auto mark = owned(context->createGraphicsPath());
            if (style & kDrawCrossBox) {
                mark->beginSubpath(m.getTopLeft());
                mark->addLine(m.getBottomRight());
                mark->beginSubpath(m.getTopRight());
                mark->addLine(m.getBottomLeft());
            } else {
                mark->beginSubpath({m.left, m.top + m.getHeight() * 0.55});
                mark->addLine({m.left + m.getWidth() * 0.4, m.bottom});
                mark->addLine({m.right, m.top});
            }
            context->drawGraphicsPath(mark, CDrawContext::kPathStroked);
        }
        context->restoreGlobalState();
    }
    if (!title.empty()) {
        // The title starts 4 points right of the box, and the clip is cut to the view so a long
        // title cannot draw outside it.
        CRect textRect(box.right + 4, size.top, size.right, size.bottom);
        context->saveGlobalState();
        CRect clip;
        context->getClipRect(clip);
        clip.bound(size);
        context->setClipRect(clip);
        context->setFont(font ? font.get() : kSystemFont);
        context->setFontColor(fontColor);
        context->drawString(title.c_str(), textRect, kLeftText, true);
        context->restoreGlobalState();
    }
    // Through CControl::setDirty this also stores the drawn value as oldValue.
    setDirty(false);
}

CMouseEventResult CCheckBox::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    // isLeftButton needs the left button alone among the buttons; modifiers do not matter.
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // The gesture opened here is closed by onMouseUp, onMouseCancel or removed.
    beginEdit();
    previousValue = value;
    hilight = size.pointInside(where);
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult CCheckBox::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    // Any event with the left bit set is tracked, even alongside other buttons.
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    bool h = size.pointInside(where);
    // Redraws only when the pointer crosses the view edge.
    if (h != hilight) {
        hilight = h;
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CCheckBox::onMouseUp(CPoint& where, const CButtonState&)
{
    hilight = false;
    if (size.pointInside(where)) {
        // The new value comes from previousValue, not value, so the direction of the toggle is
        // fixed at the press; releasing outside the view leaves the value unchanged.
        value = previousValue > vmin + (vmax - vmin) / 2.f ? vmin : vmax;
        valueChanged();
    }
    invalid();
    // endEdit is called even when no gesture is open, and CControl ignores an unmatched end.
    endEdit();
    return kMouseEventHandled;
}

CMouseEventResult CCheckBox::onMouseCancel()
{
    if (hilight) {
        hilight = false;
        invalid();
    }
    endEdit();
    return kMouseEventHandled;
}

bool CCheckBox::removed(CView* parent)
{
    hilight = false;
    // Closes a press that is still open when the view leaves its parent.
    endEdit();
    return CControl::removed(parent);
}

int32 CCheckBox::onKeyDown(VstKeyCode& key)
{
    // Space with any modifier is refused. Plain space toggles in one complete begin, change and
    // end sequence and returns 1; any other key returns -1.
    if (key.virt == VKEY_SPACE && key.modifier == 0) {
        beginEdit();
        value = isChecked() ? vmin : vmax;
        valueChanged();
        endEdit();
        invalid();
        return 1;
    }
    return -1;
}

bool CCheckBox::sizeToFit()
{
    // A 1x1 offscreen context serves only to measure the title. If it cannot be created, the size
    // is left unchanged and false is returned.
    auto measure = COffscreenContext::create(CPoint(1, 1));
    if (!measure)
        return false;
    measure->setFont(font ? font.get() : kSystemFont);
    CRect box = getBoxRect();
    // Width is the box, plus 1 for the box's left inset, plus 4 and the rounded-up title width
    // when there is a title, plus 2. A 14-wide box and a 30.2-wide title give 14 + 1 + 4 + 31 + 2
    // = 52; the height stays as it was.
    CCoord w = box.getWidth() + 1 + (title.empty() ? 0 : 4 + std::ceil(measure->getStringWidth(title.c_str()))) + 2;
    CRect r = size;
    r.setWidth(w);
    setViewSize(r);
    setMouseableArea(r);
    return true;
}

} // namespace VSTGUI
