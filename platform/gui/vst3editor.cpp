/*
 * Connects a VST3 plug-in view to a VSTGUI frame, shown either embedded in a host X11 window or
 * drawn offscreen. attached opens the frame and only then starts the idle timer. The timer's
 * notifications reach notify, which idles the frame. removed stops the timer before closing. Host
 * wheel, key and size calls are forwarded to the frame. The offscreen hooks let a caller save a
 * PNG of the frame, inject mouse events and read the frame size, and they work for both frame
 * kinds.
 */
#include "platform/gui/vst3editor.h"
#include "platform/vst3/guarded.h"

#include "platform/gui/offscreen_frame.h"
#include "platform/gui/x11/x11_frame.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

namespace Steinberg::Vst {

namespace {
// Default interval between frame idle calls; setIdleRate can change it later.
constexpr VSTGUI::uint32 kIdleRateMs = 100;

// A key as the host passes it: virtual codes the kit doesn't know become 0,
// and only the kit's modifier bits are kept.
VSTGUI::VstKeyCode hostKeyCode(char16 key, int16 keyCode, int16 modifiers)
{
    VSTGUI::VstKeyCode code;
    code.character = VSTGUI::int32(key);
    // Codes past VKEY_EQUALS, and zero or negative codes, become 0 (no virtual key).
    code.virt = static_cast<unsigned char>(keyCode > 0 && keyCode <= VSTGUI::VKEY_EQUALS ? keyCode : 0);
    // Only the low four modifier bits survive: 0x13 becomes 0x03.
    code.modifier = static_cast<unsigned char>(modifiers & 0x0F);
    return code;
}
} // namespace

VSTGUIEditor::VSTGUIEditor(void* controller_, ViewRect* size)
    : EditorView(static_cast<EditController*>(controller_), size)
{
    // The timer is started only by attached after a successful open, and stopped by removed and
    // the destructor.
    timer = VSTGUI::owned(new VSTGUI::CVSTGUITimer(static_cast<VSTGUI::CBaseObject*>(this), kIdleRateMs, false));
}

VSTGUIEditor::~VSTGUIEditor()
{
    // Stopped before the reference is dropped, so it fires no more.
    if (timer)
        timer->stop();
    timer = nullptr;
}

void VSTGUIEditor::setIdleRate(int32 milliseconds)
{
    // Zero or negative intervals are ignored and the current rate stays.
    if (timer && milliseconds > 0)
        timer->setFireTime(VSTGUI::uint32(milliseconds));
}

// Both edit hooks always report false.
bool VSTGUIEditor::beginEdit(int32) { return false; }
bool VSTGUIEditor::endEdit(int32) { return false; }
int32 VSTGUIEditor::getKnobMode() const { return EditController::getHostKnobMode(); }

VSTGUI::CMessageResult VSTGUIEditor::notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message)
{
    // The message is compared by pointer first, then by text, so an equal string at another
    // address also counts; only this editor's own timer is accepted.
    if (message && sender == timer.get() &&
        (message == VSTGUI::CVSTGUITimer::kMsgTimer || std::strcmp(message, VSTGUI::CVSTGUITimer::kMsgTimer) == 0)) {
        if (frame)
            frame->idle();
        return VSTGUI::kMessageNotified;
    }
    return VSTGUI::kMessageUnknown;
}

// ---- attaching ----------------------------------------------------------------------------

tresult PLUGIN_API VSTGUIEditor::isPlatformTypeSupported(FIDString type)
{
    if (!type)
        return kInvalidArgument;
    // Only X11 embedding and offscreen are supported; a null type is an invalid argument rather
    // than plain false.
    if (std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 || std::strcmp(type, kPlatformTypeOffscreen) == 0)
        return kResultTrue;
    return kResultFalse;
}

