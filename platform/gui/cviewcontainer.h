// CViewContainer: a view holding child views. Children are kept in the order
// they were added, which is their drawing order (first at the bottom) and,
// reversed, their hit order. Child rectangles are in the container's child
// space: its own rectangle's top-left corner is (0, 0) there.
#pragma once

#include "platform/gui/cview.h"

#include <functional>
#include <vector>

namespace VSTGUI {

struct GetViewOptions {
    enum Flags : uint32 { kNone = 0, kMouseEnabled = 1, kDeep = 2, kIncludeViewContainer = 4, kIncludeInvisible = 8 };
    uint32 flags{kNone};
    GetViewOptions& mouseEnabled(bool s = true) { return set(kMouseEnabled, s); }
    GetViewOptions& deep(bool s = true) { return set(kDeep, s); }
    GetViewOptions& includeViewContainer(bool s = true) { return set(kIncludeViewContainer, s); }
    GetViewOptions& includeInvisible(bool s = true) { return set(kIncludeInvisible, s); }
    bool getMouseEnabled() const { return flags & kMouseEnabled; }
    bool getDeep() const { return flags & kDeep; }
    bool getIncludeViewContainer() const { return flags & kIncludeViewContainer; }
    bool getIncludeInvisible() const { return flags & kIncludeInvisible; }

private:
    GetViewOptions& set(uint32 f, bool s)
    {
        flags = s ? (flags | f) : (flags & ~f);
        return *this;
    }
};

class CViewContainer : public CView {
public:
    explicit CViewContainer(const CRect& size);
    CViewContainer(const CViewContainer& other) = delete;
    ~CViewContainer() override;

    // Children. The container takes the caller's reference: a new view passed
    // to addView belongs to the container. Removing a view releases it unless
    // `withForget` is false (then the caller gets that reference back).
    virtual bool addView(CView* view);
    virtual bool addView(CView* view, CView* before);
    virtual bool addView(CView* view, const CRect& mouseableArea, bool mouseEnabled = true);
    virtual bool removeView(CView* view, bool withForget = true);
    virtual bool removeAll(bool withForget = true);
    virtual bool changeViewZOrder(CView* view, uint32 newIndex);
    bool isChild(CView* view, bool deep = false) const;
    uint32 getNbViews() const { return static_cast<uint32>(children.size()); }
    CView* getView(uint32 index) const { return index < children.size() ? children[index] : nullptr; }
    bool hasChildren() const { return !children.empty(); }
    template <class T>
    T* getChildViewOfType(bool deep = false) const;
    // Calls `f` for every child in order, allocating nothing (destructors
    // use it); a child that `f` removes is not visited again.
    void forEachChild(const std::function<void(CView*)>& f) const;

    // The topmost visible child at `where` (parent coordinates of this
    // container); with options: only mouse-enabled ones, deep search,
    // containers included.
    virtual CView* getViewAt(const CPoint& where, const GetViewOptions& options = GetViewOptions()) const;
    // All containers/views from this container's child down to the view at
    // `where` (outermost first), for hover tracking.
    void getViewsAt(const CPoint& where, std::vector<CView*>& views, const GetViewOptions& options) const;

    // Look
    virtual void setBackgroundColor(const CColor& color);
    const CColor& getBackgroundColor() const { return backgroundColor; }
    void setBackgroundOffset(const CPoint& p) { backgroundOffset = p; }
    const CPoint& getBackgroundOffset() const { return backgroundOffset; }
    // Draws the background colour (unless transparent) and bitmap into `rect`.
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& rect);

    // Drop target for drags over this container (not owned).
    void setDropTarget(IDropTarget* target) { dropTarget = target; }
    IDropTarget* getDropTarget() const { return dropTarget; }

    // CView
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseCancel() override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;
    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    void setViewSize(const CRect& rect, bool invalid = true) override;
    void setDirty(bool state = true) override;
    void invalidRect(const CRect& rect) override;
    CViewContainer* asViewContainer() override { return this; }
    const CViewContainer* asViewContainer() const override { return this; }
    CPoint& localToFrame(CPoint& point) const override;
    CPoint& frameToLocal(CPoint& point) const override;

    // The child that took the current press (gets its moves and release).
    CView* getMouseDownView() const { return mouseDownView; }
    void setMouseDownView(CView* view);

    // Invalidates every dirty view below this one (and clears nothing: the
    // views clear their own mark when they draw).
    void invalidateDirtyViews();

    // Converts a point from the parent's space into the child space.
    CPoint toChildSpace(const CPoint& parentPoint) const
    {
        return {parentPoint.x - size.left, parentPoint.y - size.top};
    }

protected:
    // Draws the children that meet `updateRect` (child space).
    virtual void drawChildren(CDrawContext* context, const CRect& updateRect);
    virtual void onChildRemoved(CView* child);

    std::vector<CView*> children;
    CColor backgroundColor{kBlackCColor};
    CPoint backgroundOffset;
    IDropTarget* dropTarget{nullptr};
    CView* mouseDownView{nullptr};
};

template <class T>
T* CViewContainer::getChildViewOfType(bool deep) const
{
    for (CView* v : children) {
        if (auto t = dynamic_cast<T*>(v))
            return t;
        if (deep)
            if (auto c = v->asViewContainer())
                if (auto t = c->template getChildViewOfType<T>(true))
                    return t;
    }
    return nullptr;
}

} // namespace VSTGUI
