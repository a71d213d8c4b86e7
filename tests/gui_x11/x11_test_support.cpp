/*
 * Starts one Xvfb server for the test process and claims its display with a lock file. It also
 * gives tests fake input, window pictures, a hand-driven XDND drag source and a fixture that pumps
 * events. startServer does its work once: findProgram locates Xvfb, spawnServer launches it with
 * -displayfd and reads back the number, and claimDisplay marks the display or rejects it when
 * another live process holds it, in which case up to three servers are tried. X11Fixture::SetUp
 * needs startServer and XTest::load to succeed before the pumping, window and input helpers are
 * used.
 */
#include "gui_x11/x11_test_support.h"

#include "platform/vst3/timer.h"

#include <X11/Xutil.h>
#include <cairo.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// The parent's environment, passed to posix_spawn so Xvfb inherits it.
extern char** environ;

namespace x11test {

namespace {
// Owns one spawned Xvfb process; destroying it stops and reaps that process, so dropping a Server
// anywhere also ends its server.
struct Server {
    // Stays -1 until spawned; the destructor only signals positive pids.
    pid_t pid = -1;
    std::string display;
    std::string lock; // the lock file claimDisplay wrote
    ~Server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        // The lock is removed only while it still names this server's pid, so a lock that another
        // server has since taken over is left in place.
        if (!lock.empty() && lockOwner(lock) == pid)
            unlink(lock.c_str());
    }
    // Reads the decimal pid at the start of a lock file; gives 0 when the file is missing or holds
    // no number, which claimDisplay treats as a stale lock.
    static long lockOwner(const std::string& path)
    {
        long owner = 0;
        if (FILE* f = fopen(path.c_str(), "re")) {
            if (fscanf(f, "%ld", &owner) != 1)
                owner = 0;
            fclose(f);
        }
        return owner;
    }
};

// Returns the first executable found in a fixed list of directories, without consulting PATH;
// empty when none has the program.
std::string findProgram(const char* name)
{
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string p = std::string(dir) + "/" + name;
        if (access(p.c_str(), X_OK) == 0)
            return p;
    }
    return {};
}

// Starts Xvfb, which picks a display no other server holds and writes its
// number to a descriptor once it accepts clients. Null when it does not.
std::unique_ptr<Server> spawnServer(const std::string& xvfb)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    // The pipe is close-on-exec, and only a dup2 to a different descriptor gives the child a copy
    // without that flag. Had the write end already been 9, a dup2 onto itself would leave the flag
    // set and Xvfb would lose the descriptor at exec, so 10 is used instead.
    const int childFd = fds[1] == 9 ? 10 : 9;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], childFd);
    // Xvfb's standard streams go to /dev/null so its messages stay out of the test output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fdText = std::to_string(childFd);
    // The 1600x1200 screen is the space the fixture's pointer position (1590, 1190) and the test
    // windows live in. -noreset keeps the server from resetting when its last client disconnects.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fdText, "-screen", "0", "1600x1200x24", "-nolisten",
                                     "tcp", "-noreset"};
    // argv points into the strings of args, which must outlive the spawn call.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, the child holds the only writer, so a server that exits
    // without writing its number gives end of file instead of a hang.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return nullptr;
    }
    // The Server exists before the number is read, so every null return below destroys it and so
    // terminates the new process.
    auto s = std::make_unique<Server>();
    s->pid = pid;

    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    // Reads until a newline arrives, waiting up to 10,000 ms per poll; a failed poll, end of file
    // or a read error stops the loop with what has arrived so far.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n <= 0)
            break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    // Drops the line ending, e.g. "1\n" becomes "1"; the colon is added later by startServer.
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (number.empty())
        return nullptr;
    s->display = number;
    return s;
}

