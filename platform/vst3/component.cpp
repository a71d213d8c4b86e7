/*
 * Implements the plug-in side of a VST3 component. ComponentBase keeps the host context and the
 * single connected peer, and it builds messages through the host's IHostApplication, so messages
 * can only be made after initialize. On connect, each side sends its instance-thread key, and the
 * peer's notify uses it to make the processor's thread follow the controller's. Component keeps
 * four bus lists, one for each pairing of audio/event and input/output, and answers the bus
 * queries of IComponent from them. AudioEffect adds and looks up buses and keeps the process setup
 * the host last gave.
 */
#include "platform/vst3/component.h"
#include "platform/vst3/guarded.h"

#include <cstring>

namespace Steinberg {
namespace Vst {

// Asks the host to create an object, passing IMessage's iid as both the class id and the interface
// id, copied into a local writable TUID. The reference that comes back goes to the caller. A null
// host, a failed call or a null object gives nullptr.
IMessage* allocateMessage(IHostApplication* host) {
    if (!host)
        return nullptr;
    TUID iid;
    std::memcpy(iid, IMessage::iid, sizeof(TUID));
    void* obj = nullptr;
    if (host->createInstance(iid, iid, &obj) == kResultOk && obj)
        return static_cast<IMessage*>(obj);
    return nullptr;
}

// ---- ComponentBase ----------------------------------------------------------------

namespace {
// Tells the peer which instance thread this object's is (its key).
constexpr const char* kUiThreadMessage = "UiThread";
} // namespace

tresult PLUGIN_API ComponentBase::initialize(FUnknown* context) {
    // A second initialize without a terminate in between is refused, and the first context stays.
    if (hostContext)
        return kResultFalse;
    hostContext = context;
    // A host context that offers its run loop drives the platform timers,
    // and this instance on the thread that serves it.
    runLoopLink.attachFrom(context, uiThread_);
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::terminate() {
    // The link is dropped before the context it was attached from.
    runLoopLink.reset();
    hostContext = nullptr;
    // The host may not have disconnected us: let the peer drop its reference
    // to us (breaking the mutual references), then drop ours.
    if (peerConnection) {
        // The local IPtr keeps the peer alive through its disconnect. Clearing the member first
        // means a call back into our disconnect finds no peer and just answers kResultFalse.
        IPtr<IConnectionPoint> peer = peerConnection;
        peerConnection = nullptr;
        // A peer that fails to let go is let go of all the same.
        try {
            peer->disconnect(this);
        } catch (...) {
        }
    }
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::connect(IConnectionPoint* other) {
    // Only one peer at a time: a second connect is refused and does not replace the first.
    if (!other)
        return kInvalidArgument;
    if (peerConnection)
        return kResultFalse;
    peerConnection = other;
    // The thread message needs a host context. If connect comes before initialize, the connection
    // still stands, but no thread key is exchanged.
    if (IMessage* message = allocateMessage()) {
        message->setMessageID(kUiThreadMessage);
        if (IAttributeList* attributes = message->getAttributes()) {
            attributes->setInt("key", int64(uiThread_->key()));
            attributes->setInt("leads", leadsUiThread() ? 1 : 0);
            // If the message has no attribute list, nothing is sent, but the message is still
            // released below.
            sendMessage(message);
        }
        message->release();
    }
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::disconnect(IConnectionPoint* other) {
    // Only the current peer can be disconnected. Any other pointer leaves the connection as it is.
    if (peerConnection && peerConnection.get() == other) {
        peerConnection = nullptr;
        return kResultOk;
    }
    return kResultFalse;
}

IMessage* ComponentBase::allocateMessage() const {
    if (!hostContext)
        return nullptr;
    // A context that does not offer IHostApplication gives nullptr, as if there were no host.
    FUnknownPtr<IHostApplication> app(hostContext.get());
    return app ? Vst::allocateMessage(app) : nullptr;
}

tresult ComponentBase::sendMessage(IMessage* message) const {
    if (message && peerConnection)
        return peerConnection->notify(message);
    return kResultFalse;
}

tresult ComponentBase::sendTextMessage(const char8* text) const {
    IMessage* message = allocateMessage();
    if (!message)
        return kResultFalse;
    message->setMessageID("TextMessage");
    TChar buffer[256]; // 255 units and the terminator
    // A null text is sent as empty text. Longer texts are cut to 255 units so the terminator fits.
    copyString16(buffer, 256, std::string_view(text ? text : ""));
    tresult result = kResultFalse;
    if (IAttributeList* attributes = message->getAttributes()) {
        attributes->setString("Text", buffer);
        result = sendMessage(message);
    }
    message->release();
    return result;
}

tresult ComponentBase::sendMessageID(const char8* messageID) const {
    IMessage* message = allocateMessage();
    if (!message)
        return kResultFalse;
    // The id is passed through unchanged, and the message carries no attributes.
    message->setMessageID(messageID);
    tresult result = sendMessage(message);
    message->release();
    return result;
}

tresult ComponentBase::receiveText(const char8* /*text*/) { return kResultOk; }

tresult PLUGIN_API ComponentBase::notify(IMessage* message) {
    // The handling runs inside guardedCall, with kResultFalse given as its fallback result.
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (!message)
            return kInvalidArgument;
        FIDString id = message->getMessageID();
        if (id && std::strcmp(id, kUiThreadMessage) == 0) {
            // The key names a live thread of this module, else nothing.
            IAttributeList* attributes = message->getAttributes();
            // Both sides must disagree on "leads". A controller (leads 1) that receives leads 1
            // rejects it, so two leaders or two followers never link.
            int64 key = 0, leads = 0;
            if (!attributes || attributes->getInt("key", key) != kResultOk ||
                attributes->getInt("leads", leads) != kResultOk || (leads != 0) == leadsUiThread())
                return kResultFalse;
            // A stale or unknown key finds no thread and is rejected.
            const std::shared_ptr<InstanceThread> peer = InstanceThread::find(uint64(key));
            if (!peer)
                return kResultFalse;
            // Both sides send and receive this message, and each does its own half. The leader
            // makes the peer's thread follow its own; the follower follows the peer. Either way,
            // the processor ends up following the controller.
            if (leadsUiThread())
                peer->follow(uiThread_);
            else
                uiThread_->follow(peer);
            return kResultOk;
        }
        if (id && std::strcmp(id, "TextMessage") == 0) {
            IAttributeList* attributes = message->getAttributes();
            TChar text[256] = {};
            // The size is given in bytes: 256 units are 512 bytes.
            if (attributes && attributes->getString("Text", text, sizeof(text)) == kResultOk) {
                // Forces a terminator even if the list filled all 256 units.
                text[255] = 0; // whatever the list wrote, stay inside the buffer
                return receiveText(toUtf8(text).c_str());
            }
        }
        return kResultFalse;
    });
}

// ---- buses -------------------------------------------------------------------------

Bus::Bus(const TChar* n, BusType type, int32 f) : name(n ? n : u""), busType(type), flags(f) {}

bool Bus::getInfo(BusInfo& info) {
    // The name is copied into the fixed-size String128 field of BusInfo.
    copyToString128(info.name, std::u16string_view(name));
    info.busType = busType;
    info.flags = uint32(flags);
    return true;
}

EventBus::EventBus(const TChar* n, BusType type, int32 f, int32 channels)
    : Bus(n, type, f), channelCount(channels) {}

bool EventBus::getInfo(BusInfo& info) {
    // The count is set before the base fills the shared fields. The media type and direction come
    // from getBusInfo.
    info.channelCount = channelCount;
    return Bus::getInfo(info);
}

AudioBus::AudioBus(const TChar* n, BusType type, int32 f, SpeakerArrangement arr)
    : Bus(n, type, f), speakerArr(arr) {}

bool AudioBus::getInfo(BusInfo& info) {
    // The count follows the arrangement, so a two-speaker stereo arrangement reports 2 channels.
    info.channelCount = SpeakerArr::getChannelCount(speakerArr);
    return Bus::getInfo(info);
}

// ---- Component ---------------------------------------------------------------------

Component::Component() = default;

// Any other type or direction gives nullptr. Callers turn that into kInvalidArgument, or into a
// count of 0.
BusList* Component::getBusList(MediaType type, BusDirection dir) {
    if (type == kAudio)
        return dir == kOutput ? &audioOutputs : (dir == kInput ? &audioInputs : nullptr);
    if (type == kEvent)
        return dir == kOutput ? &eventOutputs : (dir == kInput ? &eventInputs : nullptr);
    return nullptr;
}

tresult Component::removeAudioBusses() {
    audioInputs.clear();
    audioOutputs.clear();
    return kResultOk;
}

tresult Component::removeEventBusses() {
    eventInputs.clear();
    eventOutputs.clear();
    return kResultOk;
}

tresult Component::removeAllBusses() {
    removeAudioBusses();
    removeEventBusses();
    return kResultOk;
}

tresult Component::renameBus(MediaType type, BusDirection dir, int32 index, const String128 newName) {
    BusList* list = getBusList(type, dir);
    // An index must lie in [0, size). An unknown type or direction also fails.
    if (!list || index < 0 || index >= int32(list->size()))
        return kInvalidArgument;
    (*list)[size_t(index)]->setName(newName);
    return kResultTrue;
}

tresult PLUGIN_API Component::getControllerClassId(TUID classID) {
    if (!classID)
        return kInvalidArgument;
    // Until setControllerClass has been called, no controller class id is reported.
    if (!controllerClass.isValid())
        return kResultFalse;
    controllerClass.toTUID(classID);
    return kResultTrue;
}

tresult PLUGIN_API Component::setIoMode(IoMode /*mode*/) { return kNotImplemented; }

int32 PLUGIN_API Component::getBusCount(MediaType type, BusDirection dir) {
    BusList* list = getBusList(type, dir);
    return list ? int32(list->size()) : 0;
}

tresult PLUGIN_API Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) {
    BusList* list = getBusList(type, dir);
    if (!list || index < 0 || index >= int32(list->size()))
        return kInvalidArgument;
    info.mediaType = type;
    info.direction = dir;
    return (*list)[size_t(index)]->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Component::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) {
    return kNotImplemented;
}

tresult PLUGIN_API Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    BusList* list = getBusList(type, dir);
    if (!list || index < 0 || index >= int32(list->size()))
        return kInvalidArgument;
    (*list)[size_t(index)]->setActive(state);
    return kResultTrue;
}

tresult PLUGIN_API Component::setActive(TBool /*state*/) { return kResultOk; }
tresult PLUGIN_API Component::setState(IBStream* /*state*/) { return kNotImplemented; }
tresult PLUGIN_API Component::getState(IBStream* /*state*/) { return kNotImplemented; }

tresult PLUGIN_API Component::initialize(FUnknown* context) { return ComponentBase::initialize(context); }

tresult PLUGIN_API Component::terminate() {
    // The buses go before the base drops the host context and the peer.
    removeAllBusses();
    return ComponentBase::terminate();
}

// ---- AudioEffect -------------------------------------------------------------------

AudioEffect::AudioEffect() {
    // These defaults stand until the host calls setupProcessing.
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.sampleRate = 44100.0;
}

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags) {
    auto* bus = new AudioBus(name, busType, flags, arr);
    // The IPtr takes over the reference from new without adding one, so the list owns the bus. The
    // returned pointer lives only as long as the list holds the bus.
    audioInputs.emplace_back(bus, false);
    return bus;
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags) {
    auto* bus = new AudioBus(name, busType, flags, arr);
    audioOutputs.emplace_back(bus, false);
    return bus;
}

