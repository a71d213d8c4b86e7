// CScrollView: a container that shows a window onto a larger content area,
// with scrollbars and wheel scrolling. Views added to it go into the content.
#pragma once

#include "platform/gui/ccontrol.h"
#include "platform/gui/cviewcontainer.h"

namespace VSTGUI {

class CScrollView;

// The bar of a scroll view: a track with a scroller whose size shows the
// visible part; dragging the scroller or clicking the track scrolls.
class CScrollbar : public CControl {
public:
    enum ScrollbarDirection { kHorizontal, kVertical };

    CScrollbar(const CRect& size, IControlListener* listener, int32 tag, ScrollbarDirection direction,
               const CRect& scrollSize);

    void setScrollSize(const CRect& ssize);
    void setVisibleSize(CCoord size) { visibleSize = size; }
    const CRect& getScrollSize() const { return scrollSize; }
    ScrollbarDirection getDirection() const { return direction; }

    void setFrameColor(const CColor& c) { frameColor = c; }
    const CColor& getFrameColor() const { return frameColor; }
    void setScrollerColor(const CColor& c) { scrollerColor = c; }
    const CColor& getScrollerColor() const { return scrollerColor; }
    void setBackgroundColor(const CColor& c) { backgroundColor = c; }
    const CColor& getBackgroundColor() const { return backgroundColor; }
    void setWheelInc(float inc) { wheelInc = inc; }

    // The scroller rectangle (parent coordinates); empty when nothing scrolls.
    CRect getScrollerRect() const;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;

private:
    ScrollbarDirection direction;
    CRect scrollSize;
    CCoord visibleSize{0};
    CColor frameColor{90, 90, 90, 255};
    CColor scrollerColor{90, 90, 90, 255};
    CColor backgroundColor{0, 0, 0, 0};
    CPoint startPoint;
    float startValue{0};
    bool scrolling{false};
};

class CScrollView : public CViewContainer, public IControlListener {
public:
    enum Style : int32 {
        kVerticalScrollbar = 1 << 1,   // 2
        kHorizontalScrollbar = 1 << 2, // 4
        kDontDrawFrame = 1 << 3,
        kAutoHideScrollbars = 1 << 4,
    };

    CScrollView(const CRect& size, const CRect& containerSize, int32 style, CCoord scrollbarWidth = 16,
                CBitmap* background = nullptr);

    // Content views (added to the inner content container).
    bool addView(CView* view) override;
    bool addView(CView* view, CView* before) override;
    bool removeView(CView* view, bool withForget = true) override;
    bool removeAll(bool withForget = true) override;
    uint32 getNbContentViews() const;

    // The content area. The area that scrolls is this united with the bounds
    // of the content views, so content larger than declared stays reachable.
    void setContainerSize(const CRect& cs, bool keepVisibleArea = false);
    const CRect& getContainerSize() const { return containerSize; }
    CRect getScrollArea() const;
    // Size of the visible part.
    CRect getVisibleClientRect() const;

    CScrollbar* getVerticalScrollbar() const { return vsb; }
    CScrollbar* getHorizontalScrollbar() const { return hsb; }
    void setScrollbarWidth(CCoord width);
    CCoord getScrollbarWidth() const { return scrollbarWidth; }
    int32 getStyle() const { return style; }

    // Scroll position: how far the content is moved up/left (>= 0).
    CPoint getScrollOffset() const { return scrollOffset; }
    void setScrollOffset(CPoint offset);
    void resetScrollOffset() { setScrollOffset({0, 0}); }
    // Scrolls so that `rect` (content coordinates) is visible.
    void makeRectVisible(const CRect& rect);

    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;
    void setViewSize(const CRect& rect, bool invalid = true) override;
    void drawBackgroundRect(CDrawContext* context, const CRect& rect) override;
    void valueChanged(CControl* control) override;

    // Pixels scrolled per wheel notch.
    static constexpr CCoord kWheelStep = 20;

private:
    void recalculateSubViews();
    void updateScrollbars();

    CViewContainer* content{nullptr};
    CScrollbar* vsb{nullptr};
    CScrollbar* hsb{nullptr};
    CRect containerSize;
    CPoint scrollOffset;
    CCoord scrollbarWidth;
    int32 style;
};

} // namespace VSTGUI
