// XDND between the frame's window and another X client of the test (its own
// connection) that speaks the protocol by hand: files dropped on the frame,
// and files dragged out of it.
#include "gui_x11/fake_frame_callback.h"

#include "gui_x11/x11_test_support.h"
#include "platform/gui/cbitmap.h"
#include "platform/gui/x11/x11_frame.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cstring>
#include <memory>

using namespace VSTGUI;
using namespace x11test;

namespace {

TEST(UriList, LocalFilePathsAreDecoded)
{
    struct Case {
        const char* list;
        std::vector<std::string> paths;
    };
    // Covers CRLF and bare LF endings, comment lines, escaped UTF-8 bytes, a "localhost" host,
    // other hosts and schemes that give nothing, malformed or NUL escapes that drop their entry, a
    // query and fragment removed while an escaped '?' stays in the path, and empty input.
    const Case cases[] = {
        {"file:///tmp/a.tvk3\r\n", {"/tmp/a.tvk3"}},
        {"file:///tmp/dir%20x/pat%C3%A9.tvk3", {"/tmp/dir x/paté.tvk3"}},
        {"# comment\r\nfile://localhost/tmp/b.pat\r\nfile:///tmp/c.303\n", {"/tmp/b.pat", "/tmp/c.303"}},
        {"http://example.com/x.pat\r\nfile://otherhost.invalid/tmp/x\r\n", {}},
        {"file:///tmp/bad%zz\r\nfile:///tmp/cut%4\r\nfile:///tmp/nul%00x\r\nfile:relative\r\n", {}},
        {"file:///tmp/q%3Fx.pat?query#frag\r\n", {"/tmp/q?x.pat"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11::pathsFromUriList(c.list), c.paths) << c.list;

    // Space, non-ASCII bytes, '%', '#', '?' and '&' must be escaped while '/' stays. The next line
    // checks that decoding the URI gives back the same path.
    const std::string odd = "/tmp/a b/ü%#?&.mid";
    EXPECT_EQ(X11::fileUriFromPath(odd), "file:///tmp/a%20b/%C3%BC%25%23%3F%26.mid");
    EXPECT_EQ(X11::pathsFromUriList(X11::fileUriFromPath(odd)), std::vector<std::string>{odd});
}

class XdndTest : public X11Fixture {
protected:
    void SetUp() override
    {
        X11Fixture::SetUp();
        // A skip or fatal failure in the base fixture leaves nothing to build.
        if (IsSkipped() || HasFatalFailure())
            return;
        atoms.intern(client);
        // The 300x200 parent at root (100, 100) holds the 200x100 frame at its top-left corner.
        parent = makeWindow(100, 100, 300, 200);
        frame.reset(X11::X11Frame::create(&callback, CRect(0, 0, 200, 100), parent, loop));
        ASSERT_TRUE(frame);
        window = Window(frame->window());
        // The frame has drawn once, so it is mapped and handling events before any drag starts.
        ASSERT_TRUE(pumpUntil([&] { return !callback.drawn.empty(); }));
        source = std::make_unique<XdndSourceClient>(client);
        // All client events, including the source's SelectionRequests, reach clientEvent through
        // pumpUntil.
        onClientEvent = [this](XEvent& e) { clientEvent(e); };
    }
    void TearDown() override
    {
        // Frame and source are released while the client connection and run loop still exist; the
        // base TearDown closes those afterwards.
        frame.reset();
        source.reset();
        X11Fixture::TearDown();
    }

    void clientEvent(XEvent& e)
    {
        if (e.type == ClientMessage) {
            // ClientMessages are recorded here and never passed on, so the source's own message
            // list stays empty and lastMessage reads this one.
            messages.push_back(e.xclient);
        } else if (source && source->handle(e)) {
        } else if (e.type == SelectionNotify) {
            // The test client as drop target: the data it asked for.
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            // The property is deleted as it is read; its data arrives as 8-bit items, so n is the
            // byte count.
            if (e.xselection.property != None &&
                XGetWindowProperty(client, e.xselection.requestor, e.xselection.property, 0, 65536, True,
                                   AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
                data) {
                received.assign(reinterpret_cast<char*>(data), n);
                XFree(data);
            }
            // Set even when the selection was refused with None, so a wait on it still ends.
            gotData = true;
        }
    }

    const XClientMessageEvent* lastMessage(Atom type) const
    {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->message_type == type)
                return &*it;
        return nullptr;
    }

    // Takes a point in frame coordinates and sends its root position, as a real source would
    // report.
    void position(int x, int y, Atom action)
    {
        int rx, ry;
        rootPos(window, x, y, rx, ry);
        source->position(window, rx, ry, action);
    }

    X11::Atoms atoms;
    FakeFrameCallback callback;
    std::unique_ptr<X11::X11Frame> frame;
    std::unique_ptr<XdndSourceClient> source;
    Window parent = 0, window = 0;
    std::vector<XClientMessageEvent> messages;
    std::string received;
    bool gotData = false;
};

TEST_F(XdndTest, DroppedFilesArriveAsPathsWithTheirPositionAndKeys)
{
    unsigned long aware = 0;
    // The frame window advertises XDND version 5.
    ASSERT_TRUE(X11::readLongProperty(client, window, atoms.xdndAware, XA_ATOM, aware));
    EXPECT_EQ(aware, 5u);

    // The comment line must be skipped, and one of the two files has escaped characters.
    source->offered = "# from a file manager\r\nfile:///tmp/dir%20x/pat%C3%A9.tvk3\r\nfile:///tmp/b.pat\r\n";
    // Shift and Control stay held through the drag and appear as the drop's modifiers.
    xtest.key(client, XK_Shift_L, true);
    xtest.key(client, XK_Control_L, true);
    source->enter(window, atoms.uriList);
    position(30, 40, atoms.xdndActionCopy);
    ASSERT_TRUE(pumpUntil([&] { return lastMessage(atoms.xdndStatus) != nullptr; }));
    const auto* status = lastMessage(atoms.xdndStatus);
    EXPECT_EQ(Window(status->data.l[0]), window);
    // Bit 0 of l[1] is the accept flag.
    EXPECT_EQ(status->data.l[1] & 1, 1);
    // Files are only read by the plug-in: a source is never told to move them.
    EXPECT_EQ(Atom(status->data.l[4]), atoms.xdndActionCopy);

    // The move asks for Move; the wait is for the frame's move callback.
    position(60, 50, atoms.xdndActionMove);
    ASSERT_TRUE(pumpUntil([&] { return callback.dragCount('m') == 1; }));
    source->drop(window);
    ASSERT_TRUE(pumpUntil([&] { return lastMessage(atoms.xdndFinished) != nullptr; }));
    xtest.key(client, XK_Control_L, false);
    xtest.key(client, XK_Shift_L, false);

    const auto* finished = lastMessage(atoms.xdndFinished);
    EXPECT_EQ(Window(finished->data.l[0]), window);
    EXPECT_EQ(finished->data.l[1] & 1, 1);
    EXPECT_EQ(Atom(finished->data.l[2]), atoms.xdndActionCopy);
    // The file list is fetched exactly once for the whole drag.
    EXPECT_EQ(source->selectionRequests, 1);

    const std::vector<std::string> paths = {"/tmp/dir x/paté.tvk3", "/tmp/b.pat"};
    // Enter, move and drop. The enter comes with the first Position, since XdndEnter has no point.
    ASSERT_EQ(callback.drags.size(), 3u);
    EXPECT_EQ(callback.drags[0].kind, 'e');
    EXPECT_EQ(callback.drags[0].paths, paths);
    EXPECT_EQ(callback.drags[0].pos, CPoint(30, 40));
    EXPECT_EQ(callback.drags[0].modifiers, kShift | kControl);
    EXPECT_EQ(callback.drags[2].kind, 'd');
    EXPECT_EQ(callback.drags[2].paths, paths);
    EXPECT_EQ(callback.drags[2].pos, CPoint(60, 50));
    EXPECT_FALSE(frame->dropActive());
}

TEST_F(XdndTest, RefusedAndUnsuitableDragsAreAnsweredNo)
{
    source->offered = "file:///tmp/a.txt\r\n";

    // The frame refuses: status "no", the drop ends as not accepted, no drop call.
    callback.dropAnswer = kRefuseDrop;
    source->enter(window, atoms.uriList);
    position(10, 10, atoms.xdndActionCopy);
    ASSERT_TRUE(pumpUntil([&] { return lastMessage(atoms.xdndStatus) != nullptr; }));
    // Refused: bit 0 of the status is clear.
    EXPECT_EQ(lastMessage(atoms.xdndStatus)->data.l[1] & 1, 0);
    source->drop(window);
    ASSERT_TRUE(pumpUntil([&] { return lastMessage(atoms.xdndFinished) != nullptr; }));
    EXPECT_EQ(lastMessage(atoms.xdndFinished)->data.l[1] & 1, 0);
    EXPECT_EQ(callback.dragCount('e'), 1);
    // The frame receives a leave for the refused drop.
    EXPECT_EQ(callback.dragCount('l'), 1);
    EXPECT_EQ(callback.dragCount('d'), 0);

    // No file list on offer (plain text only): refused without asking for data.
    messages.clear();
    callback.drags.clear();
    source->selectionRequests = 0;
    source->enter(window, atoms.textPlain);
    position(10, 10, atoms.xdndActionCopy);
    ASSERT_TRUE(pumpUntil([&] { return lastMessage(atoms.xdndStatus) != nullptr; }));
    EXPECT_EQ(lastMessage(atoms.xdndStatus)->data.l[1] & 1, 0);
    // No drop for this drag: a Leave ends it.
    source->send(window, atoms.xdndLeave, long(source->window), 0, 0, 0, 0);
    pumpFor(50);
    EXPECT_EQ(source->selectionRequests, 0);
    EXPECT_TRUE(callback.drags.empty());
    EXPECT_FALSE(frame->dropActive());

    // A source of a newer protocol version is ignored altogether.
    messages.clear();
    // Version 6 in the high byte of l[1] is above the frame's 5, so the following Position gets no
    // status.
    source->send(window, atoms.xdndEnter, long(source->window), 6L << 24, long(atoms.uriList), 0, 0);
    position(10, 10, atoms.xdndActionCopy);
    pumpFor(100);
    EXPECT_EQ(lastMessage(atoms.xdndStatus), nullptr);
}

// Records the drag callbacks; count is -1 when the drag ends without data.
class DragEnd : public IDragCallback {
public:
    void dragWillBegin(IDataPackage*, CPoint) override { ++began; }
    void dragEnded(IDataPackage* data, CPoint, DragResult r) override
    {
        result = r;
        ended = true;
        count = data ? int(data->getCount()) : -1;
    }
    int began = 0;
    bool ended = false;
    DragResult result = kDragError;
    int count = 0;
};

TEST_F(XdndTest, FilesDraggedOutReachTheWindowUnderThePointer)
{
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "target accepts" : "target refuses");
        messages.clear();
        received.clear();
        gotData = false;
        callback.mouse.clear();

        // At root (600, 100), 200x200, it covers the root point (700, 200) the pointer moves to.
        Window target = makeWindow(600, 100, 200, 200, 0x404040);
        const unsigned long version = 5;
        // XdndAware version 5 is what makes the frame treat this window as an XDND target.
        XChangeProperty(client, target, atoms.xdndAware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XSync(client, False);

        auto package = makeOwned<CDropSource>();
        const std::string path = "/tmp/a b.mid";
        package->add(path.c_str(), uint32_t(path.size() + 1), IDataPackage::kFilePath); // with its zero byte
        auto dragEnd = makeOwned<DragEnd>();
        bool started = false;
        // The drag starts from the frame's mouse-down callback, the way a view would start one.
        callback.onMouseDown = [&] {
            DragDescription desc;
            desc.data = package.get();
            started = frame->doDrag(desc, dragEnd);
        };

        int rx, ry;
        rootPos(window, 50, 50, rx, ry);
        xtest.moveTo(client, rx, ry);
        xtest.button(client, 1, true);
        // The button is pressed over frame point (50, 50); the wait ends once doDrag has returned.
        ASSERT_TRUE(pumpUntil([&] { return started; }));
        callback.onMouseDown = nullptr;
        EXPECT_TRUE(frame->dragActive());
        EXPECT_EQ(dragEnd->began, 1);

        // Over the target: root (700, 200) is target point (100, 100).
        xtest.moveTo(client, 700, 200);
        ASSERT_TRUE(pumpUntil([&] { return lastMessage(atoms.xdndPosition) != nullptr; }));
        const auto* enter = lastMessage(atoms.xdndEnter);
        ASSERT_NE(enter, nullptr);
        EXPECT_EQ(Window(enter->window), target);
        EXPECT_EQ((unsigned long)enter->data.l[1] >> 24, 5u);
        EXPECT_EQ(Atom(enter->data.l[2]), atoms.uriList);
        const Window dragSource = Window(enter->data.l[0]);
        EXPECT_EQ(dragSource, window);
        const auto* position = lastMessage(atoms.xdndPosition);
        // 700<<16 | 200 is 45875400.
        EXPECT_EQ(position->data.l[2], long(700) << 16 | 200);
        // Bit 0 accepts or refuses the drop. Bit 1 asks for Position messages even inside a
        // rectangle, and l[4] names the Copy action when accepting.
        source->send(dragSource, atoms.xdndStatus, long(target), (accept ? 1 : 0) | 2, 0, 0,
             accept ? long(atoms.xdndActionCopy) : 0);
        // The frame takes the status before the button is released.
        pumpFor(30);

        xtest.button(client, 1, false);
        if (accept) {
            ASSERT_TRUE(pumpUntil([&] { return lastMessage(atoms.xdndDrop) != nullptr; }));
            // The test, acting as the target, converts XdndSelection to the file list into its own
            // property, using the drop's timestamp. The reply comes back to clientEvent as a
            // SelectionNotify.
            const Atom property = XInternAtom(client, "TEST_XDND_DATA", False);
            XConvertSelection(client, atoms.xdndSelection, atoms.uriList, property, target,
                              Time(lastMessage(atoms.xdndDrop)->data.l[2]));
            XFlush(client);
            ASSERT_TRUE(pumpUntil([&] { return gotData; }));
            // The space in "/tmp/a b.mid" is escaped as %20, and the entry ends with CRLF.
            EXPECT_EQ(received, "file:///tmp/a%20b.mid\r\n");
            // A Finished with accept and Copy makes the drag end as copied.
            source->send(dragSource, atoms.xdndFinished, long(target), 1, long(atoms.xdndActionCopy), 0, 0);
        }
        ASSERT_TRUE(pumpUntil([&] { return dragEnd->ended; }));
        EXPECT_EQ(dragEnd->result, accept ? kDragCopied : kDragRefused);
        // The package handed to dragEnded still holds its single path.
        EXPECT_EQ(dragEnd->count, 1);
        EXPECT_FALSE(frame->dragActive());
        if (!accept) {
            EXPECT_NE(lastMessage(atoms.xdndLeave), nullptr);
            EXPECT_EQ(lastMessage(atoms.xdndDrop), nullptr);
        }
        // The view that started the drag sees the release.
        EXPECT_EQ(callback.count('u'), 1);
        // The target is destroyed each round, so the next round's window is the only target.
        XDestroyWindow(client, target);
        XSync(client, False);
    }
}

} // namespace
