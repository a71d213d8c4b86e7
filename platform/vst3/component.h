// Plug-in side base classes of a VST3 component: ComponentBase (host context
// and processor-controller connection), the bus lists, Component (IComponent)
// and AudioEffect (IAudioProcessor).
#pragma once

#include "platform/vst3/fobject.h"
#include "platform/vst3/strings.h"
#include "platform/vst3/timer.h"

#include <string>
#include <vector>

namespace Steinberg {
namespace Vst {

// Makes a new message through the host's IHostApplication; nullptr when the
// host cannot. The caller owns the returned reference.
IMessage* allocateMessage(IHostApplication* host);

// Host context, connection to the peer (processor <-> controller) and messages.
class ComponentBase : public FObject, public IPluginBase, public IConnectionPoint {
public:
    ComponentBase() = default;

    FUnknown* getHostContext() const { return hostContext; }
    IConnectionPoint* getPeer() const { return peerConnection; }
    // The thread that drives this object's UI side (platform/os/instancethread.h):
    // the instance of the call that made it, else the thread that made it.
    const std::shared_ptr<InstanceThread>& uiThread() const { return uiThread_; }

    // A new message from the host (nullptr without host context or when the
    // host cannot make one); the caller releases it.
    IMessage* allocateMessage() const;
    // Delivers `message` to the connected peer; kResultFalse without a peer.
    tresult sendMessage(IMessage* message) const;
    // Sends the message "TextMessage" with the string attribute "Text"
    // (at most 255 UTF-16 units of the UTF-8 text).
    tresult sendTextMessage(const char8* text) const;
    // Sends an empty message with the given id.
    tresult sendMessageID(const char8* messageID) const;
    // Receives the text of a "TextMessage" (UTF-8). Answers kResultOk.
    virtual tresult receiveText(const char8* text);

    // Whether the other objects of the instance follow this one's thread
    // (the controller's, whose editor the processor's messages reach).
    virtual bool leadsUiThread() const { return false; }

    // IPluginBase: kResultFalse when a host context is already set.
    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE;
    // Releases the host context and the peer (telling the peer to let go of us).
    tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    // IConnectionPoint. Once connected, the peer learns this object's thread
    // (platform/os/instancethread.h): the processor's follows the
    // controller's, so its messages reach the controller and its editor on
    // the thread that drives them.
    tresult PLUGIN_API connect(IConnectionPoint* other) SMTG_OVERRIDE;
    tresult PLUGIN_API disconnect(IConnectionPoint* other) SMTG_OVERRIDE;
    // "TextMessage" goes to receiveText, the peer's thread is followed or
    // led; anything else answers kResultFalse.
    tresult PLUGIN_API notify(IMessage* message) SMTG_OVERRIDE;

    OBJ_METHODS(ComponentBase, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IPluginBase)
    DEF_INTERFACE(IConnectionPoint)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

protected:
    IPtr<FUnknown> hostContext;
    IPtr<IConnectionPoint> peerConnection;

private:
    const std::shared_ptr<InstanceThread> uiThread_ = InstanceThread::currentOrMake();
    RunLoopLink runLoopLink; // the host context's run loop, if it has one
};

// ---- buses -------------------------------------------------------------------------

class Bus : public FObject {
public:
    Bus(const TChar* name, BusType busType, int32 flags);

    TBool isActive() const { return active; }
    void setActive(TBool state) { active = state; }
    const std::u16string& getName() const { return name; }
    void setName(const TChar* newName) { name = newName ? newName : u""; }
    void setName(std::u16string_view newName) { name = newName; }
    BusType getBusType() const { return busType; }
    void setBusType(BusType newBusType) { busType = newBusType; }
    int32 getFlags() const { return flags; }
    void setFlags(uint32 newFlags) { flags = int32(newFlags); }

    // Fills name, bus type and flags (media type and direction are the list's).
    virtual bool getInfo(BusInfo& info);

    OBJ_METHODS(Bus, FObject)

protected:
    std::u16string name;
    BusType busType;
    int32 flags;
    TBool active = 0;
};

class EventBus : public Bus {
public:
    EventBus(const TChar* name, BusType busType, int32 flags, int32 channelCount);
    int32 getChannelCount() const { return channelCount; }
    bool getInfo(BusInfo& info) SMTG_OVERRIDE;
    OBJ_METHODS(EventBus, Bus)

protected:
    int32 channelCount;
};

class AudioBus : public Bus {
public:
    AudioBus(const TChar* name, BusType busType, int32 flags, SpeakerArrangement arr);
    SpeakerArrangement getArrangement() const { return speakerArr; }
    void setArrangement(const SpeakerArrangement& arr) { speakerArr = arr; }
    bool getInfo(BusInfo& info) SMTG_OVERRIDE;
    OBJ_METHODS(AudioBus, Bus)

protected:
    SpeakerArrangement speakerArr;
};

// The buses of one media type and direction, in index order; owns them.
class BusList : public FObject, public std::vector<IPtr<Bus>> {
public:
    BusList(MediaType type, BusDirection dir) : type(type), direction(dir) {}
    MediaType getType() const { return type; }
    BusDirection getDirection() const { return direction; }
    OBJ_METHODS(BusList, FObject)

protected:
    MediaType type;
    BusDirection direction;
};

// ---- Component ---------------------------------------------------------------------

class Component : public ComponentBase, public IComponent {
public:
    Component();