// A server started with -displayfd takes its number by its sockets alone and
// writes no lock file, so programs that take the first number without one
// (xvfb-run, "Xvfb :N" after a look at /tmp) would take its display too. The
// lock file marks it taken, as an X server does for a display it is given.
// A stale one (its process gone) is replaced; one of a live process (another
// server starting on that number right now) means the display is not ours
// alone. Where no lock file can be written at all, the server goes unmarked.
bool claimDisplay(Server& s)
{
    // For display "1" this is /tmp/.X1-lock.
    const std::string path = "/tmp/.X" + s.display + "-lock";
    // The second pass only runs after a stale lock has been removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_EXCL makes the create fail with EEXIST whenever a lock already exists, so of two
        // processes racing for the same number only one creates it.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (fd >= 0) {
            char text[16];
            // The pid is right-aligned in ten columns plus a newline, e.g. pid 4242 gives six
            // spaces, "4242" and "\n", 11 bytes; lockOwner's %ld skips the padding.
            const int n = snprintf(text, sizeof text, "%10ld\n", long(s.pid));
            const bool written = write(fd, text, size_t(n)) == n;
            close(fd);
            // A short write removes the half-written file, and the server is then kept unmarked
            // rather than refused.
            if (written)
                s.lock = path;
            else
                unlink(path.c_str());
            return true;
        }
        if (errno != EEXIST)
            return true;
        const long owner = Server::lockOwner(path);
        // kill with signal 0 only probes whether the process exists; EPERM means it exists under
        // another user. A live owner means another server is claiming this number.
        if (owner > 0 && (kill(pid_t(owner), 0) == 0 || errno == EPERM))
            return false;
        unlink(path.c_str());
    }
    // Reached when a lock appears again right after the stale one was removed.
    return false;
}
} // namespace

const char* startServer()
{
    // Function-local static: the server lives until the process exits, and its destructor then
    // stops Xvfb and removes the lock.
    static std::unique_ptr<Server> server;
    // Every later call returns the first outcome, including a failure, without trying again.
    static bool tried = false;
    if (tried)
        return server ? server->display.c_str() : nullptr;
    tried = true;

    const std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty())
        return nullptr;
    // A spawn failure returns null at once; only a display already held by another process leads
    // to another attempt.
    for (int attempt = 0; attempt < 3 && !server; ++attempt) {
        std::unique_ptr<Server> s = spawnServer(xvfb);
        if (!s)
            return nullptr;
        // When the claim fails, s is destroyed at the end of this pass, killing that Xvfb before
        // the 200 ms pause and the next spawn.
        if (claimDisplay(*s))
            server = std::move(s);
        else
            usleep(200 * 1000);
    }
    if (!server)
        return nullptr;
    // "1" becomes ":1", the form DISPLAY and XOpenDisplay take.
    server->display = ":" + server->display;
    // Overwrites DISPLAY, so XOpenDisplay(nullptr) in the fixture connects to this server.
    setenv("DISPLAY", server->display.c_str(), 1);
    // Points into the static Server's string, so it stays valid for the rest of the process.
    return server->display.c_str();
}

// ---- XTest ----------------------------------------------------------------------

bool XTest::load()
{
    // Already loaded: nothing is opened again.
    if (fakeMotion)
        return true;
    // The library handle is never closed, so the function pointers stay valid for the process.
    void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(lib, "XTestFakeMotionEvent"));
    fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(lib, "XTestFakeButtonEvent"));
    fakeKey = reinterpret_cast<decltype(fakeKey)>(dlsym(lib, "XTestFakeKeyEvent"));
    // True only when all three entry points resolved.
    return fakeMotion && fakeButton && fakeKey;
}

void XTest::moveTo(Display* d, int rootX, int rootY)
{
    // A screen of -1 means the current screen, and delay 0 means now. The flush sends the request
    // at once, since nothing else may flush this connection before the test waits.
    fakeMotion(d, -1, rootX, rootY, 0);
    XFlush(d);
}

void XTest::button(Display* d, unsigned b, bool press)
{
    fakeButton(d, b, press ? True : False, 0);
    XFlush(d);
}

