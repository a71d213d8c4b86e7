// A small view tree for the window tests: two coloured views that record
// their presses, a text label, on a grey background. Built the same way in
// windowed and offscreen frames so their pictures can be compared.
#pragma once

#include "platform/gui/cdrawcontext.h"
#include "platform/gui/cframe.h"
#include "platform/gui/ctextlabel.h"

#include <vector>

namespace x11test {

class PressView : public VSTGUI::CView {
public:
    PressView(const VSTGUI::CRect& r, VSTGUI::CColor c) : CView(r), color(c) {}
    void draw(VSTGUI::CDrawContext* context) override
    {
        context->setFillColor(color);
        context->drawRect(getViewSize(), VSTGUI::kDrawFilled);
        context->setFrameColor(VSTGUI::CColor(255, 255, 255));
        context->setLineWidth(2);
        VSTGUI::CRect inner = getViewSize();
        inner.inset(6, 6);
        context->drawRect(inner, VSTGUI::kDrawStroked);
        setDirty(false);
    }
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override
    {
        presses.push_back({where, buttons.get()});
        return VSTGUI::kMouseEventHandled;
    }
    struct Press {
        VSTGUI::CPoint where;
        int32_t buttons;
    };
    VSTGUI::CColor color;
    std::vector<Press> presses;
};

struct TestViews {
    PressView* red = nullptr;
    PressView* blue = nullptr;
};

// Closes a frame made with `new` and lets go of the creator's reference
// (whether or not close() already released it).
inline void closeFrame(VSTGUI::CFrame* frame)
{
    VSTGUI::SharedPointer<VSTGUI::CFrame> keep(frame);
    frame->close();
    if (keep->getNbReference() > 1)
        frame->forget();
}

// Layout 200 x 120.
inline TestViews addTestViews(VSTGUI::CFrame* frame)
{
    using namespace VSTGUI;
    frame->setBackgroundColor(CColor(60, 60, 60));
    TestViews v;
    v.red = new PressView(CRect(10, 10, 90, 60), CColor(220, 30, 30));
    v.blue = new PressView(CRect(110, 10, 190, 60), CColor(30, 30, 220));
    frame->addView(v.red);
    frame->addView(v.blue);
    auto* label = new CTextLabel(CRect(10, 70, 190, 110), "Tvk3 x11");
    frame->addView(label);
    return v;
}

} // namespace x11test
