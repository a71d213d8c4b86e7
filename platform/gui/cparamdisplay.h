// CParamDisplay: a control that shows a text (its value by default) in a box:
// background colour or bitmap, optional frame, font, alignment, shadow.
#pragma once

#include "platform/gui/ccontrol.h"

#include <functional>
#include <string>

namespace VSTGUI {

// Display style bits (also used by COptionMenu, CTextLabel, CTextEdit).
enum CParamDisplayStyle : int32 {
    k3DIn = 1 << 0,
    k3DOut = 1 << 1,
    kShadowText = 1 << 2,
    kNoTextStyle = 1 << 3,   // 8
    kNoDrawStyle = 1 << 4,
    kRoundRectStyle = 1 << 5,
    kNoFrame = 1 << 6,       // 64
    kMultiLineStyle = 1 << 7,
};

class CParamDisplay : public CControl {
public:
    CParamDisplay(const CRect& size, CBitmap* background = nullptr, int32 style = 0);
    CParamDisplay(const CParamDisplay& other);
    ~CParamDisplay() override;

    virtual void setFont(CFontRef font);
    CFontRef getFont() const { return font; }
    virtual void setFontColor(const CColor& color) { fontColor = color; }
    const CColor& getFontColor() const { return fontColor; }
    virtual void setBackColor(const CColor& color) { backColor = color; }
    const CColor& getBackColor() const { return backColor; }
    virtual void setFrameColor(const CColor& color) { frameColor = color; }
    const CColor& getFrameColor() const { return frameColor; }
    virtual void setShadowColor(const CColor& color) { shadowColor = color; }
    const CColor& getShadowColor() const { return shadowColor; }
    virtual void setHoriAlign(CHoriTxtAlign align) { horiTxtAlign = align; }
    CHoriTxtAlign getHoriAlign() const { return horiTxtAlign; }
    virtual void setTextInset(const CPoint& p) { textInset = p; }
    const CPoint& getTextInset() const { return textInset; }
    virtual void setStyle(int32 val) { style = val; }
    int32 getStyle() const { return style; }
    virtual void setRoundRectRadius(const CCoord& r) { roundRectRadius = r; }
    CCoord getRoundRectRadius() const { return roundRectRadius; }
    virtual void setFrameWidth(const CCoord& w) { frameWidth = w; }
    CCoord getFrameWidth() const { return frameWidth; }
    void setAntialias(bool state) { antialias = state; }
    bool getAntialias() const { return antialias; }
    void setShadowTextOffset(const CPoint& p) { shadowTextOffset = p; }

    // Text shown for a value (default: the value with two decimals).
    using ValueToStringFunction = std::function<bool(float value, std::string& result, CParamDisplay* display)>;
    void setValueToStringFunction(const ValueToStringFunction& f) { valueToString = f; }
    void setPrecision(uint8 p) { precision = p; }

    void draw(CDrawContext* context) override;

protected:
    // Background: bitmap, else (unless transparent) the back colour and frame.
    virtual void drawBack(CDrawContext* context, CBitmap* newBack = nullptr);
    // The text in the view rect (inset), clipped to it, with shadow and alignment.
    virtual void drawPlatformText(CDrawContext* context, const std::string& string);
    virtual void drawPlatformText(CDrawContext* context, const std::string& string, const CRect& size);

    SharedPointer<CFontDesc> font;
    CColor fontColor{kWhiteCColor};
    CColor backColor{kBlackCColor};
    CColor frameColor{kBlackCColor};
    CColor shadowColor{kRedCColor};
    CHoriTxtAlign horiTxtAlign{kCenterText};
    CPoint textInset;
    CPoint shadowTextOffset{1., 1.};
    int32 style;
    CCoord roundRectRadius{6.};
    CCoord frameWidth{1.};
    bool antialias{true};
    uint8 precision{2};
    ValueToStringFunction valueToString;
};

} // namespace VSTGUI
