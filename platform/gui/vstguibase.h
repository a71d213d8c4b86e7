// Base types of the GUI kit: integer and text aliases, reference counting
// (IReference, CBaseObject, SharedPointer) and message results.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace VSTGUI {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using CCoord = double;

using IdStringPtr = const char*;
using UTF8StringPtr = const char*;
using UTF8StringBuffer = char*;

enum CMessageResult {
    kMessageUnknown = 0,
    kMessageNotified = 1,
};

// Reference-counted object: created with one reference; `forget` releases one
// and deletes the object when none is left.
class IReference {
public:
    virtual ~IReference() = default;
    virtual void remember() = 0;
    virtual void forget() = 0;
    virtual int32 getNbReference() const = 0;
};

// Counting implementation of IReference.
template <typename Base>
class ReferenceCounted : virtual public Base {
public:
    ReferenceCounted() = default;
    ReferenceCounted(const ReferenceCounted&) : refCount(1) {}
    ReferenceCounted& operator=(const ReferenceCounted&) { return *this; }
    ~ReferenceCounted() override = default;

    void remember() override { ++refCount; }
    void forget() override
    {
        if (--refCount == 0) {
            beforeDelete();
            delete this;
        }
    }
    int32 getNbReference() const override { return refCount.load(); }
    // One more reference unless none is left (the last one went on another
    // thread and the object is being deleted there): then false, and the
    // count stays at zero.
    bool rememberUnlessGone()
    {
        int32 n = refCount.load();
        while (n > 0)
            if (refCount.compare_exchange_weak(n, n + 1))
                return true;
        return false;
    }
    // Called once, right before the object deletes itself.
    virtual void beforeDelete() {}

private:
    std::atomic<int32> refCount{1};
};

using AtomicReferenceCounted = ReferenceCounted<IReference>;

// Base of the kit's objects: reference counted and able to receive a
// named notification from another object.
class CBaseObject : public AtomicReferenceCounted {
public:
    CBaseObject() = default;
    ~CBaseObject() override = default;
    virtual CMessageResult notify(CBaseObject* sender, IdStringPtr message)
    {
        (void)sender;
        (void)message;
        return kMessageUnknown;
    }
};

// Smart pointer over an IReference-like object (anything with remember/forget).
template <class I>
class SharedPointer {
public:
    SharedPointer() noexcept = default;
    SharedPointer(I* p, bool remember = true) noexcept : ptr(p)
    {
        if (ptr && remember)
            ptr->remember();
    }
    SharedPointer(const SharedPointer& o) noexcept : SharedPointer(o.ptr) {}
    SharedPointer(SharedPointer&& o) noexcept : ptr(std::exchange(o.ptr, nullptr)) {}
    template <class T>
    SharedPointer(const SharedPointer<T>& o) noexcept : SharedPointer(static_cast<I*>(o.get()))
    {
    }
    ~SharedPointer() noexcept
    {
        if (ptr)
            ptr->forget();
    }
    SharedPointer& operator=(I* p) noexcept
    {
        if (p != ptr) {
            if (p)
                p->remember();
            I* old = std::exchange(ptr, p);
            if (old)
                old->forget();
        }
        return *this;
    }
    SharedPointer& operator=(const SharedPointer& o) noexcept { return *this = o.ptr; }
    SharedPointer& operator=(SharedPointer&& o) noexcept
    {
        if (this != &o) {
            I* old = std::exchange(ptr, std::exchange(o.ptr, nullptr));
            if (old)
                old->forget();
        }
        return *this;
    }
    I* get() const noexcept { return ptr; }
    I* operator->() const noexcept { return ptr; }
    I& operator*() const noexcept { return *ptr; }
    operator I*() const noexcept { return ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }
    template <class T>
    T* cast() const
    {
        return dynamic_cast<T*>(ptr);
    }

private:
    I* ptr{nullptr};
};

// Holds `object` while its own code runs (a callback may release it), unless
// its last reference went already: then it is being deleted on another
// thread, which waits for the timer tick this runs in, and holding it would
// delete it a second time; null then.
template <class T>
inline SharedPointer<T> holdUnlessGone(T* object) noexcept
{
    return object && object->rememberUnlessGone() ? SharedPointer<T>(object, false) : SharedPointer<T>();
}

// Wraps a fresh object (one reference already held) without adding a reference.
template <class I>
inline SharedPointer<I> owned(I* p) noexcept
{
    return SharedPointer<I>(p, false);
}

template <class I>
inline SharedPointer<I> shared(I* p) noexcept
{
    return SharedPointer<I>(p, true);
}

template <class I, typename... Args>
inline SharedPointer<I> makeOwned(Args&&... args)
{
    return SharedPointer<I>(new I(std::forward<Args>(args)...), false);
}

} // namespace VSTGUI
