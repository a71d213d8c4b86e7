// The module's exports and factory, through dlopen as a host sees them.
#include "support/plugin_fixture.h"

#include "platform/vst3/strings.h"

#include <algorithm>
#include <cstring>

namespace tvk3::test {
namespace {

using testhost::ClassInfo;
using testhost::Module;

// This uses EXPECT because a helper that returns a value cannot ASSERT; each caller asserts on the
// result instead.
std::shared_ptr<Module> loadModule() {
    std::string error;
    auto m = Module::load(bundlePath(), error);
    EXPECT_NE(m, nullptr) << error;
    return m;
}

TEST(E2eFactory, InfoAndClassesInOrder) {
    auto m = loadModule();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->factoryInfo().vendor, "Sorvell");
    EXPECT_EQ(m->factoryInfo().flags, PFactoryInfo::kUnicode);
    EXPECT_FALSE(m->factoryInfo().url.empty());
    // rfind at position 0 tests for the "mailto:" prefix only.
    EXPECT_EQ(m->factoryInfo().email.rfind("mailto:", 0), 0u) << m->factoryInfo().email;
    ASSERT_NE(m->factory2(), nullptr);
    ASSERT_NE(m->factory3(), nullptr);

    // Later tests rely on this order: index 0 is the processor and index 1 is the controller.
    ASSERT_EQ(m->classes().size(), 2u);
    const ClassInfo& proc = m->classes()[0];
    const ClassInfo& ctrl = m->classes()[1];
    // Expected fields for each class. The controller has no class flags and empty subcategories.
    struct Expect {
        const ClassInfo* info;
        const char* name;
        const char* category;
        uint32 flags;
        const char* sub;
    } table[] = {
        {&proc, "Tvk3", "Audio Module Class", ClassFlags::kDistributable, "Instrument|Synth"},
        {&ctrl, "Tvk3Controller", "Component Controller Class", 0, ""},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(e.info->hasInfo2);
        EXPECT_TRUE(e.info->cid.isValid());
        EXPECT_EQ(e.info->name, e.name);
        EXPECT_EQ(e.info->category, e.category);
        EXPECT_EQ(e.info->cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ(e.info->classFlags, e.flags);
        EXPECT_EQ(e.info->subCategories, e.sub);
        EXPECT_EQ(e.info->vendor, "");
        EXPECT_EQ(e.info->version, "1.3.0.841");
        EXPECT_EQ(e.info->sdkVersion, "VST 3.7.3");
    }
    // The two classes must have different class IDs.
    EXPECT_FALSE(proc.cid == ctrl.cid);

    // The plain and Unicode records agree with PClassInfo2.
    for (int32 i = 0; i < 2; ++i) {
        PClassInfo plain{};
        ASSERT_EQ(m->factory()->getClassInfo(i, &plain), kResultOk);
        EXPECT_EQ(std::memcmp(plain.cid, m->classes()[size_t(i)].cid.data, 16), 0);
        EXPECT_STREQ(plain.name, m->classes()[size_t(i)].name.c_str());
        PClassInfoW wide{};
        ASSERT_EQ(m->factory3()->getClassInfoUnicode(i, &wide), kResultOk);
        EXPECT_EQ(toUtf8(wide.name), m->classes()[size_t(i)].name);
        EXPECT_EQ(toUtf8(wide.version), "1.3.0.841");
        EXPECT_EQ(toUtf8(wide.sdkVersion), "VST 3.7.3");
        // subCategories is a narrow string even in the Unicode record, so it is compared with
        // STREQ.
        EXPECT_STREQ(wide.subCategories, m->classes()[size_t(i)].subCategories.c_str());
    }
    PClassInfo2 beyond{};
    // Index 2 (one past the last class) and index -1 must both be refused.
    EXPECT_NE(m->factory2()->getClassInfo2(2, &beyond), kResultOk);
    EXPECT_NE(m->factory2()->getClassInfo2(-1, &beyond), kResultOk);
}

TEST(E2eFactory, GetPluginFactoryReturnsTheSameObjectWithOneMoreReference) {
    auto m = loadModule();
    ASSERT_TRUE(m);
    auto getFactory = reinterpret_cast<Module::GetFactoryFunc>(m->symbol("GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);
    IPluginFactory* f = m->factory();
    // An addRef followed by a release reads the current count without changing it.
    const uint32 before = f->addRef();
    f->release();
    // A second GetPluginFactory call must return the same object and add exactly one reference,
    // which the last line releases.
    IPluginFactory* again = getFactory();
    EXPECT_EQ(again, f);
    const uint32 after = f->addRef();
    f->release();
    EXPECT_EQ(after, before + 1);
    again->release();
}

TEST(E2eFactory, ProcessorNamesTheControllerClass) {
    auto m = loadModule();
    ASSERT_TRUE(m);
    std::string error;
    auto component = m->create<IComponent>(m->classes()[0].cid, error);
    ASSERT_TRUE(component) << error;
    TUID cid{};
    // The processor must name the controller class, which is index 1, as its controller.
    ASSERT_EQ(component->getControllerClassId(cid), kResultOk);
    EXPECT_TRUE(FUID(cid) == m->classes()[1].cid);
}

TEST(E2eFactory, CreateInstanceRefusesUnknownClassesAndInterfaces) {
    auto m = loadModule();
    ASSERT_TRUE(m);
    const FUID unknown(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    // Seeding the pointer with 0x1 shows that a refused call actively sets it to null.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_NE(m->factory()->createInstance(unknown.data, IComponent::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    // A class asked for an interface it does not have: nothing is handed out.
    obj = reinterpret_cast<void*>(0x1);
    // Each class is asked for the other class's main interface, and both requests must fail with a
    // null result.
    EXPECT_NE(m->factory()->createInstance(m->classes()[0].cid.data, IEditController::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(0x1);
    EXPECT_NE(m->factory()->createInstance(m->classes()[1].cid.data, IComponent::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
}

// ---- interfaces ----------------------------------------------------------------------

struct NamedIid {
    const char* name;
    const char* iid;
};
#define IID_OF(I) NamedIid{#I, I::iid}

// Every object is probed for all of these interfaces; any interface it does not claim must be
// refused.
const NamedIid kAllInterfaces[] = {
    IID_OF(FUnknown),          IID_OF(IPluginBase),        IID_OF(IComponent),
    IID_OF(IAudioProcessor),   IID_OF(IProcessContextRequirements), IID_OF(IConnectionPoint),
    IID_OF(IEditController),   IID_OF(IEditController2),   IID_OF(IUnitInfo),
    IID_OF(IMidiMapping),      IID_OF(IMidiLearn),         IID_OF(IDependent),
    IID_OF(IPluginFactory),    IID_OF(IBStream),           IID_OF(IPlugView),
    IID_OF(IMessage),          IID_OF(IAttributeList),     IID_OF(IHostApplication),
    IID_OF(IRunLoop),          IID_OF(IComponentHandler),  IID_OF(IParameterChanges),
    IID_OF(IEventList),
};

// On success, owned() adopts the reference that queryInterface added, so the result is released
// exactly once. On failure, the pointer seeded with 0x1 must come back null.
IPtr<FUnknown> query(FUnknown* from, const char* iid, tresult& result) {
    void* obj = reinterpret_cast<void*>(0x1);
    result = from->queryInterface(iid, &obj);
    if (result != kResultOk) {
        EXPECT_EQ(obj, nullptr) << "a refused query must clear the pointer";
        return {};
    }
    return owned(static_cast<FUnknown*>(obj));
}

// Every claimed interface answers kResultOk with a pointer that answers the
// same interface with itself and FUnknown with the object's one identity;
// every other interface answers kNoInterface and a null pointer.
void checkInterfaces(FUnknown* object, const std::vector<std::string>& claimed) {
    tresult r;
    // The FUnknown pointer serves as the object's identity, and every successful query must lead
    // back to it.
    IPtr<FUnknown> identity = query(object, FUnknown::iid, r);
    ASSERT_EQ(r, kResultOk);
    ASSERT_NE(identity.get(), nullptr);
    for (const auto& i : kAllInterfaces) {
        SCOPED_TRACE(i.name);
        const bool expected = std::find(claimed.begin(), claimed.end(), i.name) != claimed.end();
        IPtr<FUnknown> p = query(object, i.iid, r);
        if (!expected) {
            // An unclaimed interface must return exactly kNoInterface, not just any failure code.
            EXPECT_EQ(r, kNoInterface);
            EXPECT_EQ(p.get(), nullptr);
            continue;
        }
        EXPECT_EQ(r, kResultOk);
        if (!p) {
            ADD_FAILURE() << "not answered";
            continue;
        }
        // A returned pointer must give itself back for the same IID, and give back the identity
        // for FUnknown.
        IPtr<FUnknown> same = query(p, i.iid, r);
        EXPECT_EQ(r, kResultOk);
        EXPECT_EQ(same.get(), p.get());
        IPtr<FUnknown> id = query(p, FUnknown::iid, r);
        EXPECT_EQ(r, kResultOk);
        EXPECT_EQ(id.get(), identity.get());
    }
}

TEST(E2eFactory, ProcessorInterfaces) {
    auto m = loadModule();
    ASSERT_TRUE(m);
    std::string error;
    auto component = m->create<IComponent>(m->classes()[0].cid, error);
    ASSERT_TRUE(component) << error;
    // The processor claims 7 interfaces; every other entry in the list must be refused.
    checkInterfaces(component, {"FUnknown", "IPluginBase", "IComponent", "IAudioProcessor",
                                "IProcessContextRequirements", "IConnectionPoint", "IDependent"});
}

TEST(E2eFactory, ControllerInterfaces) {
    auto m = loadModule();
    ASSERT_TRUE(m);
    std::string error;
    auto controller = m->create<IEditController>(m->classes()[1].cid, error);
    ASSERT_TRUE(controller) << error;
    // IUnitInfo is implemented but deliberately not offered.
    checkInterfaces(controller, {"FUnknown", "IPluginBase", "IConnectionPoint", "IEditController",
                                 "IEditController2", "IMidiMapping", "IMidiLearn", "IDependent"});
}

TEST(E2eFactory, TwoProcessorsAreIndependent) {
    auto m = loadModule();
    ASSERT_TRUE(m);
    std::string error;
    auto a = m->create<IComponent>(m->classes()[0].cid, error);
    auto b = m->create<IComponent>(m->classes()[0].cid, error);
    ASSERT_TRUE(a && b) << error;
    EXPECT_NE(a.get(), b.get());
    // Both processors are initialised with one shared host application object.
    auto app = owned(new host::HostApplication);
    ASSERT_EQ(a->initialize(static_cast<IHostApplication*>(app.get())), kResultOk);
    ASSERT_EQ(b->initialize(static_cast<IHostApplication*>(app.get())), kResultOk);

    // A mono output on one leaves the other stereo.
    FUnknownPtr<IAudioProcessor> pa(a.get()), pb(b.get());
    ASSERT_TRUE(pa && pb);
    SpeakerArrangement mono = SpeakerArr::kMono;
    // Requests no inputs and a single mono output on a only.
    EXPECT_EQ(pa->setBusArrangements(nullptr, 0, &mono, 1), kResultOk);
    SpeakerArrangement arrA = 0, arrB = 0;
    EXPECT_EQ(pa->getBusArrangement(kOutput, 0, arrA), kResultOk);
    EXPECT_EQ(pb->getBusArrangement(kOutput, 0, arrB), kResultOk);
    EXPECT_EQ(arrA, SpeakerArr::kMono);
    EXPECT_EQ(arrB, SpeakerArr::kStereo);
    BusInfo infoA{}, infoB{};
    EXPECT_EQ(a->getBusInfo(kAudio, kOutput, 0, infoA), kResultOk);
    EXPECT_EQ(b->getBusInfo(kAudio, kOutput, 0, infoB), kResultOk);
    // The output bus name follows its arrangement: a reports "Mono Out" while b still reports
    // "Stereo Out".
    EXPECT_EQ(toUtf8(infoA.name), "Mono Out");
    EXPECT_EQ(toUtf8(infoB.name), "Stereo Out");

    // Terminating one leaves the other working.
    EXPECT_EQ(a->terminate(), kResultOk);
    // b still answers getBusCount after a has terminated.
    EXPECT_EQ(b->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(b->terminate(), kResultOk);
}

} // namespace
} // namespace tvk3::test
