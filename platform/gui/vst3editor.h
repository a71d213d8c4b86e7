// VSTGUIEditor: the base of a plug-in editor built on the GUI kit. It is the
// IPlugView the controller hands to the host: when the host attaches it to a
// window, the subclass's `open` builds its CFrame in that window; a 100 ms idle
// timer (on the host's run loop) notifies the editor with "timer fired" while
// it is open; `removed` stops the timer and calls `close`.
//
// On Linux the host's window is an X11 window ("X11EmbedWindowID") and the
// host's IRunLoop, offered by the IPlugFrame, serves the frame's connection and
// all kit timers. For tests and the test host the editor also opens without a
// window, with the platform type kPlatformTypeOffscreen: the frame then draws
// into an image that the host reads through IOffscreenEditor.
#pragma once

#include "platform/gui/cframe.h"
#include "platform/gui/cvstguitimer.h"
#include "platform/vst3/editcontroller.h"
#include "platform/vst3/fobject.h"

namespace Steinberg {

// Platform type of an editor opened without a window (test hook).
constexpr FIDString kPlatformTypeOffscreen = "Tvk3Offscreen";

// Answered by an editor view opened with kPlatformTypeOffscreen, so that a host
// across the module boundary can look at it and use it like a window would.
class IOffscreenEditor : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x3E0C5A71, 0x94D24B6F, 0xA1F7C832, 0x5D6E0B94);
    enum MouseEvent : int32 { kMouseDown = 0, kMouseMoved = 1, kMouseUp = 2 };

    // Writes what the frame shows now (window pixels) as a PNG file.
    virtual tresult PLUGIN_API saveScreenshot(FIDString pngPath) = 0;
    // Mouse input in window pixels; `buttons` are the kit's button state bits
    // (left 0x2, right 0x8, shift 0x10, control 0x20, ...).
    virtual tresult PLUGIN_API injectMouse(int32 event, double x, double y, int32 buttons) = 0;
    // The size the frame shows now, in window pixels.
    virtual tresult PLUGIN_API getFrameSize(int32* width, int32* height) = 0;
};

namespace Vst {

class VSTGUIEditor : public EditorView,
                     public IPlugViewContentScaleSupport,
                     public IOffscreenEditor,
                     public VSTGUI::VSTGUIEditorInterface,
                     public VSTGUI::CBaseObject {
public:
    // `controller` is the EditController that creates the view.
    VSTGUIEditor(void* controller, ViewRect* size = nullptr);
    ~VSTGUIEditor() override;

    // Builds the frame in `parent` (open) and takes it down (close). Called by
    // attached and removed.
    virtual bool PLUGIN_API open(void* parent,
                                 const VSTGUI::PlatformType& platformType = VSTGUI::PlatformType::kDefaultNative) = 0;
    virtual void PLUGIN_API close() = 0;

    // Period of the idle timer (100 ms by default); takes effect at once.
    void setIdleRate(int32 milliseconds);
    bool isOpen() const { return editorOpen; }
    float getContentScaleFactor() const { return contentScaleFactor; }
    // The kit's frame (the host's frame, the IPlugFrame, is getPlugFrame).
    VSTGUI::CFrame* getFrame() const override { return frame; }
    IPlugFrame* getPlugFrame() const { return plugFrame; }

    // VSTGUIEditorInterface. Edit gestures reach the host through the
    // controller, not through the frame: these do nothing.
    bool beginEdit(int32 index) override;
    bool endEdit(int32 index) override;
    int32 getKnobMode() const override;

    // CBaseObject: the idle timer's "timer fired" lets the frame idle (redraw).
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;

    // IPlugView
    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) SMTG_OVERRIDE;
    tresult PLUGIN_API attached(void* parent, FIDString type) SMTG_OVERRIDE;
    tresult PLUGIN_API removed() SMTG_OVERRIDE;
    tresult PLUGIN_API onWheel(float distance) SMTG_OVERRIDE;
    tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) SMTG_OVERRIDE;
    tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) SMTG_OVERRIDE;
    tresult PLUGIN_API onSize(ViewRect* newSize) SMTG_OVERRIDE;
    tresult PLUGIN_API canResize() SMTG_OVERRIDE { return kResultTrue; }

    // IPlugViewContentScaleSupport
    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) SMTG_OVERRIDE;

    // IOffscreenEditor
    tresult PLUGIN_API saveScreenshot(FIDString pngPath) SMTG_OVERRIDE;
    tresult PLUGIN_API injectMouse(int32 event, double x, double y, int32 buttons) SMTG_OVERRIDE;
    tresult PLUGIN_API getFrameSize(int32* width, int32* height) SMTG_OVERRIDE;

    // Asks the host to give the view `newSize` (the host answers with onSize);
    // false without a host frame or when the host refuses.
    bool requestResize(const ViewRect& newSize);

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE;
    REFCOUNT_METHODS(EditorView)
    OBJ_METHODS(VSTGUIEditor, EditorView)

protected:
    VSTGUI::SharedPointer<VSTGUI::CVSTGUITimer> timer;
    float contentScaleFactor{1.f};
    bool editorOpen{false};
    bool offscreen{false};

private:
    // Makes the host's run loop (from the IPlugFrame) serve frames opened now.
    void prepareWindowSystem();
};

} // namespace Vst
} // namespace Steinberg
