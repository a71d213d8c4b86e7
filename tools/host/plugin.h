// One plug-in instance driven as a VST3 host drives it: component and
// controller created through the factory, initialised with the host context,
// connected, given the component handler; processing set up and run block by
// block with a transport, notes and parameter changes; state saved and
// loaded; messages between the two halves observed and injected; and
// everything torn down in the host's order.
#pragma once

#include "platform/forksafe.h"
#include "platform/vst3/fobject.h"
#include "platform/vst3/host/componenthandler.h"
#include "platform/vst3/host/eventlist.h"
#include "platform/vst3/host/hostapplication.h"
#include "platform/vst3/host/parameterchanges.h"
#include "platform/vst3/host/runloop.h"
#include "tools/host/connection.h"
#include "tools/host/module.h"
#include "tools/host/transport.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tvk3::testhost {

struct PluginOptions {
    // Route messages through proxies that record them (false: the host
    // connects component and controller directly).
    bool useProxy = true;
    bool recordMessages = true;
    // Serve the run loop (non-blocking) after every process block.
    bool idleBetweenBlocks = true;
    // Keep every output MIDI event of every block.
    bool collectMidiOut = true;
    int32 maxParameterChanges = 256;
    int32 maxPointsPerParameter = 64;
    int32 maxEvents = 1024;
};

struct ProcessConfig {
    double sampleRate = 44100.0;
    int32 maxBlockSize = 512;
    int32 outputChannels = 2; // 1 = mono, 2 = stereo
    int32 processMode = kRealtime;
};

struct MidiOutEvent {
    int64 sampleTime; // absolute: block start + sample offset
    Event event;
};

// Receives rendered audio block by block.
using AudioSink = std::function<bool(const float* const* channels, int32 numChannels, int32 numSamples)>;

class Plugin {
public:
    // Loads the bundle with a fresh host context and run loop and creates the
    // first "Audio Module Class" of its factory. Null with `error` set.
    static std::unique_ptr<Plugin> load(const std::string& bundlePath, const std::string& hostName,
                                        const PluginOptions& options, std::string& error);
    // Creates an instance of `processorClass` (default: the first "Audio
    // Module Class") from an already loaded module.
    static std::unique_ptr<Plugin> create(std::shared_ptr<Module> module, IPtr<host::HostApplication> hostApp,
                                          IPtr<host::RunLoop> runLoop, const PluginOptions& options,
                                          std::string& error, const ClassInfo* processorClass = nullptr);

    // Stops processing and tears down in the host's order: setProcessing(false),
    // setActive(false), disconnect, terminate controller and component,
    // release them, release the host objects, and unload the module when this
    // was its last user. Afterwards only warnings() may be used.
    void shutdown();
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // ---- objects
    Module& module() const { return *module_; }
    std::shared_ptr<Module> sharedModule() const { return module_; }
    IComponent* component() const { return component_; }
    IAudioProcessor* processor() const { return processor_; }
    IEditController* controller() const { return controller_; }
    host::HostApplication& hostApplication() const { return *hostApp_; }
    host::RunLoop& runLoop() const { return *runLoop_; }
    host::ComponentHandler& componentHandler() const { return *handler_; }
    // Non-fatal findings of set-up and teardown (e.g. a refused bus arrangement).
    const std::vector<std::string>& warnings() const { return warnings_; }

    // ---- processing
    // setBusArrangements, activateBus, setupProcessing, setActive(true),
    // setProcessing(true). False with `error` set when the plug-in refuses.
    bool startProcessing(const ProcessConfig& config, std::string& error);
    // setProcessing(false), setActive(false).
    void stopProcessing();
    bool isProcessing() const { return processing_; }
    const ProcessConfig& config() const { return config_; }
    // Channels of output bus 0 (0 before processing starts).
    int32 outputChannels() const { return outStore_.empty() ? 0 : int32(outStore_[0].ptrs.size()); }
    uint32 processContextRequirements() const { return contextRequirements_; }

