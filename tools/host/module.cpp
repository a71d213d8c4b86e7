/*
 * Loads a VST3 module the way a host does and unloads it in reverse. load turns a bundle folder
 * into its shared object and dlopens it under a process-wide recursive lock. It then checks the
 * three exports, calls ModuleEntry, and takes the factory with its optional IPluginFactory2/3
 * interfaces, copying the factory and class info into strings. On any failure load returns null
 * and the half-built Module is destroyed; its destructor undoes only the steps that succeeded,
 * calling ModuleExit only after a successful ModuleEntry before dlclosing. The remaining functions
 * search the class list, create instances and format a listing.
 */
#include "platform/forksafe.h"
#include "tools/host/module.h"

#include <dlfcn.h>
#include <mutex>
#include <filesystem>
#include <sstream>

namespace tvk3::testhost {

namespace fs = std::filesystem;

namespace {
// Held while a module loads or unloads (recursive: a load that fails drops
// its half-made module under it).
ForkSafeRecursiveMutex& loadMutex() {
    // A function-local static is created on first use, so every load and unload shares one mutex
    // regardless of static initialisation order.
    static ForkSafeRecursiveMutex mutex{LockRank::kHostModuleLoad};
    return mutex;
}
} // namespace

std::string fixedString(const char* field, size_t size) {
    size_t n = 0;
    // Stops at the first NUL or at size, whichever comes first; for example, a 4-byte field "abcd"
    // with no terminator gives "abcd".
    while (n < size && field[n] != 0)
        ++n;
    return std::string(field, n);
}

std::string uidToString(const FUID& uid) {
    // toString writes 32 hex digits plus a terminator, hence 33 bytes, and only the digits are
    // kept.
    char out[33];
    uid.toString(out);
    return std::string(out, 32);
}

std::string Module::sharedObjectPath(const std::string& path) {
    std::error_code ec;
    fs::path p(path);
    // A path that is not a folder, or that cannot be checked, is taken as the shared object
    // itself.
    if (!fs::is_directory(p, ec))
        return path;
    // A trailing slash leaves an empty file name: take the folder's own name.
    if (p.filename().empty())
        p = p.parent_path();
    const std::string name = p.stem().string();
    // Example: "/x/Foo.vst3/" becomes "/x/Foo.vst3" with stem "Foo", giving
    // "/x/Foo.vst3/Contents/x86_64-linux/Foo.so".
    return (p / "Contents" / "x86_64-linux" / (name + ".so")).string();
}

std::shared_ptr<Module> Module::load(const std::string& path, std::string& error) {
    error.clear();
    if (path.empty()) {
        error = "no bundle path given";
        return nullptr;
    }
    std::error_code ec;
    // ec keeps filesystem errors from throwing, so an unreadable path is reported as not found.
    if (!fs::exists(path, ec)) {
        error = "bundle not found: " + path;
        return nullptr;
    }
    const std::string so = sharedObjectPath(path);
    if (!fs::is_regular_file(so, ec)) {
        error = "no shared object in bundle: expected " + so;
        return nullptr;
    }

    // Modules load and unload one at a time, as a host's main thread does
    // it; the lock also shows ThreadSanitizer the order that the system
    // loader's own lock gives to tests that load from several threads.
    std::lock_guard<ForkSafeRecursiveMutex> lock(loadMutex());
    // Each early return below destroys m through ~Module while this lock is still held.
    std::unique_ptr<Module> m(new Module);
    m->soPath_ = so;
    // A path with a slash keeps dlopen from searching the library path.
    const std::string openPath = so.find('/') == std::string::npos ? "./" + so : so;
#ifdef TVK3_SANITIZE
    // Sanitizer builds keep the code mapped after dlclose, so that what the
    // module's libraries keep for the process can still be told apart at exit.
    constexpr int keepMapped = RTLD_NODELETE;
#else
    constexpr int keepMapped = 0;
#endif
    // RTLD_NOW resolves all symbols at load so unresolved ones fail here. RTLD_LOCAL keeps the
    // module's symbols out of the global namespace, so one module's symbols do not satisfy
    // another's.
    m->handle_ = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL | keepMapped);
    if (!m->handle_) {
        const char* why = ::dlerror();
        // dlerror is read at once, because its message describes only the latest dl call.
        error = "cannot load " + so + ": " + (why ? why : "unknown error");
        return nullptr;
    }

