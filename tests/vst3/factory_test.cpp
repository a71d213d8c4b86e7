// CPluginFactory: class records in the three forms and createInstance.
#include "platform/vst3/vst3.h"
#include "plugin/ids.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Thing's constructor and destructor count instances. SetUp resets the counts, so each test sees
// only its own.
int gCreated = 0;
int gDestroyed = 0;

// Thing is a bare IConnectionPoint that accepts every call; only its lifetime matters here.
class Thing : public FObject, public IConnectionPoint {
public:
    Thing() { ++gCreated; }
    ~Thing() override { ++gDestroyed; }
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(IMessage*) override { return kResultOk; }
    OBJ_METHODS(Thing, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IConnectionPoint)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// This create function is registered with &gCreated as its context. The check proves the factory
// passes that context through unchanged.
FUnknown* createThing(void* context) {
    EXPECT_EQ(context, &gCreated);
    return static_cast<IConnectionPoint*>(new Thing());
}
// Stands for a class whose create function fails and returns null.
FUnknown* createNothing(void*) { return nullptr; }

// Only these two ids are registered; (9,9,9,9) is used later as an unknown class.
const FUID kThing(1, 2, 3, 4);
const FUID kNothing(5, 6, 7, 8);

struct FactoryTest : ::testing::Test {
    // Each test gets a fresh factory holding two classes in this order. Index 0 is kThing, with
    // many instances and the distributable flag. Index 1 is kNothing, with cardinality 1 and flags
    // 0.
    void SetUp() override {
        gCreated = gDestroyed = 0;
        factory = new CPluginFactory(makeFactoryInfo("Sorvell", "https://example.org", "mailto:a@b.c",
                                                     PFactoryInfo::kUnicode));
        ASSERT_TRUE(factory->registerClass(makeClassInfo2(kThing, PClassInfo::kManyInstances, "Audio Module Class",
                                                          "Tvk3", ClassFlags::kDistributable, "Instrument|Synth", "",
                                                          "1.3.0.841", "VST 3.7.3"),
                                           createThing, &gCreated));
        ASSERT_TRUE(factory->registerClass(makeClassInfo2(kNothing, 1, "Component Controller Class",
                                                          "Tvk3Controller", 0, "", "", "1.3.0.841", "VST 3.7.3"),
                                           createNothing));
    }
    // The last release must reach zero, so every reference a test takes must have been given back.
    void TearDown() override { EXPECT_EQ(factory->release(), 0u); }
    CPluginFactory* factory = nullptr;
};

} // namespace

