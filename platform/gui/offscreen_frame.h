// Offscreen window backend: the frame draws into an image surface of its
// window size (layout size x zoom x backing scale). Tests use it to inject
// mouse, wheel, key and drag events as a window system would, to read pixels
// and to save the picture as PNG. All points here are window pixels.
#pragma once

#include "platform/gui/cbitmap.h"
#include "platform/gui/cframe.h"
#include "platform/gui/platform_frame.h"

#include <string>
#include <vector>

namespace VSTGUI {

class COffscreenPlatformFrame : public IPlatformFrame {
public:
    COffscreenPlatformFrame(IPlatformFrameCallback* frame, const CRect& size, double scaleFactor = 1.);
    ~COffscreenPlatformFrame() override;

    // The backend of a frame opened offscreen (nullptr otherwise).
    static COffscreenPlatformFrame* of(CFrame* frame);

    // IPlatformFrame
    bool getSize(CRect& size) const override;
    bool setSize(const CRect& newSize) override;
    bool invalidRect(const CRect& rect) override;
    double getScaleFactor() const override { return scaleFactor; }
    void setMouseCapture(bool state) override { captured = state; }
    bool setMouseCursor(CCursorType type) override;
    bool getCurrentMousePosition(CPoint& pos) const override;
    bool getCurrentMouseButtons(CButtonState& buttons) const override;
    bool showTooltip(const CRect& rect, const char* utf8Text) override;
    bool hideTooltip() override;
    bool doDrag(const DragDescription& desc, IDragCallback* callback) override;
    void* getPlatformRepresentation() const override { return nullptr; }

    // Test side
    // Paints the invalid area now (events flush first, as a window would
    // have repainted between them).
    void flush();
    // Repaints the whole window.
    void redrawAll();
    bool hasInvalidRect() const { return !invalid.isEmpty(); }
    const CRect& getInvalidRect() const { return invalid; }
    // Pixel in device pixels (flushes first).
    CColor getPixel(int32 x, int32 y);
    // The picture as a bitmap of device pixels (flushes first).
    SharedPointer<IPlatformBitmap> getBitmap();
    bool savePNG(const std::string& path);

    CMouseEventResult mouseDown(CPoint where, CButtonState buttons = kLButton);
    CMouseEventResult mouseMoved(CPoint where, CButtonState buttons = 0);
    CMouseEventResult mouseUp(CPoint where, CButtonState buttons = kLButton);
    CMouseEventResult mouseExited();
    // A full click: down and up at `where`.
    void click(CPoint where, CButtonState buttons = kLButton);
    bool wheel(CPoint where, float distance, CMouseWheelAxis axis = kMouseWheelAxisY, CButtonState buttons = 0);
    bool keyDown(VstKeyCode code);
    bool keyUp(VstKeyCode code);
    // Types `text` (ASCII) as key presses.
    void typeText(const std::string& text);
    // Presses a key without a character (VKEY_RETURN, ...).
    bool pressVirtualKey(unsigned char virt, unsigned char modifier = 0);

    DragOperation dragEnter(IDataPackage* data, CPoint where, CButtonState modifiers = 0);
    DragOperation dragMove(IDataPackage* data, CPoint where, CButtonState modifiers = 0);
    void dragLeave(IDataPackage* data, CPoint where);
    bool drop(IDataPackage* data, CPoint where, CButtonState modifiers = 0);

    // What the frame asked for.
    CCursorType getCursor() const { return cursor; }
    const std::string& getTooltip() const { return tooltip; }
    struct StartedDrag {
        SharedPointer<IDataPackage> data;
        SharedPointer<CBitmap> bitmap;
        CPoint offset;
    };
    const std::vector<StartedDrag>& getStartedDrags() const { return drags; }
    // Whether to report drags as started (default true); a started drag ends
    // at once with `dragResult`.
    void setDragResult(DragResult result) { dragResult = result; }
    int32 getInvalidCount() const { return invalidCount; }

private:
    void ensureSurface();
    IPlatformFrameCallback* frame;
    CRect size;
    double scaleFactor;
    cairo_surface_t* surface{nullptr};
    CRect invalid;
    CPoint mousePos{-1, -1};
    CButtonState mouseButtons;
    CCursorType cursor{kCursorDefault};
    std::string tooltip;
    std::vector<StartedDrag> drags;
    DragResult dragResult{kDragCopied};
    int32 invalidCount{0};
    bool captured{false};
    bool painting{false};
};

} // namespace VSTGUI
