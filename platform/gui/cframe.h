// CFrame: the root container shown in a window (or offscreen). Its children
// are laid out in the frame's layout space (frame coordinates); the window
// shows that space multiplied by the zoom factor. The frame dispatches the
// mouse (capture, hover, modal sessions, mouse observers), the keyboard and
// drops, redraws invalid areas, shows tooltips and runs view animations.
#pragma once

#include "platform/gui/animation.h"
#include "platform/gui/cviewcontainer.h"
#include "platform/gui/platform_frame.h"

#include <memory>
#include <optional>
#include <vector>

namespace VSTGUI {

class CFrame;
class CVSTGUITimer;

// The editor object behind a frame (a plug-in editor binding).
class VSTGUIEditorInterface {
public:
    virtual void doIdleStuff() {}
    virtual int32 getKnobMode() const { return -1; }
    virtual bool beginEdit(int32 /*index*/) { return false; }
    virtual bool endEdit(int32 /*index*/) { return false; }
    virtual bool beforeSizeChange(const CRect& /*newSize*/, const CRect& /*oldSize*/) { return true; }
    virtual CFrame* getFrame() const { return frame; }

protected:
    VSTGUIEditorInterface() = default;
    virtual ~VSTGUIEditorInterface() = default;
    CFrame* frame{nullptr};
};

// Watches the mouse over a frame. Points are in frame coordinates.
class IMouseObserver {
public:
    virtual ~IMouseObserver() = default;
    virtual void onMouseEntered(CView* /*view*/, CFrame* /*frame*/) {}
    virtual void onMouseExited(CView* /*view*/, CFrame* /*frame*/) {}
    virtual CMouseEventResult onMouseMoved(CFrame* /*frame*/, const CPoint& /*where*/,
                                           const CButtonState& /*buttons*/)
    {
        return kMouseEventNotHandled;
    }
    // Sees every press before the views; kMouseEventHandled stops it there.
    virtual CMouseEventResult onMouseDown(CFrame* /*frame*/, const CPoint& /*where*/,
                                          const CButtonState& /*buttons*/)
    {
        return kMouseEventNotHandled;
    }
};

// Watches key presses before the views. Return 1 to consume a key.
class IKeyboardHook {
public:
    virtual ~IKeyboardHook() = default;
    virtual int32 onKeyDown(const VstKeyCode& code, CFrame* frame) = 0;
    virtual int32 onKeyUp(const VstKeyCode& code, CFrame* frame) = 0;
};

using ModalViewSessionID = uint32;

class CFrame : public CViewContainer, public IPlatformFrameCallback {
public:
    // `size` is the layout size at zoom 1 (its origin is ignored).
    CFrame(const CRect& size, VSTGUIEditorInterface* editor);

    // Shows the frame in a native window (through the installed backend
    // factory, see platform_frame.h) or, with PlatformType::kOffscreen,
    // in an offscreen image (see offscreen_frame.h).
    bool open(void* parent, PlatformType type = PlatformType::kDefaultNative);
    // Opens with a given backend (the frame deletes it when it closes).
    bool open(IPlatformFrame* platformFrame);
    // Ends modal sessions, removes all views and deletes the backend. The
    // creator still holds its reference and releases it with forget()
    // afterwards (a frame released while open closes itself first).
    void close();
    bool isOpen() const { return platformFrame != nullptr; }

    IPlatformFrame* getPlatformFrame() const { return platformFrame.get(); }
    VSTGUIEditorInterface* getEditor() const { return editor; }

    // Zoom: the window shows the layout at this factor. The frame's view size
    // (window pixels) follows; children keep their layout coordinates.
    bool setZoom(double zoomFactor);
    double getZoom() const { return zoom; }
    // The backend's backing scale factor (1 on X11).
    double getScaleFactor() const;

    // Sets the window size in window pixels (layout size x zoom).
    bool setSize(CCoord width, CCoord height);
    void setViewSize(const CRect& rect, bool invalid = true) override;
    // The layout size (view size / zoom).
    CRect getLayoutSize() const;

    // Redraw
    // Repaints views marked dirty, then lets the editor idle.
    void idle();
    void invalid() override { invalidRect(CRect(0, 0, getLayoutSize().getWidth(), getLayoutSize().getHeight())); }
    // `rect` in frame coordinates.
    void invalidRect(const CRect& rect) override;
    // Paints a part of the frame (frame coordinates) into `context`, whose
    // drawing space is the window's pixel space.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;

    // Mouse observers and keyboard hooks (not owned).
    void registerMouseObserver(IMouseObserver* observer);
    void unregisterMouseObserver(IMouseObserver* observer);
    void registerKeyboardHook(IKeyboardHook* hook);
    void unregisterKeyboardHook(IKeyboardHook* hook);

    // Modal view sessions: while one is open only its view gets the mouse and
    // the keyboard. A view that is not in the frame yet is added on top for the
    // session (taking the caller's reference) and removed when it ends.
    std::optional<ModalViewSessionID> beginModalViewSession(CView* view);
    bool endModalViewSession(ModalViewSessionID sessionID);
    CView* getModalView() const;
    // The older single-modal-view form; nullptr ends it.
    bool setModalView(CView* view);

