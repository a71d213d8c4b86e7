// CCheckBox: a box with a check mark and a title; a click toggles it between
// its minimum (off) and maximum (on) and reports valueChanged.
#pragma once

#include "platform/gui/ccontrol.h"

#include <string>

namespace VSTGUI {

// A value above the midpoint of min..max means checked; clicks and the space key write exactly min
// or max.
class CCheckBox : public CControl {
public:
    // kAutoSizeToFit refits the width on construction, setTitle and setFont; kDrawCrossBox draws
    // an X instead of a tick.
    enum Style : int32 {
        kAutoSizeToFit = 1 << 0,
        kDrawCrossBox = 1 << 1,
    };

    CCheckBox(const CRect& size, IControlListener* listener = nullptr, int32 tag = -1,
              UTF8StringPtr title = nullptr, CBitmap* bitmap = nullptr, int32 style = 0);
    // The copy keeps colours, font and style, but previousValue and hilight restart at their
    // defaults.
    CCheckBox(const CCheckBox& other);

    virtual void setTitle(UTF8StringPtr newTitle);
    const std::string& getTitle() const { return title; }
    virtual void setFont(CFontRef newFont);
    CFontRef getFont() const { return font; }
    // These setters neither mark the view dirty nor refit its size, so the change shows only when
    // something else redraws the view.
    virtual void setFontColor(const CColor& c) { fontColor = c; }
    const CColor& getFontColor() const { return fontColor; }
    void setBoxFillColor(const CColor& c) { boxFillColor = c; }
    const CColor& getBoxFillColor() const { return boxFillColor; }
    void setBoxFrameColor(const CColor& c) { boxFrameColor = c; }
    const CColor& getBoxFrameColor() const { return boxFrameColor; }
    void setCheckMarkColor(const CColor& c) { checkMarkColor = c; }
    const CColor& getCheckMarkColor() const { return checkMarkColor; }
    void setFrameWidth(CCoord w) { frameWidth = w; }
    void setRoundRectRadius(CCoord r) { roundRectRadius = r; }
    int32 getStyle() const { return style; }
    // Setting kAutoSizeToFit here takes effect only at the next title or font change.
    void setStyle(int32 s) { style = s; }

    // With min 0 and max 1, values above 0.5 are checked and exactly 0.5 is not.
    bool isChecked() const { return value > vmin + (vmax - vmin) / 2.f; }
    // The box square (parent coordinates).
    CRect getBoxRect() const;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    // Leaving the window ends a press's edit gesture.
    bool removed(CView* parent) override;
    int32 onKeyDown(VstKeyCode& keyCode) override;
    bool sizeToFit() override;
    CView* newCopy() const override { return new CCheckBox(*this); }

protected:
    std::string title;
    SharedPointer<CFontDesc> font;
    CColor fontColor{kWhiteCColor};
    CColor boxFillColor{kWhiteCColor};
    CColor boxFrameColor{kBlackCColor};
    CColor checkMarkColor{kRedCColor};
    CCoord frameWidth{1.};
    CCoord roundRectRadius{2.};
    int32 style;
    // The value at the start of the current press; releasing toggles away from it.
    float previousValue{0.f};
    // True while a press is in progress and the pointer is inside the view.
    bool hilight{false};
};

} // namespace VSTGUI
