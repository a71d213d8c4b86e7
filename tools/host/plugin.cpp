/*
 * Drives one plug-in instance through the VST3 host lifecycle. load or create builds the Plugin,
 * and setUp creates and initialises the component, finds or creates the controller, reads host
 * parameter defaults and connects the two halves. shutdown, which the destructor also runs, undoes
 * this in reverse and releases the module last. startProcessing sets up buses and buffers. After
 * it, each processBlock moves scheduled input and controller edits into the input lists, calls
 * process, and swaps those lists into the "last" slots. Host values, state files and injected
 * messages work alongside this and share the controller, the component and the router.
 */
#include "tools/host/plugin.h"

#include "platform/vst3/component.h"
#include "platform/vst3/streams.h"
#include "platform/vst3/strings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace tvk3::testhost {

namespace fs = std::filesystem;

// ---- creation and teardown ----------------------------------------------------------

std::unique_ptr<Plugin> Plugin::load(const std::string& bundlePath, const std::string& hostName,
                                     const PluginOptions& options, std::string& error) {
    // Module::load fills `error` on failure, so it is passed through unchanged.
    std::shared_ptr<Module> module = Module::load(bundlePath, error);
    if (!module)
        return nullptr;
    // Each load gets its own host context; an empty hostName leaves the name the context was
    // constructed with.
    auto app = owned(new host::HostApplication);
    if (!hostName.empty())
        app->setName(hostName);
    auto loop = owned(new host::RunLoop);
    return create(std::move(module), app, loop, options, error);
}

std::unique_ptr<Plugin> Plugin::create(std::shared_ptr<Module> module, IPtr<host::HostApplication> hostApp,
                                       IPtr<host::RunLoop> runLoop, const PluginOptions& options,
                                       std::string& error, const ClassInfo* processorClass) {
    // A null runLoop is accepted because one is made below, but a module and a host context are
    // required.
    if (!module || !hostApp) {
        error = "no module or host context";
        return nullptr;
    }
    // The constructor is private, so the object is built with new here instead of make_unique.
    std::unique_ptr<Plugin> p(new Plugin);
    p->module_ = std::move(module);
    p->hostApp_ = hostApp;
    // The context keeps a run loop it already has. In that case the loop the plug-in finds through
    // the context can differ from runLoop_.
    p->runLoop_ = runLoop ? runLoop : owned(new host::RunLoop);
    // The plug-in finds the run loop through its host context.
    if (!p->hostApp_->runLoop())
        p->hostApp_->setRunLoop(p->runLoop_);
    p->handler_ = owned(new host::ComponentHandler);
    p->options_ = options;
    p->router_.recording = options.recordMessages;
    // The input, last-input and output lists are separate objects so that processBlock can swap
    // the input pair after each block without copying. All of them take their capacities from
    // options.
    p->inEvents_ = owned(new host::EventList(options.maxEvents));
    p->lastInEvents_ = owned(new host::EventList(options.maxEvents));
    p->outEvents_ = owned(new host::EventList(options.maxEvents));
    p->inChanges_ = owned(new host::ParameterChanges(options.maxParameterChanges, options.maxPointsPerParameter));
    p->lastInChanges_ = owned(new host::ParameterChanges(options.maxParameterChanges, options.maxPointsPerParameter));
    p->outChanges_ = owned(new host::ParameterChanges(options.maxParameterChanges, options.maxPointsPerParameter));
    // On failure p is destroyed on return. Its shutdown terminates only what the initialised flags
    // record.
    if (!p->setUp(processorClass, error))
        return nullptr; // the destructor undoes what was done
    return p;
}

