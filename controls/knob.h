// Knob: the rotary control of the main panel, drawn from a filmstrip bitmap
// (one frame per step, stacked along the strip's long side; a square image is
// one frame). Turned by a vertical drag (finer with Shift) or the wheel,
// reset to its default by Ctrl-click or double-click. Without its skin image
// it draws a plain vector knob. Reports through its listener.
#pragma once

#include "controls/controlbase.h"

#include <string>

class Knob : public VSTGUI::CControl, public VSTGUI::CMouseWheelEditingSupport {
public:
    static constexpr int32_t kResolution = 100;

    Knob(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag,
         VSTGUI::CBitmap* bitmap = nullptr);
    Knob(const Knob& other);

    // Ignored for none. Takes the strip and derives its frames.
    void setBitmap(VSTGUI::CBitmap* bitmap);
    VSTGUI::CBitmap* getBitmap() const { return bitmap; }
    int32_t getFrame() const { return frame; }
    int32_t getLastFrame() const { return lastFrame; }
    int32_t getFrameSize() const { return frameSize; }
    double getPosition() const { return position; }
    bool isVerticalStrip() const { return verticalStrip; }

    void setValue(float x) override;
    void setDefaultValue(float x) override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool onWheel(const VSTGUI::CPoint& where, const VSTGUI::CMouseWheelAxis& axis, const float& distance,
                 const VSTGUI::CButtonState& buttons) override;
    bool removed(VSTGUI::CView* parent) override;
    VSTGUI::CView* newCopy() const override { return new Knob(*this); }

private:
    void updateFrame();
    // Value = position / resolution; reports when it differs from the last
    // reported value.
    void reportChange();
    void endDrag();

    VSTGUI::SharedPointer<VSTGUI::CBitmap> bitmap;
    int32_t lastFrame{-1};
    int32_t frame{0};
    int32_t frameSize{64};
    bool verticalStrip{true};
    int32_t lastY{0};
    int32_t resolution{kResolution};
    double position{0.};
    double sensitivity{kResolution * 0.0078125};
    float lastReported{-1.f};
    bool dragging{false};
};

// Decimal text of `n` in the classic locale ("-2147483648", "0", ...).
std::string intToString(int32_t n);
