// Module entry points of the VST3 deliverable and its plug-in factory.
#include "platform/vst2/vst3wrapper.h"
#include "platform/forksafe.h"
#include "platform/vst3/factory.h"
#include "plugin/ids.h"
#include "engine/tarvexsynth.h"

#include <cstdint>
#include <mutex>

#define TVK3_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;

namespace {

constexpr const char* kVendor = "Sorvell";
constexpr const char* kUrl = "https://www.sorvell.com";
constexpr const char* kEmail = "mailto:support@sorvell.com";
constexpr const char* kVersion = "1.3.0.841";
constexpr const char* kSdkVersion = "VST 3.7.3";

ForkSafeMutex gFactoryMutex{LockRank::kModuleFactory};
CPluginFactory* gPluginFactory = nullptr;
int gModuleEntryCount = 0;

// The module's one factory; forgets itself when its last reference goes.
class ModuleFactory : public CPluginFactory {
public:
    using CPluginFactory::CPluginFactory;
    ~ModuleFactory() override {
        std::lock_guard<ForkSafeMutex> lock(gFactoryMutex);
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

// Made whole before it is handed out; null when it cannot be made (out of
// memory): nothing is thrown into the host.
TVK3_EXPORT IPluginFactory* GetPluginFactory() {
    try {
        {
            std::lock_guard<ForkSafeMutex> lock(gFactoryMutex);
            if (gPluginFactory) {
                gPluginFactory->addRef();
                return gPluginFactory;
            }
        }
        // Made outside the lock, which its destructor takes.
        auto* made = new ModuleFactory(factoryInfo());
        try {
            made->registerClass(makeClassInfo2(Vst::kTarvexProcessorUID, PClassInfo::kManyInstances,
                                               "Audio Module Class", "Tvk3", ClassFlags::kDistributable,
                                               "Instrument|Synth", "", kVersion, kSdkVersion),
                                createProcessor);
            made->registerClass(makeClassInfo2(Vst::kTarvexControllerUID, PClassInfo::kManyInstances,
                                               "Component Controller Class", "Tvk3Controller", 0, "", "",
                                               kVersion, kSdkVersion),
                                createController);
        } catch (...) {
            made->release();
            throw;
        }
        IPluginFactory* published = nullptr;
        {
            std::lock_guard<ForkSafeMutex> lock(gFactoryMutex);
            // The module's own reference is the one handed out on this first call.
            if (!gPluginFactory)
                gPluginFactory = made;
            published = gPluginFactory;
            if (published != made)
                published->addRef();
        }
        // Another thread published its factory first.
        if (published != made)
            made->release();
        return published;
    } catch (...) {
        return nullptr;
    }
}

TVK3_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/) {
    std::lock_guard<ForkSafeMutex> lock(gFactoryMutex);
    ++gModuleEntryCount;
    return true;
}

TVK3_EXPORT bool ModuleExit() {
    std::lock_guard<ForkSafeMutex> lock(gFactoryMutex);
    if (gModuleEntryCount <= 0)
        return false;
    --gModuleEntryCount;
    return true;
}

// How many of the module's fork preparations went on without a lock because
// their deadline passed (platform/forksafe.h): read by tests and tools.
TVK3_EXPORT uint64_t tvk3ForkPreparesGivenUp() { return ForkGuard::preparesGivenUp(); }

// The most note-ons the MIDI In voice of any of the module's instances took
// at one sample of a block, since it loaded or the last call with `reset`
// not 0 (engine/tarvexsynth.h): read by tests.
TVK3_EXPORT int32_t tvk3MostNoteOnsAtOneSample(int32_t reset) { return tvk3::mostNoteOnsAtOneSample(reset != 0); }

// ---- VST2 entry: the same processor and controller through the VST3-to-VST2 wrapper

namespace {

constexpr int32_t kVst2UniqueId = vst2::fourCC('t', 'v', 'k', '3');

vst2::AEffect* vst2Entry(vst2::HostCallback host) {
    if (!host || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    IPluginFactory* factory = GetPluginFactory();
    if (!factory)
        return nullptr;
    vst2::AEffect* effect = nullptr;
    try {
        effect = vst2::createVst3WrappedEffect(factory, Vst::kTarvexProcessorUID, kVst2UniqueId, host,
                                               TarvexSynth::maxChunkBytes());
    } catch (...) {
        // Out of memory: no instance, and nothing thrown into the host.
    }
    // The effect holds its own reference on the factory.
    factory->release();
    return effect;
}

} // namespace

extern "C" {

TVK3_EXPORT vst2::AEffect* VSTPluginMain(vst2::HostCallback host) { return vst2Entry(host); }

TVK3_EXPORT vst2::AEffect* MAIN(vst2::HostCallback host) { return vst2Entry(host); }

// C++ reserves the name main for the program's entry: the function gets the
// symbol name through the assembler. Run as a program (the "callback" is then
// argc), it answers null.
__attribute__((visibility("default"))) vst2::AEffect* tvk3Vst2MainCompat(vst2::HostCallback host) asm("main");
vst2::AEffect* tvk3Vst2MainCompat(vst2::HostCallback host) {
    if (reinterpret_cast<uintptr_t>(host) < 0xff)
        return nullptr;
    return vst2Entry(host);
}

} // extern "C"
