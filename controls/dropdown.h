// DropDown: an in-place list drawn by the control itself. Closed it shows the
// chosen item in a rounded box with a down arrow; a click unfolds the items
// below the box by growing the view, the next click picks the row under the
// mouse and folds the list again.
//
// ClicAreaControl: an invisible control over a set of areas (rectangles in
// the parent's coordinates); a left press reports, for each area that holds
// the point, the area's index as value index / (areas - 1).
#pragma once

#include "controls/controlbase.h"

#include <string>
#include <vector>

class DropDown : public VSTGUI::CControl {
public:
    DropDown(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    DropDown(const DropDown& other);
    ~DropDown() override;

    void addItem(const std::string& text);

    // Chooses item int((count - 1) x v) for 0 <= v <= 1; other values are
    // ignored. Shows only: the stored value is left alone.
    void setValue(float v) override;

    void setArrowBitmap(VSTGUI::CBitmap* bitmap) { arrowImage = bitmap; }
    void setFont(VSTGUI::CFontRef f) { font = f; }
    void setBackgroundColor(const VSTGUI::CColor& c) { backgroundColor = c; }
    void setFrameColor(const VSTGUI::CColor& c) { frameColor = c; }
    void setTextColor(const VSTGUI::CColor& c) { textColor = c; }
    void setArrowColor(const VSTGUI::CColor& c) { arrowColor = c; }
    // Values are index / count instead of index / (count - 1).
    void setValueByCount(bool state) { valueByCount = state; }
    void setListAlpha(int32_t alpha) { listAlpha = alpha; }
    void setMouseOffset(double offset) { mouseOffset = offset; }

    int32_t getChosenIndex() const { return chosenIndex; }
    int32_t getItemCount() const { return itemCount; }
    const std::vector<std::string>& getItems() const { return items; }
    bool isOpen() const { return open; }
    int32_t getHoveredRow() const { return hoveredRow; }
    int32_t getRowHeight() const { return rowHeight; }

    using CControl::onWheel;
    VSTGUI::CView* newCopy() const override { return new DropDown(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    bool onWheel(const VSTGUI::CPoint& where, const VSTGUI::CMouseWheelAxis& axis, const float& distance,
                 const VSTGUI::CButtonState& buttons) override;

private:
    // The value that reports item `index`; a single item reports 0.
    float valueOf(int32_t index) const;
    void resizeTo(VSTGUI::CCoord height);

    VSTGUI::SharedPointer<VSTGUI::CBitmap> arrowImage;
    std::vector<std::string> items;
    int32_t chosenIndex{0};
    int32_t itemCount{0};
    bool open{false};
    int32_t rowHeight{0};
    int32_t hoveredRow{0};
    int32_t previousHoveredRow{0};
    VSTGUI::CFontRef font;
    VSTGUI::CColor backgroundColor{255, 255, 255, 255};
    VSTGUI::CColor frameColor{127, 127, 127, 255};
    VSTGUI::CColor textColor{0, 0, 0, 255};
    VSTGUI::CColor arrowColor{255, 255, 255, 255};
    bool clearOnNextDraw{false};
    bool valueByCount{false};
    int32_t listAlpha{176};
    double mouseOffset{0};
};

class ClicAreaControl : public VSTGUI::CControl {
public:
    ClicAreaControl(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    ClicAreaControl(const ClicAreaControl& other) = default;
    ~ClicAreaControl() override;

    void addArea(const VSTGUI::CRect& area) { areas.push_back(area); }
    const std::vector<VSTGUI::CRect>& getAreas() const { return areas; }

    VSTGUI::CView* newCopy() const override { return new ClicAreaControl(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;

private:
    std::vector<VSTGUI::CRect> areas;
};
