// What every control of the editor shares.
//
// Getting a bitmap: the editor loads each skin bitmap (skinbitmap.h) and hands
// it to the control through a setter; the control takes its own reference
// (SharedPointer) and drops it when the setter is called again or the control
// is destroyed. A strip bitmap holds N frames stacked vertically; frame i is
// drawn with drawStripFrame. When a bitmap is missing (isBitmapMissing: none
// loaded, or a skin file that failed) the control draws its plain replacement.
//
// Reporting to the editor, one of two ways:
//  - a CControl with a tag reports through its listener (the editor):
//    valueChanged after the user changed the value, and beginEdit/endEdit
//    around a drag or a momentary press. setValue only shows a value.
//  - a view without tag (push buttons, note boxes, ...) or a special event
//    (a right click) calls an EditorCallback: an editor member (or any
//    callable taking the editor first) invoked on the owning editor given to
//    the view's constructor, or on editorBehind(listener).
#pragma once

#include "platform/gui/cbitmap.h"
#include "platform/gui/cbuttonstate.h"
#include "platform/gui/ccontrol.h"
#include "platform/gui/cdrawcontext.h"
#include "platform/gui/cfont.h"

#include <functional>
#include <utility>

class TarvexEditor;

// --- Mouse state tests ----------------------------------------------------

// Only the left button down (any modifiers).
inline bool isLeftPress(int32_t state)
{
    return (state & VSTGUI::kButtonMask) == VSTGUI::kLButton;
}
// Only the right button down.
inline bool isRightPress(int32_t state)
{
    return (state & VSTGUI::kButtonMask) == VSTGUI::kRButton;
}
// Ctrl without Shift, Alt or the command key.
inline bool isCtrlAlone(int32_t state)
{
    return (state & VSTGUI::kModifierMask) == VSTGUI::kControl;
}
inline bool withShift(int32_t state)
{
    return (state & VSTGUI::kShift) != 0;
}
inline bool withCtrl(int32_t state)
{
    return (state & VSTGUI::kControl) != 0;
}
inline bool withAlt(int32_t state)
{
    return (state & VSTGUI::kAlt) != 0;
}

// --- Editor callbacks -----------------------------------------------------

// A call into the editor with a fixed argument list. Empty by default;
// invoking an empty callback, or one without an editor, does nothing.
// Bind an editor member (`&TarvexEditor::nextPatternFile`) or a callable
// taking (TarvexEditor&, Args...).
template <typename... Args>
class EditorCallback {
public:
    using Function = std::function<void(TarvexEditor&, Args...)>;

    EditorCallback() = default;
    template <typename F, typename = std::enable_if_t<std::is_constructible_v<Function, F>>>
    EditorCallback(F&& f) : function(std::forward<F>(f))
    {
    }

    explicit operator bool() const { return static_cast<bool>(function); }

    void operator()(TarvexEditor* editor, Args... args) const
    {
        if (function && editor)
            function(*editor, args...);
    }

private:
    Function function;
};

// The editor a control reports to when its listener is the editor itself;
// nullptr for any other listener or none.
TarvexEditor* editorBehind(VSTGUI::IControlListener* listener);

// --- Radio groups ---------------------------------------------------------

class RadioGroup;

// A button that can belong to a RadioGroup.
class RadioGroupMember {
public:
    virtual ~RadioGroupMember();

    void setLocked(bool state) { locked = state; }
    bool isLocked() const { return locked; }
    RadioGroup* getRadioGroup() const { return group; }

    // The group turned this member off (value 0) for another one.
    virtual void releasedByGroup() = 0;

protected:
    // Joins `g` (none with nullptr); leaves the previous group first.
    void joinGroup(RadioGroup* g);
    // Applies the group rule after this member turned on.
    void turnedOnInGroup();

    RadioGroup* group{nullptr};
    bool locked{false};
};

// Makes a set of toggle buttons mutually exclusive. The members point to the
// group; whoever builds them keeps the group alive as long as they exist.
// With the lock flag the member that is on cannot be clicked off: only another
// member's turning on releases it.
class RadioGroup {
public:
    RadioGroupMember* getCurrent() const { return current; }
    bool lock{true};

    // Member `m` turned on: the current member (if another) is unlocked and
    // turned off, `m` becomes current and, with the lock flag, locked.
    void memberTurnedOn(RadioGroupMember* m);
    // A member leaves the group (or is destroyed).
    void memberLeft(RadioGroupMember* m);

private:
    RadioGroupMember* current{nullptr};
};

// --- Bitmaps --------------------------------------------------------------

// A bitmap counts as missing when there is none, it has no platform bitmap,
// or its width in points is 0 (a skin file that failed to load).
bool isBitmapMissing(const VSTGUI::CBitmap* bitmap);
// Height of one of `frames` vertically stacked frames, in points.
VSTGUI::CCoord stripFrameHeight(const VSTGUI::CBitmap* bitmap, int32_t frames);
// Draws frame `index` of a strip of `frames` frames into `rect` (alpha 1).
void drawStripFrame(VSTGUI::CDrawContext* context, VSTGUI::CBitmap* bitmap, int32_t frames, int32_t index,
                    const VSTGUI::CRect& rect);

// Fills a rounded rectangle of corner radius `radius`.
void fillRoundRect(VSTGUI::CDrawContext* context, const VSTGUI::CRect& rect, VSTGUI::CCoord radius,
                   const VSTGUI::CColor& color);

// --- Fonts ----------------------------------------------------------------

// The fonts the controls and the editor use, created on first use and kept
// for the life of the module. Controls store them without taking ownership.
namespace ControlFonts {
VSTGUI::CFontRef arial12();      // captions, text displays
VSTGUI::CFontRef arial14();      // spin boxes, note and octave boxes
VSTGUI::CFontRef tahoma10();     // spin boxes of the editor
VSTGUI::CFontRef tahoma13Bold(); // pattern-name display
VSTGUI::CFontRef tahoma14Bold(); // note boxes
VSTGUI::CFontRef impact12();     // octave boxes
} // namespace ControlFonts