// A press followed by a release, each flushed on its own.
void XTest::click(Display* d, unsigned b)
{
    button(d, b, true);
    button(d, b, false);
}

void XTest::key(Display* d, unsigned long keysym, bool press)
{
    // The keysym is mapped to a keycode through the client's keyboard map before the fake event is
    // sent.
    fakeKey(d, XKeysymToKeycode(d, keysym), press ? True : False, 0);
    XFlush(d);
}

// ---- pictures ----------------------------------------------------------------------

namespace {
// Swallows every X error while it is installed.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
} // namespace

// Returns a 0x0 picture when the window is gone or its image cannot be read.
Picture grab(Display* d, Window w)
{
    Picture pic;
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d, w, &wa))
        return pic;
    // A window being resized by another connection can lie partly outside
    // its parent for a moment, and XGetImage then fails with BadMatch; that
    // gives an empty picture (callers poll) instead of Xlib's exit.
    XSync(d, False);
    auto* previous = XSetErrorHandler(ignoreXError);
    XImage* image = XGetImage(d, w, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
    // Waits for the reply or error while the ignoring handler is still installed, so a BadMatch is
    // consumed before the old handler returns.
    XSync(d, False);
    XSetErrorHandler(previous);
    if (!image)
        return pic;
    pic.width = wa.width;
    pic.height = wa.height;
    pic.pixels.reserve(size_t(wa.width * wa.height));
    for (int y = 0; y < wa.height; ++y) {
        for (int x = 0; x < wa.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Red, green and blue come from bits 16-23, 8-15 and 0-7 of the pixel value, e.g.
            // 0x202020 gives (32,32,32).
            pic.pixels.push_back(Rgb{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)});
        }
    }
    XDestroyImage(image);
    return pic;
}

bool savePicture(const Picture& picture, const std::string& path)
{
    // RGB24 keeps one 32-bit word per pixel in the form 0x00RRGGBB, the unused top byte ignored.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
    // Pending drawing is flushed before the pixel memory is written directly, and mark_dirty below
    // tells cairo the memory changed.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    // Rows may be padded, so each row starts at y times stride rather than y times width times 4.
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const Rgb c = picture.at(x, y);
            reinterpret_cast<uint32_t*>(data + y * stride)[x] = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
        }
    cairo_surface_mark_dirty(s);
    // False when cairo cannot write the PNG.
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// ---- XDND source client -----------------------------------------------------------

XdndSourceClient::XdndSourceClient(Display* d) : display(d)
{
    // A 1x1 window that is never mapped. Owning XdndSelection makes a target's request for the
    // drag data arrive as a SelectionRequest for this window.
    atoms.intern(display);
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, atoms.xdndSelection, window, CurrentTime);
    // The ownership takes effect before a test sends its first Enter.
    XSync(display, False);
}

XdndSourceClient::~XdndSourceClient()
{
    XDestroyWindow(display, window);
    XSync(display, False);
}

bool XdndSourceClient::handle(XEvent& e)
{
    // Every ClientMessage is recorded, whatever window it is addressed to.
    if (e.type == ClientMessage) {
        messages.push_back(e.xclient);
        return true;
    }
    if (e.type != SelectionRequest || e.xselectionrequest.owner != window)
        return false;
    ++selectionRequests;
    const XSelectionRequestEvent& r = e.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    // None is a refusal; it stays for any target other than the file list.
    reply.property = None;
    if (r.target == atoms.uriList) {
        // The offered text is stored as 8-bit data in the property the requestor named, and the
        // reply points at that property.
        XChangeProperty(display, r.requestor, r.property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()), int(offered.size()));
        reply.property = r.property;
    }
    // With no event mask, the SelectionNotify goes to the client that created the requestor
    // window.
    XSendEvent(display, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
    return true;
}

// Builds a format-32 ClientMessage from five longs and flushes it at once.
void XdndSourceClient::send(Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display, to, False, NoEventMask, &e);
    XFlush(display);
}

