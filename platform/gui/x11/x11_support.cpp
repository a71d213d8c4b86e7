/*
 * Implements the shared X11 helpers. When a connection opens, it interns the fixed atom set in one
 * round trip. A process-wide error-handler swap lets each thread count its own X errors while an
 * ErrorTrap lives, and one-item property reads are guarded by such a trap. X pointer masks, button
 * numbers and key events are translated into the kit's bits and VstKeyCode, and text/uri-list data
 * is converted to and from local file paths. The trap state is split in two: thread-local
 * counters, read by the handler, and a mutex-guarded count of live traps that decides when the
 * handler is installed and restored.
 */
#include "platform/gui/x11/x11_support.h"
#include "platform/forksafe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace VSTGUI::X11 {

void Atoms::intern(Display* display)
{
    // Each name pairs with the slot at the same index below. The assert only checks that the
    // counts match, so an entry added to one list must go at the same place in the other.
    static const char* const names[] = {
        "XdndAware", "XdndProxy", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
        "XdndFinished", "XdndSelection", "XdndTypeList", "XdndActionCopy", "XdndActionMove", "XdndActionLink",
        "XdndActionPrivate", "text/uri-list", "text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "TARGETS",
        "ATOM", "_XEMBED_INFO", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "_NET_WM_NAME", "INCR", "TVK3_DROP_DATA",
    };
    Atom* const slots[] = {
        &xdndAware, &xdndProxy, &xdndEnter, &xdndPosition, &xdndStatus, &xdndLeave, &xdndDrop,
        &xdndFinished, &xdndSelection, &xdndTypeList, &xdndActionCopy, &xdndActionMove, &xdndActionLink,
        &xdndActionPrivate, &uriList, &textPlain, &textPlainUtf8, &utf8String, &targets,
        &atomAtom, &xembedInfo, &wmDeleteWindow, &wmProtocols, &netWmName, &incr, &dropData,
    };
    static_assert(std::size(names) == std::size(slots));
    Atom result[std::size(names)];
    // One request covers all names. only_if_exists is False, so the server creates any atom it
    // lacks and every slot gets a real atom.
    XInternAtoms(display, const_cast<char**>(names), int(std::size(names)), False, result);
    for (size_t i = 0; i < std::size(names); ++i)
        *slots[i] = result[i];
}

Connection::Connection(const char* name)
{
    // No XInitThreads here: it must come before any other Xlib call of the
    // process (the host's included), and this connection is only ever used
    // from the UI thread.
    display_ = XOpenDisplay(name);
    // On failure display_ stays null and every atom keeps its zero default; valid() reports this.
    if (display_)
        atoms_.intern(display_);
}

Connection::~Connection()
{
    if (display_)
        XCloseDisplay(display_);
}

// ---- error trap ---------------------------------------------------------------

namespace {

// Xlib calls the error handler on the thread that reads the failing request's
// answer: each thread counts its own.
thread_local int trappedErrors __attribute__((tls_model("initial-exec"))) = 0;
// Nesting depth of this thread's live traps; the handler swallows errors only while it is above
// zero.
thread_local int threadTraps __attribute__((tls_model("initial-exec"))) = 0;

// The traps alive in all threads, and the handler that was there before the
// first of them.
struct Traps {
    ForkSafeMutex mutex{LockRank::kX11ErrorTrap};
    int alive = 0;
    // Atomic because trapHandler reads it without taking the mutex, from whichever thread meets an
    // error.
    std::atomic<XErrorHandler> previous{nullptr};
};

Traps& traps()
{
    static Traps t;
    return t;
}

// Counts the error for the calling thread when it has a trap. Otherwise the error goes to the
// handler found before the first trap, or is dropped when there was none.
int trapHandler(Display* display, XErrorEvent* event)
{
    if (threadTraps > 0) {
        ++trappedErrors;
        return 0;
    }
    const XErrorHandler previous = traps().previous.load(std::memory_order_acquire);
    return previous ? previous(display, event) : 0;
}

} // namespace

ErrorTrap::ErrorTrap(Display* display) : display_(display)
{
    XSync(display_, False); // earlier errors still go where they went
    // Remembering the count instead of zeroing it lets traps nest: an inner trap's failed() looks
    // only at errors since it began, and the outer trap still sees them too.
    savedCount_ = trappedErrors;
    ++threadTraps;
    Traps& t = traps();
    std::lock_guard<ForkSafeMutex> lock(t.mutex);
    // Only the first live trap in the process swaps handlers; later ones, from any thread, find
    // trapHandler already installed.
    if (t.alive++ == 0)
        t.previous.store(XSetErrorHandler(trapHandler), std::memory_order_release);
}