bool Plugin::setUp(const ClassInfo* processorClass, std::string& error) {
    // An explicit processorClass takes precedence; otherwise the factory is searched by that
    // category string.
    const ClassInfo* cls = processorClass ? processorClass : module_->findClass("Audio Module Class");
    if (!cls) {
        error = "the factory has no \"Audio Module Class\"";
        return false;
    }
    component_ = module_->create<IComponent>(cls->cid, error);
    if (!component_)
        return false;
    // The processor interface is queried on the same object; a component without it fails set-up.
    processor_ = FUnknownPtr<IAudioProcessor>(component_.get());
    if (!processor_) {
        error = "\"" + cls->name + "\" does not implement IAudioProcessor";
        return false;
    }
    tresult r = component_->initialize(static_cast<IHostApplication*>(hostApp_.get()));
    if (r != kResultOk) {
        error = "IComponent::initialize failed (result " + std::to_string(r) + ")";
        return false;
    }
    // This flag is set only after initialize returned kResultOk, so shutdown never terminates a
    // component that failed to initialise.
    componentInitialized_ = true;
    // This interface is optional; without it contextRequirements_ stays 0.
    if (FUnknownPtr<IProcessContextRequirements> req(component_.get()); req)
        contextRequirements_ = req->getProcessContextRequirements();

    TUID controllerCid{};
    // A valid controller class id means a separate controller object. It is created from the same
    // module and initialised with the same host context.
    if (component_->getControllerClassId(controllerCid) == kResultOk && FUID(controllerCid).isValid()) {
        controller_ = module_->create<IEditController>(FUID(controllerCid), error);
        if (!controller_) {
            // The message from create is kept and prefixed rather than replaced.
            error = "cannot create the edit controller: " + error;
            return false;
        }
        r = controller_->initialize(static_cast<IHostApplication*>(hostApp_.get()));
        if (r != kResultOk) {
            error = "IEditController::initialize failed (result " + std::to_string(r) + ")";
            return false;
        }
        controllerInitialized_ = true;
        readHostDefaults();
    } else if (FUnknownPtr<IEditController> single(component_.get()); single) {
        controller_ = single;
        controllerIsComponent_ = true;
    } else {
        // Without any controller, parameterCount is 0 and hostValues_ stays empty.
        warnings_.push_back("the component names no edit controller");
    }

    // For a single-object plug-in, defaults are read here, after the component's own initialize.
    if (controllerIsComponent_)
        readHostDefaults();
    // Restart requests carrying kParamValuesChanged refresh the host values from the controller.
    // The callback captures this, which is why shutdown clears it first.
    handler_->setRestartCallback([this](int32 flags) {
        if (flags & kParamValuesChanged)
            rereadHostValues();
    });
    if (controller_)
        controller_->setComponentHandler(static_cast<IComponentHandler*>(handler_.get()));
    // If connect fails, setUp returns false and create destroys the Plugin; shutdown then
    // disconnects whatever was connected.
    if (!connect(error))
        return false;
    // The controller starts from the component's current state, read after the two halves are
    // connected.
    syncControllerToComponent();
    return true;
}

bool Plugin::connect(std::string& error) {
    // There is nothing to connect when there is no controller or the controller is the component
    // itself.
    if (!controller_ || controllerIsComponent_)
        return true;
    componentCP_ = FUnknownPtr<IConnectionPoint>(component_.get());
    controllerCP_ = FUnknownPtr<IConnectionPoint>(controller_.get());
    // A missing connection point is only a warning. Later sends to that side return kResultFalse.
    if (!componentCP_ || !controllerCP_) {
        warnings_.push_back("component or controller has no IConnectionPoint: not connected");
        return true;
    }
    tresult r1, r2;
    // With proxies, each side is connected to a proxy that wraps the other side and reports to
    // router_, so every message passes the router. Without proxies, each side holds the other
    // directly.
    if (options_.useProxy) {
        toControllerProxy_ = owned(new ConnectionProxy(componentCP_, Direction::ToController, &router_));
        toComponentProxy_ = owned(new ConnectionProxy(controllerCP_, Direction::ToComponent, &router_));
        r1 = toControllerProxy_->connect(controllerCP_);
        r2 = toComponentProxy_->connect(componentCP_);
    } else {
        r1 = componentCP_->connect(controllerCP_);
        r2 = controllerCP_->connect(componentCP_);
        // This is set even when a connect result is an error, so disconnect still undoes both
        // directions.
        directlyConnected_ = true;
    }
    if (r1 != kResultOk || r2 != kResultOk) {
        error = "connecting component and controller failed (results " + std::to_string(r1) + ", " +
                std::to_string(r2) + ")";
        return false;
    }
    return true;
}

