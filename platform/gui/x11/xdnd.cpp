/*
 * Implements both sides of drag and drop over XDND for one window. XdndDropTarget answers a
 * source's Enter, Position, Leave and Drop client messages. It asks once for XdndSelection to be
 * converted to text/uri-list into a property of its own window, and only after SelectionNotify
 * does it report to the DropSink and send XdndStatus or XdndFinished, holding back a position or
 * drop that came early. XdndDragSource owns XdndSelection and grabs the pointer, finds the
 * XDND-aware window under the pointer on each motion, keeps at most one Position unanswered,
 * serves the selection's data and reports the result to its DragSourceSink. Both depend on the
 * caller to pass in events and call checkTimeout.
 */
#include "platform/gui/x11/xdnd.h"

#include <X11/Xatom.h>

#include <chrono>
#include <cstring>

namespace VSTGUI::X11 {

namespace {
uint64_t monotonicMs()
{
    using namespace std::chrono;
    // A steady clock, so a change of the wall-clock time can neither fire nor hold off the peer
    // timeout.
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A source that doesn't answer XdndStatus or XdndFinished within this time is
// given up on, so a crashed peer never leaves a drag hanging.
constexpr uint64_t kPeerTimeoutMs = 5000;

XClientMessageEvent makeMessage(Display* display, Window window, Atom type)
{
    XClientMessageEvent m;
    // Zeroing first leaves every data word the caller doesn't set at 0.
    std::memset(&m, 0, sizeof(m));
    m.type = ClientMessage;
    m.display = display;
    m.window = window;
    m.message_type = type;
    m.format = 32;
    return m;
}

// Reads and deletes a property of `window` as bytes; false for a missing one,
// a non-8-bit one, or one sent incrementally (INCR; file lists are small).
bool takeProperty(Display* display, Window window, Atom property, const Atoms& atoms, std::string& out)
{
    ErrorTrap trap(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // delete is True, so the property is removed from the window once read.
    const int status = XGetWindowProperty(display, window, property, 0, 0x1000000, True, AnyPropertyType, &type,
                                          &format, &count, &after, &data);
    // Only 8-bit data is accepted, and an INCR answer is refused, since it would need further
    // property reads that this helper doesn't do.
    const bool ok = status == Success && !trap.failed() && data && format == 8 && type != atoms.incr;
    if (ok)
        out.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return ok;
}
} // namespace

// ================================================================================
// Receiving
// ================================================================================

XdndDropTarget::XdndDropTarget(Display* display, const Atoms& atoms, Window window, DropSink& sink)
    : display_(display), atoms_(atoms), window_(window), sink_(sink)
{
}

XdndDropTarget::~XdndDropTarget() = default;

void XdndDropTarget::announce()
{
    const unsigned long version = kXdndVersion;
    // Marks the window as an XDND target by writing the supported version as a one-item ATOM
    // property, which sources look for.
    XChangeProperty(display_, window_, atoms_.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
}

bool XdndDropTarget::handleClientMessage(const XClientMessageEvent& event)
{
    // XDND messages use 32-bit data. Other formats and unknown message types return false so the
    // caller can pass the event on.
    if (event.format != 32)
        return false;
    if (event.message_type == atoms_.xdndEnter)
        onEnter(event);
    else if (event.message_type == atoms_.xdndPosition)
        onPosition(event);
    else if (event.message_type == atoms_.xdndLeave)
        onLeave(event);
    else if (event.message_type == atoms_.xdndDrop)
        onDrop(event);
    else
        return false;
    return true;
}

void XdndDropTarget::onEnter(const XClientMessageEvent& event)
{
    // A new source while another one is active: the old one vanished.
    if (source_ != None) {
        if (sinkEntered_)
            sink_.dropLeave(data_, pos_, modifiers_);
        reset();
    }
    // The version sits in the top byte of data word 1, and bit 0 says whether more types exist:
    // 0x05000001 gives version 5 with the type list on the source window.
    const int version = int((unsigned long)event.data.l[1] >> 24);
    if (version > kXdndVersion)
        return; // a protocol we don't know: ignore the source
    // Set only after the version check, so an ignored source leaves source_ None and its later
    // messages fail the source checks.
    source_ = Window(event.data.l[0]);
    version_ = version;

    std::vector<Atom> types;
    if (event.data.l[1] & 1) {
        // More than three types: the full list is on the source window.
        ErrorTrap trap(display_);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads up to 1024 atoms. On failure the list stays empty, so the source counts as
        // offering no uri-list and each position is refused.
        if (XGetWindowProperty(display_, source_, atoms_.xdndTypeList, 0, 1024, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32) {
            const auto* list = reinterpret_cast<const unsigned long*>(data);
            types.assign(list, list + count);
        }
        if (data)
            XFree(data);
    } else {
        // Up to three types sit in words 2 to 4, with None in unused ones.
        for (int i = 2; i <= 4; ++i)
            if (event.data.l[i] != None)
                types.push_back(Atom(event.data.l[i]));
    }
    // Only text/uri-list matters: a source without it gets a refusing status on every position.
    for (Atom t : types)
        if (t == atoms_.uriList)
            offersUriList_ = true;
}

void XdndDropTarget::updatePointer(long rootXY)
{
    // The source packs root coordinates as x in the high 16 bits and y in the low: 0x00640032 is
    // (100, 50). The point is then translated into this window's coordinates.
    const int rootX = int((unsigned long)rootXY >> 16 & 0xffff);
    const int rootY = int((unsigned long)rootXY & 0xffff);
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(display_, DefaultRootWindow(display_), window_, rootX, rootY, &x, &y, &child);
    pos_ = CPoint(x, y);

    // Modifier keys held now (the protocol doesn't carry them).
    PointerState pointer;
    // When the pointer is on another screen the previous modifiers are kept.
    if (queryPointer(display_, window_, pointer))
        modifiers_ = CButtonState(modifiersFromState(pointer.mask));
}

void XdndDropTarget::onPosition(const XClientMessageEvent& event)
{
    if (source_ == None || Window(event.data.l[0]) != source_)
        return;
    updatePointer(event.data.l[2]);
    if (!offersUriList_) {
        sendStatus(false);
        return;
    }
    // The data is converted once per drag. Positions that come before it arrives set
    // positionPending_ and get no status until SelectionNotify.
    if (!dataReady_) {
        positionPending_ = true;
        if (!conversionRequested_) {
            // Version 1 and later carry the server time in word 3; older sources get CurrentTime.
            const Time time = version_ >= 1 ? Time(event.data.l[3]) : CurrentTime;
            XConvertSelection(display_, atoms_.xdndSelection, atoms_.uriList, atoms_.dropData, window_, time);
            XFlush(display_);
            conversionRequested_ = true;
        }
        return; // the status follows when the data has arrived
    }
    deliverPosition();
}

void XdndDropTarget::deliverPosition()
{
    positionPending_ = false;
    // (Xlib's `None` macro hides DragOperation's third value here.)
    bool accept = false;
    // An empty file list is refused without calling the sink, so the sink sees no enter for a drag
    // with no local files.
    if (data_ && data_->getCount() > 0) {
        DragOperation op;
        // The first delivered position enters the sink and later ones move within it. sinkEntered_
        // also decides later whether leave or drop follows.
        if (!sinkEntered_) {
            sinkEntered_ = true;
            op = sink_.dropEnter(data_, pos_, modifiers_);
        } else {
            op = sink_.dropMove(data_, pos_, modifiers_);
        }
        // Copy and Move both accept, but the status only ever offers the copy action (see
        // sendStatus).
        accept = op == DragOperation::Copy || op == DragOperation::Move;
    }
    accepted_ = accept;
    sendStatus(accepted_);
}

bool XdndDropTarget::handleSelectionNotify(const XSelectionEvent& event)
{
    // SelectionNotify events for another window or selection return false so the caller can route
    // them elsewhere.
    if (event.requestor != window_ || event.selection != atoms_.xdndSelection)
        return false;
    if (source_ == None || !conversionRequested_ || dataReady_)
        return true; // a late answer for a drag that is over

    // A fresh package is made even when the conversion failed (property None or unreadable data).
    // It then stays empty and every position is refused.
    data_ = makeOwned<CDropSource>();
    std::string list;
    if (event.property != None && takeProperty(display_, window_, event.property, atoms_, list)) {
        for (const auto& path : pathsFromUriList(list))
            data_->addFilePath(path);
    }
    dataReady_ = true;
    // A pending drop also needs a position delivered first, so the sink is entered and its answer
    // sets accepted_ before finishDrop reads it.
    if (positionPending_ || dropPending_)
        deliverPosition();
    if (dropPending_)
        finishDrop();
    return true;
}

void XdndDropTarget::onLeave(const XClientMessageEvent& event)
{
    if (source_ == None || Window(event.data.l[0]) != source_)
        return;
    // The sink hears leave only if it was entered; the state is then cleared for the next drag.
    if (sinkEntered_)
        sink_.dropLeave(data_, pos_, modifiers_);
    reset();
}

void XdndDropTarget::onDrop(const XClientMessageEvent& event)
{
    if (source_ == None || Window(event.data.l[0]) != source_)
        return;
    // A source without a uri-list skips this and finishes at once. Its sink was never entered, so
    // the drop reports not done.
    if (!dataReady_ && offersUriList_) {
        // Dropped before the data came: finish when it does.
        dropPending_ = true;
        if (!conversionRequested_) {
            // In XdndDrop the timestamp is in word 2, not in word 3 as in XdndPosition.
            const Time time = version_ >= 1 ? Time(event.data.l[2]) : CurrentTime;
            XConvertSelection(display_, atoms_.xdndSelection, atoms_.uriList, atoms_.dropData, window_, time);
            XFlush(display_);
            conversionRequested_ = true;
        }
        return;
    }
    finishDrop();
}

void XdndDropTarget::finishDrop()
{
    bool done = false;
    if (sinkEntered_) {
        // Drops only when the last status accepted. An entered sink that refused is told to leave
        // instead, and a sink never entered hears nothing.
        if (accepted_ && data_ && data_->getCount() > 0)
            done = sink_.drop(data_, pos_, modifiers_);
        else
            sink_.dropLeave(data_, pos_, modifiers_);
    }
    sendFinished(done);
    // Reset comes after sending, since sendFinished still needs source_ and version_.
    reset();
}

void XdndDropTarget::sendStatus(bool accept)
{
    auto m = makeMessage(display_, source_, atoms_.xdndStatus);
    m.data.l[0] = long(window_);
    m.data.l[1] = (accept ? 1 : 0) | 2; // 2: keep sending positions inside the window
    m.data.l[2] = 0;
    m.data.l[3] = 0;
    // The drop target only reads the files: never tell a source to delete them.
    m.data.l[4] = accept ? long(atoms_.xdndActionCopy) : long(None);
    sendToSource(m);
}

void XdndDropTarget::sendFinished(bool accepted)
{
    auto m = makeMessage(display_, source_, atoms_.xdndFinished);
    m.data.l[0] = long(window_);
    // Before version 5 XdndFinished carries only the target window; the acceptance and action
    // words stay 0.
    if (version_ >= 5) {
        m.data.l[1] = accepted ? 1 : 0;
        m.data.l[2] = accepted ? long(atoms_.xdndActionCopy) : long(None);
    }
    sendToSource(m);
}

void XdndDropTarget::sendToSource(XClientMessageEvent& message)
{
    // The source may have gone. The trap keeps its error from reaching the process's previous
    // handler, and the error is otherwise ignored.
    ErrorTrap trap(display_);
    XSendEvent(display_, source_, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
    XFlush(display_);
}

void XdndDropTarget::reset()
{
    // Returns every field to the no-drag state and drops the reference to the data package.
    source_ = None;
    version_ = 0;
    offersUriList_ = false;
    conversionRequested_ = false;
    dataReady_ = false;
    sinkEntered_ = false;
    accepted_ = false;
    positionPending_ = false;
    dropPending_ = false;
    data_ = nullptr;
}

// ================================================================================
// Sending
// ================================================================================

XdndDragSource::XdndDragSource(Display* display, const Atoms& atoms, Window window, DragSourceSink& sink)
    : display_(display), atoms_(atoms), window_(window), sink_(sink)
{
}

XdndDragSource::~XdndDragSource()
{
    // A drag still running when the source is destroyed tells the current target to leave and
    // releases the grab. The sink gets no dragEnded here.
    if (active()) {
        if (target_ != None)
            sendLeave();
        if (grabbed_)
            XUngrabPointer(display_, CurrentTime);
    }
    // Gives up XdndSelection only if this window still owns it, so a selection taken by another
    // client is not cleared.
    if (ownsSelection_ && XGetSelectionOwner(display_, atoms_.xdndSelection) == window_)
        XSetSelectionOwner(display_, atoms_.xdndSelection, None, CurrentTime);
}

bool XdndDragSource::start(const std::vector<std::string>& paths, const std::vector<std::string>& texts, Time time,
                           Cursor cursor)
{
    // Refuses a second drag while one runs, and a drag with nothing to offer.
    if (active() || (paths.empty() && texts.empty()))
        return false;
    paths_ = paths;
    texts_ = texts;
    time_ = time;

    XSetSelectionOwner(display_, atoms_.xdndSelection, window_, time);
    // XSetSelectionOwner reports no failure, so ownership is read back to confirm it.
    if (XGetSelectionOwner(display_, atoms_.xdndSelection) != window_)
        return false;
    ownsSelection_ = true;

    // owner_events is False, so every pointer event of the drag goes to this window, and the given
    // cursor is shown.
    const int grab = XGrabPointer(display_, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                  GrabModeAsync, GrabModeAsync, None, cursor, time);
    if (grab != GrabSuccess)
        return false;
    grabbed_ = true;
    state_ = State::Dragging;
    target_ = targetMessages_ = None;
    statusPending_ = positionQueued_ = targetAccepts_ = dropRequested_ = false;
    targetAction_ = None;

    PointerState pointer;
    // An initial motion at the current pointer position lets a target already under it get Enter
    // and Position before the pointer moves.
    if (queryPointer(display_, window_, pointer))
        motion(pointer.rootX, pointer.rootY, time);
    XFlush(display_);
    return true;
}

void XdndDragSource::cancel()
{
    if (!active())
        return;
    if (state_ == State::Dragging && target_ != None)
        sendLeave();
    end(kDragRefused);
}

CPoint XdndDragSource::toWindow(int rootX, int rootY) const
{
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(display_, DefaultRootWindow(display_), window_, rootX, rootY, &x, &y, &child);
    return CPoint(x, y);
}

Window XdndDragSource::findTarget(int rootX, int rootY, Window& messageWindow, int& version) const
{
    // The deepest XdndAware window on the path from the root to the pointer.
    ErrorTrap trap(display_);
    const Window root = DefaultRootWindow(display_);
    Window found = None;
    messageWindow = None;
    version = 0;
    Window w = root;
    // Descends from the root through the child containing the pointer at each level, at most 64
    // levels deep. The root itself is never taken as a target.
    for (int depth = 0; depth < 64 && w != None; ++depth) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (w != root &&
            XGetWindowProperty(display_, w, atoms_.xdndAware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                               &data) == Success &&
            data && type == XA_ATOM && format == 32 && count == 1) {
            // Overwritten at each deeper aware window, so the deepest one wins, with the version
            // read from its XdndAware.
            found = w;
            version = int(reinterpret_cast<unsigned long*>(data)[0]);
            messageWindow = w;
            unsigned char* proxyData = nullptr;
            // An XdndProxy window receives the messages in place of the target, while the messages
            // still name the target.
            if (XGetWindowProperty(display_, w, atoms_.xdndProxy, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                   &after, &proxyData) == Success &&
                proxyData && type == XA_WINDOW && format == 32 && count == 1)
                messageWindow = Window(reinterpret_cast<unsigned long*>(proxyData)[0]);
            if (proxyData)
                XFree(proxyData);
        }
        if (data)
            XFree(data);
        int x = 0, y = 0;
        Window child = None;
        // The walk stops when translation fails, or after the last level when the child is None.
        if (!XTranslateCoordinates(display_, root, w, rootX, rootY, &x, &y, &child))
            break;
        w = child;
    }
    // A window vanishing mid-walk raises an error, but a target found before that is still used.
    if (trap.failed() && found == None)
        return None;
    // Capped to our own version, so messages use a protocol both sides know.
    if (version > kXdndVersion)
        version = kXdndVersion;
    return found;
}

void XdndDragSource::motion(int rootX, int rootY, Time time)
{
    if (state_ != State::Dragging)
        return;
    rootX_ = rootX;
    rootY_ = rootY;
    if (time != CurrentTime)
        time_ = time;
    sink_.dragMoved(toWindow(rootX, rootY));

    Window messages = None;
    int version = 0;
    const Window target = findTarget(rootX, rootY, messages, version);
    // Moving to another window leaves the old target, enters the new one and forgets the old
    // target's status.
    if (target != target_) {
        if (target_ != None)
            sendLeave();
        target_ = target;
        targetMessages_ = messages;
        targetVersion_ = version;
        statusPending_ = positionQueued_ = targetAccepts_ = false;
        targetAction_ = None;
        if (target_ != None)
            sendEnter();
    }
    if (target_ == None)
        return;
    if (statusPending_) {
        positionQueued_ = true; // one position at a time: sent when the status comes
        return;
    }
    sendPosition();
}

void XdndDragSource::release(int rootX, int rootY, Time time)
{
    if (state_ != State::Dragging)
        return;
    // A release at a new place first sends a last position there.
    if (rootX != rootX_ || rootY != rootY_)
        motion(rootX, rootY, time);
    if (time != CurrentTime)
        time_ = time;
    if (grabbed_) {
        // The grab ends with the release's own time.
        XUngrabPointer(display_, time_);
        grabbed_ = false;
    }
    if (target_ == None) {
        end(kDragRefused);
        return;
    }
    // While a Position is unanswered the drop waits for the status, and the timeout is measured
    // from now.
    if (statusPending_) {
        dropRequested_ = true; // decide when the target has answered
        waitSinceMs_ = monotonicMs();
        return;
    }
    // A target that refused the last position gets Leave, not Drop, and the drag ends refused.
    if (!targetAccepts_) {
        sendLeave();
        end(kDragRefused);
        return;
    }
    sendDrop();
}

bool XdndDragSource::handleClientMessage(const XClientMessageEvent& event)
{
    if (event.format != 32)
        return false;
    if (event.message_type == atoms_.xdndStatus) {
        // A status from a window other than the current target, or one that comes after the drop,
        // is consumed and ignored.
        if (state_ != State::Dragging || Window(event.data.l[0]) != target_)
            return true;
        statusPending_ = false;
        // Bit 0 of word 1 is acceptance, and word 4 is the action the target chose.
        targetAccepts_ = (event.data.l[1] & 1) != 0;
        targetAction_ = Atom(event.data.l[4]);
        // A release waiting for this status is settled now; otherwise a position queued meanwhile
        // goes out.
        if (dropRequested_) {
            if (targetAccepts_) {
                sendDrop();
            } else {
                sendLeave();
                end(kDragRefused);
            }
        } else if (positionQueued_) {
            positionQueued_ = false;
            sendPosition();
        }
        return true;
    }
    if (event.message_type == atoms_.xdndFinished) {
        if (state_ != State::WaitingForFinish || Window(event.data.l[0]) != target_)
            return true;
        // Targets before version 5 don't report the outcome, so the drop counts as accepted with
        // the action from the last status. For a version 5 target with word 1 = 1 and word 2 =
        // XdndActionMove the result is kDragMoved; any other accepted action gives kDragCopied.
        bool accepted = true;
        Atom action = targetAction_;
        if (targetVersion_ >= 5) {
            accepted = (event.data.l[1] & 1) != 0;
            action = Atom(event.data.l[2]);
        }
        end(!accepted ? kDragRefused : action == atoms_.xdndActionMove ? kDragMoved : kDragCopied);
        return true;
    }
    return false;
}

void XdndDragSource::checkTimeout(uint64_t nowMs)
{
    // A zero time means the clock is read now.
    if (nowMs == 0)
        nowMs = monotonicMs();
    // Waits are measured from waitSinceMs_. After more than 5000 ms without XdndFinished the drag
    // ends as an error; a drop still waiting for a status sends Leave and ends refused.
    if (state_ == State::WaitingForFinish && nowMs - waitSinceMs_ > kPeerTimeoutMs) {
        end(kDragError);
    } else if (state_ == State::Dragging && dropRequested_ && nowMs - waitSinceMs_ > kPeerTimeoutMs) {
        sendLeave();
        end(kDragRefused);
    }
}

bool XdndDragSource::sendMessage(Atom type, long l0, long l1, long l2, long l3, long l4)
{
    // The message names target_ but is sent to targetMessages_, which is the proxy window when the
    // target has one.
    auto m = makeMessage(display_, target_, type);
    m.data.l[0] = l0;
    m.data.l[1] = l1;
    m.data.l[2] = l2;
    m.data.l[3] = l3;
    m.data.l[4] = l4;
    ErrorTrap trap(display_);
    XSendEvent(display_, targetMessages_, False, NoEventMask, reinterpret_cast<XEvent*>(&m));
    XFlush(display_);
    // failed() syncs, so a vanished window is known here and reported as false.
    return !trap.failed();
}

void XdndDragSource::sendEnter()
{
    std::vector<Atom> types;
    if (!paths_.empty())
        types.push_back(atoms_.uriList);
    types.push_back(atoms_.textPlainUtf8);
    types.push_back(atoms_.utf8String);
    // At most three types are offered, so bit 0 of word 1 stays clear and no XdndTypeList property
    // is needed. Without paths the third word stays 0.
    long t[3] = {0, 0, 0};
    for (size_t i = 0; i < types.size() && i < 3; ++i)
        t[i] = long(types[i]);
    // The negotiated version goes in the top byte of word 1.
    sendMessage(atoms_.xdndEnter, long(window_), long(targetVersion_) << 24, t[0], t[1], t[2]);
}

void XdndDragSource::sendPosition()
{
    // Set before sending, so motion queues further positions until XdndStatus arrives.
    statusPending_ = true;
    waitSinceMs_ = monotonicMs();
    // Root coordinates are packed x high and y low, and only the copy action is proposed.
    if (!sendMessage(atoms_.xdndPosition, long(window_), 0, long((rootX_ & 0xffff) << 16 | (rootY_ & 0xffff)),
                     long(time_), long(atoms_.xdndActionCopy))) {
        // The target vanished: forget it until the pointer moves again.
        target_ = targetMessages_ = None;
        statusPending_ = false;
    }
}

void XdndDragSource::sendLeave()
{
    if (target_ != None)
        sendMessage(atoms_.xdndLeave, long(window_), 0, 0, 0, 0);
}

void XdndDragSource::sendDrop()
{
    // The state changes first, so a failed send ends the drag through end(). A sent drop then
    // waits up to the timeout for XdndFinished.
    state_ = State::WaitingForFinish;
    waitSinceMs_ = monotonicMs();
    if (!sendMessage(atoms_.xdndDrop, long(window_), 0, long(time_), 0, 0))
        end(kDragError);
}

void XdndDragSource::end(DragResult result)
{
    // Every ending path comes here: it releases a grab still held, forgets the target and reports
    // to the sink last, at the last pointer position. XdndSelection stays owned, so data requests
    // are still answered until the selection is cleared or the source destroyed.
    if (grabbed_) {
        XUngrabPointer(display_, CurrentTime);
        grabbed_ = false;
    }
    state_ = State::Idle;
    target_ = targetMessages_ = None;
    statusPending_ = positionQueued_ = dropRequested_ = false;
    XFlush(display_);
    sink_.dragEnded(toWindow(rootX_, rootY_), result);
}

std::string XdndDragSource::uriList() const
{
    std::string list;
    // Each path becomes a file URI ending in CRLF.
    for (const auto& p : paths_)
        list += fileUriFromPath(p) + "\r\n";
    return list;
}

bool XdndDragSource::handleSelectionRequest(const XSelectionRequestEvent& event)
{
    // Requests for another selection or owner return false; matching ones always get a
    // SelectionNotify.
    if (event.selection != atoms_.xdndSelection || event.owner != window_)
        return false;
    XSelectionEvent reply;
    std::memset(&reply, 0, sizeof(reply));
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = event.requestor;
    reply.selection = event.selection;
    reply.target = event.target;
    reply.time = event.time;
    // Old clients pass no property: the target name serves as one.
    Atom property = event.property != None ? event.property : event.target;
    // A reply property of None means refusal. It stays None for an unknown target, for uri-list
    // when there are no paths, and once the selection has been lost.
    reply.property = None;

    ErrorTrap trap(display_);
    if (ownsSelection_) {
        // TARGETS lists the supported conversions; uri-list is included only when there are paths.
        if (event.target == atoms_.targets) {
            std::vector<Atom> list = {atoms_.targets, atoms_.textPlainUtf8, atoms_.utf8String, atoms_.textPlain};
            if (!paths_.empty())
                list.push_back(atoms_.uriList);
            XChangeProperty(display_, event.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
            reply.property = property;
        } else if (event.target == atoms_.uriList && !paths_.empty()) {
            const std::string data = uriList();
            XChangeProperty(display_, event.requestor, property, atoms_.uriList, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            reply.property = property;
        } else if (event.target == atoms_.textPlainUtf8 || event.target == atoms_.utf8String ||
                   event.target == atoms_.textPlain) {
            // Plain text joins the paths, then the texts, with newlines: paths {"/a"} and texts
            // {"hi"} give "/a\nhi".
            std::string data;
            for (const auto& p : paths_)
                data += (data.empty() ? "" : "\n") + p;
            for (const auto& t : texts_)
                data += (data.empty() ? "" : "\n") + t;
            XChangeProperty(display_, event.requestor, property, event.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            reply.property = property;
        }
    }
    XSendEvent(display_, event.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
    return true;
}

bool XdndDragSource::handleSelectionClear(const XSelectionClearEvent& event)
{
    if (event.selection != atoms_.xdndSelection || event.window != window_)
        return false;
    // Another client has taken XdndSelection. Later requests are refused, and the destructor
    // leaves the selection alone.
    ownsSelection_ = false;
    return true;
}

} // namespace VSTGUI::X11