// The same records are read back in three forms. PClassInfo gives id, cardinality, category and
// name. PClassInfo2 adds flags, subcategories, vendor and versions. PClassInfoW holds name and
// sdkVersion as UTF-16 while category stays narrow.
TEST_F(FactoryTest, DescribesFactoryAndClasses) {
    PFactoryInfo fi;
    ASSERT_EQ(factory->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Sorvell");
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(factory->countClasses(), 2);

    PClassInfo c1;
    ASSERT_EQ(factory->getClassInfo(0, &c1), kResultOk);
    EXPECT_EQ(FUID::fromTUID(c1.cid), kThing);
    EXPECT_EQ(c1.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(c1.category, "Audio Module Class");
    EXPECT_STREQ(c1.name, "Tvk3");

    PClassInfo2 c2;
    ASSERT_EQ(factory->getClassInfo2(0, &c2), kResultOk);
    EXPECT_EQ(c2.classFlags, uint32(ClassFlags::kDistributable));
    EXPECT_STREQ(c2.subCategories, "Instrument|Synth");
    // The class vendor was registered empty and is not filled in from the factory vendor.
    EXPECT_STREQ(c2.vendor, "");
    EXPECT_STREQ(c2.version, "1.3.0.841");
    EXPECT_STREQ(c2.sdkVersion, "VST 3.7.3");

    PClassInfoW cw;
    ASSERT_EQ(factory->getClassInfoUnicode(1, &cw), kResultOk);
    EXPECT_EQ(toUtf8(cw.name), "Tvk3Controller");
    EXPECT_STREQ(cw.category, "Component Controller Class");
    EXPECT_EQ(toUtf8(cw.sdkVersion), "VST 3.7.3");

    // Indices 2 and -1, and a null output pointer, are all refused.
    EXPECT_NE(factory->getClassInfo(2, &c1), kResultOk);
    EXPECT_NE(factory->getClassInfo2(-1, &c2), kResultOk);
    EXPECT_NE(factory->getClassInfoUnicode(2, &cw), kResultOk);
    EXPECT_NE(factory->getClassInfo(0, nullptr), kResultOk);

    // A class id cannot be registered twice.
    EXPECT_FALSE(factory->registerClass(c2, createThing, &gCreated));
    EXPECT_EQ(factory->countClasses(), 2);
}

TEST_F(FactoryTest, CreateInstanceAnswersTheRequestedInterfaceOnly) {
    void* obj = nullptr;
    // The caller's single reference is the only one left on the new Thing, so one release destroys
    // it.
    ASSERT_EQ(factory->createInstance(kThing, IConnectionPoint::iid, &obj), kResultOk);
    auto* point = static_cast<IConnectionPoint*>(obj);
    EXPECT_EQ(static_cast<Thing*>(point)->getRefCount(), 1); // the creation reference was dropped
    EXPECT_EQ(point->release(), 0u);
    EXPECT_EQ(gDestroyed, 1);

    // obj is preset to a non-null dummy to show that a failed request clears it.
    obj = reinterpret_cast<void*>(1);
    // Thing lacks IComponent. It is still built, then released when the query fails, so creations
    // and destructions both reach 2.
    EXPECT_EQ(factory->createInstance(kThing, IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(gCreated, 2);
    EXPECT_EQ(gDestroyed, 2); // created and released again

    // An unknown class id, a create function that returns null, and a null output pointer all
    // fail. The final gCreated check shows the null-pointer call built no Thing.
    EXPECT_EQ(factory->createInstance(FUID(9, 9, 9, 9), FUnknown::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_NE(factory->createInstance(kNothing, FUnknown::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    EXPECT_NE(factory->createInstance(kThing, FUnknown::iid, nullptr), kResultOk);
    EXPECT_EQ(gCreated, 2);
}

// FUnknown and all three factory interface versions are answered; component interfaces are not.
TEST_F(FactoryTest, AnswersFactoryInterfacesAndKeepsHostContext) {
    void* obj = nullptr;
    for (const char* iid : {FUnknown::iid, IPluginFactory::iid, IPluginFactory2::iid, IPluginFactory3::iid}) {
        ASSERT_EQ(factory->queryInterface(iid, &obj), kResultOk);
        static_cast<FUnknown*>(obj)->release();
    }
    EXPECT_EQ(factory->queryInterface(IComponent::iid, &obj), kNoInterface);
    FObject host;
    // setHostContext takes a reference on the context, and passing null releases it.
    factory->setHostContext(&host);
    EXPECT_EQ(host.getRefCount(), 2);
    factory->setHostContext(nullptr);
    EXPECT_EQ(host.getRefCount(), 1);
}

// Through the create functions the factory registers.
TEST(Vst3PluginClasses, ProcessorHasTheInstrumentBuses) {
    // createProcessorInstance hands over one reference. After the IComponent query, that original
    // is released, and the IPtr owns the remaining one.
    FUnknown* unknown = createProcessorInstance(nullptr);
    ASSERT_NE(unknown, nullptr);
    IPtr<IComponent> component;
    {
        void* p = nullptr;
        ASSERT_EQ(unknown->queryInterface(IComponent::iid, &p), kResultOk);
        component = owned(static_cast<IComponent*>(p));
    }
    unknown->release();
    // The processor names its controller class by the UID from ids.h.
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    TUID cid;
    ASSERT_EQ(component->getControllerClassId(cid), kResultOk);
    EXPECT_EQ(FUID::fromTUID(cid), kTarvexControllerUID);

    // The expected layout has no audio input and one stereo main output, active by default. It
    // also has one event input and one event output.
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kOutput), 1);
    BusInfo bus{};
    ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(toUtf8(bus.name), "Stereo Out");
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_EQ(bus.flags, uint32(BusInfo::kDefaultActive));
    ASSERT_EQ(component->getBusInfo(kEvent, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(toUtf8(bus.name), "MIDI Out Tarvex");
    // The event output has 16 channels, and index 0 is the only event output.
    EXPECT_EQ(bus.channelCount, 16);
    EXPECT_EQ(bus.mediaType, kEvent);
    EXPECT_EQ(bus.direction, kOutput);
    EXPECT_NE(component->getBusInfo(kEvent, kOutput, 1, bus), kResultOk);

    // terminate removes the buses again.
    component->terminate();
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 0);
}

TEST(Vst3PluginClasses, ControllerIsAnEditController) {
    // FUnknownPtr queries IEditController and keeps its own reference, so the creation reference
    // can be released at once. ASSERT_TRUE confirms the query succeeded.
    FUnknown* unknown = createControllerInstance(nullptr);
    ASSERT_NE(unknown, nullptr);
    FUnknownPtr<IEditController> controller(unknown);
    unknown->release();
    ASSERT_TRUE(controller);
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    EXPECT_EQ(controller->terminate(), kResultOk);
}

