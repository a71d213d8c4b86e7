// Drag and drop: the data carried by a drag (file paths, text, binary), the
// event passed to a drop target, and the drop target interface.
#pragma once

#include "platform/gui/cbuttonstate.h"
#include "platform/gui/cpoint.h"
#include "platform/gui/vstguibase.h"

#include <string>
#include <vector>

namespace VSTGUI {

// The items of one drag. Reference counted: whoever keeps a package past the
// call that handed it over must `remember` it.
class IDataPackage : public AtomicReferenceCounted {
public:
    enum Type : int32 {
        kFilePath = 0, // UTF-8 absolute path, no terminator counted in the size
        kText,         // UTF-8 text, no terminator counted in the size
        kBinary,
        kError = -1,
    };
    virtual uint32 getCount() const = 0;
    virtual uint32 getDataSize(uint32 index) const = 0;
    virtual Type getDataType(uint32 index) const = 0;
    // Points `buffer` at item `index` (kept alive by the package) and returns its
    // size; 0 and kError for an index out of range.
    virtual uint32 getData(uint32 index, const void*& buffer, Type& type) const = 0;
};

// A data package built in memory (used to start a drag, and by backends to
// deliver a drop). Text and path items keep a terminating zero after their
// bytes so that `getData` can be read as a C string.
class CDropSource : public IDataPackage {
public:
    CDropSource() = default;
    CDropSource(const void* buffer, uint32 size, Type type) { add(buffer, size, type); }

    bool add(const void* buffer, uint32 size, Type type)
    {
        if (type == kError || (size && !buffer))
            return false;
        Entry e;
        e.type = type;
        e.data.assign(static_cast<const char*>(buffer), static_cast<const char*>(buffer) + size);
        e.data.push_back('\0');
        entries.push_back(std::move(e));
        return true;
    }
    bool addFilePath(const std::string& path) { return add(path.data(), static_cast<uint32>(path.size()), kFilePath); }
    bool addText(const std::string& text) { return add(text.data(), static_cast<uint32>(text.size()), kText); }

    uint32 getCount() const override { return static_cast<uint32>(entries.size()); }
    uint32 getDataSize(uint32 index) const override
    {
        return index < entries.size() ? static_cast<uint32>(entries[index].data.size() - 1) : 0;
    }
    Type getDataType(uint32 index) const override { return index < entries.size() ? entries[index].type : kError; }
    uint32 getData(uint32 index, const void*& buffer, Type& type) const override
    {
        if (index >= entries.size()) {
            buffer = nullptr;
            type = kError;
            return 0;
        }
        buffer = entries[index].data.data();
        type = entries[index].type;
        return static_cast<uint32>(entries[index].data.size() - 1);
    }

private:
    struct Entry {
        Type type{kBinary};
        std::vector<char> data;
    };
    std::vector<Entry> entries;
};

// What a drop target would do with the data if it were dropped now.
enum class DragOperation {
    Copy,
    Move,
    None,
};

// Outcome of a drag that this program started.
enum DragResult {
    kDragRefused = 0,
    kDragMoved,
    kDragCopied,
    kDragError = -1,
};

struct DragEventData {
    IDataPackage* drag{nullptr}; // valid during the call only
    CPoint pos;                  // in the coordinates of the receiving view (frame coordinates at the frame)
    CButtonState modifiers;      // modifier keys (kShift, kControl, kAlt, kApple) held during the drag
};

// Receiver of drops on a view. The container that a target is set on does not
// own it: the target must outlive the container or be removed first.
class IDropTarget {
public:
    virtual ~IDropTarget() = default;
    virtual DragOperation onDragEnter(DragEventData data) = 0;
    virtual DragOperation onDragMove(DragEventData data) = 0;
    virtual void onDragLeave(DragEventData data) = 0;
    virtual bool onDrop(DragEventData data) = 0;
};

} // namespace VSTGUI
