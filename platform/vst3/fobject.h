// Base object of the plug-in side: reference counting, interface queries, a
// class-name chain for run-time type checks, and dependents (IDependent) that
// are told synchronously when the object changes. Also the 16-byte FUID, the
// IPtr smart pointer and the macros that plug-in classes use to answer
// queryInterface for several interfaces.
#pragma once

#include "platform/vst3/vst3_abi.h"

#include <atomic>
#include <utility>
#include <vector>

#ifndef SMTG_OVERRIDE
#define SMTG_OVERRIDE override
#endif
#ifndef SMTG_FINAL
#define SMTG_FINAL final
#endif

namespace Steinberg {

using FClassID = const char*;

namespace FUnknownPrivate {
inline bool iidEqual(const void* a, const void* b) { return Steinberg::iidEqual(a, b); }
} // namespace FUnknownPrivate

// ---- FUID ------------------------------------------------------------------------

// A class or interface id: 16 bytes, made of four 32-bit words each stored most
// significant byte first (the Linux byte order of interface ids).
class FUID {
public:
    FUID() { std::memset(data, 0, sizeof(TUID)); }
    FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) { from4Int(l1, l2, l3, l4); }
    explicit FUID(const TUID uid) { std::memcpy(data, uid, sizeof(TUID)); }
    FUID(const FUID& other) { std::memcpy(data, other.data, sizeof(TUID)); }
    FUID& operator=(const FUID& other) {
        std::memcpy(data, other.data, sizeof(TUID));
        return *this;
    }

    static FUID fromTUID(const TUID uid) { return FUID(uid); }

    void from4Int(uint32 l1, uint32 l2, uint32 l3, uint32 l4);
    void to4Int(uint32& l1, uint32& l2, uint32& l3, uint32& l4) const;
    uint32 getLong1() const;
    uint32 getLong2() const;
    uint32 getLong3() const;
    uint32 getLong4() const;

    // True unless all 16 bytes are zero.
    bool isValid() const;
    void toTUID(TUID result) const { std::memcpy(result, data, sizeof(TUID)); }
    const TUID& toTUID() const { return data; }
    operator const TUID&() const { return data; }
    // 32 upper-case hex digits and a terminator: `string` must hold 33 bytes.
    void toString(char8* string) const;

    bool operator==(const FUID& other) const { return std::memcmp(data, other.data, sizeof(TUID)) == 0; }
    bool operator==(const TUID other) const { return std::memcmp(data, other, sizeof(TUID)) == 0; }
    bool operator!=(const FUID& other) const { return !(*this == other); }
    bool operator<(const FUID& other) const { return std::memcmp(data, other.data, sizeof(TUID)) < 0; }

    TUID data;
};

// ---- IPtr ------------------------------------------------------------------------

// Holds one reference to an FUnknown-derived object.
template <class I>
class IPtr {
public:
    IPtr() = default;
    IPtr(I* p, bool addRef) : ptr(p) {
        if (ptr && addRef)
            ptr->addRef();
    }
    IPtr(I* p) : IPtr(p, true) {}
    IPtr(const IPtr& other) : IPtr(other.ptr, true) {}
    template <class T>
    IPtr(const IPtr<T>& other) : IPtr(other.get(), true) {}
    IPtr(IPtr&& other) noexcept : ptr(other.take()) {}
    template <class T>
    IPtr(IPtr<T>&& other) noexcept : ptr(other.take()) {}
    ~IPtr() {
        if (ptr)
            ptr->release();
    }

    I* operator=(I* p) {
        reset(p);
        return ptr;
    }
    IPtr& operator=(const IPtr& other) {
        reset(other.ptr);
        return *this;
    }
    template <class T>
    IPtr& operator=(const IPtr<T>& other) {
        reset(other.get());
        return *this;
    }
    IPtr& operator=(IPtr&& other) noexcept {
        if (this != &other) {
            I* old = ptr;
            ptr = other.take();
            if (old)
                old->release();
        }
        return *this;
    }
    template <class T>
    IPtr& operator=(IPtr<T>&& other) noexcept {
        I* old = ptr;
        ptr = other.take();
        if (old)
            old->release();
        return *this;
    }