void XdndSourceClient::enter(Window target, Atom type)
{
    // The high byte of l[1] is protocol version 5, i.e. 0x05000000. Bit 0 stays clear: the offered
    // types are the ones in l[2..4], here only `type`.
    send(target, atoms.xdndEnter, long(window), 5L << 24, long(type), 0, 0);
}

void XdndSourceClient::position(Window target, int rootX, int rootY, Atom action)
{
    // The root point is packed as x<<16 | y, e.g. (700, 200) gives 45875400. The time is
    // CurrentTime and the requested action is in l[4].
    send(target, atoms.xdndPosition, long(window), 0, long(rootX) << 16 | rootY, CurrentTime, long(action));
}

void XdndSourceClient::drop(Window target)
{
    // The drop timestamp in l[2] is CurrentTime.
    send(target, atoms.xdndDrop, long(window), 0, CurrentTime, 0, 0);
}

// Newest message of that type, or null. The pointer refers into `messages` and becomes invalid
// once more messages are added.
const XClientMessageEvent* XdndSourceClient::last(Atom type) const
{
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->message_type == type)
            return &*it;
    return nullptr;
}

// ---- fixture ------------------------------------------------------------------------

void X11Fixture::SetUp()
{
    // GTEST_SKIP returns from SetUp, so a skipped test opens no connection and creates no loop.
    if (!startServer())
        GTEST_SKIP() << "Xvfb is not installed";
    client = XOpenDisplay(nullptr);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(xtest.load()) << "libXtst.so.6 is missing";
    // The pointer starts far from the test windows.
    xtest.moveTo(client, 1590, 1190);
    // The loop is attached to the timer registry, and pumpUntil turns it.
    loop = Steinberg::owned(new Steinberg::Vst::host::RunLoop());
    Steinberg::TimerRegistry::attachRunLoop(loop);
}

void X11Fixture::TearDown()
{
    // loop is null when SetUp stopped early, so nothing is detached then.
    if (loop)
        Steinberg::TimerRegistry::detachRunLoop(loop);
    loop = nullptr;
    if (client)
        XCloseDisplay(client);
    client = nullptr;
}

bool X11Fixture::pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Absolute deadline in milliseconds of the run loop's clock.
    const uint64_t end = Steinberg::Vst::host::RunLoop::nowMs() + uint64_t(timeoutMs);
    for (;;) {
        // All queued client events are handled before `done` is checked, so a condition set by one
        // of those events is seen in the same pass.
        while (XPending(client) > 0) {
            XEvent e;
            XNextEvent(client, &e);
            if (onClientEvent)
                onClientEvent(e);
        }
        // A null `done` never ends the wait early: the call runs until the deadline and returns
        // false, which is how pumpFor works.
        if (done && done())
            return true;
        if (Steinberg::Vst::host::RunLoop::nowMs() >= end)
            return false;
        // The host run loop gets one turn between drains, with 5 as its argument.
        loop->runOnce(5);
    }
}

void X11Fixture::pumpFor(int ms)
{
    // The false result is ignored: the whole time always passes.
    pumpUntil(nullptr, ms);
}

Window X11Fixture::makeWindow(int x, int y, int width, int height, unsigned long rgb)
{
    XSetWindowAttributes a{};
    a.background_pixel = rgb;
    // override_redirect keeps the window at the position and size given.
    a.override_redirect = True;
    Window w = XCreateWindow(client, DefaultRootWindow(client), x, y, unsigned(width), unsigned(height), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    // StructureNotify events for the window reach the client and so onClientEvent.
    XSelectInput(client, w, StructureNotifyMask);
    XMapWindow(client, w);
    // The window is created and its map request sent before its id is returned.
    XSync(client, False);
    return w;
}

void X11Fixture::rootPos(Window w, int x, int y, int& rootX, int& rootY)
{
    Window child;
    // The child window found under the point is not used.
    XTranslateCoordinates(client, w, DefaultRootWindow(client), x, y, &rootX, &rootY, &child);
}

} // namespace x11test