void Plugin::disconnect() {
    if (toControllerProxy_)
        toControllerProxy_->disconnectAll();
    if (toComponentProxy_)
        toComponentProxy_->disconnectAll();
    // The flag makes a second disconnect, such as one from shutdown after a failed set-up, skip
    // the direct links.
    if (directlyConnected_) {
        componentCP_->disconnect(controllerCP_);
        controllerCP_->disconnect(componentCP_);
        directlyConnected_ = false;
    }
    toControllerProxy_.reset();
    toComponentProxy_.reset();
}

void Plugin::syncControllerToComponent() {
    if (!controller_ || controllerIsComponent_)
        return;
    // If the component cannot write its state, the controller is left as it was initialised.
    auto stream = owned(new MemoryStream);
    if (component_->getState(stream) != kResultOk)
        return;
    // The stream is rewound so the controller reads from the first byte the component wrote.
    stream->seek(0, IBStream::kIBSeekSet);
    controller_->setComponentState(stream);
}

// The destructor does the full teardown, so create can simply drop a half-built Plugin.
Plugin::~Plugin() { shutdown(); }

void Plugin::shutdown() {
    if (handler_)
        handler_->setRestartCallback(nullptr);
    // Processing stops before disconnect and terminate, in the host's order.
    stopProcessing();
    disconnect();
    if (controllerInitialized_)
        controller_->terminate();
    controllerInitialized_ = false;
    if (componentInitialized_)
        component_->terminate();
    componentInitialized_ = false;
    componentCP_.reset();
    controllerCP_.reset();
    controller_.reset();
    processor_.reset();
    component_.reset();
    // Leftover timers and handlers are reported and dropped only when this Plugin is the module's
    // last user. With other users sharing the module, they stay registered.
    if (runLoop_ && (runLoop_->timerCount() > 0 || runLoop_->eventHandlerCount() > 0) && module_ &&
        module_.use_count() == 1) {
        warnings_.push_back("the plug-in left " + std::to_string(runLoop_->timerCount()) + " timer(s) and " +
                            std::to_string(runLoop_->eventHandlerCount()) +
                            " descriptor handler(s) registered on the run loop");
        // Its code is about to be unloaded: let go of them while it is still there.
        runLoop_->unregisterAll();
    }
    // Host objects go before the module: anything they still hold from the
    // plug-in is released while its code is loaded.
    hostApp_.reset();
    runLoop_.reset();
    handler_.reset();
    // The module is released last, after every object that might still hold plug-in code.
    module_.reset();
}

// ---- processing ---------------------------------------------------------------------