    // Holds `p` with a new reference (nullptr to clear).
    void reset(I* p = nullptr) {
        if (p == ptr)
            return;
        if (p)
            p->addRef();
        I* old = ptr;
        ptr = p;
        if (old)
            old->release();
    }
    // Gives up the held reference to the caller.
    I* take() {
        I* p = ptr;
        ptr = nullptr;
        return p;
    }

    operator I*() const { return ptr; }
    I* operator->() const { return ptr; }
    I* get() const { return ptr; }

    template <typename T>
    static IPtr<T> adopt(T* p) {
        return IPtr<T>(p, false);
    }

protected:
    I* ptr = nullptr;
};

// Takes over the caller's reference.
template <class I>
IPtr<I> owned(I* p) {
    return IPtr<I>(p, false);
}
// Adds a reference of its own.
template <class I>
IPtr<I> shared(I* p) {
    return IPtr<I>(p, true);
}
template <class I, class... Args>
IPtr<I> makeOwned(Args&&... args) {
    return IPtr<I>(new I(std::forward<Args>(args)...), false);
}

// Asks an FUnknown for interface I and holds the answer (or nothing).
template <class I>
class FUnknownPtr : public IPtr<I> {
public:
    FUnknownPtr() = default;
    FUnknownPtr(FUnknown* unknown) { *this = unknown; }
    FUnknownPtr(const FUnknownPtr& other) : IPtr<I>(other) {}
    FUnknownPtr& operator=(const FUnknownPtr& other) {
        IPtr<I>::operator=(other);
        return *this;
    }
    I* operator=(FUnknown* unknown) {
        I* newPtr = nullptr;
        if (unknown && unknown->queryInterface(I::iid, reinterpret_cast<void**>(&newPtr)) != kResultOk)
            newPtr = nullptr;
        I* old = this->ptr;
        this->ptr = newPtr;
        if (old)
            old->release();
        return this->ptr;
    }
    I* getInterface() const { return this->ptr; }
};

// ---- FObject ---------------------------------------------------------------------

class FObject : public IDependent {
public:
    // Id under which an FObject answers queryInterface with itself (used by FCast).
    static constexpr TUID iid = TVK3_IID(0x7A3C21D0, 0x5B8E4F19, 0x9E2D6A41, 0xC08F3B75);

    FObject() = default;
    FObject(const FObject&) {}
    FObject& operator=(const FObject&) { return *this; }
    virtual ~FObject();

    // FUnknown
    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) SMTG_OVERRIDE;
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE;
    uint32 PLUGIN_API release() SMTG_OVERRIDE;
    // IDependent: an FObject that depends on another is told here.
    void PLUGIN_API update(FUnknown* /*changedUnknown*/, int32 /*message*/) SMTG_OVERRIDE {}

    // Class-name chain: isA(name) tests this class only, isTypeOf also the bases.
    virtual bool isA(FClassID s) const { return isTypeOf(s, false); }
    virtual FClassID isA() const { return FObject::getFClassID(); }
    virtual bool isTypeOf(FClassID s, bool /*askBaseClass*/ = true) const {
        return classIDsEqual(s, FObject::getFClassID());
    }

    // Dependents are not owned: each must remove itself before it goes away.
    virtual void addDependent(IDependent* dep);
    virtual void removeDependent(IDependent* dep);
    // Tells every dependent update(this, msg), synchronously, then updateDone(msg).
    virtual void changed(int32 msg = kChanged);
    // No deferred queue here: same as changed.
    virtual void deferUpdate(int32 msg = kChanged);
    virtual void updateDone(int32 /*msg*/) {}
    virtual bool isEqualInstance(FUnknown* d) { return this == d; }

    static FClassID getFClassID() { return "FObject"; }
    static bool classIDsEqual(FClassID a, FClassID b);

    int32 getRefCount() const { return refCount.load(); }
    FUnknown* unknownCast() { return this; }
    // Number of registered dependents (for tests and diagnostics).
    int32 countDependents() const;

protected:
    std::atomic<int32> refCount{1};

private:
    std::vector<IDependent*>* dependents = nullptr; // allocated on first addDependent
};

// The object behind `unknown` as class C, when it is an FObject of that type.
template <class C>
inline C* FCast(const FObject* object) {
    if (object && object->isTypeOf(C::getFClassID(), true))
        return const_cast<C*>(static_cast<const C*>(object));
    return nullptr;
}

