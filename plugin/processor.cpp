#include "plugin/processor.h"
#include "platform/forksafe.h"
#include "platform/lockrank.h"
#include "platform/vst3/guarded.h"

#include "plugin/ids.h"
#include "plugin/paramtable.h"
#include "platform/dsp/denormals.h"
#include "platform/utf8cut.h"
#include "files/statechunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace Steinberg {
namespace Vst {

namespace {

// A state larger than this is not ours: refused before anything is read.
constexpr int64 kMaxStateSize = 16 << 20;

// Velocities from the host are clamped to 0..1 (NaN counts as 0).
float unitVelocity(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

// The room every instance builds its state in for the host between two
// blocks. Hosts ask for states one at a time, and memory written before
// costs far less than fresh memory (an instance's first state would
// otherwise take fresh pages); one asked for while another is being built
// gets room of its own.
struct StateRoom {
    ForkSafeMutex mutex{LockRank::kProcessorStateRoom};
    std::vector<uint8_t> bytes;
};

StateRoom& stateRoom() {
    static StateRoom room;
    return room;
}

// The whole chunk or a failure: a stream that takes only part of it would
// hand the host a state that cannot be read back.
tresult writeWhole(IBStream& state, const std::vector<uint8_t>& chunk) {
    const uint8_t* data = chunk.data();
    const int32 size = int32(chunk.size());
    if (size <= 0)
        return kResultFalse;
    int32 total = 0;
    while (total < size) {
        int32 written = 0;
        if (state.write(const_cast<uint8_t*>(data) + total, size - total, &written) != kResultOk || written <= 0)
            return kResultFalse;
        total += std::min(written, size - total);
    }
    return kResultOk;
}

} // namespace

Tarvex::Tarvex() {
    setControllerClass(kTarvexControllerUID);
    // Pattern lane sets and patterns are the instance's own from the first
    // change on (see ownFreshCopies): an instance a host only creates and
    // reads costs much less.
    engine = std::make_unique<TarvexSynth>(TarvexSynth::PatternStart::Shared);
    blockStateRoom_.reserve(TarvexSynth::maxChunkBytes());
    startTimer();
}

Tarvex::~Tarvex() {
    // No tick may see the engine go: one in progress on another thread ends
    // first.
    stopTimer();
    engine.reset();
}

void Tarvex::startTimer() {
    if (!timer)
        timer = Timer::create(this, 10, uiThread());
}

void Tarvex::stopTimer() {
    if (timer)
        std::exchange(timer, nullptr)->release();
}

// Stops the status timer while the host context or the peer changes, and
// starts it again (a fresh period) when it ran, or always with `startAfter`.
class Tarvex::TimerPause {
public:
    TimerPause(Tarvex& p, bool startAfter) : p_(p), start_(startAfter || p.timer != nullptr) { p_.stopTimer(); }
    ~TimerPause() {
        if (!start_)
            return;
        // Out of memory the processor goes on without its status messages.
        try {
            p_.startTimer();
        } catch (...) {
        }
    }

private:
    Tarvex& p_;
    bool start_;
};

FUnknown* Tarvex::createInstance(void* /*context*/) {
    try {
        return static_cast<IAudioProcessor*>(new Tarvex());
    } catch (...) {
        return nullptr;
    }
}

tresult PLUGIN_API Tarvex::initialize(FUnknown* context) {
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        tresult result = kResultFalse;
        {
            // The timer a terminate stopped runs again.
            TimerPause pause(*this, true);
            result = AudioEffect::initialize(context);
        }
        if (result != kResultOk)
            return result;
        addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
        addEventInput(u"MIDI In", 16);
        addEventOutput(u"MIDI Out Tarvex", 16);
        return kResultOk;
    });
}

tresult PLUGIN_API Tarvex::terminate() {
    stopTimer();
    return AudioEffect::terminate();
}

tresult PLUGIN_API Tarvex::connect(IConnectionPoint* other) {
    TimerPause pause(*this, false);
    return AudioEffect::connect(other);
}

