// Test support for the X11 backend: a private Xvfb server per test process,
// XTest input (loaded at run time so the plug-in never links it), a test
// client connection and a loop that serves the host run loop and the client.
#pragma once

// gtest before Xlib: Xlib defines a `None` macro.
#include <gtest/gtest.h>

#include "platform/vst3/fobject.h"
#include "platform/gui/x11/x11_support.h"
#include "platform/vst3/host/runloop.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace x11test {

// Starts Xvfb on a free display (once per process), marks the display taken
// with its lock file, and points DISPLAY at it. Null when Xvfb is not
// installed or does not start.
const char* startServer();

// XTest entry points from libXtst, loaded with dlopen.
struct XTest {
    bool load();
    void moveTo(Display* d, int rootX, int rootY);
    void button(Display* d, unsigned button, bool press);
    void click(Display* d, unsigned button);
    void key(Display* d, unsigned long keysym, bool press);

    int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton)(Display*, unsigned int, int, unsigned long) = nullptr;
    int (*fakeKey)(Display*, unsigned int, int, unsigned long) = nullptr;
};

struct Rgb {
    int r, g, b;
    bool near(const Rgb& o, int tolerance = 2) const
    {
        return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// What a window shows (XGetImage), row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[size_t(y * width + x)]; }
};
Picture grab(Display* d, Window w);
// Writes a picture as PNG (to look at a failure).
bool savePicture(const Picture& picture, const std::string& path);

// The test client as an XDND drag source: a window of its own owning the
// XdndSelection, serving `offered` as "text/uri-list", and the messages the
// target sent back. Feed it the client's events through `handle`.
struct XdndSourceClient {
    explicit XdndSourceClient(Display* display);
    ~XdndSourceClient();
    // Consumes SelectionRequest and ClientMessage events; false for others.
    bool handle(XEvent& e);
    void send(Window to, Atom type, long l0, long l1, long l2, long l3, long l4);
    // Enter, Position and Drop to `target` at a root position, as a source does.
    void enter(Window target, Atom type);
    void position(Window target, int rootX, int rootY, Atom action);
    void drop(Window target);
    const XClientMessageEvent* last(Atom type) const;

    Display* display;
    VSTGUI::X11::Atoms atoms;
    Window window = 0;
    std::string offered;
    int selectionRequests = 0;
    std::vector<XClientMessageEvent> messages;
};

// Base fixture: the server, a test client connection, the host's run loop
// attached to the timer registry.
class X11Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Serves the run loop and the client's own events (through `onClientEvent`)
    // until `done` holds or `timeoutMs` pass.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
    void pumpFor(int ms);
    // A mapped top-level window of the client at (x, y).
    Window makeWindow(int x, int y, int width, int height, unsigned long rgb = 0x202020);
    // Root coordinates of a point of window `w`.
    void rootPos(Window w, int x, int y, int& rootX, int& rootY);

    Display* client = nullptr;
    Steinberg::IPtr<Steinberg::Vst::host::RunLoop> loop;
    XTest xtest;
    std::function<void(XEvent&)> onClientEvent;
};

} // namespace x11test