template <class C>
inline C* FCast(FObject* object) {
    return FCast<C>(static_cast<const FObject*>(object));
}

template <class C>
inline C* FCast(FUnknown* unknown) {
    if (!unknown)
        return nullptr;
    FObject* object = nullptr;
    if (unknown->queryInterface(FObject::iid, reinterpret_cast<void**>(&object)) != kResultOk || !object)
        return nullptr;
    C* result = FCast<C>(object);
    object->release(); // the caller holds `unknown` alive
    return result;
}

} // namespace Steinberg

// ---- macros for plug-in classes ------------------------------------------------------

// Run-time class name and chain for an FObject subclass.
#define OBJ_METHODS(className, baseClass)                                                        \
    static inline Steinberg::FClassID getFClassID() { return (#className); }                   \
    Steinberg::FClassID isA() const SMTG_OVERRIDE { return className::getFClassID(); }          \
    bool isA(Steinberg::FClassID s) const SMTG_OVERRIDE { return isTypeOf(s, false); }          \
    bool isTypeOf(Steinberg::FClassID s, bool askBaseClass = true) const SMTG_OVERRIDE {        \
        return Steinberg::FObject::classIDsEqual(s, #className) ? true                          \
               : (askBaseClass ? baseClass::isTypeOf(s, true) : false);                          \
    }

// Forwards addRef/release to one base, resolving the ambiguity of several FUnknown bases.
#define REFCOUNT_METHODS(BaseClass)                                                              \
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return BaseClass::addRef(); }         \
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return BaseClass::release(); }

#define QUERY_INTERFACE(iid, obj, InterfaceIID, ClassName)                                      \
    if (Steinberg::FUnknownPrivate::iidEqual(iid, InterfaceIID)) {                              \
        addRef();                                                                                \
        *obj = static_cast<ClassName*>(this);                                                    \
        return Steinberg::kResultOk;                                                             \
    }

#define DEFINE_INTERFACES                                                                        \
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj)         \
        SMTG_OVERRIDE {
#define DEF_INTERFACE(InterfaceName) QUERY_INTERFACE(iid, obj, InterfaceName::iid, InterfaceName)
#define END_DEFINE_INTERFACES(BaseClass)                                                         \
    return BaseClass::queryInterface(iid, obj);                                                  \
    }

// For classes implementing FUnknown directly (not through FObject).
#define DECLARE_FUNKNOWN_METHODS                                                                 \
public:                                                                                          \
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID _iid, void** obj)        \
        SMTG_OVERRIDE;                                                                           \
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE;                                        \
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE;                                       \
                                                                                                 \
protected:                                                                                       \
    std::atomic<Steinberg::int32> tvk3RefCount{1};                                               \
                                                                                                 \
public:

#define FUNKNOWN_CTOR tvk3RefCount = 1;
#define FUNKNOWN_DTOR

#define IMPLEMENT_REFCOUNT(ClassName)                                                            \
    Steinberg::uint32 PLUGIN_API ClassName::addRef() { return Steinberg::uint32(++tvk3RefCount); } \
    Steinberg::uint32 PLUGIN_API ClassName::release() {                                         \
        Steinberg::int32 r = --tvk3RefCount;                                                     \
        if (r == 0) {                                                                            \
            delete this;                                                                         \
            return 0;                                                                            \
        }                                                                                        \
        return Steinberg::uint32(r);                                                             \
    }

#define IMPLEMENT_QUERYINTERFACE(ClassName, InterfaceName, ClassIID)                             \
    Steinberg::tresult PLUGIN_API ClassName::queryInterface(const Steinberg::TUID _iid, void** obj) { \
        QUERY_INTERFACE(_iid, obj, Steinberg::FUnknown::iid, InterfaceName)                     \
        QUERY_INTERFACE(_iid, obj, ClassIID, InterfaceName)                                      \
        *obj = nullptr;                                                                          \
        return Steinberg::kNoInterface;                                                          \
    }

#define IMPLEMENT_FUNKNOWN_METHODS(ClassName, InterfaceName, ClassIID)                           \
    IMPLEMENT_REFCOUNT(ClassName)                                                                \
    IMPLEMENT_QUERYINTERFACE(ClassName, InterfaceName, ClassIID)