    auto entry = reinterpret_cast<ModuleEntryFunc>(m->symbol("ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactoryFunc>(m->symbol("GetPluginFactory"));
    // GetPluginFactory is checked first, so a library that is not VST3 at all gets the clearer
    // message.
    if (!getFactory) {
        error = "not a VST3 module (no GetPluginFactory export): " + so;
        return nullptr;
    }
    // ModuleExit must exist before entry is called, because the destructor relies on it once
    // entered_ is set.
    if (!entry || !m->symbol("ModuleExit")) {
        error = "not a VST3 module for Linux (ModuleEntry/ModuleExit exports missing): " + so;
        return nullptr;
    }
    if (!entry(m->handle_)) {
        error = "ModuleEntry failed for " + so;
        return nullptr;
    }
    // Set only after ModuleEntry succeeds, so the destructor calls ModuleExit exactly when entry
    // ran.
    m->entered_ = true;

    m->factory_ = getFactory();
    if (!m->factory_) {
        error = "GetPluginFactory returned no factory: " + so;
        return nullptr;
    }
    void* obj = nullptr;
    // A successful queryInterface adds a reference, which is held in factory2_/factory3_ and
    // released in the destructor.
    if (m->factory_->queryInterface(IPluginFactory2::iid, &obj) == kResultOk && obj)
        m->factory2_ = static_cast<IPluginFactory2*>(obj);
    obj = nullptr;
    if (m->factory_->queryInterface(IPluginFactory3::iid, &obj) == kResultOk && obj)
        m->factory3_ = static_cast<IPluginFactory3*>(obj);

    // Zero-initialised, so fields the factory leaves unwritten read as empty.
    PFactoryInfo fi{};
    if (m->factory_->getFactoryInfo(&fi) != kResultOk) {
        error = "getFactoryInfo failed: " + so;
        return nullptr;
    }
    m->factoryInfo_.vendor = fixedString(fi.vendor, sizeof fi.vendor);
    m->factoryInfo_.url = fixedString(fi.url, sizeof fi.url);
    m->factoryInfo_.email = fixedString(fi.email, sizeof fi.email);
    m->factoryInfo_.flags = fi.flags;

    const int32 count = m->factory_->countClasses();
    for (int32 i = 0; i < count; ++i) {
        ClassInfo ci;
        PClassInfo2 info2{};
        // PClassInfo2 is used when available and sets hasInfo2 for describe. Otherwise only the
        // basic fields are read and the rest stay empty.
        if (m->factory2_ && m->factory2_->getClassInfo2(i, &info2) == kResultOk) {
            ci.cid = FUID(info2.cid);
            ci.cardinality = info2.cardinality;
            ci.category = fixedString(info2.category, sizeof info2.category);
            ci.name = fixedString(info2.name, sizeof info2.name);
            ci.classFlags = info2.classFlags;
            ci.subCategories = fixedString(info2.subCategories, sizeof info2.subCategories);
            ci.vendor = fixedString(info2.vendor, sizeof info2.vendor);
            ci.version = fixedString(info2.version, sizeof info2.version);
            ci.sdkVersion = fixedString(info2.sdkVersion, sizeof info2.sdkVersion);
            ci.hasInfo2 = true;
        } else {
            PClassInfo info{};
            // A class whose info cannot be read fails the whole load instead of being skipped.
            if (m->factory_->getClassInfo(i, &info) != kResultOk) {
                error = "getClassInfo(" + std::to_string(i) + ") failed: " + so;
                return nullptr;
            }
            ci.cid = FUID(info.cid);
            ci.cardinality = info.cardinality;
            ci.category = fixedString(info.category, sizeof info.category);
            ci.name = fixedString(info.name, sizeof info.name);
        }
        m->classes_.push_back(std::move(ci));
    }
    // The unique_ptr converts to the returned shared_ptr, which later deletes the module through
    // ~Module.
    return m;
}

Module::~Module() {
    // Takes the same lock as load, so unloading never overlaps another load.
    std::lock_guard<ForkSafeRecursiveMutex> lock(loadMutex());
    // The factory interfaces are released before ModuleExit and dlclose, while their code is still
    // mapped.
    if (factory3_)
        factory3_->release();
    if (factory2_)
        factory2_->release();
    if (factory_)
        factory_->release();
    if (entered_) {
        if (auto exitFunc = reinterpret_cast<ModuleExitFunc>(symbol("ModuleExit")))
            exitFunc();
    }
    if (handle_)
        ::dlclose(handle_);
}

// A null handle gives null instead of calling dlsym.
void* Module::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

const ClassInfo* Module::findClass(const std::string& category) const {
    // Returns the first match in the factory's order.
    for (const auto& c : classes_)
        if (c.category == category)
            return &c;
    return nullptr;
}

const ClassInfo* Module::findClass(const FUID& cid) const {
    for (const auto& c : classes_)
        if (c.cid == cid)
            return &c;
    return nullptr;
}

void* Module::createRaw(const FUID& cid, const TUID iid, std::string& error) const {
    void* obj = nullptr;
    // Without a factory the result is kNotInitialized, and the error path runs.
    const tresult r = factory_ ? factory_->createInstance(cid.data, iid, &obj) : kNotInitialized;
    if (r != kResultOk || !obj) {
        const ClassInfo* c = findClass(cid);
        // The error names the class when it is in the list, and otherwise gives its 32-digit id.
        error = "createInstance failed for class " + (c ? "\"" + c->name + "\"" : uidToString(cid)) +
                " (result " + std::to_string(r) + ")";
        return nullptr;
    }
    return obj;
}

std::string Module::describe() const {
    std::ostringstream out;
    out << "Module: " << soPath_ << "\n";
    out << "Factory: vendor \"" << factoryInfo_.vendor << "\", url \"" << factoryInfo_.url << "\", email \""
        << factoryInfo_.email << "\", flags " << factoryInfo_.flags << "\n";
    out << "Interfaces: IPluginFactory" << (factory2_ ? ", IPluginFactory2" : "")
        << (factory3_ ? ", IPluginFactory3" : "") << "\n";
    out << "Classes: " << classes_.size() << "\n";
    for (size_t i = 0; i < classes_.size(); ++i) {
        const ClassInfo& c = classes_[i];
        out << "  [" << i << "] \"" << c.name << "\"\n";
        out << "      cid " << uidToString(c.cid) << "\n";
        // Cardinality is printed in hex, and std::dec restores decimal for the output that
        // follows.
        out << "      category \"" << c.category << "\", cardinality 0x" << std::hex << c.cardinality << std::dec
            << "\n";
        if (c.hasInfo2) {
            out << "      classFlags " << c.classFlags << ", subCategories \"" << c.subCategories << "\"\n";
            out << "      vendor \"" << c.vendor << "\", version \"" << c.version << "\", sdk \"" << c.sdkVersion
                << "\"\n";
        }
    }
    return out.str();
}

} // namespace tvk3::testhost
