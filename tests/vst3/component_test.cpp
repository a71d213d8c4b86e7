// ComponentBase messages and connection, Component buses, AudioEffect set-up.
#include "platform/vst3/vst3.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A minimal host side: attribute list, message and host application.
class Attributes : public FObject, public IAttributeList {
public:
    // The attribute list stores only integers and strings, each keyed by the id as a std::string.
    // Float and binary attributes are refused with kResultFalse.
    std::map<std::string, std::u16string> strings;
    std::map<std::string, int64> ints;
    tresult PLUGIN_API setInt(AttrID id, int64 v) override {
        ints[id] = v;
        return kResultOk;
    }
    // A missing id returns kResultFalse and leaves v unchanged, so a caller can tell an absent
    // attribute from a stored zero only by the result code.
    tresult PLUGIN_API getInt(AttrID id, int64& v) override {
        auto it = ints.find(id);
        if (it == ints.end())
            return kResultFalse;
        v = it->second;
        return kResultOk;
    }
    tresult PLUGIN_API setFloat(AttrID, double) override { return kResultFalse; }
    tresult PLUGIN_API getFloat(AttrID, double&) override { return kResultFalse; }
    // s must be a non-null, zero-terminated UTF-16 string; assigning it to the u16string copies it
    // up to the terminator.
    tresult PLUGIN_API setString(AttrID id, const TChar* s) override {
        strings[id] = s;
        return kResultOk;
    }
    // sizeInBytes counts bytes, not TChar units; copyString16Bytes does the bounded copy into s.
    tresult PLUGIN_API getString(AttrID id, TChar* s, uint32 sizeInBytes) override {
        auto it = strings.find(id);
        if (it == strings.end())
            return kResultFalse;
        copyString16Bytes(s, sizeInBytes, it->second);
        return kResultOk;
    }
    tresult PLUGIN_API setBinary(AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }
    OBJ_METHODS(Attributes, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IAttributeList)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// A host message is an id string plus its own attribute list. A null id is stored as the empty
// string, so getMessageID always returns a valid C string.
class Message : public FObject, public IMessage {
public:
    std::string id;
    // owned() adopts the creation reference, so the list lives as long as the message holds it.
    IPtr<Attributes> attributes = owned(new Attributes());
    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID(FIDString newId) override { id = newId ? newId : ""; }
    // The raw pointer is handed out without adding a reference.
    IAttributeList* PLUGIN_API getAttributes() override { return attributes; }
    OBJ_METHODS(Message, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IMessage)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// Only IMessage can be created, and only when both the class id and the interface id are IMessage.
// made counts each message created, so a test can check how many a component allocated.
class HostApp : public FObject, public IHostApplication {
public:
    int made = 0;
    tresult PLUGIN_API getName(String128 name) override {
        copyToString128(name, u"Test Host");
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override {
        if (iidEqual(cid, IMessage::iid) && iidEqual(iid, IMessage::iid)) {
            ++made;
            *obj = static_cast<IMessage*>(new Message());
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    OBJ_METHODS(HostApp, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IHostApplication)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// Receiver records the last text delivered through ComponentBase's text path. calls counts
// deliveries, so a refused message can be told from an empty one.
class Receiver : public ComponentBase {
public:
    std::string received;
    int calls = 0;
    tresult receiveText(const char8* text) override {
        ++calls;
        received = text;
        return kResultOk;
    }
};

} // namespace

// One ComponentBase is taken through initialize, connect, text messages, notify filtering and
// terminate, with result codes and reference counts checked at each step.
TEST(Vst3ComponentBase, TextMessageReachesReceiveTextOfThePeer) {
    HostApp host;
    Receiver sender, receiver;
    ASSERT_EQ(sender.initialize(host.unknownCast()), kResultOk);
    // A second initialize is refused while the first context is held.
    EXPECT_EQ(sender.initialize(host.unknownCast()), kResultFalse);

    // Not connected yet: nothing is delivered.
    EXPECT_EQ(sender.sendTextMessage("lost"), kResultFalse);
    EXPECT_EQ(receiver.calls, 0);

    // Connecting makes the receiver the sender's single peer. Later connects fail while it stays,
    // and a null peer is an invalid argument.
    ASSERT_EQ(sender.connect(&receiver), kResultOk);
    EXPECT_EQ(sender.connect(&receiver), kResultFalse); // one peer only
    EXPECT_EQ(sender.connect(nullptr), kInvalidArgument);
    // The multi-byte UTF-8 text survives the trip through UTF-16 and back unchanged.
    ASSERT_EQ(sender.sendTextMessage("héllo"), kResultOk);
    EXPECT_EQ(receiver.received, "héllo");

    // Longer texts are cut to 255 UTF-16 units.
    std::string longText(400, 'z');
    // 400 'z' characters arrive as exactly 255.
    ASSERT_EQ(sender.sendTextMessage(longText.c_str()), kResultOk);
    EXPECT_EQ(receiver.received, std::string(255, 'z'));

    // Other messages are not the base's business.
    Message other;
    other.setMessageID("BinaryMessage");
    // Each of the following is rejected without reaching receiveText: a foreign message id, a
    // TextMessage without its text attribute, and a null message.
    EXPECT_EQ(receiver.notify(&other), kResultFalse);
    Message noText;
    noText.setMessageID("TextMessage");
    EXPECT_EQ(receiver.notify(&noText), kResultFalse);
    EXPECT_EQ(receiver.notify(nullptr), kInvalidArgument);
    // Only the two connected sends count; the unconnected send and the three rejected notifies add
    // nothing.
    EXPECT_EQ(receiver.calls, 2);

    // Disconnecting anything but the current peer fails and leaves the connection in place.
    EXPECT_EQ(sender.disconnect(&sender), kResultFalse); // not the peer
    // While connected, the sender holds one reference on the stack receiver, on top of its own 1.
    // terminate drops that reference and the host reference.
    EXPECT_EQ(receiver.getRefCount(), 2);
    EXPECT_EQ(sender.terminate(), kResultOk);
    EXPECT_EQ(receiver.getRefCount(), 1);
    EXPECT_EQ(host.getRefCount(), 1);
    // With no host held after terminate, no message can be allocated.
    EXPECT_EQ(sender.allocateMessage(), nullptr); // no host context any more
    // made rises only on successful IMessage creation, so 4 is the total this sender allocated
    // over the whole test.
    EXPECT_EQ(host.made, 4); // the texts, and the connection's word of the sender's thread
}

// Connected, a processor's thread follows its controller's (whichever
// connects first): its timers fire, and its work runs, where the controller
// is driven. A word from elsewhere, or from an object of the same kind,
// links nothing.
TEST(Vst3ComponentBase, TheConnectionLinksTheProcessorsThreadToTheControllers) {
    // Leader reports leadsUiThread as true, which makes it the controller side whose thread the
    // processor adopts.
    struct Leader : Receiver {
        bool leadsUiThread() const override { return true; }
    };
    HostApp host;
    // Both connection orders are tried, and the resulting link must be the same either way.
    for (const bool controllerFirst : {false, true}) {
        Receiver processor;
        Leader controller;
        ASSERT_EQ(processor.initialize(host.unknownCast()), kResultOk);
        ASSERT_EQ(controller.initialize(host.unknownCast()), kResultOk);
        if (controllerFirst)
            ASSERT_EQ(controller.connect(&processor), kResultOk);
        else
            ASSERT_EQ(processor.connect(&controller), kResultOk);
        // The controller is driven once from a fresh thread. That thread's kernel id, from gettid,
        // is recorded and compared with the thread the processor now reports.
        uint32_t drivingThread = 0;
        std::thread([&] {
            controller.uiThread()->drive();
            drivingThread = uint32_t(syscall(SYS_gettid));
        }).join();
        EXPECT_EQ(processor.uiThread()->thread(), drivingThread) << "controller connected first: " << controllerFirst;
        // here() is false on the test thread, which did not do the driving.
        EXPECT_FALSE(processor.uiThread()->here());
        // The processor's side driven here drives the controller's too.
        processor.uiThread()->drive();
        EXPECT_TRUE(controller.uiThread()->here());
        // Both are terminated each round, so the next round starts from unconnected objects.
        processor.terminate();
        controller.terminate();
    }

    // Hand-built UiThread words test notify directly. One carries a key that names no thread. The
    // other carries b's key, with leads 0, sent to a, which is itself no leader.
    Receiver a, b;
    Message word;
    word.setMessageID("UiThread");
    // The message's own address serves as a key that belongs to no thread.
    word.getAttributes()->setInt("key", int64(uintptr_t(&word)));
    word.getAttributes()->setInt("leads", 1);
    EXPECT_EQ(a.notify(&word), kResultFalse) << "a key of no thread";
    word.getAttributes()->setInt("key", int64(b.uiThread()->key()));
    word.getAttributes()->setInt("leads", 0);
    EXPECT_EQ(a.notify(&word), kResultFalse) << "two followers";
    // After b is driven elsewhere, a still answers here() on the test thread, so the refused word
    // linked nothing.
    std::thread([&] { b.uiThread()->drive(); }).join();
    EXPECT_TRUE(a.uiThread()->here());
}

// Without an IHostApplication in the context, allocateMessage returns null both before initialize
// and after initialize with a plain FObject. sendTextMessage fails too.
TEST(Vst3ComponentBase, NoMessagesWithoutAHostApplication) {
    Receiver c;
    EXPECT_EQ(c.allocateMessage(), nullptr);
    FObject plainContext; // answers no IHostApplication
    ASSERT_EQ(c.initialize(&plainContext), kResultOk);
    EXPECT_EQ(c.allocateMessage(), nullptr);
    EXPECT_EQ(c.sendTextMessage("x"), kResultFalse);
    c.terminate();
}

namespace {

// Buses are added only after the base initialize succeeds: one stereo audio output and one event
// input.
class Effect : public AudioEffect {
public:
    tresult PLUGIN_API initialize(FUnknown* context) override {
        tresult r = AudioEffect::initialize(context);
        if (r == kResultOk) {
            addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
            addEventInput(u"MIDI In");
        }
        return r;
    }
    // setup exposes the protected processSetup, so the test can read what setupProcessing stored.
    const ProcessSetup& setup() const { return processSetup; }
    OBJ_METHODS(Effect, AudioEffect)
};

} // namespace

TEST(Vst3AudioEffect, BusesArrangementsAndSetup) {
    IPtr<Effect> fx = owned(new Effect());
    // isA gives the most derived name from OBJ_METHODS, while isTypeOf accepts every class up the
    // chain to FObject.
    EXPECT_STREQ(fx->isA(), "Effect");
    for (const char* base : {"AudioEffect", "Component", "ComponentBase", "FObject"})
        EXPECT_TRUE(fx->isTypeOf(base)) << base;
    // A null context is accepted here.
    ASSERT_EQ(fx->initialize(nullptr), kResultOk);

    // Interfaces a host asks for.
    for (const char* iid : {IComponent::iid, IAudioProcessor::iid, IProcessContextRequirements::iid,
                            IPluginBase::iid, IConnectionPoint::iid, FUnknown::iid}) {
        void* p = nullptr;
        // Each successful query adds a reference, released at once, so the count ends at 1 again.
        ASSERT_EQ(fx->queryInterface(iid, &p), kResultOk);
        static_cast<FUnknown*>(p)->release();
    }
    EXPECT_EQ(fx->getRefCount(), 1);

    // Defaults before the host sets up processing.
    EXPECT_EQ(fx->setup().sampleRate, 44100.0);
    EXPECT_EQ(fx->setup().maxSamplesPerBlock, 1024);
    EXPECT_EQ(fx->setup().symbolicSampleSize, kSample32);
    EXPECT_EQ(fx->setup().processMode, kRealtime);
    EXPECT_EQ(fx->getProcessContextRequirements(), 0u);

    // The fields are, in order: processMode, symbolicSampleSize, maxSamplesPerBlock and
    // sampleRate.
    ProcessSetup s{kOffline, kSample64, 256, 48000.0};
    EXPECT_EQ(fx->setupProcessing(s), kResultFalse); // 64-bit refused...
    EXPECT_EQ(fx->setup().sampleRate, 48000.0);      // ...the rest kept
    EXPECT_EQ(fx->setup().maxSamplesPerBlock, 256);
    EXPECT_EQ(fx->setup().symbolicSampleSize, kSample32);
    s.symbolicSampleSize = kSample32;
    EXPECT_EQ(fx->setupProcessing(s), kResultOk);
    // canProcessSampleSize likewise refuses 64-bit samples.
    EXPECT_EQ(fx->canProcessSampleSize(kSample64), kResultFalse);

    // Arrangements are looked up by direction and index. Only output 0 exists, so output 1 and
    // input 0 both fail.
    SpeakerArrangement arr = 0;
    ASSERT_EQ(fx->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    EXPECT_NE(fx->getBusArrangement(kOutput, 1, arr), kResultOk);
    EXPECT_NE(fx->getBusArrangement(kInput, 0, arr), kResultOk);

    SpeakerArrangement mono = SpeakerArr::kMono;
    // The counts match the existing buses (no inputs, one output), so the change is accepted. The
    // bus keeps its name, and its channel count follows the new arrangement: 1 for mono.
    EXPECT_EQ(fx->setBusArrangements(nullptr, 0, &mono, 1), kResultTrue);
    fx->getBusArrangement(kOutput, 0, arr);
    EXPECT_EQ(arr, SpeakerArr::kMono);
    BusInfo info{};
    fx->getBusInfo(kAudio, kOutput, 0, info);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(toUtf8(info.name), "Stereo Out");
    SpeakerArrangement two[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    // The count per direction must equal the bus count, and null arrangements with a non-zero
    // count are refused.
    EXPECT_EQ(fx->setBusArrangements(nullptr, 0, two, 2), kResultFalse); // one output bus only
    EXPECT_EQ(fx->setBusArrangements(two, 1, two, 1), kResultFalse);     // no inputs
    EXPECT_NE(fx->setBusArrangements(nullptr, 0, nullptr, 1), kResultTrue);

    // activateBus addresses a bus by media type, direction and index. Index 1 and direction 7 are
    // out of range.
    EXPECT_EQ(fx->activateBus(kEvent, kInput, 0, 1), kResultTrue);
    EXPECT_TRUE(fx->getEventInput(0)->isActive());
    EXPECT_NE(fx->activateBus(kEvent, kInput, 1, 1), kResultTrue);
    EXPECT_NE(fx->activateBus(kAudio, 7, 0, 1), kResultTrue);
    EXPECT_EQ(fx->getBusCount(kEvent, kOutput), 0);
    EXPECT_EQ(fx->getAudioOutput(0)->getName(), u"Stereo Out");
    EXPECT_EQ(fx->getAudioOutput(1), nullptr);

    // removeAudioBusses clears the audio buses only. The event input survives, and a new audio
    // output can be added afterwards.
    fx->removeAudioBusses();
    fx->addAudioOutput(u"Mono Out", SpeakerArr::kMono);
    EXPECT_EQ(fx->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(fx->getEventInput(0)->getName(), u"MIDI In");

    // No controller class id exists until setControllerClass stores one; getControllerClassId then
    // writes it in TUID form.
    TUID cid;
    EXPECT_EQ(fx->getControllerClassId(cid), kResultFalse); // none set
    fx->setControllerClass(FUID(1, 2, 3, 4));
    ASSERT_EQ(fx->getControllerClassId(cid), kResultOk);
    EXPECT_EQ(FUID::fromTUID(cid), FUID(1, 2, 3, 4));
    // Advanced IO mode is not implemented.
    EXPECT_EQ(fx->setIoMode(kAdvanced), kNotImplemented);

    // terminate empties the event and audio bus lists alike.
    fx->terminate();
    EXPECT_EQ(fx->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(fx->getBusCount(kAudio, kOutput), 0);
}