tresult PLUGIN_API Tarvex::disconnect(IConnectionPoint* other) {
    TimerPause pause(*this, false);
    return AudioEffect::disconnect(other);
}

// ---- UI-side sessions ------------------------------------------------------------------

Tarvex::EngineSession::EngineSession(Tarvex& processor, Access access) : p_(processor), access_(access) {
    EngineOwnership& o = p_.engine->ownership;
    if (o.inBlockHere()) {
        // A host's call from inside this thread's own block: the engine is
        // already its own, and the UI side's holder may be waiting for this
        // very block, so the UI side is only tried. Not taken, the session
        // is detached: it leaves the UI side's state alone and only reads.
        detached_ = !o.tryLockUiSide();
    } else {
        o.lockUiSide();
    }
    if (detached_)
        return;
    try {
        if (access_ == Access::Operate || access_ == Access::Hold)
            p_.ownFreshCopies();
    } catch (...) {
        // No destructor runs for a session that was not made.
        o.unlockUiSide();
        throw;
    }
    ++p_.sessionDepth_;
    if (access_ != Access::Read)
        ++p_.operateDepth_;
    if (access_ == Access::Hold || access_ == Access::Publish) {
        try {
            p_.holdStep();
        } catch (...) {
            if (access_ != Access::Read)
                --p_.operateDepth_;
            --p_.sessionDepth_;
            o.unlockUiSide();
            throw;
        }
    }
}

Tarvex::EngineSession::~EngineSession() {
    if (detached_)
        return;
    EngineOwnership& o = p_.engine->ownership;
    if (access_ == Access::Hold || access_ == Access::Publish)
        o.releaseEngine();
    if (access_ != Access::Read)
        --p_.operateDepth_;
    std::vector<IPtr<IMessage>> out;
    if (--p_.sessionDepth_ == 0) {
        p_.viewFresh_ = false;
        out.swap(p_.outbox_);
    }
    o.unlockUiSide();
    // A message that cannot go (out of memory) is dropped: nothing leaves a
    // destructor.
    for (IPtr<IMessage>& message : out) {
        try {
            p_.sendMessage(message);
        } catch (...) {
        }
    }
}

void Tarvex::holdStep() {
    engine->ownership.holdEngine();
    try {
        applyQueuedOnUiSide();
    } catch (...) {
        engine->ownership.releaseEngine();
        throw;
    }
}

void Tarvex::applyQueuedOnUiSide() {
    // A queued tempo reaches every lane set: they are the engine's own first.
    if (engine->parametersQueued())
        ownFreshCopies();
    engine->applyQueuedParameters();
    applyHostValues();
}

void Tarvex::applyHostValues() {
    if (hostValuesPending_.exchange(0, std::memory_order_acquire) == 0)
        return;
    for (int32 id = 0; id < kNumParams; ++id) {
        if (!hostValueSet_[size_t(id)].load(std::memory_order_seq_cst))
            continue;
        // Kept as the engine's newest host value before it leaves its slot
        // (see sendSyncParams), then taken (a newer one set meanwhile too).
        noteHostValue(id, hostValues_[size_t(id)].load(std::memory_order_relaxed));
        if (!hostValueSet_[size_t(id)].exchange(0, std::memory_order_seq_cst))
            continue;
        applyHostValue(id, hostValues_[size_t(id)].load(std::memory_order_relaxed));
    }
}

void Tarvex::ownFreshCopies() {
    // No block touches the engine while it shows shared copies (see
    // process), so its own are made here whether or not the engine is held.
    if (!engine->patternDataOwned())
        engine->ownPatternData();
}

const EngineView& Tarvex::currentView() {
    if (engine->ownership.engineHeld()) {
        engine->fillView(*heldView_);
        return *heldView_;
    }
    if (viewFresh_)
        return *heldView_;
    if (operateDepth_ > 0) {
        onEngine([](TarvexSynth&) {});
        return currentView();
    }
    return engine->latestView();
}

