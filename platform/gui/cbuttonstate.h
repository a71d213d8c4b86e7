// Mouse button and modifier state, mouse results, cursors and key codes.
#pragma once

#include "platform/gui/vstguibase.h"

namespace VSTGUI {

enum CButton : int32 {
    kLButton = 1 << 1,      // 0x002
    kMButton = 1 << 2,      // 0x004
    kRButton = 1 << 3,      // 0x008
    kShift = 1 << 4,        // 0x010
    kControl = 1 << 5,      // 0x020
    kAlt = 1 << 6,          // 0x040
    kApple = 1 << 7,        // 0x080 (the command key)
    kButton4 = 1 << 8,      // 0x100
    kButton5 = 1 << 9,      // 0x200
    kDoubleClick = 1 << 10, // 0x400
    kMouseWheelInverted = 1 << 11,
};
inline constexpr int32 kMButton4 = kButton4;
inline constexpr int32 kMButton5 = kButton5;
// Bits of the buttons and of the modifier keys.
inline constexpr int32 kButtonMask = kLButton | kMButton | kRButton | kButton4 | kButton5; // 0x30E
inline constexpr int32 kModifierMask = kShift | kControl | kAlt | kApple;                   // 0xF0

class CButtonState {
public:
    constexpr CButtonState(int32 s = 0) : state(s) {}
    constexpr int32 getButtonState() const { return state & kButtonMask; }
    constexpr int32 getModifierState() const { return state & kModifierMask; }
    constexpr bool isLeftButton() const { return getButtonState() == kLButton; }
    constexpr bool isRightButton() const { return getButtonState() == kRButton; }
    constexpr bool isDoubleClick() const { return (state & kDoubleClick) != 0; }
    constexpr operator int32() const { return state; }
    constexpr int32 operator&(int32 m) const { return state & m; }
    constexpr int32 operator|(int32 m) const { return state | m; }
    CButtonState& operator|=(int32 m)
    {
        state |= m;
        return *this;
    }
    CButtonState& operator&=(int32 m)
    {
        state &= m;
        return *this;
    }
    constexpr bool operator==(const CButtonState& o) const { return state == o.state; }
    constexpr bool operator!=(const CButtonState& o) const { return state != o.state; }
    constexpr int32 get() const { return state; }

private:
    int32 state;
};

enum CMouseEventResult {
    kMouseEventNotImplemented = 0,
    kMouseEventHandled = 1,
    kMouseEventNotHandled = 2,
    // Handled, but the view wants no move or up event of this press.
    kMouseDownEventHandledButDontNeedMovedOrUpEvents = 3,
    // Handled; further moves of the hovering mouse are not wanted.
    kMouseMoveEventHandledButDontNeedMoreEvents = 4,
};

enum CMouseWheelAxis {
    kMouseWheelAxisX = 0,
    kMouseWheelAxisY = 1,
};

enum CCursorType {
    kCursorDefault = 0,
    kCursorWait,
    kCursorHSize,
    kCursorVSize,
    kCursorSizeAll,
    kCursorNESWSize,
    kCursorNWSESize,
    kCursorCopy,
    kCursorNotAllowed,
    kCursorHand,
    kCursorIBeam,
};

// Keys without a character.
enum VirtualKey : unsigned char {
    VKEY_BACK = 1,
    VKEY_TAB,
    VKEY_CLEAR,
    VKEY_RETURN,
    VKEY_PAUSE,
    VKEY_ESCAPE,
    VKEY_SPACE,
    VKEY_NEXT,
    VKEY_END,
    VKEY_HOME,
    VKEY_LEFT,
    VKEY_UP,
    VKEY_RIGHT,
    VKEY_DOWN,
    VKEY_PAGEUP,
    VKEY_PAGEDOWN,
    VKEY_SELECT,
    VKEY_PRINT,
    VKEY_ENTER,
    VKEY_SNAPSHOT,
    VKEY_INSERT,
    VKEY_DELETE,
    VKEY_HELP,
    VKEY_NUMPAD0,
    VKEY_NUMPAD1,
    VKEY_NUMPAD2,
    VKEY_NUMPAD3,
    VKEY_NUMPAD4,
    VKEY_NUMPAD5,
    VKEY_NUMPAD6,
    VKEY_NUMPAD7,
    VKEY_NUMPAD8,
    VKEY_NUMPAD9,
    VKEY_MULTIPLY,
    VKEY_ADD,
    VKEY_SEPARATOR,
    VKEY_SUBTRACT,
    VKEY_DECIMAL,
    VKEY_DIVIDE,
    VKEY_F1,
    VKEY_F2,
    VKEY_F3,
    VKEY_F4,
    VKEY_F5,
    VKEY_F6,
    VKEY_F7,
    VKEY_F8,
    VKEY_F9,
    VKEY_F10,
    VKEY_F11,
    VKEY_F12,
    VKEY_NUMLOCK,
    VKEY_SCROLL,
    VKEY_SHIFT,
    VKEY_CONTROL,
    VKEY_ALT,
    VKEY_EQUALS,
};

// Modifier bits of a key event.
enum VstModifierKey : unsigned char {
    MODIFIER_SHIFT = 1 << 0,
    MODIFIER_ALTERNATE = 1 << 1,
    MODIFIER_COMMAND = 1 << 2,
    MODIFIER_CONTROL = 1 << 3,
};

// A key event: `character` is the Unicode code point of a printable key (0 if
// none), `virt` a VirtualKey for the others, `modifier` VstModifierKey bits.
struct VstKeyCode {
    int32 character{0};
    unsigned char virt{0};
    unsigned char modifier{0};
};

} // namespace VSTGUI
