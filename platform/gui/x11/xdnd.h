// The XDND drag-and-drop protocol (version 5) for one window: receiving drops
// of files from other programs, and dragging files out of the window.
// Both sides are driven by the events of the window's connection; nothing here
// blocks or waits for the other program.
#pragma once

#include "platform/gui/dragdrop.h"
#include "platform/gui/x11/x11_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VSTGUI::X11 {

inline constexpr int kXdndVersion = 5;

// Where a drop target window delivers what it receives. Positions are window
// pixels; `modifiers` holds the kit's modifier bits.
class DropSink {
public:
    virtual ~DropSink() = default;
    virtual DragOperation dropEnter(IDataPackage* data, CPoint pos, CButtonState modifiers) = 0;
    virtual DragOperation dropMove(IDataPackage* data, CPoint pos, CButtonState modifiers) = 0;
    virtual void dropLeave(IDataPackage* data, CPoint pos, CButtonState modifiers) = 0;
    virtual bool drop(IDataPackage* data, CPoint pos, CButtonState modifiers) = 0;
};

// Receiving side: announces the window as XdndAware, asks the source for
// "text/uri-list" at the first position message and hands the local file paths
// to the sink. Replies XdndStatus once the data is known (a target may look at
// the data before deciding) and XdndFinished after the drop.
class XdndDropTarget {
public:
    XdndDropTarget(Display* display, const Atoms& atoms, Window window, DropSink& sink);
    ~XdndDropTarget();

    // Sets the XdndAware property on the window.
    void announce();
    // Each returns true when it consumed the event.
    bool handleClientMessage(const XClientMessageEvent& event);
    bool handleSelectionNotify(const XSelectionEvent& event);
    // A drag is in progress over the window (for tests).
    bool active() const { return source_ != None; }

private:
    void onEnter(const XClientMessageEvent& event);
    void onPosition(const XClientMessageEvent& event);
    void onLeave(const XClientMessageEvent& event);
    void onDrop(const XClientMessageEvent& event);
    void deliverPosition();
    void finishDrop();
    void sendStatus(bool accept);
    void sendFinished(bool accepted);
    void sendToSource(XClientMessageEvent& message);
    void updatePointer(long rootXY);
    void reset();

    Display* display_;
    const Atoms& atoms_;
    Window window_;
    DropSink& sink_;

    Window source_{None};
    int version_{0};
    bool offersUriList_{false};
    bool conversionRequested_{false};
    bool dataReady_{false};
    bool sinkEntered_{false};
    bool accepted_{false};
    bool positionPending_{false};
    bool dropPending_{false};
    CPoint pos_;
    CButtonState modifiers_;
    SharedPointer<CDropSource> data_;
};

// What a drag started from the window tells its owner. Positions are window
// pixels.
class DragSourceSink {
public:
    virtual ~DragSourceSink() = default;
    virtual void dragMoved(CPoint pos) = 0;
    virtual void dragEnded(CPoint pos, DragResult result) = 0;
};

// Sending side: owns the XdndSelection with the dragged paths (as
// "text/uri-list" and as plain UTF-8 text), grabs the pointer and drives
// XdndEnter/Position/Leave/Drop to the XdndAware window under the pointer.
class XdndDragSource {
public:
    XdndDragSource(Display* display, const Atoms& atoms, Window window, DragSourceSink& sink);
    ~XdndDragSource();

    // Starts a drag of `paths` (file paths) and `texts`; false when nothing can
    // be dragged or the pointer cannot be grabbed.
    bool start(const std::vector<std::string>& paths, const std::vector<std::string>& texts, Time time,
               Cursor cursor);
    bool active() const { return state_ != State::Idle; }
    // Ends a running drag at once (no drop).
    void cancel();

    // Pointer events while active (root coordinates).
    void motion(int rootX, int rootY, Time time);
    void release(int rootX, int rootY, Time time);
    bool handleClientMessage(const XClientMessageEvent& event);
    // Serves the dragged data to other programs (also after the drag, while the
    // window owns the selection).
    bool handleSelectionRequest(const XSelectionRequestEvent& event);
    bool handleSelectionClear(const XSelectionClearEvent& event);
    // Gives up on a target that does not answer (called from a timer).
    void checkTimeout(uint64_t nowMs);

    // The data as served for a target type, and the target search (for tests).
    std::string uriList() const;
    Window findTarget(int rootX, int rootY, Window& messageWindow, int& version) const;

private:
    enum class State { Idle, Dragging, WaitingForFinish };
    void sendEnter();
    void sendPosition();
    void sendLeave();
    void sendDrop();
    bool sendMessage(Atom type, long l0, long l1, long l2, long l3, long l4);
    void end(DragResult result);
    CPoint toWindow(int rootX, int rootY) const;

    Display* display_;
    const Atoms& atoms_;
    Window window_;
    DragSourceSink& sink_;

    State state_{State::Idle};
    std::vector<std::string> paths_;
    std::vector<std::string> texts_;
    bool ownsSelection_{false};
    bool grabbed_{false};

    Window target_{None};        // the XdndAware window under the pointer
    Window targetMessages_{None}; // where its messages go (its proxy, if any)
    int targetVersion_{0};
    bool statusPending_{false};
    bool positionQueued_{false};
    bool targetAccepts_{false};
    Atom targetAction_{None};
    bool dropRequested_{false};
    int rootX_{0}, rootY_{0};
    Time time_{CurrentTime};
    uint64_t waitSinceMs_{0};
};

} // namespace VSTGUI::X11