bool ErrorTrap::failed()
{
    // Xlib reports errors asynchronously. The sync makes the server answer every request made so
    // far, so their errors are counted before the comparison.
    XSync(display_, False);
    return trappedErrors != savedCount_;
}

ErrorTrap::~ErrorTrap()
{
    // Syncs before leaving so that errors of this trap's own requests still arrive while
    // threadTraps counts it, and are swallowed instead of passed on.
    XSync(display_, False);
    --threadTraps;
    Traps& t = traps();
    std::lock_guard<ForkSafeMutex> lock(t.mutex);
    // The last trap to go puts back the handler saved by the first.
    if (--t.alive == 0)
        XSetErrorHandler(t.previous.load(std::memory_order_acquire));
}

bool readLongProperty(Display* display, Window window, Atom property, Atom type, unsigned long& value)
{
    ErrorTrap trap(display);
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType,
                                          &actualFormat, &count, &after, &data);
    // failed() syncs, so an error such as a vanished window is known here. Type, format and count
    // must all match before the data is read.
    bool ok = status == Success && !trap.failed() && actualType == type && actualFormat == 32 && count >= 1 && data;
    if (ok)
        value = reinterpret_cast<unsigned long*>(data)[0]; // format 32 comes as longs
    if (data)
        XFree(data);
    return ok;
}

// ---- input state ---------------------------------------------------------------

bool queryPointer(Display* display, Window window, PointerState& state)
{
    Window root = None, child = None;
    return XQueryPointer(display, window, &root, &child, &state.rootX, &state.rootY, &state.x, &state.y,
                         &state.mask);
}

int32 buttonsFromState(unsigned int state)
{
    // Only buttons 1 to 3 have kit bits; higher button masks are dropped.
    int32 b = 0;
    if (state & Button1Mask)
        b |= kLButton;
    if (state & Button2Mask)
        b |= kMButton;
    if (state & Button3Mask)
        b |= kRButton;
    return b;
}

int32 modifiersFromState(unsigned int state)
{
    // Only Shift, Control and Mod1 are mapped; other masks such as Lock or Mod4 are ignored.
    int32 m = 0;
    if (state & ShiftMask)
        m |= kShift;
    if (state & ControlMask)
        m |= kControl;
    if (state & Mod1Mask)
        m |= kAlt;
    return m;
}

int32 buttonBit(unsigned int button)
{
    switch (button) {
    case Button1:
        return kLButton;
    case Button2:
        return kMButton;
    case Button3:
        return kRButton;
    default:
        return 0;
    }
}

int32 keysymToUnicode(unsigned long keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return int32(keysym); // Latin-1 keysyms are their code points
    // The low 24 bits are the code point, e.g. 0x01000416 gives 0x416.
    if ((keysym & 0xff000000) == 0x01000000)
        return int32(keysym & 0x00ffffff); // direct Unicode keysyms
    return 0;
}

