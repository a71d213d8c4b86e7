// A VST3 module loaded as a host loads it: dlopen of the bundle's shared
// object, ModuleEntry, GetPluginFactory, and the factory's class list.
// Unloading releases the factory, calls ModuleExit and dlcloses.
#pragma once

#include "platform/vst3/fobject.h"

#include <memory>
#include <string>
#include <vector>

namespace tvk3::testhost {

using namespace Steinberg;

struct FactoryInfo {
    std::string vendor;
    std::string url;
    std::string email;
    int32 flags = 0;
};

// One class of the factory, from PClassInfo2 (or PClassInfo when the factory
// has no IPluginFactory2).
struct ClassInfo {
    FUID cid;
    int32 cardinality = 0;
    std::string category;
    std::string name;
    uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    bool hasInfo2 = false;
};

class Module {
public:
    using ModuleEntryFunc = bool (*)(void*);
    using ModuleExitFunc = bool (*)();
    using GetFactoryFunc = IPluginFactory* (*)();

    // Loads `path`: a bundle folder NAME.vst3 (its
    // Contents/x86_64-linux/NAME.so) or a shared object directly. Null with
    // `error` set on any failure.
    static std::shared_ptr<Module> load(const std::string& path, std::string& error);
    // The shared object inside a bundle folder, or `path` itself when it is not
    // a folder.
    static std::string sharedObjectPath(const std::string& path);

    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& path() const { return soPath_; }
    void* handle() const { return handle_; }
    IPluginFactory* factory() const { return factory_; }
    // Null when the factory does not offer the interface.
    IPluginFactory2* factory2() const { return factory2_; }
    IPluginFactory3* factory3() const { return factory3_; }

    const FactoryInfo& factoryInfo() const { return factoryInfo_; }
    const std::vector<ClassInfo>& classes() const { return classes_; }
    // First class of `category` ("Audio Module Class", ...), or null.
    const ClassInfo* findClass(const std::string& category) const;
    const ClassInfo* findClass(const FUID& cid) const;

    // The module's exported symbol (for tests that call the exports directly).
    void* symbol(const char* name) const;

    // createInstance through the factory; null with `error` set on failure.
    template <class I>
    IPtr<I> create(const FUID& cid, std::string& error) const {
        return owned(static_cast<I*>(createRaw(cid, I::iid, error)));
    }
    void* createRaw(const FUID& cid, const TUID iid, std::string& error) const;

    // Human-readable listing of the factory and its classes.
    std::string describe() const;

private:
    Module() = default;
    std::string soPath_;
    void* handle_ = nullptr;
    bool entered_ = false;
    IPluginFactory* factory_ = nullptr;
    IPluginFactory2* factory2_ = nullptr;
    IPluginFactory3* factory3_ = nullptr;
    FactoryInfo factoryInfo_;
    std::vector<ClassInfo> classes_;
};

// Text of a fixed-size char field that may lack its terminator.
std::string fixedString(const char* field, size_t size);
// The 32 upper-case hex digits of a class id.
std::string uidToString(const FUID& uid);

} // namespace tvk3::testhost