tresult Tarvex::post(IMessage* message) {
    if (!message)
        return kResultFalse;
    if (sessionDepth_ > 0) {
        outbox_.emplace_back(message);
        return getPeer() ? kResultOk : kResultFalse;
    }
    return sendMessage(message);
}

tresult PLUGIN_API Tarvex::setActive(TBool state) {
    if (!state)
        engine->ownership.blocksStopped();
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        EngineSession session(*this, Access::Hold);
        if (session.detached())
            return kResultFalse;
        if (state)
            engine->setup(processSetup.sampleRate, processSetup.maxSamplesPerBlock);
        else
            engine->deferredRandom = 0;
        return kResultOk;
    });
}

tresult PLUGIN_API Tarvex::setProcessing(TBool state) {
    if (state)
        engine->ownership.blocksStarting();
    else
        engine->ownership.blocksStopped();
    return AudioEffect::setProcessing(state);
}

tresult PLUGIN_API Tarvex::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API Tarvex::getProcessContextRequirements() {
    processContextRequirements.needSystemTime()
        .needContinousTimeSamples()
        .needProjectTimeMusic()
        .needBarPositionMusic()
        .needCycleMusic()
        .needSamplesToNextClock()
        .needTempo()
        .needTimeSignature()
        .needChord()
        .needFrameRate()
        .needTransportState();
    return processContextRequirements.flags;
}

tresult PLUGIN_API Tarvex::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                              SpeakerArrangement* outputs, int32 numOuts) {
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (numIns != 0 || numOuts != 1 || !outputs)
            return kResultFalse;
        const SpeakerArrangement arr = outputs[0];
        if (arr == SpeakerArr::kStereo)
            return AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
        if (SpeakerArr::getChannelCount(arr) == 1) {
            AudioBus* bus = getAudioOutput(0);
            if (!bus)
                return kResultFalse;
            if (bus->getArrangement() != arr) {
                // The new bus first: out of memory, the buses stay as they were.
                addAudioOutput(u"Mono Out", arr);
                audioOutputs.erase(audioOutputs.begin());
                audioInputs.clear();
            }
            return kResultOk;
        }
        return kResultFalse;
    });
}

tresult PLUGIN_API Tarvex::getCurrentProgramName(char* name, int32 size) {
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (!name || size <= 0)
            return kInvalidArgument;
        name[0] = 0;
        // Copied between two blocks: the name of the bank pattern at the current
        // index, else the current pattern's.
        bool found = false;
        EngineSession session(*this, Access::Save);
        readOnEngine(session.detached(), [&](TarvexSynth& e) {
            const int32_t index = e.currentIndex;
            const Pattern* p = index >= 0 && index < e.bank->count ? e.bank->getPattern(index) : nullptr;
            if (!p)
                p = e.currentPattern.load();
            found = p != nullptr;
            if (found)
                utf8::copyTo(name, size_t(size), p->name);
            return true;
        });
        return found ? kResultOk : kResultFalse;
    });
}