void VSTGUIEditor::prepareWindowSystem()
{
    VSTGUI::X11::installFrameFactory();
    IRunLoop* runLoop = nullptr;
    // When the host frame has no run loop, a null one is passed on.
    if (plugFrame && plugFrame->queryInterface(IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) != kResultOk)
        runLoop = nullptr;
    VSTGUI::X11::setRunLoop(runLoop);
    if (runLoop)
        runLoop->release(); // the frame takes its own reference
}

tresult PLUGIN_API VSTGUIEditor::attached(void* parent, FIDString type)
{
    const auto scope = drivenHere();
    if (isPlatformTypeSupported(type) != kResultTrue)
        return kResultFalse;
    // A second attach without a removed in between is refused.
    if (editorOpen)
        return kResultFalse; // already attached: the host must remove it first
    offscreen = std::strcmp(type, kPlatformTypeOffscreen) == 0;
    // An offscreen editor needs no parent window; an X11 one does.
    if (!offscreen && !parent)
        return kInvalidArgument;
    // Out of memory on the way the editor is not attached, and nothing is
    // thrown into the host (open cleans up after itself).
    bool ok = false;
    try {
        if (!offscreen)
            prepareWindowSystem();
        ok = open(parent, offscreen ? VSTGUI::PlatformType::kOffscreen : VSTGUI::PlatformType::kX11EmbedWindowID);
    } catch (...) {
    }
    // Cleared whether or not open succeeded, so the run loop given to the window system is only in
    // force during open.
    VSTGUI::X11::setRunLoop(nullptr);
    if (!ok)
        return kResultFalse;
    // Marked open and the timer started only after success, so idle never reaches a frame that
    // failed to open.
    editorOpen = true;
    if (timer)
        timer->start();
    return EditorView::attached(parent, type);
}

tresult PLUGIN_API VSTGUIEditor::removed()
{
    const auto scope = drivenHere();
    if (timer)
        timer->stop();
    // The flag is cleared before close, so a repeated removed does not close again, even if close
    // threw.
    if (editorOpen) {
        editorOpen = false;
        // Closed as far as it goes: the host takes the window away anyway.
        try {
            close();
        } catch (...) {
        }
    }
    offscreen = false;
    return EditorView::removed();
}

// ---- host input -----------------------------------------------------------------------------

tresult PLUGIN_API VSTGUIEditor::onWheel(float distance)
{
    const auto scope = drivenHere();
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (!frame)
            return kResultFalse;
        VSTGUI::CPoint where;
        // The host gives only a distance, so the wheel acts at the frame's current mouse location,
        // on the Y axis, with the current buttons.
        frame->getCurrentMouseLocation(where);
        return frame->onWheel(where, VSTGUI::kMouseWheelAxisY, distance, frame->getCurrentMouseButtons()) ? kResultTrue
                                                                                                            : kResultFalse;
    });
}

tresult PLUGIN_API VSTGUIEditor::onKeyDown(char16 key, int16 keyCode, int16 modifiers)
{
    const auto scope = drivenHere();
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (!frame)
            return kResultFalse;
        VSTGUI::VstKeyCode code = hostKeyCode(key, keyCode, modifiers);
        // Only a result of 1 counts as handled.
        return frame->onKeyDown(code) == 1 ? kResultTrue : kResultFalse;
    });
}

tresult PLUGIN_API VSTGUIEditor::onKeyUp(char16 key, int16 keyCode, int16 modifiers)
{
    const auto scope = drivenHere();
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (!frame)
            return kResultFalse;
        VSTGUI::VstKeyCode code = hostKeyCode(key, keyCode, modifiers);
        return frame->onKeyUp(code) == 1 ? kResultTrue : kResultFalse;
    });
}

tresult PLUGIN_API VSTGUIEditor::onSize(ViewRect* newSize)
{
    const auto scope = drivenHere();
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (!newSize)
            return kInvalidArgument;
        // The frame is resized before the base class records the new size.
        if (frame)
            frame->setSize(newSize->getWidth(), newSize->getHeight());
        return EditorView::onSize(newSize);
    });
}

