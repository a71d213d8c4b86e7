// Module entry points of the VST3 deliverable and its plug-in factory.
#include "platform/vst3/factory.h"
#include "plugin/ids.h"

#include <mutex>

#define TVK3_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;

namespace {

constexpr const char* kVendor = "Sorvell";
constexpr const char* kUrl = "https://www.sorvell.com";
constexpr const char* kEmail = "mailto:support@sorvell.com";
constexpr const char* kVersion = "1.3.0.841";
constexpr const char* kSdkVersion = "VST 3.7.3";

std::mutex gFactoryMutex;
CPluginFactory* gPluginFactory = nullptr;
int gModuleEntryCount = 0;

// The module's one factory; forgets itself when its last reference goes.
class ModuleFactory : public CPluginFactory {
public:
    using CPluginFactory::CPluginFactory;
    ~ModuleFactory() override {
        std::lock_guard<std::mutex> lock(gFactoryMutex);
        if (gPluginFactory == this)
            gPluginFactory = nullptr;
    }
};

FUnknown* createProcessor(void* context) { return Vst::createProcessorInstance(context); }
FUnknown* createController(void* context) { return Vst::createControllerInstance(context); }

const PFactoryInfo& factoryInfo() {
    static const PFactoryInfo info = makeFactoryInfo(kVendor, kUrl, kEmail, PFactoryInfo::kUnicode);
    return info;
}

} // namespace

TVK3_EXPORT IPluginFactory* GetPluginFactory() {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    if (gPluginFactory) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    // The module's own reference is the one handed out on this first call.
    gPluginFactory = new ModuleFactory(factoryInfo());
    gPluginFactory->registerClass(makeClassInfo2(Vst::kTarvexProcessorUID, PClassInfo::kManyInstances,
                                                 "Audio Module Class", "Tvk3", ClassFlags::kDistributable,
                                                 "Instrument|Synth", "", kVersion, kSdkVersion),
                                  createProcessor);
    gPluginFactory->registerClass(makeClassInfo2(Vst::kTarvexControllerUID, PClassInfo::kManyInstances,
                                                 "Component Controller Class", "Tvk3Controller", 0, "", "",
                                                 kVersion, kSdkVersion),
                                  createController);
    return gPluginFactory;
}

TVK3_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/) {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    ++gModuleEntryCount;
    return true;
}

TVK3_EXPORT bool ModuleExit() {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    if (gModuleEntryCount <= 0)
        return false;
    --gModuleEntryCount;
    return true;
}