tresult PLUGIN_API Tarvex::getState(IBStream* state) {
    if (!state)
        return kResultFalse;
    try {
        // A caller inside this engine's block builds it there and then.
        if (engine->ownership.inBlockHere())
            return writeBlockState(*state);
        // Others between two blocks, in the module's shared room, else in room
        // of their own (made here, so that building it allocates nothing);
        // the stream is written afterwards.
        StateRoom& room = stateRoom();
        std::unique_lock<ForkSafeMutex> lock(room.mutex, std::try_to_lock);
        std::vector<uint8_t> own;
        std::vector<uint8_t>& chunk = lock.owns_lock() ? room.bytes : own;
        chunk.reserve(TarvexSynth::maxChunkBytes());
        {
            EngineSession session(*this, Access::Save);
            readOnEngine(session.detached(), [&](TarvexSynth& e) { return e.writeChunk(chunk) > 0; });
        }
        return writeWhole(*state, chunk);
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API Tarvex::getBlockState(IBStream* state) {
    if (!state)
        return kResultFalse;
    EngineOwnership& o = engine->ownership;
    if (o.inBlockHere())
        return getState(state);
    // The engine taken as a block takes it (not had: answered between
    // blocks).
    if (!o.beginHostCall())
        return getState(state);
    struct EndBlock {
        EngineOwnership& o;
        ~EndBlock() { o.endBlock(); }
    } endBlock{o};
    try {
        return writeBlockState(*state);
    } catch (...) {
        return kResultFalse;
    }
}

int32_t Tarvex::writeStateHere(std::vector<uint8_t>& chunk) {
    applyHostValues();
    return engine->writeChunk(chunk);
}

tresult Tarvex::writeBlockState(IBStream& state) {
    // Only the holder of the engine uses the room, so it is free but for a
    // host that asks again from within the stream's write.
    bool expected = false;
    const bool ownRoom = blockStateRoomBusy_.compare_exchange_strong(expected, true, std::memory_order_acquire);
    struct FreeRoom {
        std::atomic<bool>& busy;
        bool taken;
        ~FreeRoom() {
            if (taken)
                busy.store(false, std::memory_order_release);
        }
    } freeRoom{blockStateRoomBusy_, ownRoom};
    std::vector<uint8_t> own;
    std::vector<uint8_t>& chunk = ownRoom ? blockStateRoom_ : own;
    chunk.reserve(TarvexSynth::maxChunkBytes());
    writeStateHere(chunk);
    return writeWhole(state, chunk);
}

tresult PLUGIN_API Tarvex::setState(IBStream* state) {
    if (!state)
        return kResultFalse;
    int64 size = 0;
    if (state->seek(0, IBStream::kIBSeekEnd, &size) != kResultOk)
        size = 0;
    if (size <= 0 || size > kMaxStateSize)
        return kResultFalse;
    if (state->seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return kResultFalse;
    try {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        int32 total = 0;
        while (total < int32(size)) {
            int32 got = 0;
            if (state->read(bytes.data() + total, int32(size) - total, &got) != kResultOk || got <= 0)
                break;
            total += std::min(got, int32(size) - total);
        }
        // A stream that delivers less than it announced is read as far as it goes.
        if (total <= 0)
            return kResultFalse;
        // Routed by its first byte, as every build reads a state: a whole
        // state or a plug-in chunk. Parsed and checked first; only the
        // prepared result is applied between blocks.
        EngineSession session(*this);
        // From inside a block while the UI side is busy: a load would change
        // what that operation works on; refused, nothing changed.
        if (session.detached())
            return kResultFalse;
        if (!applyPresetPayload(bytes.data(), size_t(total)))
            return kResultFalse;
        const EngineView& view = currentView();
        for (int32 id = 0; id < kNumParams; ++id)
            loadedValues_[size_t(id)].store(view.params[size_t(id)], std::memory_order_relaxed);
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API Tarvex::getLoadedValue(ParamID id, ParamValue& value) {
    if (id >= ParamID(kNumParams) || tvk3::keptThroughStateLoad(int32(id)))
        return kResultFalse;
    value = loadedValues_[id].load(std::memory_order_relaxed);
    return kResultTrue;
}

tresult PLUGIN_API Tarvex::setHostValue(ParamID id, ParamValue value) {
    if (id >= ParamID(kNumParams) || !(value >= 0.0 && value <= 1.0))
        return kResultFalse;
    hostValues_[id].store(value, std::memory_order_relaxed);
    hostValueSet_[id].store(1, std::memory_order_release);
    hostValuesPending_.store(1, std::memory_order_release);
    return kResultTrue;
}

// ---- process -------------------------------------------------------------------------

tresult PLUGIN_API Tarvex::process(ProcessData& data) {
    try {
        return runBlock(data);
    } catch (...) {
        // Out of memory (a block allocates nothing): a silent block.
        renderSilence(data);
        return kResultOk;
    }
}

tresult Tarvex::runBlock(ProcessData& data) {
    // Decaying tails end in zeros, not in subnormals, for the whole block;
    // the host's own setting comes back on return.
    const tvk3::dsp::ScopedFlushDenormals flushDenormals;
    TarvexSynth& e = *engine;
    // While the UI side holds the engine for a step this block waits for the
    // step to end (bounded, see engine/ownership.h); still held then, the
    // block stays silent: its input is kept for the next block, and the
    // engine is not touched. The same while the engine still shows the
    // module's shared fresh pattern data (a host that processes before
    // anything else): copying it allocates, which is no work for here. A call
    // with no frames is a parameter flush.
    const bool offline = data.processMode == kOffline;
    const uint32 loadsBefore = loadsLanded_.load(std::memory_order_acquire);
    if (!e.patternDataOwned() || !e.ownership.beginBlock(data.numSamples, processSetup.sampleRate, offline)) {
        holdBlockInput(data, loadsBefore);
        renderSilence(data);
        return kResultOk;
    }
    struct EndBlock {
        TarvexSynth& e;
        ~EndBlock() {
            e.endAudioBlock();
            e.ownership.endBlock();
        }
    } endBlock{e};

    e.beginAudioBlock();
    // A state copy the UI side handed over runs where the engine stands
    // between the last block and this one.
    e.ownership.serveJob();

    if (data.processContext)
        copyTransport(*data.processContext);

    // Values handed over outside the blocks came before this block's changes.
    applyHostValues();
    // The values held from silent blocks, then this block's changes, after
    // every load that landed before their block began; a load that landed
    // since came later, and they give way to it.
    const uint32 loads = loadsLanded_.load(std::memory_order_acquire);
    if (heldParamsPending_)
        applyHeldParameters(loads);
    if (data.inputParameterChanges && loads == loadsBefore)
        applyParameterChanges(*data.inputParameterChanges);

    // A call without frames (a parameter flush) plays no notes: they wait
    // for the next block.
    if (data.numSamples <= 0) {
        if (data.inputEvents)
            holdNoteEvents(*data.inputEvents);
    } else if (data.inputEvents || !heldNotes_.empty()) {
        takeNoteEvents(data.inputEvents, data.numSamples);
    }

    // Without an output bus nothing is rendered or sent; queued notes wait.
    if (data.numOutputs <= 0 || !data.outputs)
        return kResultOk;

    AudioBusBuffers& out = data.outputs[0];
    out.silenceFlags = 0;
    if (out.numChannels >= 1) {
        e.outputChannels = std::min(out.numChannels, int32(2));
        if (data.symbolicSampleSize == kSample32 && out.channelBuffers32)
            e.processBlock(out.channelBuffers32, data.numSamples);
    }

    endSoundingNotes();
    sendMidiOut(data.outputEvents);
    return kResultOk;
}

void Tarvex::copyTransport(const ProcessContext& c) {
    TransportCopy& t = engine->transport;
    t.playing = (c.state & ProcessContext::kPlaying) ? 1 : 0;
    t.contextPresent = 1;
    t.cycleActive = (c.state & ProcessContext::kCycleActive) ? 1 : 0;
    t.musicPositionValid = (c.state & ProcessContext::kProjectTimeMusicValid) ? 1 : 0;
    t.barPositionValid = (c.state & ProcessContext::kBarPositionValid) ? 1 : 0;
    t.tempoValid = (c.state & ProcessContext::kTempoValid) ? 1 : 0;
    // A tempo that is not a positive number is treated as absent.
    const bool usableTempo = t.tempoValid && std::isfinite(c.tempo) && c.tempo > 0.0;
    t.tempo = usableTempo ? c.tempo : 120.0;
    t.signatureNumerator = double(c.timeSigNumerator);
    t.signatureDenominator = double(c.timeSigDenominator);
    t.projectTimeSamples = c.projectTimeSamples;
    t.continuousTimeSamples = c.continousTimeSamples;
    t.systemTime = c.systemTime;
    t.barPosition = t.barPositionValid ? c.barPositionMusic : 0.0;
    t.musicPosition = t.musicPositionValid ? c.projectTimeMusic : 0.0;
    // Likewise a sample rate that is not a positive number: the set-up rate.
    t.sampleRate = (std::isfinite(c.sampleRate) && c.sampleRate > 0.0) ? c.sampleRate : engine->sampleRate;
    t.samplesPerBeat = t.sampleRate * 60.0 / t.tempo;
    t.cycleStart = c.cycleStartMusic;
    t.cycleEnd = c.cycleEndMusic;
}

void Tarvex::holdBlockInput(ProcessData& data, uint32 loadsBefore) {
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (!queue)
                continue;
            const int32 points = queue->getPointCount();
            int32 offset = 0;
            ParamValue value = 0.0;
            if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk)
                continue;
            const ParamID id = queue->getParameterId();
            if (id >= ParamID(kNumParams) || std::isnan(value))
                continue;
            heldParams_[id] = value;
            heldParamSet_[id] = 1;
            heldLoads_[id] = loadsBefore;
            heldParamsPending_ = 1;
        }
    }
    if (IEventList* events = data.inputEvents)
        holdNoteEvents(*events);
}

void Tarvex::holdNoteEvents(IEventList& events) {
    const int32 count = events.getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event ev{};
        if (events.getEvent(i, ev) != kResultOk)
            continue;
        if (ev.type == Event::kNoteOnEvent)
            heldNotes_.noteOn(ev.noteOn.pitch, int32(unitVelocity(ev.noteOn.velocity) * 127.0f));
        else if (ev.type == Event::kNoteOffEvent)
            heldNotes_.noteOff(ev.noteOff.pitch, int32(unitVelocity(ev.noteOff.velocity) * 127.0f));
    }
}

void Tarvex::applyHeldParameters(uint32 loads) {
    heldParamsPending_ = 0;
    for (int32 id = 0; id < kNumParams; ++id) {
        if (!heldParamSet_[id])
            continue;
        heldParamSet_[id] = 0;
        if (heldLoads_[id] == loads)
            applyHostValue(id, heldParams_[id]);
    }
}

void Tarvex::renderSilence(ProcessData& data) {
    if (data.numOutputs <= 0 || !data.outputs || data.numSamples <= 0)
        return;
    AudioBusBuffers& out = data.outputs[0];
    if (data.symbolicSampleSize != kSample32 || !out.channelBuffers32)
        return;
    for (int32 ch = 0; ch < out.numChannels; ++ch)
        if (float* channel = out.channelBuffers32[ch])
            std::fill(channel, channel + data.numSamples, 0.0f);
    out.silenceFlags = out.numChannels >= 64 ? ~uint64(0) : (uint64(1) << out.numChannels) - 1;
}

void Tarvex::applyParameterChanges(IParameterChanges& changes) {
    const int32 count = changes.getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes.getParameterData(i);
        if (!queue)
            continue;
        const int32 points = queue->getPointCount();
        if (points <= 0)
            continue;
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(points - 1, offset, value) != kResultOk)
            continue;
        const ParamID id = queue->getParameterId();
        if (id >= ParamID(kNumParams) || std::isnan(value))
            continue;
        // Only the block's last value counts: it holds for the whole block.
        applyHostValue(int32(id), value);
    }
}