tresult PLUGIN_API VSTGUIEditor::setContentScaleFactor(ScaleFactor factor)
{
    // X11 has no backing scale: the host sizes the window through onSize and
    // the frame's zoom follows from there.
    if (!(factor > 0.f))
        return kInvalidArgument;
    // Stored only: NaN, zero and negative factors are refused by the test above, and the frame is
    // not touched.
    contentScaleFactor = factor;
    return kResultTrue;
}

bool VSTGUIEditor::requestResize(const ViewRect& newSize)
{
    if (!plugFrame)
        return false;
    // Copied because resizeView takes a non-const pointer; only kResultTrue counts as granted.
    ViewRect r = newSize;
    return plugFrame->resizeView(this, &r) == kResultTrue;
}

// ---- offscreen hook --------------------------------------------------------------------------

tresult PLUGIN_API VSTGUIEditor::saveScreenshot(FIDString pngPath)
{
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (!pngPath || !frame || !frame->isOpen())
            return kResultFalse;
        // An offscreen frame writes its own image.
        if (auto* off = VSTGUI::COffscreenPlatformFrame::of(frame))
            return off->savePNG(pngPath) ? kResultOk : kResultFalse;
        // A frame in a window: draw it once more into an image of the window size.
        VSTGUI::CRect size;
        if (!frame->getPlatformFrame()->getSize(size) || size.isEmpty())
            return kResultFalse;
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(std::lround(size.getWidth())), int(std::lround(size.getHeight())));
        cairo_t* cr = cairo_create(surface);
        // Redraws the whole frame into the new image.
        frame->platformDrawRect(cr, size);
        cairo_destroy(cr);
        const bool ok = cairo_surface_write_to_png(surface, pngPath) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        return ok ? kResultOk : kResultFalse;
    });
}

tresult PLUGIN_API VSTGUIEditor::injectMouse(int32 event, double x, double y, int32 buttons)
{
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (!frame || !frame->isOpen())
            return kResultFalse;
        VSTGUI::CPoint where(x, y);
        const VSTGUI::CButtonState state(buttons);
        // Offscreen frames take mouse events through their own handlers; any other event code is
        // an invalid argument.
        if (auto* off = VSTGUI::COffscreenPlatformFrame::of(frame)) {
            switch (event) {
            case kMouseDown:
                off->mouseDown(where, state);
                return kResultOk;
            case kMouseMoved:
                off->mouseMoved(where, state);
                return kResultOk;
            case kMouseUp:
                off->mouseUp(where, state);
                return kResultOk;
            default:
                return kInvalidArgument;
            }
        }
        // A frame in a window gets the same three events through its platform handlers.
        switch (event) {
        case kMouseDown:
            frame->platformOnMouseDown(where, state);
            return kResultOk;
        case kMouseMoved:
            frame->platformOnMouseMoved(where, state);
            return kResultOk;
        case kMouseUp:
            frame->platformOnMouseUp(where, state);
            return kResultOk;
        default:
            return kInvalidArgument;
        }
    });
}

tresult PLUGIN_API VSTGUIEditor::getFrameSize(int32* width, int32* height)
{
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (!width || !height)
            return kInvalidArgument;
        if (!frame || !frame->isOpen())
            return kResultFalse;
        VSTGUI::CRect size;
        // Sides are rounded to whole pixels, so 99.6 becomes 100.
        frame->getPlatformFrame()->getSize(size);
        *width = int32(std::lround(size.getWidth()));
        *height = int32(std::lround(size.getHeight()));
        return kResultOk;
    });
}

tresult PLUGIN_API VSTGUIEditor::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // Adds content scaling and the offscreen hooks; every other interface is left to the base
    // view.
    QUERY_INTERFACE(iid, obj, IPlugViewContentScaleSupport::iid, IPlugViewContentScaleSupport)
    QUERY_INTERFACE(iid, obj, IOffscreenEditor::iid, IOffscreenEditor)
    return EditorView::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
