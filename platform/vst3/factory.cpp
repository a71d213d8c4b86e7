/*
 * Builds and serves the plug-in factory's class catalogue. makeClassInfo2 and makeFactoryInfo fill
 * zeroed records from plain C strings. The registerClass overloads all convert their input to a
 * PClassInfo2 and funnel into the reference overload. That overload stores each class once as an
 * 8-bit record and once as a UTF-16 record, together with its create function. The getClassInfo
 * queries then only copy from those stored records, and createInstance finds a record by class id
 * and calls its create function.
 */
#include "platform/vst3/factory.h"

#include "platform/vst3/strings.h"

#include <cstring>
#include <string_view>

namespace Steinberg {

namespace {
// A null source is treated as the empty string. The array extent N is passed as the limit, so the
// copy cannot run past dst.
template <size_t N>
void copyField(char8 (&dst)[N], const char8* src) {
    copyString8(dst, int32(N), std::string_view(src ? src : ""));
}
// Same as copyField, but the destination is UTF-16; the 8-bit source is handed to copyString16 as
// a view.
template <size_t N>
void copyField16(char16 (&dst)[N], const char8* src) {
    copyString16(dst, int32(N), std::string_view(src ? src : ""));
}
// strnlen stops at N, so a field without a terminator yields all N bytes instead of reading past
// the array.
template <size_t N>
std::string_view fieldView(const char8 (&src)[N]) {
    return std::string_view(src, strnlen(src, N));
}
} // namespace

PClassInfo2 makeClassInfo2(const TUID cid, int32 cardinality, const char8* category, const char8* name,
                           uint32 classFlags, const char8* subCategories, const char8* vendor,
                           const char8* version, const char8* sdkVersion) {
    // Zeroing first leaves every unused byte and padding byte at 0, so the returned records
    // compare and copy predictably.
    PClassInfo2 info;
    std::memset(&info, 0, sizeof(info));
    // With a null cid the id stays all zero.
    if (cid)
        std::memcpy(info.cid, cid, sizeof(TUID));
    info.cardinality = cardinality;
    copyField(info.category, category);
    copyField(info.name, name);
    info.classFlags = classFlags;
    copyField(info.subCategories, subCategories);
    copyField(info.vendor, vendor);
    copyField(info.version, version);
    copyField(info.sdkVersion, sdkVersion);
    return info;
}

// Same zero-then-copy scheme as makeClassInfo2; a null text becomes an empty field.
PFactoryInfo makeFactoryInfo(const char8* vendor, const char8* url, const char8* email, int32 flags) {
    PFactoryInfo info;
    std::memset(&info, 0, sizeof(info));
    copyField(info.vendor, vendor);
    copyField(info.url, url);
    copyField(info.email, email);
    info.flags = flags;
    return info;
}

// The last byte of each text field is forced to 0, so getFactoryInfo always hands out terminated
// strings even when the caller's record was not.
CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo(info) {
    factoryInfo.vendor[PFactoryInfo::kNameSize - 1] = 0;
    factoryInfo.url[PFactoryInfo::kURLSize - 1] = 0;
    factoryInfo.email[PFactoryInfo::kEmailSize - 1] = 0;
}

CPluginFactory::~CPluginFactory() = default;

// A null _iid falls through to kNoInterface.
tresult PLUGIN_API CPluginFactory::queryInterface(const TUID _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    if (_iid && (iidEqual(_iid, FUnknown::iid) || iidEqual(_iid, IPluginFactory::iid) ||
                 iidEqual(_iid, IPluginFactory2::iid) || iidEqual(_iid, IPluginFactory3::iid))) {
        // The caller gets its own reference; every accepted id yields the same IPluginFactory3
        // pointer, which also serves as the base interfaces.
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef() { return uint32(++refCount); }

// refCount starts at 1, so the creator's single release destroys the factory; nothing may touch
// members after delete.
uint32 PLUGIN_API CPluginFactory::release() {
    int32 r = --refCount;
    if (r == 0) {
        delete this;
        return 0;
    }
    return uint32(r);
}

// A missing create function or a class id already in the list rejects the call, and the list stays
// unchanged.
bool CPluginFactory::registerClass(const PClassInfo2& info, InstanceCreateFunction createFunc, void* context) {
    if (!createFunc || isClassRegistered(FUID::fromTUID(info.cid)))
        return false;
    // Both records are zeroed so that bytes beyond each copied string stay 0.
    ClassEntry entry;
    std::memset(&entry.info8, 0, sizeof(entry.info8));
    std::memset(&entry.info16, 0, sizeof(entry.info16));
    std::memcpy(entry.info8.cid, info.cid, sizeof(TUID));
    entry.info8.cardinality = info.cardinality;
    entry.info8.classFlags = info.classFlags;
    // Fields of the record may lack a terminator: copy them as bounded views.
    copyString8(entry.info8.category, PClassInfo::kCategorySize, fieldView(info.category));
    copyString8(entry.info8.name, PClassInfo::kNameSize, fieldView(info.name));
    copyString8(entry.info8.subCategories, PClassInfo2::kSubCategoriesSize, fieldView(info.subCategories));
    copyString8(entry.info8.vendor, PClassInfo2::kVendorSize, fieldView(info.vendor));
    copyString8(entry.info8.version, PClassInfo2::kVersionSize, fieldView(info.version));
    copyString8(entry.info8.sdkVersion, PClassInfo2::kVersionSize, fieldView(info.sdkVersion));

    // The wide record is derived from the cleaned 8-bit one, not from info, so both always hold
    // the same truncated texts.
    PClassInfoW& w = entry.info16;
    std::memcpy(w.cid, entry.info8.cid, sizeof(TUID));
    w.cardinality = entry.info8.cardinality;
    // Category and subCategories stay 8-bit in the wide record and are copied byte for byte; the
    // other texts are widened.
    std::memcpy(w.category, entry.info8.category, sizeof(w.category));
    copyField16(w.name, entry.info8.name);
    w.classFlags = entry.info8.classFlags;
    std::memcpy(w.subCategories, entry.info8.subCategories, sizeof(w.subCategories));
    copyField16(w.vendor, entry.info8.vendor);
    copyField16(w.version, entry.info8.version);
    copyField16(w.sdkVersion, entry.info8.sdkVersion);

    entry.createFunc = createFunc;
    entry.context = context;
    // The entry is copied into the vector, so the caller's info need not outlive this call.
    classes.push_back(entry);
    return true;
}

bool CPluginFactory::registerClass(const PClassInfo2* info, InstanceCreateFunction createFunc, void* context) {
    // A null pointer returns false without registering anything.
    return info && registerClass(*info, createFunc, context);
}

// Only cid, cardinality, category and name exist in PClassInfo; the remaining fields, classFlags
// included, stay zero.
bool CPluginFactory::registerClass(const PClassInfo* info, InstanceCreateFunction createFunc, void* context) {
    if (!info)
        return false;
    PClassInfo2 info2;
    std::memset(&info2, 0, sizeof(info2));
    std::memcpy(info2.cid, info->cid, sizeof(TUID));
    info2.cardinality = info->cardinality;
    copyString8(info2.category, PClassInfo::kCategorySize, fieldView(info->category));
    copyString8(info2.name, PClassInfo::kNameSize, fieldView(info->name));
    return registerClass(info2, createFunc, context);
}

bool CPluginFactory::registerClass(const PClassInfoW* info, InstanceCreateFunction createFunc, void* context) {
    if (!info)
        return false;
    // Scans at most n code units, so an unterminated field stops at its end, then converts the
    // units to UTF-8.
    auto narrow = [](const char16* s, size_t n) {
        size_t len = 0;
        while (len < n && s[len])
            ++len;
        return toUtf8(std::u16string_view(s, len));
    };
    // The temporary strings from narrow live until the end of this full expression, so their c_str
    // pointers stay valid throughout the makeClassInfo2 call. Category and subCategories are
    // passed as null here and filled below.
    PClassInfo2 info2 = makeClassInfo2(info->cid, info->cardinality, nullptr, narrow(info->name, 64).c_str(),
                                       info->classFlags, nullptr, narrow(info->vendor, 64).c_str(),
                                       narrow(info->version, 64).c_str(), narrow(info->sdkVersion, 64).c_str());
    copyString8(info2.category, PClassInfo::kCategorySize, fieldView(info->category));
    copyString8(info2.subCategories, PClassInfo2::kSubCategoriesSize, fieldView(info->subCategories));
    return registerClass(info2, createFunc, context);
}

// Linear search comparing all 16 id bytes.
bool CPluginFactory::isClassRegistered(const FUID& cid) const {
    for (const auto& c : classes)
        if (std::memcmp(c.info8.cid, cid.data, sizeof(TUID)) == 0)
            return true;
    return false;
}

void CPluginFactory::removeAllClasses() { classes.clear(); }

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (!info)
        return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses() { return int32(classes.size()); }

// Index range is 0 to countClasses() - 1; anything else returns kInvalidArgument. Only the
// PClassInfo subset of the stored 8-bit record is copied.
tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (!info)
        return kInvalidArgument;
    if (index < 0 || index >= int32(classes.size()))
        return kInvalidArgument;
    const PClassInfo2& c = classes[size_t(index)].info8;
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info->cid, c.cid, sizeof(TUID));
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof(info->category));
    std::memcpy(info->name, c.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info)
        return kInvalidArgument;
    if (index < 0 || index >= int32(classes.size()))
        return kInvalidArgument;
    *info = classes[size_t(index)].info8;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (!info)
        return kInvalidArgument;
    if (index < 0 || index >= int32(classes.size()))
        return kInvalidArgument;
    *info = classes[size_t(index)].info16;
    return kResultOk;
}

// *obj is cleared before the id checks, so every failure leaves it null.
tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString _iid, void** obj) {
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !_iid)
        return kInvalidArgument;
    // Only the first entry with a matching id is tried; an unknown id ends at kNoInterface.
    for (const auto& c : classes) {
        if (std::memcmp(c.info8.cid, cid, sizeof(TUID)) != 0)
            continue;
        // Out of memory, no instance (and nothing thrown into the host).
        FUnknown* instance = nullptr;
        try {
            // A null result and a thrown exception are handled alike.
            instance = c.createFunc(c.context);
        } catch (...) {
        }
        if (!instance)
            return kOutOfMemory;
        // The creation reference is dropped: on success the caller holds the
        // one that queryInterface added; otherwise the instance goes away.
        const tresult result = instance->queryInterface(_iid, obj);
        instance->release();
        // A success code with a null pointer is still reported as kNoInterface.
        if (result == kResultOk && *obj)
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    return kNoInterface;
}

// Replaces any earlier context; nullptr clears it.
tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context) {
    hostContext = context;
    return kResultOk;
}

} // namespace Steinberg