void Tarvex::noteHostValue(int32 id, double value) {
    lastHostValue_[size_t(id)].store(value, std::memory_order_relaxed);
    lastHostValueView_[size_t(id)].store(engine->viewsPublished(), std::memory_order_seq_cst);
}

void Tarvex::applyHostValue(int32 id, double value) {
    noteHostValue(id, value);
    engine->setParameter(id, value, false);
    if (id == tvk3::kParamPitchBend)
        applyPitchBend(std::clamp(value, 0.0, 1.0));
}

void Tarvex::applyPitchBend(double value) {
    TarvexSynth& e = *engine;
    const double c = value - 0.5;
    if (e.recordNotes.load() && e.syncType == TarvexSynth::kHostSync) {
        // While recording notes the wheel marks slides instead of bending.
        e.bendDown = c < -0.1 ? 1 : 0;
        e.bendUp = c > 0.1 ? 1 : 0;
        return;
    }
    const int32 semitones = int32(double(e.params[tvk3::kParamPitchbendRange]) * 12.0);
    e.pitchBendFactor = std::pow(2.0, semitones * 2.0 * c / 12.0);
}

void Tarvex::takeNoteEvents(IEventList* events, int32 numSamples) {
    TarvexSynth& e = *engine;
    e.midiInRing.reset();
    const int32 lastOffset = std::max(numSamples - 1, int32(0));
    // What the notes of blocks that stayed silent left comes first: the
    // keys held, pressed again one per sample from the block's start, and
    // the releases.
    heldNotes_.replay(
        numSamples, [&](int32_t note, int32_t velocity, int32_t offset) { e.noteOn(note, velocity, offset); },
        [&](int32_t note, int32_t velocity, int32_t offset) { e.noteOff(note, velocity, offset); });
    const int32 count = events ? events->getEventCount() : 0;
    for (int32 i = 0; i < count; ++i) {
        Event ev{};
        if (events->getEvent(i, ev) != kResultOk)
            continue;
        const int32 offset = std::clamp(ev.sampleOffset, int32(0), lastOffset);
        if (ev.type == Event::kNoteOnEvent) {
            const int32 pitch = ev.noteOn.pitch;
            if (pitch < 0 || pitch > 127)
                continue;
            e.noteOn(pitch, int32(unitVelocity(ev.noteOn.velocity) * 127.0f), offset);
        } else if (ev.type == Event::kNoteOffEvent) {
            const int32 pitch = ev.noteOff.pitch;
            if (pitch < 0 || pitch > 127)
                continue;
            e.noteOff(pitch, int32(unitVelocity(ev.noteOff.velocity) * 127.0f), offset);
        }
    }
    e.midiInRing.terminate();
    if (e.midiNoteEvents.count() > 0)
        e.midiNoteDue = 1;
}

