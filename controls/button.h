// Button: a bitmap button with a control tag that reports through its
// listener. Momentary (on while held) or toggle; may join a RadioGroup; with
// modifier levels a toggle turned on with Ctrl reports 1/3 and with Shift 2/3.
//
// Look, from two sources that may be combined:
//  - a strip bitmap of 3 frames (setBitmap): 0 off, 1 pressed, 2 on; when the
//    strip is missing a plain blue rectangle stands in for it;
//  - single bitmaps (normal, hover, pressed, on) of which one is current,
//    with an optional caption drawn over it.
#pragma once

#include "controls/controlbase.h"

#include <string>

class Button : public VSTGUI::CControl, public RadioGroupMember {
public:
    Button(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    Button(const Button& other);
    ~Button() override;

    // Strip bitmap with 3 frames.
    void setBitmap(VSTGUI::CBitmap* bitmap)
    {
        stripBitmap = bitmap;
        frameCount = 3;
    }
    void setToggleMode() { toggleMode = true; }
    void setModifierLevels() { modifierLevels = true; }
    void setThreshold(double t) { threshold = t; }
    double getThreshold() const { return threshold; }
    void setRadioGroup(RadioGroup* g) { joinGroup(g); }

    bool isOn() const { return on; }
    bool isToggleMode() const { return toggleMode; }
    bool isPressed() const { return pressed; }
    // Strip frame shown now (0 off, 1 pressed, 2 on).
    int32_t getFrameIndex() const;

    // CControl / CView
    void setValue(float x) override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // A press cut off (the frame cancels the capture, or the button leaves
    // the window): a held momentary button is let go and its gesture ends.
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool removed(VSTGUI::CView* parent) override;
    VSTGUI::CView* newCopy() const override { return new Button(*this); }

    // RadioGroupMember
    void releasedByGroup() override;

    // Set directly by the builder. The pressed bitmap also stands for the on
    // state when there is no on bitmap.
    VSTGUI::SharedPointer<VSTGUI::CBitmap> normalBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> hoverBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> pressedBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> onBitmap;
    // The single bitmap shown now (one of the four above, or none).
    VSTGUI::SharedPointer<VSTGUI::CBitmap> currentBitmap;
    std::string offCaption;
    std::string onCaption;
    VSTGUI::CColor offCaptionColor{0, 80, 0, 255};
    VSTGUI::CColor onCaptionColor{180, 180, 180, 255};
    VSTGUI::CFontRef captionFont{ControlFonts::arial12()};
    // Right release after a right press: (tag, release point), on the editor
    // behind the listener.
    EditorCallback<int32_t, VSTGUI::CPoint> rightClickCallback;

    static constexpr VSTGUI::CColor kReplacementColor{28, 172, 245, 255};

private:
    VSTGUI::CBitmap* onOrPressedBitmap() const { return onBitmap ? onBitmap.get() : pressedBitmap.get(); }
    bool drawnOn() const;
    // Lets go of a press that never saw its release.
    void cancelPress();
    void drawReplacement(VSTGUI::CDrawContext* context, int32_t frame) const;
    void drawCaption(VSTGUI::CDrawContext* context) const;

    VSTGUI::SharedPointer<VSTGUI::CBitmap> stripBitmap;
    int32_t frameCount{0};
    bool on{false};
    bool toggleMode{false};
    bool rightArmed{false};
    bool pressed{false};
    bool modifierLevels{false};
    double threshold{0.5};
};