bool Plugin::startProcessing(const ProcessConfig& config, std::string& error) {
    // Calling this again first stops a running instance, so it can also reconfigure.
    stopProcessing();
    // The negated comparison also rejects a NaN sample rate. Block sizes above 65536 samples and
    // anything other than one or two output channels are refused.
    if (!(config.sampleRate > 0) || config.maxBlockSize < 1 || config.maxBlockSize > (1 << 16) ||
        config.outputChannels < 1 || config.outputChannels > 2) {
        error = "invalid processing set-up";
        return false;
    }
    config_ = config;
    // Only 32-bit float processing is driven.
    if (processor_->canProcessSampleSize(kSample32) != kResultTrue) {
        error = "the plug-in cannot process 32-bit samples";
        return false;
    }

    const int32 numIns = component_->getBusCount(kAudio, kInput);
    const int32 numOuts = component_->getBusCount(kAudio, kOutput);
    // Negative bus counts give empty vectors. The current arrangements are read first so that only
    // output bus 0 is changed.
    std::vector<SpeakerArrangement> ins(size_t(std::max(numIns, 0)), SpeakerArr::kEmpty);
    std::vector<SpeakerArrangement> outs(size_t(std::max(numOuts, 0)), SpeakerArr::kEmpty);
    for (int32 i = 0; i < numIns; ++i)
        processor_->getBusArrangement(kInput, i, ins[size_t(i)]);
    for (int32 i = 0; i < numOuts; ++i)
        processor_->getBusArrangement(kOutput, i, outs[size_t(i)]);
    if (numOuts > 0) {
        // Bus 0 gets the configured layout, and every other bus keeps what the plug-in reported.
        outs[0] = config.outputChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
        const tresult r = processor_->setBusArrangements(ins.data(), numIns, outs.data(), numOuts);
        // A refusal is only a warning, because the buffers are sized later from what the plug-in
        // actually holds.
        if (r != kResultTrue)
            warnings_.push_back(std::string("the plug-in refused the ") +
                                (config.outputChannels == 1 ? "mono" : "stereo") + " output arrangement");
    }

    // The buses the host uses are activated.
    for (auto [type, dir] : {std::pair{kAudio, kOutput}, std::pair{kAudio, kInput}, std::pair{kEvent, kInput},
                             std::pair{kEvent, kOutput}}) {
        // Every bus of each kind is activated, outputs first, and the results of activateBus are
        // not checked.
        const int32 n = component_->getBusCount(type, dir);
        for (int32 i = 0; i < n; ++i)
            component_->activateBus(type, dir, i, true);
    }

    ProcessSetup setup{config.processMode, kSample32, config.maxBlockSize, config.sampleRate};
    tresult r = processor_->setupProcessing(setup);
    if (r != kResultOk) {
        error = "setupProcessing failed (result " + std::to_string(r) + ")";
        return false;
    }

    // Buffers after the arrangement the plug-in actually took.
    outStore_.clear();
    outBuses_.clear();
    // The arrangement is queried again after setupProcessing. For example, a stereo bus gets 2
    // channels of maxBlockSize zeroed floats.
    for (int32 i = 0; i < numOuts; ++i) {
        SpeakerArrangement arr = SpeakerArr::kEmpty;
        processor_->getBusArrangement(kOutput, i, arr);
        const int32 channels = SpeakerArr::getChannelCount(arr);
        BusStore store;
        store.buffers.assign(size_t(channels), std::vector<float>(size_t(config.maxBlockSize), 0.f));
        outStore_.push_back(std::move(store));
    }
    // channelBuffers32 points into each store's ptrs vector, so outStore_ must not change while
    // processing runs.
    for (auto& store : outStore_) {
        for (auto& b : store.buffers)
            store.ptrs.push_back(b.data());
        AudioBusBuffers bus{};
        bus.numChannels = int32(store.ptrs.size());
        bus.channelBuffers32 = store.ptrs.empty() ? nullptr : store.ptrs.data();
        outBuses_.push_back(bus);
    }
    // This compares what bus 0 really got with the request, for example 2 channels when mono was
    // refused.
    if (numOuts > 0 && outputChannels() != config.outputChannels)
        warnings_.push_back("output bus 0 has " + std::to_string(outputChannels()) + " channel(s)");

    // If setActive fails, active_ stays false and stopProcessing leaves the component alone.
    r = component_->setActive(true);
    if (r != kResultOk) {
        error = "setActive(true) failed (result " + std::to_string(r) + ")";
        return false;
    }
    active_ = true;
    r = processor_->setProcessing(true);
    // The SDK's default answer is kNotImplemented; hosts go on.
    if (r != kResultOk && r != kNotImplemented)
        warnings_.push_back("setProcessing(true) answered " + std::to_string(r));
    // Processing counts as started even when setProcessing answered with a warning.
    processing_ = true;
    return true;
}

void Plugin::stopProcessing() {
    if (processing_ && processor_)
        processor_->setProcessing(false);
    processing_ = false;
    // Deactivation comes after setProcessing(false), and each step runs only if its matching start
    // step succeeded.
    if (active_ && component_)
        component_->setActive(false);
    active_ = false;
}

void Plugin::schedule(const Scheduled& s) {
    // After everything already due at the same time, so input keeps its order.
    auto at = std::upper_bound(schedule_.begin(), schedule_.end(), s.time,
                               [](int64 t, const Scheduled& e) { return t < e.time; });
    schedule_.insert(at, s);
}

void Plugin::scheduleNoteOn(int64 sampleTime, int16 pitch, float velocity, int16 channel) {
    // The event's sampleOffset is overwritten in processBlock from sampleTime.
    schedule({sampleTime, true, host::EventList::noteOn(0, pitch, velocity, channel), 0, 0.0});
}

void Plugin::scheduleNoteOff(int64 sampleTime, int16 pitch, float velocity, int16 channel) {
    schedule({sampleTime, true, host::EventList::noteOff(0, pitch, velocity, channel), 0, 0.0});
}

void Plugin::scheduleParameter(int64 sampleTime, ParamID id, ParamValue value) {
    // Parameter items carry an empty Event; processBlock reads only their id and value.
    schedule({sampleTime, false, Event{}, id, value});
}