    Transport& transport() { return transport_; }
    // Serve the run loop after every block (see PluginOptions); an audio
    // thread of the host's own turns it off (tools/host/realtime.h).
    bool idleBetweenBlocks() const { return options_.idleBetweenBlocks; }
    void setIdleBetweenBlocks(bool idle) { options_.idleBetweenBlocks = idle; }

    // Timed input in absolute samples of the rendered stream (a note or change
    // falls in the block that contains its time).
    void scheduleNoteOn(int64 sampleTime, int16 pitch, float velocity, int16 channel = 0);
    void scheduleNoteOff(int64 sampleTime, int16 pitch, float velocity = 0.f, int16 channel = 0);
    void scheduleParameter(int64 sampleTime, ParamID id, ParamValue value);
    // Input for the next block only, filled by hand (cleared after the block).
    host::EventList& nextEvents() { return *inEvents_; }
    host::ParameterChanges& nextParameterChanges() { return *inChanges_; }

    // One block of `numSamples` (at most the configured maximum): builds the
    // context, gathers scheduled input and the controller's performed edits,
    // calls process, collects the output, advances the transport. Returns the
    // result of process (kNotInitialized when processing has not started).
    tresult processBlock(int32 numSamples);
    // `blocks` blocks of the maximum size; the first failing result or kResultOk.
    tresult processBlocks(int32 blocks);
    // Renders `frames` samples in blocks of the maximum size (split at the
    // cycle end), handing each block to `sink`. False with `error` set.
    bool render(int64 frames, const AudioSink& sink, std::string& error);

    int64 samplePosition() const { return samplesProcessed_; }
    int32 lastBlockSize() const { return lastBlockSize_; }
    // Output channel `ch` of the last block (lastBlockSize() samples).
    const float* output(int32 ch) const { return outStore_[0].buffers[size_t(ch)].data(); }
    uint64 lastSilenceFlags() const { return outBuses_.empty() ? 0 : outBuses_[0].silenceFlags; }
    host::EventList& lastOutputEvents() { return *outEvents_; }
    host::ParameterChanges& lastOutputParameterChanges() { return *outChanges_; }
    // The parameter changes and events the last block was given.
    host::ParameterChanges& lastInputParameterChanges() { return *lastInChanges_; }
    host::EventList& lastInputEvents() { return *lastInEvents_; }
    const std::vector<MidiOutEvent>& midiOut() const { return midiOut_; }
    void clearMidiOut() { midiOut_.clear(); }

    // ---- parameters (controller side)
    int32 parameterCount() const;
    bool parameterInfo(int32 index, ParameterInfo& info) const;
    // Host automation: the controller's value and the processor's next block.
    void automate(ParamID id, ParamValue value, int32 sampleOffset = 0);

    // ---- the host's own copy of the parameter values
    // Kept as a host that reads the defaults only once keeps it: at insert
    // every parameter's defaultNormalizedValue; every value read again from
    // the controller on restartComponent(kParamValuesChanged); the host's own
    // edits (automate, and the controller's performEdit when its block runs).
    // This is what such a host saves with a project.
    struct HostValue {
        ParamID id;
        ParamValue value;
        int32 flags; // ParameterInfo flags
    };
    const std::vector<HostValue>& hostValues() const { return hostValues_; }
    // The host's value of `id`; false when the host has no such parameter.
    bool hostValue(ParamID id, ParamValue& value) const;
    // Number of kParamValuesChanged requests seen so far.
    int32 valueRereads() const { return valueRereads_; }
    // A reopened project: every saved value the host may write (read-only
    // ones are outputs) goes to the controller and, in the next block, to the
    // processor. Values of parameters this instance does not have are skipped.
    void sendHostValues(const std::vector<HostValue>& saved);

