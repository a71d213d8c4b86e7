// Small pieces shared by the X11 window backend: the connection with the atoms
// it needs, a trap for X errors caused by requests on foreign windows, and the
// translation of X input state into the kit's button, modifier and key codes.
#pragma once

#include "platform/gui/cbuttonstate.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace VSTGUI::X11 {

// Atoms interned once per connection.
struct Atoms {
    Atom xdndAware{}, xdndProxy{}, xdndEnter{}, xdndPosition{}, xdndStatus{}, xdndLeave{}, xdndDrop{},
        xdndFinished{}, xdndSelection{}, xdndTypeList{}, xdndActionCopy{}, xdndActionMove{}, xdndActionLink{},
        xdndActionPrivate{};
    Atom uriList{}, textPlain{}, textPlainUtf8{}, utf8String{}, targets{}, atomAtom{};
    Atom xembedInfo{}, wmDeleteWindow{}, wmProtocols{}, netWmName{}, incr{};
    Atom dropData{}; // property on our own window that receives converted drop data

    void intern(Display* display);
};

// One connection to the X server. Each frame owns one: its file descriptor is
// served by the host's run loop, so frames on different run loops don't mix.
class Connection {
public:
    // Opens $DISPLAY (or `name`); check `valid()`.
    explicit Connection(const char* name = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool valid() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    int fd() const { return display_ ? ConnectionNumber(display_) : -1; }
    const Atoms& atoms() const { return atoms_; }

private:
    Display* display_{nullptr};
    Atoms atoms_;
};

// Catches X errors of the requests the calling thread makes while it lives
// (on any of its connections) instead of letting the default handler end the
// process. Used around requests on windows of other clients, which may vanish
// at any time. Xlib has one error handler for the whole process: while any
// thread has a trap, ours is installed, and the errors of a thread without
// one go on to the handler that was there before.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server's answers and tells whether any request failed.
    bool failed();

private:
    Display* display_;
    int savedCount_{0};
};

// Reads a 32-bit-format property (CARDINAL, ATOM or WINDOW) of `window`; false
// when it is missing, of another format, or the window is gone.
bool readLongProperty(Display* display, Window window, Atom property, Atom type, unsigned long& value);

// Where the pointer is, relative to the root and to `window`, and the button
// and modifier mask held; false when the pointer is on another screen.
struct PointerState {
    int rootX{0}, rootY{0}, x{0}, y{0};
    unsigned int mask{0};
};
bool queryPointer(Display* display, Window window, PointerState& state);

// Button bits of an X pointer state mask (Button1..5Mask) and modifier bits
// (Shift, Control, Mod1 = Alt).
int32 buttonsFromState(unsigned int state);
int32 modifiersFromState(unsigned int state);
// The kit's bit for an X button number 1..3 (0 for others).
int32 buttonBit(unsigned int button);

// Translates a key event; false for keys the kit has no code for.
bool translateKey(XKeyEvent& event, VstKeyCode& code);
// Unicode code point of a keysym that stands for a character (0 otherwise).
int32 keysymToUnicode(unsigned long keysym);

// "text/uri-list" helpers (RFC 2483): the local file paths of a list, with
// percent escapes decoded; comments, non-file URIs, files of other hosts and
// malformed entries are skipped.
std::vector<std::string> pathsFromUriList(const std::string& list);
// A "file://" URI for an absolute path, with every byte outside the unreserved
// set and "/" percent-encoded.
std::string fileUriFromPath(const std::string& path);

} // namespace VSTGUI::X11
