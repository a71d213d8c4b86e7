// - MiniSlider: a small horizontal slider with a 6-pixel handle (settings
//   page). Reports each change through its change callback, called on the
//   editor behind its listener.
// - SliderContainer: holds the 32 step sliders of an automation lane (child i
//   is column i) and turns a drag across them into a drawn line, moves them
//   all together with Shift, and resets them all with Shift+Ctrl.
#pragma once

#include "controls/controlbase.h"
#include "platform/gui/cviewcontainer.h"

#include <array>

class Slider;

class MiniSlider : public VSTGUI::CControl {
public:
    MiniSlider(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    MiniSlider(const MiniSlider& other);

    void setChangeCallback(EditorCallback<VSTGUI::CControl*> callback) { changeCallback = std::move(callback); }
    const VSTGUI::CRect& getHandleRect() const { return handleRect; }

    void setValue(float v) override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool removed(VSTGUI::CView* parent) override;
    VSTGUI::CView* newCopy() const override { return new MiniSlider(*this); }

private:
    int32_t trackLeft() const;
    int32_t trackRight() const;
    double travel() const;
    // Puts the handle's left edge at `left` (clamped) and reports the value.
    void moveHandleTo(double left);
    void placeHandle(float v);
    void report();
    void endGesture();

    double grabX{0.};
    int32_t handleWidth{6};
    VSTGUI::CColor trackColor{255, 255, 255, 255};
    VSTGUI::CColor innerColor{241, 241, 241, 255};
    VSTGUI::CColor handleColor{196, 196, 196, 255};
    VSTGUI::CRect handleRect;
    EditorCallback<VSTGUI::CControl*> changeCallback;
    bool gestureOpen{false};
};

class SliderContainer : public VSTGUI::CViewContainer {
public:
    static constexpr int32_t kColumns = 32;

    explicit SliderContainer(const VSTGUI::CRect& size);

    // Gives every slider its colours derived from `c`.
    void setSliderColor(const VSTGUI::CColor& c);
    // 0 .. 1 picks one of four colours (int(3 x)); other values change nothing.
    void setColorIndex(float x);

    bool isPressed() const { return pressed; }

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool removed(VSTGUI::CView* parent) override;

private:
    Slider* sliderAt(uint32_t index) const;
    // The slider under `p` (child space).
    Slider* sliderUnder(const VSTGUI::CPoint& p) const;
    VSTGUI::CPoint clampInside(const VSTGUI::CPoint& where) const;
    // The press is over: the sliders close the gestures it opened.
    void endPress();

    bool pressed{false};
    std::array<float, kColumns> runningValues{};
    int32_t lastColumn{-1};
    double lastY{0.};
    VSTGUI::CPoint anchor;
    bool groupDrag{false};
};
