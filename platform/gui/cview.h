// CView: the base of everything shown in a frame. A view has a rectangle in
// its parent container's coordinates, draws itself into a CDrawContext whose
// drawing space is that parent's, and receives the mouse in those
// coordinates too.
#pragma once

#include "platform/gui/cbitmap.h"
#include "platform/gui/cbuttonstate.h"
#include "platform/gui/ccolor.h"
#include "platform/gui/cdrawcontext.h"
#include "platform/gui/crect.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/vstguibase.h"

#include <string>

namespace VSTGUI {

class CFrame;
class CViewContainer;
class CControl;
class CBitmap;
class IDataPackage;
class IDragCallback;

class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    CView(const CView& other);
    ~CView() override;

    // Drawing
    // Draws the whole view (the default draws the background bitmap) and
    // clears the dirty mark.
    virtual void draw(CDrawContext* context);
    // Draws the part `updateRect` (parent coordinates); the default calls draw.
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);
    // Whether the view meets `updateRect` (parent coordinates).
    virtual bool checkUpdate(const CRect& updateRect) const { return updateRect.rectOverlap(size); }

    // Marks the view for redraw at the frame's next idle pass.
    virtual void setDirty(bool state = true);
    virtual bool isDirty() const { return dirty; }
    // Asks the frame to redraw the view's rectangle on the next paint.
    virtual void invalid();
    // Same for a part of it (parent coordinates).
    virtual void invalidRect(const CRect& rect);

    // Mouse (points in parent coordinates)
    virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
    // The press was taken away (a modal session started, the view was removed).
    virtual CMouseEventResult onMouseCancel();
    virtual CMouseEventResult onMouseEntered(CPoint& where, const CButtonState& buttons);
    virtual CMouseEventResult onMouseExited(CPoint& where, const CButtonState& buttons);
    // `distance` in notches, positive upwards/leftwards.
    virtual bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                         const CButtonState& buttons);
    bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons)
    {
        return onWheel(where, kMouseWheelAxisY, distance, buttons);
    }
    // Whether the view takes a press at `where` (its mouseable area).
    virtual bool hitTest(const CPoint& where, const CButtonState& buttons = -1);

    virtual void setMouseEnabled(bool state = true) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }
    virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    CRect& getMouseableArea(CRect& rect) const { return rect = mouseableArea; }
    const CRect& getMouseableArea() const { return mouseableArea; }

    // Keys: return 1 when handled, -1 when not.
    virtual int32 onKeyDown(VstKeyCode& keyCode);
    virtual int32 onKeyUp(VstKeyCode& keyCode);

    // Focus
    virtual void takeFocus() {}
    virtual void looseFocus() {}
    void setWantsFocus(bool state) { wantsFocusFlag = state; }
    bool wantsFocus() const { return wantsFocusFlag; }

    // Size and place
    const CRect& getViewSize() const { return size; }
    CRect& getViewSize(CRect& rect) const { return rect = size; }
    // Moves/resizes the view. A mouseable area equal to the old rectangle
    // becomes the new one; any other is moved along.
    virtual void setViewSize(const CRect& rect, bool invalid = true);
    CCoord getWidth() const { return size.getWidth(); }
    CCoord getHeight() const { return size.getHeight(); }
    // The part of the view that its ancestors do not clip away (parent coordinates).
    CRect getVisibleViewSize() const;
    virtual void parentSizeChanged() {}
    virtual bool sizeToFit() { return false; }

    // Look
    virtual void setVisible(bool state);
    bool isVisible() const { return visible; }
    virtual void setAlphaValue(float alpha);
    float getAlphaValue() const { return alphaValue; }
    // A transparent view draws no opaque background; clicks that it does not
    // handle fall through to the views below it.
    virtual void setTransparency(bool val) { transparent = val; }
    bool getTransparency() const { return transparent; }
    virtual void setBackground(CBitmap* background);
    CBitmap* getBackground() const { return background; }
    virtual void setDisabledBackground(CBitmap* background);
    CBitmap* getDisabledBackground() const { return disabledBackground; }
    CBitmap* getDrawBackground() const { return background; }

    // Tooltip shown by the frame after the mouse rests on the view.
    void setTooltipText(UTF8StringPtr text);
    const std::string& getTooltipText() const { return tooltip; }

    // Tree
    // Called when the view enters a container that is in a frame (`parent` is
    // that container); returns true when it became attached.
    virtual bool attached(CView* parent);
    // Called when it leaves the frame.
    virtual bool removed(CView* parent);
    bool isAttached() const { return attachedFlag; }
    CView* getParentView() const { return parentView; }
    CViewContainer* getParentContainer() const;
    CFrame* getFrame() const { return frame; }
    void setParentView(CView* p) { parentView = p; }
    void setFrame(CFrame* f) { frame = f; }
    virtual CViewContainer* asViewContainer() { return nullptr; }
    virtual const CViewContainer* asViewContainer() const { return nullptr; }
    virtual CControl* asControl() { return nullptr; }

    // Coordinate conversions. "Local" is the space the view's rectangle and
    // mouse points are in (the parent's child space); a container's local
    // space is its own child space. Frame coordinates are the frame's layout
    // space (not multiplied by the zoom).
    virtual CPoint& localToFrame(CPoint& point) const;
    virtual CPoint& frameToLocal(CPoint& point) const;
    CRect& localToFrame(CRect& rect) const;
    CRect& frameToLocal(CRect& rect) const;

    // Starts dragging data out of the frame (see CFrame::doDrag).
    bool doDrag(IDataPackage* source, const CPoint& offset = CPoint(0, 0), CBitmap* dragBitmap = nullptr,
                IDragCallback* callback = nullptr);

    virtual CView* newCopy() const { return nullptr; }

protected:
    CRect size;
    CRect mouseableArea;
    CView* parentView{nullptr};
    CFrame* frame{nullptr};
    SharedPointer<CBitmap> background;
    SharedPointer<CBitmap> disabledBackground;
    std::string tooltip;
    float alphaValue{1.f};
    bool dirty{false};
    bool mouseEnabled{true};
    bool visible{true};
    bool transparent{false};
    bool attachedFlag{false};
    bool wantsFocusFlag{false};
};

} // namespace VSTGUI