    // ---- state
    bool getState(std::vector<uint8>& out, std::string& error);
    // Component setState, then the controller's setComponentState with the same bytes.
    bool setState(const std::vector<uint8>& in, std::string& error);
    bool saveState(const std::string& path, std::string& error);
    // Refuses a missing, unreadable, empty or oversized file without touching the plug-in.
    bool loadState(const std::string& path, std::string& error);
    static constexpr size_t kMaxStateFileSize = 64u << 20;

    // ---- messages
    MessageRouter& messages() { return router_; }
    // A new message from the host context (as the plug-in makes them).
    IPtr<IMessage> makeMessage(const char* id);
    // Delivers a message straight to one half, recorded as injected.
    tresult sendToComponent(IMessage* message);
    tresult sendToController(IMessage* message);
    // One-attribute messages of the project's convention ("IntMessage" etc.).
    tresult sendInt(Direction to, const std::string& key, int64 value);
    tresult sendFloat(Direction to, const std::string& key, double value, const char* id = "FloatMessage");
    tresult sendString(Direction to, const std::string& key, const std::string& utf8, const char* id = "StringMessage");
    tresult sendBinary(Direction to, const std::string& key, const void* data, uint32 size);

    // ---- run loop
    // Serves timers and descriptors for `ms` milliseconds.
    int idle(int ms) { return runLoop_->runFor(ms); }

private:
    Plugin() = default;
    bool setUp(const ClassInfo* processorClass, std::string& error);
    bool connect(std::string& error);
    void disconnect();
    void syncControllerToComponent();
    tresult send(Direction to, IMessage* message);
    void readHostDefaults();
    void rereadHostValues();
    void setHostValue(ParamID id, ParamValue value);

    struct Scheduled {
        int64 time;
        bool isEvent;
        Event event;
        ParamID id;
        ParamValue value;
    };
    // Adds timed input in time order.
    void schedule(const Scheduled& s);

    std::shared_ptr<Module> module_;
    IPtr<host::HostApplication> hostApp_;
    IPtr<host::RunLoop> runLoop_;
    IPtr<host::ComponentHandler> handler_;
    PluginOptions options_;
    std::vector<std::string> warnings_;

    IPtr<IComponent> component_;
    IPtr<IAudioProcessor> processor_;
    IPtr<IEditController> controller_;
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool controllerIsComponent_ = false;

    IPtr<IConnectionPoint> componentCP_;
    IPtr<IConnectionPoint> controllerCP_;
    IPtr<ConnectionProxy> toControllerProxy_;
    IPtr<ConnectionProxy> toComponentProxy_;
    bool directlyConnected_ = false;
    MessageRouter router_;

    ProcessConfig config_;
    bool active_ = false;
    bool processing_ = false;
    Transport transport_;
    uint32 contextRequirements_ = 0;
    IPtr<host::EventList> inEvents_;
    IPtr<host::EventList> lastInEvents_;
    IPtr<host::EventList> outEvents_;
    IPtr<host::ParameterChanges> inChanges_;
    IPtr<host::ParameterChanges> lastInChanges_;
    IPtr<host::ParameterChanges> outChanges_;
    struct BusStore {
        std::vector<std::vector<float>> buffers;
        std::vector<float*> ptrs;
    };
    std::vector<BusStore> outStore_;
    std::vector<AudioBusBuffers> outBuses_;
    std::vector<Scheduled> schedule_;
    std::vector<host::ComponentHandler::PendingChange> pendingEdits_;
    std::vector<MidiOutEvent> midiOut_;
    int64 samplesProcessed_ = 0;
    int32 lastBlockSize_ = 0;
    std::vector<HostValue> hostValues_;
    // The audio thread's blocks write host values while the UI thread may
    // read them again from the controller (restartComponent).
    mutable ForkSafeMutex hostValuesMutex_{LockRank::kHostValues};
    int32 valueRereads_ = 0;
};

} // namespace tvk3::testhost