EventBus* AudioEffect::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    auto* bus = new EventBus(name, busType, flags, channels);
    eventInputs.emplace_back(bus, false);
    return bus;
}

EventBus* AudioEffect::addEventOutput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    auto* bus = new EventBus(name, busType, flags, channels);
    eventOutputs.emplace_back(bus, false);
    return bus;
}

template <class T>
static T* busAt(BusList& list, int32 index) {
    if (index < 0 || index >= int32(list.size()))
        return nullptr;
    // FCast gives nullptr when the bus at that index is not of type T.
    return FCast<T>(list[size_t(index)].get());
}

AudioBus* AudioEffect::getAudioInput(int32 index) { return busAt<AudioBus>(audioInputs, index); }
AudioBus* AudioEffect::getAudioOutput(int32 index) { return busAt<AudioBus>(audioOutputs, index); }
EventBus* AudioEffect::getEventInput(int32 index) { return busAt<EventBus>(eventInputs, index); }
EventBus* AudioEffect::getEventOutput(int32 index) { return busAt<EventBus>(eventOutputs, index); }

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts) {
    // Null arrays are only accepted when their count is 0.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    // Passing more arrangements than buses fails and changes nothing. Fewer is accepted: with two
    // inputs and numIns 1, only bus 0 changes and bus 1 keeps its arrangement.
    if (numIns > int32(audioInputs.size()) || numOuts > int32(audioOutputs.size()))
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        if (AudioBus* bus = getAudioInput(i))
            bus->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        if (AudioBus* bus = getAudioOutput(i))
            bus->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    BusList* list = getBusList(kAudio, dir);
    if (!list || index < 0 || index >= int32(list->size()))
        return kInvalidArgument;
    // The audio list holds only AudioBus objects added by addAudioInput or addAudioOutput. A null
    // result here means the bus was of another kind.
    AudioBus* bus = FCast<AudioBus>((*list)[size_t(index)].get());
    if (!bus)
        return kResultFalse;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    // Only kSample32 is accepted, so a 64-bit request answers kResultFalse.
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup) {
    // Block size, mode and rate are stored before the sample size is checked. A refused 64-bit
    // setup therefore still keeps the new rate and block size, along with the old 32-bit sample
    // size.
    processSetup.maxSamplesPerBlock = setup.maxSamplesPerBlock;
    processSetup.processMode = setup.processMode;
    processSetup.sampleRate = setup.sampleRate;
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup.symbolicSampleSize = setup.symbolicSampleSize;
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::setProcessing(TBool /*state*/) { return kNotImplemented; }
tresult PLUGIN_API AudioEffect::process(ProcessData& /*data*/) { return kNotImplemented; }

} // namespace Vst
} // namespace Steinberg
