// CTextLabel: a display that shows a fixed text.
#pragma once

#include "platform/gui/cparamdisplay.h"

namespace VSTGUI {

class CTextLabel : public CParamDisplay {
public:
    CTextLabel(const CRect& size, UTF8StringPtr txt = nullptr, CBitmap* background = nullptr, int32 style = 0);
    CTextLabel(const CTextLabel& other);

    // Virtual so subclasses can react to new text; the std::string overload forwards here.
    virtual void setText(UTF8StringPtr txt);
    void setText(const std::string& txt) { setText(txt.c_str()); }
    UTF8StringPtr getText() const { return text.c_str(); }
    const std::string& getTextString() const { return text; }

    void draw(CDrawContext* context) override;
    bool sizeToFit() override;
    // Copies via the copy constructor, which copies the text.
    CView* newCopy() const override { return new CTextLabel(*this); }

protected:
    std::string text;
};

} // namespace VSTGUI
