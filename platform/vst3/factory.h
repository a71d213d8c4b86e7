// The plug-in factory (IPluginFactory3): describes the vendor and the
// registered classes and creates instances of them by class id.
#pragma once

#include "platform/vst3/fobject.h"

#include <vector>

namespace Steinberg {

// Makes a new instance with one reference for the caller (nullptr on failure).
using InstanceCreateFunction = FUnknown* (*)(void* context);

// Fills a PClassInfo2 (all texts truncated to their fields and terminated).
PClassInfo2 makeClassInfo2(const TUID cid, int32 cardinality, const char8* category, const char8* name,
                           uint32 classFlags, const char8* subCategories, const char8* vendor,
                           const char8* version, const char8* sdkVersion);
// Fills a PFactoryInfo the same way.
PFactoryInfo makeFactoryInfo(const char8* vendor, const char8* url, const char8* email, int32 flags);

class CPluginFactory : public IPluginFactory3 {
public:
    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();

    // Registers a class; false when its class id is already registered or the
    // create function is missing.
    bool registerClass(const PClassInfo2& info, InstanceCreateFunction createFunc, void* context = nullptr);
    bool registerClass(const PClassInfo2* info, InstanceCreateFunction createFunc, void* context = nullptr);
    bool registerClass(const PClassInfo* info, InstanceCreateFunction createFunc, void* context = nullptr);
    bool registerClass(const PClassInfoW* info, InstanceCreateFunction createFunc, void* context = nullptr);
    bool isClassRegistered(const FUID& cid) const;
    void removeAllClasses();
    FUnknown* getHostContext() const { return hostContext; }
    int32 getRefCount() const { return refCount.load(); }

    // FUnknown: answers FUnknown, IPluginFactory, IPluginFactory2, IPluginFactory3.
    tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) SMTG_OVERRIDE;
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE;
    uint32 PLUGIN_API release() SMTG_OVERRIDE;

    // IPluginFactory
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE;
    int32 PLUGIN_API countClasses() SMTG_OVERRIDE;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) SMTG_OVERRIDE;
    // Creates the class `cid` and answers its interface `_iid`: kNoInterface
    // (and *obj = nullptr) for an unknown class or an interface it lacks.
    tresult PLUGIN_API createInstance(FIDString cid, FIDString _iid, void** obj) SMTG_OVERRIDE;
    // IPluginFactory2
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) SMTG_OVERRIDE;
    // IPluginFactory3
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) SMTG_OVERRIDE;
    tresult PLUGIN_API setHostContext(FUnknown* context) SMTG_OVERRIDE;

private:
    struct ClassEntry {
        PClassInfo2 info8;
        PClassInfoW info16;
        InstanceCreateFunction createFunc;
        void* context;
    };

    std::atomic<int32> refCount{1};
    PFactoryInfo factoryInfo;
    std::vector<ClassEntry> classes;
    IPtr<FUnknown> hostContext;
};

} // namespace Steinberg