tresult Plugin::processBlock(int32 numSamples) {
    // Before startProcessing, or after stopProcessing, nothing is processed.
    if (!processing_)
        return kNotInitialized;
    if (numSamples < 0 || numSamples > config_.maxBlockSize)
        return kInvalidArgument;
    const int64 start = samplesProcessed_;
    const int64 end = start + numSamples;

    // Scheduled input due in this block (late items go at offset 0).
    size_t taken = 0;
    // Items are taken while their time is before the block's end. The bound is at least start + 1,
    // so a zero-sample block still takes items due at its start. For example, with start 1000 and
    // numSamples 256, items below 1256 are taken.
    for (; taken < schedule_.size() && schedule_[taken].time < std::max(end, start + 1); ++taken) {
        Scheduled& s = schedule_[taken];
        // Late items go to offset 0, and the others go to time minus start. For example, time 900
        // gives 0 and time 1100 gives 100, while the upper bound of numSamples - 1 keeps offsets
        // inside the block.
        const int32 offset = int32(std::clamp<int64>(s.time - start, 0, std::max(numSamples - 1, 0)));
        if (s.isEvent) {
            s.event.sampleOffset = offset;
            if (inEvents_->addEvent(s.event) != kResultOk)
                warnings_.push_back("event list full: an event was dropped");
        } else if (!inChanges_->add(s.id, offset, s.value)) {
            warnings_.push_back("parameter changes full: a change was dropped");
        }
    }
    // Taken items leave the schedule even when the list was full and they were dropped.
    schedule_.erase(schedule_.begin(), schedule_.begin() + std::ptrdiff_t(taken));

    // Edits the controller performed since the last block reach the processor now.
    handler_->takePendingChanges(pendingEdits_);
    // Edits the controller performed land at offset 0 and also update the host's copy.
    for (const auto& e : pendingEdits_) {
        inChanges_->add(e.id, 0, e.value);
        setHostValue(e.id, e.value);
    }
    pendingEdits_.clear();

    // Only the first numSamples samples of each channel are zeroed, and silenceFlags is reset for
    // the plug-in to set.
    for (size_t b = 0; b < outStore_.size(); ++b) {
        for (auto& buf : outStore_[b].buffers)
            std::fill(buf.begin(), buf.begin() + numSamples, 0.f);
        outBuses_[b].silenceFlags = 0;
    }
    outEvents_->clear();
    outChanges_->clear();

    // The context is built every block but handed to the plug-in only when transport_.sendContext
    // is set.
    ProcessContext context = transport_.context(config_.sampleRate);
    ProcessData data{};
    data.processMode = config_.processMode;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    // No audio inputs are given, even when the plug-in has input buses.
    data.numInputs = 0;
    data.inputs = nullptr;
    data.numOutputs = int32(outBuses_.size());
    data.outputs = outBuses_.empty() ? nullptr : outBuses_.data();
    data.inputParameterChanges = inChanges_;
    data.outputParameterChanges = outChanges_;
    data.inputEvents = inEvents_;
    data.outputEvents = outEvents_;
    data.processContext = transport_.sendContext ? &context : nullptr;

    // The bookkeeping below runs whatever process returns.
    const tresult result = processor_->process(data);

    // Offsets become absolute times. For example, offset 10 in the block starting at 512 is stored
    // as 522.
    if (options_.collectMidiOut)
        for (int32 i = 0; i < outEvents_->getEventCount(); ++i)
            midiOut_.push_back({start + outEvents_->at(i).sampleOffset, outEvents_->at(i)});

    // Swapping keeps this block's input readable through the last-input accessors. The emptied
    // older lists then take the next block's input.
    std::swap(inChanges_, lastInChanges_);
    std::swap(inEvents_, lastInEvents_);
    inChanges_->clear();
    inEvents_->clear();
    lastBlockSize_ = numSamples;
    samplesProcessed_ = end;
    transport_.advance(numSamples, config_.sampleRate);
    if (options_.idleBetweenBlocks)
        runLoop_->runOnce(0);
    return result;
}

tresult Plugin::processBlocks(int32 blocks) {
    for (int32 i = 0; i < blocks; ++i) {
        // Blocks are always of full maxBlockSize, and the loop stops at the first result other
        // than kResultOk.
        const tresult r = processBlock(config_.maxBlockSize);
        if (r != kResultOk)
            return r;
    }
    return kResultOk;
}

