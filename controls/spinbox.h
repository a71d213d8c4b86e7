// SpinBox: an integer entry box. A click in the upper half adds one, in the
// lower half subtracts one; holding the button repeats the step 300 ms after
// the press and every 100 ms after that, every 20 ms from 2.7 s on. Ctrl-click
// sets the default. The value is the integer mapped onto 0..1 over the range;
// it reports through the listener, inside one edit gesture per press.
#pragma once

#include "controls/controlbase.h"

#include <string>
#include <vector>

class SpinBox : public VSTGUI::CControl {
public:
    static constexpr uint32_t kRepeatDelay = 200;
    static constexpr uint32_t kRepeatInterval = 100;
    static constexpr uint32_t kAccelerationDelay = 2500;
    static constexpr uint32_t kFastInterval = 20;

    SpinBox(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    SpinBox(const SpinBox& other);
    ~SpinBox() override;

    // Minimum of the integer range; a box at value 0 shows it at once.
    void setMin(int32_t minimum);
    void setMaxInt(int32_t maximum) { maxInt = maximum; }
    int32_t getMinInt() const { return minInt; }
    int32_t getMaxInt() const { return maxInt; }
    // Default = `d` clamped to the range.
    void setDefaultInt(int32_t d);
    int32_t getDefaultInt() const { return defaultInt; }
    // Names shown instead of the numbers (index = integer).
    void setValueNames(std::vector<std::string> names) { valueNames = std::move(names); }
    void setEnabled(bool state) { enabled = state; }
    bool isEnabled() const { return enabled; }

    void setBackColor(const VSTGUI::CColor& c) { backColor = c; }
    void setFrameColor(const VSTGUI::CColor& c) { frameColor = c; }
    void setArrowColor(const VSTGUI::CColor& c) { arrowColor = c; }
    void setFontColor(const VSTGUI::CColor& c) { fontColor = c; }
    void setFont(VSTGUI::CFontRef f) { font = f; }
    void setArrowBitmaps(VSTGUI::CBitmap* down, VSTGUI::CBitmap* up);

    int32_t getCurrent() const { return current; }
    // What the box shows: the integer's name, or the number.
    std::string getShownText() const;
    bool isHeld() const { return held; }

    void setValue(float x) override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;
    bool removed(VSTGUI::CView* parent) override;
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;
    VSTGUI::CView* newCopy() const override { return new SpinBox(*this); }

private:
    void createTimers();
    // After `current` changed: value, report when it moved, text.
    void stepReport(float v);
    void release();

    int32_t maxInt{64};
    int32_t minInt{0};
    int32_t current{0};
    float lastReported{-1.f};
    int32_t shownCopy{0};
    bool enabled{true};
    std::string text{"0"};
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> repeatTimer;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> delayTimer;
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> accelerationTimer;
    bool held{false};
    bool gestureOpen{false};
    int32_t direction{0};
    int32_t defaultInt{0};
    VSTGUI::SharedPointer<VSTGUI::CBitmap> downArrow;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> upArrow;
    VSTGUI::CColor backColor{255, 255, 255, 255};
    VSTGUI::CColor frameColor{127, 127, 127, 255};
    VSTGUI::CColor fontColor{255, 166, 0, 255};
    VSTGUI::CColor arrowColor{127, 127, 127, 255};
    VSTGUI::CFontRef font;
    std::vector<std::string> valueNames;
};
