/*
 * Implements FUID's byte packing and FObject's reference counting and dependent notification. An
 * FUID keeps 16 bytes, and its four 32-bit words are stored and read back most significant byte
 * first. An FObject keeps a lazily allocated list of dependents. All objects guard those lists
 * with one process-wide mutex. changed() copies the list under that lock and calls each
 * dependent's update with the lock released, then calls updateDone.
 */
#include "platform/vst3/fobject.h"
#include "platform/forksafe.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Steinberg {

// ---- FUID ------------------------------------------------------------------------

void FUID::from4Int(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    // Big-endian packing: l1 = 0x12345678 gives data[0..3] = 0x12, 0x34, 0x56, 0x78.
    const uint32 words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            data[w * 4 + b] = char((words[w] >> (24 - 8 * b)) & 0xFF);
}

// Inverse of from4Int: bytes are read as unsigned before shifting, so a byte like 0xF0 does not
// sign-extend into the word.
static uint32 wordAt(const TUID data, int w) {
    uint32 v = 0;
    for (int b = 0; b < 4; ++b)
        v = (v << 8) | uint8(data[w * 4 + b]);
    return v;
}

void FUID::to4Int(uint32& l1, uint32& l2, uint32& l3, uint32& l4) const {
    l1 = wordAt(data, 0);
    l2 = wordAt(data, 1);
    l3 = wordAt(data, 2);
    l4 = wordAt(data, 3);
}

uint32 FUID::getLong1() const { return wordAt(data, 0); }
uint32 FUID::getLong2() const { return wordAt(data, 1); }
uint32 FUID::getLong3() const { return wordAt(data, 2); }
uint32 FUID::getLong4() const { return wordAt(data, 3); }

// An all-zero id counts as invalid; any nonzero byte makes it valid.
bool FUID::isValid() const {
    for (char c : data)
        if (c != 0)
            return true;
    return false;
}

// The caller's buffer must hold 33 chars: two uppercase hex digits per byte plus the terminator.
void FUID::toString(char8* string) const {
    if (!string)
        return;
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        string[i * 2] = hex[(uint8(data[i]) >> 4) & 0xF];
        string[i * 2 + 1] = hex[uint8(data[i]) & 0xF];
    }
    string[32] = 0;
}

// ---- FObject ---------------------------------------------------------------------

namespace {
// One lock for all dependent lists: they change rarely and only briefly.
ForkSafeMutex& dependentsMutex() {
    // A function-local static, so it is constructed on first use.
    static ForkSafeMutex m{LockRank::kFObjectDependents};
    return m;
}
} // namespace

FObject::~FObject() {
    std::lock_guard<ForkSafeMutex> lock(dependentsMutex());
    delete dependents;
    dependents = nullptr;
}

// Either pointer being null yields false, even when both are null.
bool FObject::classIDsEqual(FClassID a, FClassID b) {
    return a && b && std::strcmp(a, b) == 0;
}

tresult PLUGIN_API FObject::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (_iid && (iidEqual(_iid, FUnknown::iid) || iidEqual(_iid, IDependent::iid) || iidEqual(_iid, FObject::iid))) {
        addRef();
        *obj = static_cast<IDependent*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API FObject::addRef() { return uint32(++refCount); }

uint32 PLUGIN_API FObject::release() {
    int32 r = --refCount;
    if (r == 0) {
        // Guards against a destructor that takes and drops a reference to itself.
        refCount = -1000;
        delete this;
        return 0;
    }
    return uint32(r);
}

// Null is ignored, the vector is created on first use, and a dependent already in the list is not
// added twice.
void FObject::addDependent(IDependent* dep) {
    if (!dep)
        return;
    std::lock_guard<ForkSafeMutex> lock(dependentsMutex());
    if (!dependents)
        dependents = new std::vector<IDependent*>();
    if (std::find(dependents->begin(), dependents->end(), dep) == dependents->end())
        dependents->push_back(dep);
}

// Because duplicates are never stored, removing the first match removes the dependent entirely.
void FObject::removeDependent(IDependent* dep) {
    std::lock_guard<ForkSafeMutex> lock(dependentsMutex());
    if (!dependents)
        return;
    auto it = std::find(dependents->begin(), dependents->end(), dep);
    if (it != dependents->end())
        dependents->erase(it);
}

int32 FObject::countDependents() const {
    std::lock_guard<ForkSafeMutex> lock(dependentsMutex());
    return dependents ? int32(dependents->size()) : 0;
}

void FObject::changed(int32 msg) {
    // Snapshot the list so a dependent may add or remove dependents (itself
    // included) from its update; each one is checked again before it is told,
    // so one removed meanwhile is not called.
    IDependent* local[16];
    std::vector<IDependent*> heap;
    IDependent** list = local;
    size_t count = 0;
    {
        std::lock_guard<ForkSafeMutex> lock(dependentsMutex());
        if (dependents && !dependents->empty()) {
            count = dependents->size();
            if (count > 16) {
                heap = *dependents;
                list = heap.data();
            } else {
                std::copy(dependents->begin(), dependents->end(), local);
            }
        }
    }
    // The lock is dropped between checks and around update, so a dependent's update runs without
    // the mutex held.
    for (size_t i = 0; i < count; ++i) {
        bool stillThere;
        {
            std::lock_guard<ForkSafeMutex> lock(dependentsMutex());
            stillThere = dependents &&
                         std::find(dependents->begin(), dependents->end(), list[i]) != dependents->end();
        }
        if (stillThere)
            list[i]->update(unknownCast(), msg);
    }
    // Called once after the loop, even when there were no dependents.
    updateDone(msg);
}

// No deferral happens here: the notification is sent at once through changed().
void FObject::deferUpdate(int32 msg) { changed(msg); }

} // namespace Steinberg