bool Plugin::render(int64 frames, const AudioSink& sink, std::string& error) {
    if (!processing_) {
        error = "processing has not been started";
        return false;
    }
    int64 remaining = frames;
    while (remaining > 0) {
        // Each block is cut at the transport's cycle end. For example, with a 512 maximum and 100
        // samples left before the cycle end, the block is 100 long, so the next one starts at the
        // loop point.
        int64 n = std::min<int64>(config_.maxBlockSize, remaining);
        const int64 toCycleEnd = transport_.samplesToCycleEnd(config_.sampleRate);
        if (toCycleEnd > 0 && toCycleEnd < n)
            n = toCycleEnd;
        const tresult r = processBlock(int32(n));
        if (r != kResultOk) {
            error = "process failed (result " + std::to_string(r) + ") at sample " +
                    std::to_string(samplesProcessed_);
            return false;
        }
        // Only output bus 0 reaches the sink. Without a sink or an output bus, the audio is
        // rendered and discarded.
        if (sink && !outStore_.empty() && !sink(outStore_[0].ptrs.data(), outputChannels(), int32(n))) {
            error = "writing the rendered audio failed";
            return false;
        }
        remaining -= n;
    }
    return true;
}

// ---- parameters -------------------------------------------------------------------------

int32 Plugin::parameterCount() const { return controller_ ? controller_->getParameterCount() : 0; }

bool Plugin::parameterInfo(int32 index, ParameterInfo& info) const {
    info = ParameterInfo{};
    // info is reset first, so a failed call never leaves a previous parameter's data in it.
    return controller_ && controller_->getParameterInfo(index, info) == kResultOk;
}

void Plugin::automate(ParamID id, ParamValue value, int32 sampleOffset) {
    // Both halves see the change: the controller now, and the processor at sampleOffset in the
    // next block.
    if (controller_)
        controller_->setParamNormalized(id, value);
    if (!inChanges_->add(id, sampleOffset, value))
        warnings_.push_back("parameter changes full: a change was dropped");
    setHostValue(id, value);
}

void Plugin::readHostDefaults() {
    // The defaults are read once, and later edits update only the ids read here.
    hostValues_.clear();
    const int32 n = parameterCount();
    for (int32 i = 0; i < n; ++i) {
        ParameterInfo info{};
        // Entries exist only for indices whose info the controller returns.
        if (parameterInfo(i, info))
            hostValues_.push_back({info.id, info.defaultNormalizedValue, info.flags});
    }
}

void Plugin::rereadHostValues() {
    // The counter rises even without a controller.
    ++valueRereads_;
    if (!controller_)
        return;
    std::lock_guard<ForkSafeMutex> lock(hostValuesMutex_);
    for (HostValue& v : hostValues_)
        v.value = controller_->getParamNormalized(v.id);
}

void Plugin::setHostValue(ParamID id, ParamValue value) {
    std::lock_guard<ForkSafeMutex> lock(hostValuesMutex_);
    for (HostValue& v : hostValues_)
        if (v.id == id)
            v.value = std::clamp(value, 0.0, 1.0);
}

bool Plugin::hostValue(ParamID id, ParamValue& value) const {
    std::lock_guard<ForkSafeMutex> lock(hostValuesMutex_);
    for (const HostValue& v : hostValues_) {
        if (v.id == id) {
            value = v.value;
            return true;
        }
    }
    return false;
}

void Plugin::sendHostValues(const std::vector<HostValue>& saved) {
    for (const HostValue& s : saved) {
        ParamValue current = 0;
        // Read-only parameters and ids this instance lacks are skipped; current only tests whether
        // the id is present.
        if ((s.flags & ParameterInfo::kIsReadOnly) || !hostValue(s.id, current))
            continue;
        // This goes through automate, so the value reaches the controller now and the processor at
        // offset 0 of the next block.
        automate(s.id, s.value);
    }
}

// ---- state -------------------------------------------------------------------------------

bool Plugin::getState(std::vector<uint8>& out, std::string& error) {
    auto stream = owned(new MemoryStream);
    const tresult r = component_->getState(stream);
    if (r != kResultOk) {
        error = "getState failed (result " + std::to_string(r) + ")";
        return false;
    }
    const auto* data = reinterpret_cast<const uint8*>(stream->getData());
    // The component's whole written stream is copied out as one byte vector.
    out.assign(data, data + stream->getSize());
    return true;
}

