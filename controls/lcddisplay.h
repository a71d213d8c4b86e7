// LCDDisplay: the tempo display, a number drawn digit by digit from skin
// bitmaps (each a vertical strip of the digits 0 to 9, one bitmap per digit
// position). Tag 27; the value maps to 40..300 beats per minute. While
// editable, a click in the upper half adds one, in the lower half subtracts
// one, a vertical drag steps once per move and the wheel steps once per
// notch. A press (and each wheel notch) is one edit gesture.
#pragma once

#include "controls/controlbase.h"

#include <vector>

class LCDDisplay : public VSTGUI::CControl {
public:
    static constexpr int32_t kTag = 27;
    static constexpr int32_t kMinimum = 40;
    static constexpr int32_t kMaximum = 300;
    // What lies under the digits.
    static constexpr VSTGUI::CColor kBackgroundColor{0, 0, 0, 255};

    LCDDisplay(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    LCDDisplay(const LCDDisplay& other);

    // Appends the next (less significant) digit position.
    void addDigitBitmap(VSTGUI::CBitmap* bitmap);
    void clearDigitBitmaps() { digits.clear(); }
    size_t getDigitBitmapCount() const { return digits.size(); }
    void setReadOnly() { editable = false; }
    void setEditable(bool state) { editable = state; }
    bool isEditable() const { return editable; }
    // Shows `n` without touching the value.
    void setNumber(int32_t n);
    int32_t getNumber() const { return number; }
    // The digit shown at position `index` (0 = most significant), 0..9.
    int32_t digitAt(size_t index) const;

    void setValue(float x) override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool onWheel(const VSTGUI::CPoint& where, const VSTGUI::CMouseWheelAxis& axis, const float& distance,
                 const VSTGUI::CButtonState& buttons) override;
    bool removed(VSTGUI::CView* parent) override;
    VSTGUI::CView* newCopy() const override { return new LCDDisplay(*this); }

private:
    // Moves the number by `delta` (clamped to 40..300) and reports the new
    // value when it differs.
    void step(int32_t delta);
    void endDrag();

    std::vector<VSTGUI::SharedPointer<VSTGUI::CBitmap>> digits;
    int32_t number{0};
    bool editable{true};
    bool dragging{false};
    int32_t lastY{0};
};
