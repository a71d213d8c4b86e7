// Multi-position controls with a tag, reporting through the listener:
//  - Switch2: N positions along one axis, chosen by clicking or dragging;
//    drawn from a strip of N frames (frame = position), or as a grey track
//    with the current cell when the strip is missing. Disabled, it swallows
//    the mouse (the editor uses that for picture selectors).
//  - HoverButton: the waveform stepper. The left quarter steps back, the
//    right quarter forward (wrapping); the quarter under the mouse shows a
//    chevron on a grey field.
// The value is position / (N - 1).
#pragma once

#include "controls/controlbase.h"

class Switch2 : public VSTGUI::CControl {
public:
    enum Orientation : int32_t { kHorizontal = 0, kVertical = 1 };

    Switch2(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag, int32_t positions,
            int32_t orientation);

    // Strip bitmap with one frame per position.
    void setBitmap(VSTGUI::CBitmap* bitmap) { stripBitmap = bitmap; }
    void disable() { enabled = false; }
    bool isEnabled() const { return enabled; }
    int32_t getPosition() const { return position; }
    int32_t getPositions() const { return positions; }

    void setValue(float x) override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CView* newCopy() const override { return new Switch2(*this); }

private:
    // Position under `where` (may lie outside 0..N-1).
    int32_t positionAt(const VSTGUI::CPoint& where) const;
    void choose(int32_t p);

    int32_t positions;
    int32_t position{0};
    int32_t reportedPosition{-1};
    VSTGUI::CRect cell;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> stripBitmap;
    int32_t orientation;
    bool enabled{true};
};

class HoverButton : public VSTGUI::CControl {
public:
    static constexpr int32_t kTag = 45;

    HoverButton(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);

    void setStepCount(int32_t n) { positions = n < 2 ? 2 : n; }
    int32_t getPosition() const { return position; }
    bool isLeftHovered() const { return leftHovered; }
    bool isRightHovered() const { return rightHovered; }
    const VSTGUI::CRect& getLeftZone() const { return leftZone; }
    const VSTGUI::CRect& getRightZone() const { return rightZone; }

    void setValue(float x) override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // A press cut off (the frame cancels the capture, or the view leaves the
    // window) ends its edit gesture.
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool removed(VSTGUI::CView* parent) override;
    VSTGUI::CView* newCopy() const override { return new HoverButton(*this); }

    // Right release after a right press: (tag, release point), on the editor
    // behind the listener.
    EditorCallback<int32_t, VSTGUI::CPoint> rightClickCallback;

private:
    void step(int32_t delta);
    void updateAlpha() { setAlphaValue(pressed ? 0.85f : 0.55f); }

    int32_t positions{2};
    int32_t position{0};
    VSTGUI::CRect leftZone;
    VSTGUI::CRect rightZone;
    bool leftHovered{false};
    bool rightHovered{false};
    bool rightArmed{false};
    bool pressed{false};
};