    // Keyboard focus.
    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView; }
    // Keys dispatched as a backend would (focus view, then hooks and views).
    int32 onKeyDown(VstKeyCode& keyCode) override;
    int32 onKeyUp(VstKeyCode& keyCode) override;

    // Tooltips appear after the mouse rests `delayTimeInMs` on a view.
    void enableTooltips(bool state, uint32 delayTimeInMs = 1000);
    bool tooltipsEnabled() const { return tooltipDelay > 0 && tooltipsOn; }
    // The tooltip text shown now (empty when none).
    const std::string& getShownTooltip() const { return shownTooltip; }

    Animation::Animator* getAnimator();

    // Starts dragging data out of the window through the backend.
    bool doDrag(const DragDescription& desc, IDragCallback* callback = nullptr);

    bool setCursor(CCursorType type);
    bool getCurrentMouseLocation(CPoint& where) const; // frame coordinates
    CButtonState getCurrentMouseButtons() const;
    // Views under the mouse from outermost to innermost (hover chain).
    const std::vector<CView*>& getMouseViews() const { return mouseViews; }

    // Edit gestures of controls, forwarded to the editor.
    void beginEdit(int32 index);
    void endEdit(int32 index);

    // CView / CViewContainer
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const CButtonState& buttons) override;
    bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                 const CButtonState& buttons) override;
    bool removeView(CView* view, bool withForget = true) override;
    bool removeAll(bool withForget = true) override;
    CPoint& localToFrame(CPoint& point) const override { return point; }
    CPoint& frameToLocal(CPoint& point) const override { return point; }
    void setDirty(bool state = true) override { CView::setDirty(state); }

    // Called by a view that leaves the tree (drops references the frame keeps).
    void onViewRemoved(CView* view);
    // Called by views that shrink/hide under the mouse: recomputes hover.
    void checkMouseViews(const CPoint& where, const CButtonState& buttons);
    // The same at the last known mouse position, with no button held.
    void checkMouseViews() { checkMouseViews(lastMousePos, 0); }

    // IPlatformFrameCallback (points in window pixels)
    void platformDrawRect(cairo_t* context, const CRect& updateRect) override;
    CMouseEventResult platformOnMouseDown(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult platformOnMouseMoved(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult platformOnMouseUp(CPoint& where, const CButtonState& buttons) override;
    CMouseEventResult platformOnMouseExited(CPoint& where, const CButtonState& buttons) override;
    bool platformOnMouseWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance,
                              const CButtonState& buttons) override;
    bool platformOnKeyDown(VstKeyCode& keyCode) override;
    bool platformOnKeyUp(VstKeyCode& keyCode) override;
    DragOperation platformOnDragEnter(DragEventData data) override;
    DragOperation platformOnDragMove(DragEventData data) override;
    void platformOnDragLeave(DragEventData data) override;
    bool platformOnDrop(DragEventData data) override;
    void platformOnActivate(bool state) override;
    void platformScaleFactorChanged(double newScaleFactor) override;

protected:
    ~CFrame() override;
    void beforeDelete() override;

private:
    CPoint toFrame(const CPoint& windowPoint) const { return {windowPoint.x / zoom, windowPoint.y / zoom}; }
    void clearMouseViews(const CPoint& where, const CButtonState& buttons, bool callExited);
    void cancelCapture();
    // Converts a frame point into the space of `view`'s mouse events.
    static CPoint toViewSpace(const CView* view, const CPoint& framePoint);
    CViewContainer* findDropContainer(const CPoint& where) const;
    CPoint toDropTargetSpace(CViewContainer* container, const CPoint& framePoint) const;
    void tooltipCheck(const CPoint& where);
    void hideTooltip();
    void onTooltipTimer();
    void drawTooltip(CDrawContext* context);

    VSTGUIEditorInterface* editor;
    std::unique_ptr<IPlatformFrame> platformFrame;
    double zoom{1.};
    CRect layoutSize;
    std::vector<IMouseObserver*> mouseObservers;
    std::vector<IKeyboardHook*> keyboardHooks;
    struct ModalSession {
        ModalViewSessionID id;
        CView* view;
        bool addedByFrame;
    };
    std::vector<ModalSession> modalSessions;
    ModalViewSessionID nextSessionID{1};
    CView* focusView{nullptr};
    std::vector<CView*> mouseViews; // remembered
    CPoint lastMousePos{-1e9, -1e9};
    CButtonState lastButtons;
    CViewContainer* dragTargetContainer{nullptr};
    bool modalMouseDown{false};
    bool mouseInside{false};
    SharedPointer<Animation::Animator> animator;
    // Tooltips
    bool tooltipsOn{false};
    uint32 tooltipDelay{0};
    SharedPointer<CVSTGUITimer> tooltipTimer;
    CView* tooltipView{nullptr};
    std::string shownTooltip;
    CRect tooltipRect;
    bool tooltipDrawnByFrame{false};
    bool inClose{false};
};

} // namespace VSTGUI
