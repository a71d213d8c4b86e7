// Knob2: the bitmap-free knob of the effect rack. Draws a translucent disc, an
// arc from about seven o'clock to the value, a short thick pointer at the
// arc's end and the value as text. Dragged vertically (finer with Shift),
// stepped by the wheel, reset to its default by Ctrl-click or double-click;
// reports through its listener with its tag being the parameter id.
#pragma once

#include "controls/controlbase.h"
#include "platform/gui/cvstguitimer.h"

#include <string>

// The value as a whole percentage, truncated: 0.999 gives "99".
std::string knob2DefaultFormat(float value);

class Knob2 : public VSTGUI::CControl {
public:
    using Formatter = std::string (*)(float);

    Knob2(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    Knob2(const Knob2& other);
    ~Knob2() override;

    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;
    VSTGUI::CView* newCopy() const override { return new Knob2(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // A drag cut off (the frame cancels the capture, or the knob leaves the
    // window) ends its edit gesture.
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool removed(VSTGUI::CView* parent) override;
    bool onWheel(const VSTGUI::CPoint& where, const VSTGUI::CMouseWheelAxis& axis, const float& distance,
                 const VSTGUI::CButtonState& buttons) override;
    // Shows x (0..1); never reports. Applies during a drag as well.
    void setValue(float x) override;

    double getPosition() const { return position; }
    int32_t getSteps() const { return steps; }
    // The value text last drawn.
    const std::string& getText() const { return text; }
    // The redraw timer the wheel starts.
    const VSTGUI::CVSTGUITimer* getTimer() const { return timer; }

    // Set by the effect pages and the skin's accent colour.
    VSTGUI::CColor arcColor{0, 128, 0, 255};
    VSTGUI::CColor textColor{0, 33, 0, 255};

private:
    static VSTGUI::CFontDesc* sharedFont();

    VSTGUI::CFontRef font;
    int32_t lastY{0};
    double dragFactor{0.5}; // positions per pixel of drag
    double position{0.};    // 0..steps
    int32_t steps{64};
    float lastReported{0.f};
    bool showValue{true};
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> timer;
    double lineWidth{3.};
    std::string text;
    std::string unitSuffix;
    Formatter formatter{knob2DefaultFormat};
};