    void setControllerClass(const FUID& cid) { controllerClass = cid; }
    void setControllerClass(const TUID& cid) { controllerClass = FUID::fromTUID(cid); }

    tresult removeAudioBusses();
    tresult removeEventBusses();
    tresult renameBus(MediaType type, BusDirection dir, int32 index, const String128 newName);

    // IComponent
    tresult PLUGIN_API getControllerClassId(TUID classID) SMTG_OVERRIDE;
    tresult PLUGIN_API setIoMode(IoMode mode) SMTG_OVERRIDE;
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) SMTG_OVERRIDE;
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) SMTG_OVERRIDE;
    tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) SMTG_OVERRIDE;
    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API setActive(TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE;
    tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE;

    // IPluginBase
    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE;
    // Empties all four bus lists, then the base's terminate.
    tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    OBJ_METHODS(Component, ComponentBase)
    DEFINE_INTERFACES
    DEF_INTERFACE(IComponent)
    END_DEFINE_INTERFACES(ComponentBase)
    REFCOUNT_METHODS(ComponentBase)

protected:
    BusList* getBusList(MediaType type, BusDirection dir);
    tresult removeAllBusses();

    FUID controllerClass;
    BusList audioInputs{kAudio, kInput};
    BusList audioOutputs{kAudio, kOutput};
    BusList eventInputs{kEvent, kInput};
    BusList eventOutputs{kEvent, kOutput};
};

// ---- AudioEffect -------------------------------------------------------------------

// The process-context requirement flags, with chainable setters.
class ProcessContextRequirements {
public:
    using F = IProcessContextRequirements;
    ProcessContextRequirements(uint32 initialFlags = 0) : flags(initialFlags) {}
    operator uint32() const { return flags; }

    ProcessContextRequirements& needSystemTime() { return set(F::kNeedSystemTime); }
    ProcessContextRequirements& needContinousTimeSamples() { return set(F::kNeedContinousTimeSamples); }
    ProcessContextRequirements& needProjectTimeMusic() { return set(F::kNeedProjectTimeMusic); }
    ProcessContextRequirements& needBarPositionMusic() { return set(F::kNeedBarPositionMusic); }
    ProcessContextRequirements& needCycleMusic() { return set(F::kNeedCycleMusic); }
    ProcessContextRequirements& needSamplesToNextClock() { return set(F::kNeedSamplesToNextClock); }
    ProcessContextRequirements& needTempo() { return set(F::kNeedTempo); }
    ProcessContextRequirements& needTimeSignature() { return set(F::kNeedTimeSignature); }
    ProcessContextRequirements& needChord() { return set(F::kNeedChord); }
    ProcessContextRequirements& needFrameRate() { return set(F::kNeedFrameRate); }
    ProcessContextRequirements& needTransportState() { return set(F::kNeedTransportState); }

    uint32 flags = 0;

private:
    ProcessContextRequirements& set(uint32 f) {
        flags |= f;
        return *this;
    }
};

class AudioEffect : public Component, public IAudioProcessor, public IProcessContextRequirements {
public:
    AudioEffect();

    AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventInput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventOutput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);
    // nullptr when there is no bus at that index.
    AudioBus* getAudioInput(int32 index);
    AudioBus* getAudioOutput(int32 index);
    EventBus* getEventInput(int32 index);
    EventBus* getEventOutput(int32 index);

    // IAudioProcessor
    // Sets the arrangements of the existing audio buses: kResultFalse when more
    // arrangements are given than there are buses of a direction.
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                          int32 numOuts) SMTG_OVERRIDE;
    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) SMTG_OVERRIDE;
    // 32-bit samples only.
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) SMTG_OVERRIDE;
    uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE { return 0; }
    // Keeps block size, mode and rate; the sample size only when supported.
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) SMTG_OVERRIDE;
    tresult PLUGIN_API setProcessing(TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API process(ProcessData& data) SMTG_OVERRIDE;
    uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE { return 0; }

    // IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() SMTG_OVERRIDE { return processContextRequirements.flags; }

    OBJ_METHODS(AudioEffect, Component)
    DEFINE_INTERFACES
    DEF_INTERFACE(IAudioProcessor)
    DEF_INTERFACE(IProcessContextRequirements)
    END_DEFINE_INTERFACES(Component)
    REFCOUNT_METHODS(Component)

protected:
    ProcessSetup processSetup;
    ProcessContextRequirements processContextRequirements;
};

} // namespace Vst
} // namespace Steinberg
