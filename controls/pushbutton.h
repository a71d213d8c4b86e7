// Views without tag or listener that call the editor directly through
// EditorCallbacks, invoked on the owning editor given to the constructor:
//  - PushButton: the action button (transport, pattern tools, step, slide
//    and accent buttons, page buttons, captioned settings buttons).
//    Momentary or toggle, may join a RadioGroup, be disabled, dimmed or
//    highlighted (the playing step). Strip frames: 0 off, 1 pressed (or on
//    when momentary), 2 on, 3 highlight. Without a usable bitmap it draws a
//    plain look in its replacement colour, with its caption.
//  - ArrowButton: a vector triangle (left, right, down) with one click callback.
//  - BrowseButton: a vector "..." button with one click callback.
#pragma once

#include "controls/controlbase.h"

#include "platform/gui/cview.h"

#include <string>

class PushButton : public VSTGUI::CView, public RadioGroupMember {
public:
    PushButton(const VSTGUI::CRect& size, TarvexEditor* editor, int32_t id);
    PushButton(const PushButton& other);
    ~PushButton() override;

    // Strip bitmap of `frames` frames (2, 3, or 4 with the highlight frame).
    void setBitmap(VSTGUI::CBitmap* bitmap, int32_t frames)
    {
        stripBitmap = bitmap;
        frameCount = frames;
    }
    void setToggleMode() { toggleMode = true; }
    void setDisabled(bool state) { disabled = state; }
    // In toggle mode a click does not flip the state: the owner shows the
    // real state later through setValue.
    void setOwnerToggled() { ownerToggled = true; }
    void setRadioGroup(RadioGroup* g) { joinGroup(g); }

    // Momentary press and release, toggle change: (id, 1.0 or 0.0).
    void setPressCallback(EditorCallback<int32_t, float> cb) { pressCallback = std::move(cb); }
    // Left press without Shift, Ctrl or Alt: (mouse state).
    void setClickCallback(EditorCallback<int32_t> cb) { clickCallback = std::move(cb); }
    void setShiftClickCallback(EditorCallback<> cb) { shiftClickCallback = std::move(cb); }
    void setCtrlClickCallback(EditorCallback<int32_t> cb) { ctrlClickCallback = std::move(cb); }
    void setAltClickCallback(EditorCallback<int32_t> cb) { altClickCallback = std::move(cb); }
    // Right release after a right press: (id, press point).
    void setRightClickCallback(EditorCallback<int32_t, VSTGUI::CPoint> cb) { rightClickCallback = std::move(cb); }

    // Shows a state; never invokes a callback.
    void setValue(float x);
    float getValue() const { return value; }
    int32_t getId() const { return id; }
    bool isOn() const { return on; }
    bool isDisabled() const { return disabled; }
    bool isPressed() const { return pressed; }
    bool isRightArmed() const { return rightArmed; }
    // Strip frame shown now.
    int32_t getFrameIndex() const;

    // CView
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CView* newCopy() const override { return new PushButton(*this); }

    // RadioGroupMember
    void releasedByGroup() override;

    // Set directly by the editor.
    VSTGUI::SharedPointer<VSTGUI::CBitmap> normalBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> pressedBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> onBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> currentBitmap;
    bool dimmed{false};    // drawn at half alpha
    bool highlight{false}; // the step now playing; cleared by the next press
    std::string offCaption;
    std::string onCaption;
    VSTGUI::CColor offCaptionColor{0, 80, 0, 255};
    VSTGUI::CColor onCaptionColor{180, 180, 180, 255};
    VSTGUI::CColor replacementColor{28, 172, 245, 255};
    VSTGUI::CFontRef captionFont{ControlFonts::arial12()};
    double threshold{0.5};

private:
    VSTGUI::CBitmap* onOrPressedBitmap() const { return onBitmap ? onBitmap.get() : pressedBitmap.get(); }
    bool usesPlainLook() const;
    void drawPlainLook(VSTGUI::CDrawContext* context, int32_t frame) const;
    void drawCaption(VSTGUI::CDrawContext* context) const;

    int32_t id;
    TarvexEditor* editor;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> stripBitmap;
    int32_t frameCount{0};
    bool on{false};
    bool toggleMode{false};
    bool disabled{false};
    bool ownerToggled{false};
    VSTGUI::CPoint pressPoint;
    bool rightArmed{false};
    bool pressed{false};
    float value{0.f};
    EditorCallback<int32_t, float> pressCallback;
    EditorCallback<int32_t, VSTGUI::CPoint> rightClickCallback;
    EditorCallback<int32_t> clickCallback;
    EditorCallback<> shiftClickCallback;
    EditorCallback<int32_t> ctrlClickCallback;
    EditorCallback<int32_t> altClickCallback;
};

// A filled triangle that calls its click callback when pressed. Hovered it
// shows the hover colour; a press held after the mouse left shows the pressed
// colour.
class ArrowButton : public VSTGUI::CView {
public:
    enum Direction : int32_t { kLeft = 0, kRight = 1, kDown = 2 };

    ArrowButton(const VSTGUI::CRect& size, TarvexEditor* editor);

    void setClickCallback(EditorCallback<> cb) { clickCallback = std::move(cb); }
    void setDirection(int32_t d) { direction = d; }
    int32_t getDirection() const { return direction; }
    bool isHovered() const { return hover; }
    // The colour the triangle is drawn in now.
    VSTGUI::CColor getDrawColor() const { return hover ? hoverColor : currentColor(); }

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CView* newCopy() const override { return new ArrowButton(*this); }

    VSTGUI::CColor normalColor{100, 100, 100, 255};
    VSTGUI::CColor pressedColor{176, 176, 176, 255};
    VSTGUI::CColor hoverColor{150, 150, 150, 255};

protected:
    VSTGUI::CColor currentColor() const { return showsPressed ? pressedColor : normalColor; }
    void drawBackground(VSTGUI::CDrawContext* context);

    TarvexEditor* editor;
    EditorCallback<> clickCallback;
    bool showsPressed{false}; // current colour: pressed (true) or normal
    bool hover{false};
    int32_t direction{kLeft};
};

// The settings page's "..." button: grey rounded box with three dots; its
// look does not change with hover or press.
class BrowseButton : public ArrowButton {
public:
    BrowseButton(const VSTGUI::CRect& size, TarvexEditor* editor) : ArrowButton(size, editor) {}

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CView* newCopy() const override { return new BrowseButton(*this); }
};