bool Plugin::setState(const std::vector<uint8>& in, std::string& error) {
    auto stream = owned(new MemoryStream(in.data(), TSize(in.size())));
    const tresult r = component_->setState(stream);
    if (r != kResultOk) {
        error = "the plug-in refused the state (result " + std::to_string(r) + ")";
        return false;
    }
    // A single-object plug-in already has the state, so the controller step is skipped.
    if (controller_ && !controllerIsComponent_) {
        // The stream is rewound so the controller reads the same bytes from the start.
        stream->seek(0, IBStream::kIBSeekSet);
        controller_->setComponentState(stream);
    }
    return true;
}

bool Plugin::saveState(const std::string& path, std::string& error) {
    std::vector<uint8> bytes;
    if (!getState(bytes, error))
        return false;
    // Written beside the target and renamed, so a failed save leaves an old file intact.
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    // An empty state writes nothing and still succeeds, which leaves an empty file.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    // On any write or close error the temporary file is removed and the target is untouched.
    if (!ok || !closed) {
        fs::remove(tmp, ec);
        error = "writing " + path + " failed";
        return false;
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        error = "cannot replace " + path;
        return false;
    }
    return true;
}

bool Plugin::loadState(const std::string& path, std::string& error) {
    std::error_code ec;
    // Every check runs before the plug-in is touched, so a refused file never reaches setState.
    if (!fs::is_regular_file(path, ec)) {
        error = "no state file at " + path;
        return false;
    }
    const auto size = fs::file_size(path, ec);
    if (ec) {
        error = "cannot read " + path;
        return false;
    }
    if (size == 0) {
        error = "the state file is empty: " + path;
        return false;
    }
    // The limit is 64 << 20 bytes, which is 64 MiB.
    if (size > kMaxStateFileSize) {
        error = "the state file is too large: " + path;
        return false;
    }
    std::vector<uint8> bytes(size);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    // A short read counts as a failure, even for a file that shrank after its size was taken.
    const bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!ok) {
        error = "cannot read " + path;
        return false;
    }
    return setState(bytes, error);
}

// ---- messages --------------------------------------------------------------------------

IPtr<IMessage> Plugin::makeMessage(const char* id) {
    // The message is allocated through the host context, and a null result is returned as it is.
    auto msg = owned(allocateMessage(hostApp_.get()));
    if (msg)
        msg->setMessageID(id);
    return msg;
}

tresult Plugin::send(Direction to, IMessage* message) {
    // The target is the real connection point, not a proxy. The last argument to deliver marks the
    // message as injected.
    IConnectionPoint* target = to == Direction::ToComponent ? componentCP_.get() : controllerCP_.get();
    if (!target)
        return kResultFalse;
    return router_.deliver(to, target, message, true);
}

tresult Plugin::sendToComponent(IMessage* message) { return send(Direction::ToComponent, message); }
tresult Plugin::sendToController(IMessage* message) { return send(Direction::ToController, message); }

tresult Plugin::sendInt(Direction to, const std::string& key, int64 value) {
    auto msg = makeMessage("IntMessage");
    msg->getAttributes()->setInt(key.c_str(), value);
    return send(to, msg);
}

tresult Plugin::sendFloat(Direction to, const std::string& key, double value, const char* id) {
    auto msg = makeMessage(id);
    msg->getAttributes()->setFloat(key.c_str(), value);
    return send(to, msg);
}

tresult Plugin::sendString(Direction to, const std::string& key, const std::string& utf8, const char* id) {
    auto msg = makeMessage(id);
    // The value is converted to UTF-16 because VST3 attribute strings use 16-bit characters.
    const std::u16string text = toUtf16(utf8);
    msg->getAttributes()->setString(key.c_str(), text.c_str());
    return send(to, msg);
}

tresult Plugin::sendBinary(Direction to, const std::string& key, const void* data, uint32 size) {
    auto msg = makeMessage("BinaryMessage");
    msg->getAttributes()->setBinary(key.c_str(), data, size);
    return send(to, msg);
}

} // namespace tvk3::testhost