bool translateKey(XKeyEvent& event, VstKeyCode& code)
{
    char buffer[16];
    KeySym keysym = NoSymbol;
    // Only the keysym is used. XLookupString applies Shift and the keyboard map, so Shift+Tab
    // typically gives ISO_Left_Tab, which the table maps back to Tab.
    XLookupString(&event, buffer, sizeof(buffer), &keysym, nullptr);

    // Cleared first, so the modifiers are set even when the key is then refused and false
    // returned.
    code = {};
    if (event.state & ShiftMask)
        code.modifier |= MODIFIER_SHIFT;
    if (event.state & ControlMask)
        code.modifier |= MODIFIER_CONTROL;
    if (event.state & Mod1Mask)
        code.modifier |= MODIFIER_ALTERNATE;

    struct Map {
        KeySym sym;
        VirtualKey key;
    };
    static const Map map[] = {
        {XK_BackSpace, VKEY_BACK},     {XK_Tab, VKEY_TAB},           {XK_ISO_Left_Tab, VKEY_TAB},
        {XK_Clear, VKEY_CLEAR},        {XK_Return, VKEY_RETURN},     {XK_Pause, VKEY_PAUSE},
        {XK_Escape, VKEY_ESCAPE},      {XK_space, VKEY_SPACE},       {XK_End, VKEY_END},
        {XK_Home, VKEY_HOME},          {XK_Left, VKEY_LEFT},         {XK_Up, VKEY_UP},
        {XK_Right, VKEY_RIGHT},        {XK_Down, VKEY_DOWN},         {XK_Page_Up, VKEY_PAGEUP},
        {XK_Page_Down, VKEY_PAGEDOWN}, {XK_Select, VKEY_SELECT},     {XK_Print, VKEY_PRINT},
        {XK_KP_Enter, VKEY_ENTER},     {XK_Insert, VKEY_INSERT},     {XK_Delete, VKEY_DELETE},
        {XK_Help, VKEY_HELP},          {XK_KP_Multiply, VKEY_MULTIPLY}, {XK_KP_Add, VKEY_ADD},
        {XK_KP_Separator, VKEY_SEPARATOR}, {XK_KP_Subtract, VKEY_SUBTRACT}, {XK_KP_Decimal, VKEY_DECIMAL},
        {XK_KP_Divide, VKEY_DIVIDE},   {XK_Num_Lock, VKEY_NUMLOCK},  {XK_Scroll_Lock, VKEY_SCROLL},
        {XK_Shift_L, VKEY_SHIFT},      {XK_Shift_R, VKEY_SHIFT},     {XK_Control_L, VKEY_CONTROL},
        {XK_Control_R, VKEY_CONTROL},  {XK_Alt_L, VKEY_ALT},         {XK_Alt_R, VKEY_ALT},
        {XK_KP_Equal, VKEY_EQUALS},
    };
    // The table is checked before the ranges and the character fallback. Only space also gets a
    // character, so text input still receives it.
    for (const auto& m : map) {
        if (m.sym == keysym) {
            code.virt = m.key;
            if (m.key == VKEY_SPACE)
                code.character = ' ';
            return true;
        }
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        // Keypad digits count from VKEY_NUMPAD0: XK_KP_7 gives VKEY_NUMPAD0 + 7.
        code.virt = static_cast<unsigned char>(VKEY_NUMPAD0 + (keysym - XK_KP_0));
        return true;
    }
    // F13 and above fall through to keysymToUnicode, which returns 0 for them, so they are
    // refused.
    if (keysym >= XK_F1 && keysym <= XK_F12) {
        code.virt = static_cast<unsigned char>(VKEY_F1 + (keysym - XK_F1));
        return true;
    }
    // Anything else is a character or nothing: XK_a (0x61) becomes 'a', while a key such as
    // Caps_Lock gives 0 and false.
    code.character = keysymToUnicode(keysym);
    return code.character != 0;
}

// ---- uri lists -----------------------------------------------------------------

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes in either letter case. A truncated escape, a non-hex digit or an escaped
// zero byte rejects the whole entry: "/a%20b" gives "/a b".
bool percentDecode(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        // Needs two more characters after the '%'. For "/a%2" the '%' is at i = 2 and i + 2 is 4,
        // not below the size 4, so it fails.
        if (i + 2 >= in.size())
            return false;
        const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        const char c = char(hi * 16 + lo);
        if (c == '\0')
            return false; // no path holds a zero byte
        out.push_back(c);
        i += 2;
    }
    return true;
}

bool isLocalHost(const std::string& host)
{
    if (host.empty() || host == "localhost")
        return true;
    // Zero-filled and passed one byte short, so the name stays terminated even when gethostname
    // truncates it.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return false;
    return host == name;
}
} // namespace

std::vector<std::string> pathsFromUriList(const std::string& list)
{
    std::vector<std::string> paths;
    size_t start = 0;
    // Splits on '\n'. The trim below drops the '\r' of CRLF lines, trailing spaces and trailing
    // NUL bytes.
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        static const std::string scheme = "file://";
        if (line.size() <= scheme.size() || line.compare(0, scheme.size(), scheme) != 0)
            continue; // not a local file URI
        const size_t slash = line.find('/', scheme.size());
        if (slash == std::string::npos)
            continue;
        if (!isLocalHost(line.substr(scheme.size(), slash - scheme.size())))
            continue;
        std::string rest = line.substr(slash);
        // Any query or fragment is cut off before decoding, so a '#' or '?' inside a name must
        // arrive percent-encoded.
        const size_t query = rest.find_first_of("?#");
        if (query != std::string::npos)
            rest.resize(query);
        std::string path;
        // Only absolute paths are kept. An entry that fails to decode is skipped without ending
        // the list.
        if (percentDecode(rest, path) && !path.empty() && path[0] == '/')
            paths.push_back(std::move(path));
    }
    return paths;
}

std::string fileUriFromPath(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            uri.push_back(char(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

} // namespace VSTGUI::X11
