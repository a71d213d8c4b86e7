// Value controls of the sequencer:
//  - Fader2: the small per-step faders of the step grid (fine tune, fine
//    time, pan). Drawn from a strip bitmap (frame = value), with a handle the
//    mouse grabs or that jumps under a click. Tag = step column; reports
//    through its change callback when one is set, else through the listener.
//  - Slider: one vertical step-value bar of an automation lane, held by a
//    SliderContainer (minislider.h) that routes drags across the bars.
//
// Edit gestures: a press opens at most one gesture, closed by the release,
// by a lost capture (onMouseCancel) or when the view leaves the frame.
#pragma once

#include "controls/controlbase.h"

class Fader2 : public VSTGUI::CControl, public VSTGUI::CMouseWheelEditingSupport {
public:
    enum Orientation : int32_t { kHorizontal = 0, kVertical = 1 };

    Fader2(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    Fader2(const Fader2& other);

    // Strip of `frameCount` frames. A missing strip gets a plain handle.
    void setBitmap(VSTGUI::CBitmap* bitmap, int32_t frameCount);
    void setChangeCallback(EditorCallback<Fader2*> callback) { changeCallback = std::move(callback); }
    void setOrientation(int32_t o) { orientation = o; }
    int32_t getOrientation() const { return orientation; }
    int32_t getFrameIndex() const { return frameIndex; }
    int32_t getLastFrameIndex() const { return lastFrameIndex; }
    // Where the handle is for the current value (as drawn).
    VSTGUI::CRect getHandleRect() const;

    void setValue(float x) override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool removed(VSTGUI::CView* parent) override;
    VSTGUI::CView* newCopy() const override { return new Fader2(*this); }

private:
    // Value for a handle whose left (top) edge is `edge`, the edge clamped
    // so that the handle stays inside the view.
    float valueForEdge(double edge, const VSTGUI::CRect& handle) const;
    void report();
    void endGesture();

    VSTGUI::SharedPointer<VSTGUI::CBitmap> stripBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> handleBitmap;
    int32_t lastFrameIndex{128};
    int32_t frameIndex{0};
    int32_t frameWidth{0};
    int32_t frameHeight{0};
    VSTGUI::CPoint grabOffset;
    VSTGUI::CRect handleRect;
    double handleWidth{10.};
    double handleHeight{16.};
    int32_t orientation{kHorizontal};
    EditorCallback<Fader2*> changeCallback;
    bool gestureOpen{false};
};

class Slider : public VSTGUI::CControl {
public:
    Slider(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);

    void setCurrentStep(bool state) { currentStep = state; }
    bool isCurrentStep() const { return currentStep; }
    // Fill, outline and two further colours (only the first two are drawn).
    void setColors(const VSTGUI::CColor& fill, const VSTGUI::CColor& outline, const VSTGUI::CColor& light,
                   const VSTGUI::CColor& contrast);
    const VSTGUI::CColor& getFillColor() const { return fillColor; }
    const VSTGUI::CColor& getOutlineColor() const { return outlineColor; }
    const VSTGUI::CColor& getLightColor() const { return lightColor; }
    const VSTGUI::CColor& getContrastColor() const { return contrastColor; }
    // The bar drawn for the current value at a drawing scale.
    VSTGUI::CRect barRect(double scaleFactor = 1.) const;

    // One edit gesture per press: opened by the first change the press makes
    // (here or through the container), closed when the press ends.
    void openGesture();
    void closeGesture();

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // `where` in the container's child space (only y is used).
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool onWheel(const VSTGUI::CPoint& where, const VSTGUI::CMouseWheelAxis& axis, const float& distance,
                 const VSTGUI::CButtonState& buttons) override;
    bool removed(VSTGUI::CView* parent) override;
    VSTGUI::CView* newCopy() const override;

private:
    // Shows and reports `v` (clamped to 0..1) when it differs, inside the
    // press's gesture.
    void change(float v);
    bool inPressedContainer() const;

    bool currentStep{false};
    VSTGUI::CColor fillColor{0, 12, 180, 128};
    VSTGUI::CColor outlineColor{0, 0, 255, 255};
    VSTGUI::CColor lightColor{100, 120, 255, 255};
    VSTGUI::CColor contrastColor{255, 170, 0, 255};
    bool gestureOpen{false};
};
