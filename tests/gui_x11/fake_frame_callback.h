// A stand-in for CFrame on the backend seam: paints a fixed picture and records
// what the window backend delivers. Include before any X11 header (Xlib's
// `None` macro hides DragOperation::None).
#pragma once

#include "platform/gui/platform_frame.h"

#include <cairo.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace x11test {

// Defined here, before any X11 header can turn None into a macro, so tests can name the refusing
// answer.
inline constexpr VSTGUI::DragOperation kRefuseDrop = VSTGUI::DragOperation::None;

// Records, in order, each call the window backend makes into the public vectors, and paints a
// fixed picture; tests read the vectors directly.
class FakeFrameCallback : public VSTGUI::IPlatformFrameCallback {
public:
    struct Mouse {
        char kind; // 'd' down, 'm' moved, 'u' up, 'x' exited
        VSTGUI::CPoint where;
        int32_t buttons;
    };
    struct Drag {
        char kind; // 'e' enter, 'm' move, 'l' leave, 'd' drop
        VSTGUI::CPoint pos;
        int32_t modifiers;
        std::vector<std::string> paths;
    };

    // Paints the left half of the window red and the right half blue.
    int width = 200;
    // The rect passed to each draw call.
    std::vector<VSTGUI::CRect> drawn;
    // The thread of each draw call, kept parallel to drawn.
    std::vector<std::thread::id> drawThreads;
    std::vector<Mouse> mouse;
    std::vector<float> wheel;
    std::vector<VSTGUI::CMouseWheelAxis> wheelAxes;
    std::vector<VSTGUI::VstKeyCode> keys;
    std::vector<Drag> drags;
    // The answer given to drag enter and move; kRefuseDrop makes them refuse.
    VSTGUI::DragOperation dropAnswer = VSTGUI::DragOperation::Copy;
    // Called at a mouse press (after it was recorded).
    std::function<void()> onMouseDown;

    // The fill ignores r and starts at 0 with sizes of 10000, so whatever area is drawn gets the
    // same red/blue split at width/2.
    void platformDrawRect(cairo_t* cr, const VSTGUI::CRect& r) override
    {
        drawn.push_back(r);
        drawThreads.push_back(std::this_thread::get_id());
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 0, 0, width / 2, 10000);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, width / 2, 0, 10000, 10000);
        cairo_fill(cr);
    }
    VSTGUI::CMouseEventResult platformOnMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& b) override
    {
        mouse.push_back({'d', where, b.get()});
        // The hook runs after the press is recorded, so it can already find that press in mouse.
        if (onMouseDown)
            onMouseDown();
        return VSTGUI::kMouseEventHandled;
    }
    VSTGUI::CMouseEventResult platformOnMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& b) override
    {
        mouse.push_back({'m', where, b.get()});
        return VSTGUI::kMouseEventHandled;
    }
    VSTGUI::CMouseEventResult platformOnMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& b) override
    {
        mouse.push_back({'u', where, b.get()});
        return VSTGUI::kMouseEventHandled;
    }
    VSTGUI::CMouseEventResult platformOnMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& b) override
    {
        mouse.push_back({'x', where, b.get()});
        return VSTGUI::kMouseEventHandled;
    }
    bool platformOnMouseWheel(const VSTGUI::CPoint&, const VSTGUI::CMouseWheelAxis& axis, const float& distance,
                              const VSTGUI::CButtonState&) override
    {
        wheel.push_back(distance);
        wheelAxes.push_back(axis);
        return true;
    }
    bool platformOnKeyDown(VSTGUI::VstKeyCode& code) override
    {
        keys.push_back(code);
        return true;
    }
    bool platformOnKeyUp(VSTGUI::VstKeyCode&) override { return true; }

    VSTGUI::DragOperation platformOnDragEnter(VSTGUI::DragEventData data) override
    {
        record('e', data);
        return dropAnswer;
    }
    VSTGUI::DragOperation platformOnDragMove(VSTGUI::DragEventData data) override
    {
        record('m', data);
        return dropAnswer;
    }
    void platformOnDragLeave(VSTGUI::DragEventData data) override { record('l', data); }
    bool platformOnDrop(VSTGUI::DragEventData data) override
    {
        record('d', data);
        return true;
    }
    void platformOnActivate(bool) override {}
    void platformScaleFactorChanged(double) override {}

    // Counts the mouse events of one kind.
    int count(char kind) const
    {
        int n = 0;
        for (const auto& m : mouse)
            n += m.kind == kind;
        return n;
    }
    // Returns the newest mouse event of one kind, or null if none was recorded.
    const Mouse* last(char kind) const
    {
        for (auto it = mouse.rbegin(); it != mouse.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }
    int dragCount(char kind) const
    {
        int n = 0;
        for (const auto& d : drags)
            n += d.kind == kind;
        return n;
    }

private:
    void record(char kind, const VSTGUI::DragEventData& data)
    {
        // Position and modifiers are copied in every case; paths stay empty unless a package is
        // present.
        Drag d{kind, data.pos, data.modifiers.get(), {}};
        if (data.drag) {
            for (uint32_t i = 0; i < data.drag->getCount(); ++i) {
                const void* buffer = nullptr;
                VSTGUI::IDataPackage::Type type;
                const uint32_t size = data.drag->getData(i, buffer, type);
                if (type == VSTGUI::IDataPackage::kFilePath)
                    d.paths.emplace_back(static_cast<const char*>(buffer), size);
            }
        }
        drags.push_back(std::move(d));
    }
};

} // namespace x11test
