// Reference counting and interface answering shared by the host-side objects.
#pragma once

#include "platform/vst3/vst3_abi.h"

#include <atomic>

namespace Steinberg::Vst::host {

// Starts at 1 (the creator's reference); the object deletes itself when the
// last reference is released.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

protected:
    virtual ~RefCounted() = default;
    uint32 addRefImpl() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 releaseImpl() {
        uint32 left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<uint32> refCount_{1};
};

#define TVK3_HOST_REFCOUNT                                                                         \
    Steinberg::uint32 PLUGIN_API addRef() override { return addRefImpl(); }                       \
    Steinberg::uint32 PLUGIN_API release() override { return releaseImpl(); }

// Hands out `ptr` (with one more reference) when `iid` is `wanted`.
inline bool answerInterface(const TUID iid, const TUID wanted, FUnknown* ptr, void** obj) {
    if (!iidEqual(iid, wanted))
        return false;
    ptr->addRef();
    *obj = ptr;
    return true;
}

} // namespace Steinberg::Vst::host