void Tarvex::endSoundingNotes() {
    TarvexSynth& e = *engine;
    if (!takeFlag(e.allNotesOffDue))
        return;
    for (int32 note = 0; note < 128; ++note) {
        if (!e.sounding[note])
            continue;
        e.sounding[note] = 0;
        e.midiOutQueue.append(MidiOutEvent::make(0x80, note, 0, 0));
    }
}

void Tarvex::sendMidiOut(IEventList* events) {
    MidiOutQueue& queue = engine->midiOutQueue;
    queue.sortByOffset();
    if (events) {
        const float transpose = std::ceil(engine->params[tvk3::kParamMidiOutTranspose] * 48.0f) - 24.0f;
        const int32 t = int32(transpose);
        for (int32 i = 0; i < queue.writeCount; ++i) {
            const MidiOutEvent& m = queue.events[i];
            const int16 pitch = int16(std::clamp(m.note() + t, int32(0), int32(127)));
            const float velocity = float(m.velocity()) / 127.0f;
            Event ev{};
            ev.busIndex = 0;
            ev.sampleOffset = m.offset;
            ev.ppqPosition = 0.0;
            ev.flags = 0;
            if (m.status() == 0x80) {
                ev.type = Event::kNoteOffEvent;
                ev.noteOff.channel = 0;
                ev.noteOff.pitch = pitch;
                ev.noteOff.velocity = velocity;
                ev.noteOff.noteId = pitch;
                ev.noteOff.tuning = 0.0f;
            } else {
                ev.type = Event::kNoteOnEvent;
                ev.noteOn.channel = 0;
                ev.noteOn.pitch = pitch;
                ev.noteOn.tuning = 0.0f;
                ev.noteOn.velocity = velocity;
                ev.noteOn.length = 0;
                ev.noteOn.noteId = pitch;
            }
            events->addEvent(ev);
        }
    }
    // Without an event list the notes cannot leave; they are not kept for a
    // later block, where their offsets would be stale.
    queue.writeCount = 0;
}

} // namespace Vst
} // namespace Steinberg
