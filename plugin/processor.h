// The VST3 audio processor "Tvk3": owns the engine, offers one stereo (or mono)
// output, a MIDI input and a MIDI output, passes the host's transport,
// parameter changes and notes to the engine block by block, and sends the
// sequencer's notes to the MIDI output.
#pragma once

#include "engine/tarvexsynth.h"
#include "plugin/records.h"
#include "platform/vst2/wrappedprogram.h"
#include "platform/vst3/component.h"
#include "platform/vst3/timer.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Steinberg {
namespace Vst {

class Tarvex : public AudioEffect,
               public ITimerCallback,
               public vst2::IWrappedProgramName,
               public vst2::IWrappedLoadedValues,
               public vst2::IWrappedHostValues,
               public vst2::IWrappedBlockState {
public:
    static constexpr int32 kNumParams = TarvexSynth::kNumParams;

    Tarvex();
    ~Tarvex() override;

    // A new processor with one reference for the caller, as the factory hands it out.
    static FUnknown* createInstance(void* context);

    // IPluginBase: adds the buses "Stereo Out", "MIDI In" and "MIDI Out Tarvex".
    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE;
    // IPluginBase: the status timer stops (a tick in progress on another
    // thread ends first), then the host context and the peer go.
    tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    // IConnectionPoint: the peer changes while the status timer is paused.
    tresult PLUGIN_API connect(IConnectionPoint* other) SMTG_OVERRIDE;
    tresult PLUGIN_API disconnect(IConnectionPoint* other) SMTG_OVERRIDE;

    // IComponent
    // true: prepares the engine for the current rate and block size;
    // false: drops a random-pattern request not yet served.
    tresult PLUGIN_API setActive(TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE;

    // IAudioProcessor: the host announces its blocks (and their end).
    tresult PLUGIN_API setProcessing(TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE;

    // IAudioProcessor
    // No inputs and one output: stereo, or any one-speaker arrangement (then
    // the output becomes "Mono Out").
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts) SMTG_OVERRIDE;
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) SMTG_OVERRIDE;
    tresult PLUGIN_API process(ProcessData& data) SMTG_OVERRIDE;

    // IProcessContextRequirements: every piece of the process context.
    uint32 PLUGIN_API getProcessContextRequirements() SMTG_OVERRIDE;

    // ITimerCallback: the 10 ms status timer (UI thread).
    void onTimer(Timer* timer) SMTG_OVERRIDE;

    // IConnectionPoint: the editor's commands (UI thread).
    tresult PLUGIN_API notify(IMessage* message) SMTG_OVERRIDE;

    // For the module's VST2 entry (effGetProgramName): the name of the
    // current pattern, as the VST2 build answers it.
    tresult PLUGIN_API getCurrentProgramName(char* name, int32 size) SMTG_OVERRIDE;

    // For the module's VST2 entry: what the last state load gave parameter
    // `id` (the ids a load leaves answer kResultFalse).
    tresult PLUGIN_API getLoadedValue(ParamID id, ParamValue& value) SMTG_OVERRIDE;

    // For the module's VST2 entry: a value the host set, from any thread;
    // the next step or block applies it first thing.
    tresult PLUGIN_API setHostValue(ParamID id, ParamValue value) SMTG_OVERRIDE;
    // For the module's VST2 entry: the state for a chunk asked for inside
    // the host's block, outside process (the host's time or MIDI callback).
    tresult PLUGIN_API getBlockState(IBStream* state) SMTG_OVERRIDE;

    OBJ_METHODS(Tarvex, AudioEffect)
    DEFINE_INTERFACES
    DEF_INTERFACE(vst2::IWrappedProgramName)
    DEF_INTERFACE(vst2::IWrappedLoadedValues)
    DEF_INTERFACE(vst2::IWrappedHostValues)
    DEF_INTERFACE(vst2::IWrappedBlockState)
    END_DEFINE_INTERFACES(AudioEffect)
    REFCOUNT_METHODS(AudioEffect)

    // Status messages to the controller, sent by the timer and by commands
    // that ask for an immediate answer. Each makes a message through the
    // host; without a host context or a peer nothing goes out.
    void sendPatternData();
    void sendPlayStop(bool playing);
    void sendAudioData();
    void sendWaveformView();
    void sendSequencerSnapshot(int32 mode);
    // The peer's answer; kResultFalse without a peer, kResultOk when no
    // message could be made.
    tresult sendOutParam(int32 id, double value);
    void sendSyncParams();
    void sendPatternName(int32 slot);

    // The engine for direct use: whatever it still showed of the module's
    // shared fresh pattern data is made its own first.
    TarvexSynth* getEngine() const {
        if (!engine->patternDataOwned())
            engine->ownPatternData();
        return engine.get();
    }

    // ---- preset and old bank imports (UI thread; processor_import.cpp)
    // A bank file of version 0..2 (first byte below 3 as a signed byte): its
    // patterns and parameters into the engine. 0 on success, 1 when the file
    // is refused (nothing changed).
    int32 readLegacyBank(const uint8_t* bytes, size_t size);
    // An NKS preset (".nksf") the editor imports, as read from its file: the
    // plug-in chunk it carries is applied, and the host is told what it
    // changed.
    void importNks(const std::vector<uint8_t>& bytes);
    // Reads an NKS preset's file (16 MB at most); false when refused.
    static bool readNksFile(const std::string& path, std::vector<uint8_t>& bytes);
    // Who asks for a load. A host's state call sets the host's values
    // itself; a load the user asks for in the editor (a bank file holding a
    // whole state, an NKS preset) tells the host the parameters it changed,
    // as the editor's edits ("editoredits").
    enum class LoadFrom { Host, Editor };
    // A preset payload routed by its first byte: 3 a plug-in chunk, 1 a whole
    // state. False when refused (nothing changed, nothing told).
    bool applyPresetPayload(const uint8_t* bytes, size_t length, LoadFrom from = LoadFrom::Host);
    // A version 3 plug-in chunk: parameters, patterns and random flags, then
    // "UpdateControllerParams" to the controller. False (nothing changed)
    // when refused.
    bool applyPluginChunk(const uint8_t* bytes, size_t length, LoadFrom from = LoadFrom::Host);
    // The 137 values of "UpdateControllerParams": the 136 parameters as the
    // controller shows them and `extra`.
    void sendControllerParams(double extra);

protected:
    // The work of process and notify, which answer the host (silence, a
    // refusal) when it throws.
    tresult runBlock(ProcessData& data);
    tresult takeMessage(IMessage* message);

    // One operation of the UI side (engine/ownership.h): every entry point of
    // the UI side (commands, state calls, activation, timer ticks) opens one.
    // Messages made meanwhile wait in `outbox_` and go out when the outermost
    // session ends, so that the controller's reaction never runs inside it.
    enum class Access {
        Read,     // the published view and the engine's rings and flags only
        Operate,  // changes through onEngine, one step each
        Hold,     // the engine held for the whole session (the set-up)
        // As Operate and Hold, for sessions that only read the engine (the
        // state for the host, the timer's tick): the pattern lane sets that
        // still show the shared default lanes stay so.
        Save,
        Publish,
    };
    class EngineSession {
    public:
        explicit EngineSession(Tarvex& processor, Access access = Access::Operate);
        ~EngineSession();
        EngineSession(const EngineSession&) = delete;
        EngineSession& operator=(const EngineSession&) = delete;
        // Opened inside the caller's own block while another thread runs a
        // UI-side operation: the engine may be read (onEngine), nothing else.
        bool detached() const { return detached_; }

    private:
        Tarvex& p_;
        Access access_;
        bool detached_ = false;
    };
    // Inside a session: runs `change(engine)` as one step between two blocks
    // (the session holds the engine for it); the view is taken right after
    // it. Inside the caller's own block the engine is already its own.
    template <class F>
    void onEngine(F&& change) {
        TarvexSynth& e = *engine;
        if (e.ownership.engineHeld()) {
            applyHostValues();
            change(e);
            return;
        }
        e.prepareStep();
        holdStep();
        // Let go also when the change throws (out of memory): no held engine
        // silences the blocks after it.
        struct Release {
            EngineOwnership& o;
            ~Release() { o.releaseEngine(); }
        } release{e.ownership};
        viewFresh_ = false;
        applyHostValues();
        change(e);
        e.fillView(*heldView_);
        viewFresh_ = true;
    }
    // Inside a session: runs `read(engine)`, which only reads it (no
    // allocation) and answers whether it did its work, between two blocks
    // without holding the engine (TarvexSynth::readBetweenBlocks). Values
    // still waiting for the engine land first, in a step of their own, so
    // that the copy holds them and waits for no block. In a detached session,
    // or after a failed read, it runs as a step (onEngine).
    template <class F>
    void readOnEngine(bool detached, F&& read) {
        if (!detached && (engine->parametersQueued() || hostValuesPending_.load(std::memory_order_acquire)))
            onEngine([](TarvexSynth&) {});
        if (detached || !engine->readBetweenBlocks(read))
            onEngine([&](TarvexSynth& e) { read(e); });
    }
    // Holder of the engine: the values a host that wraps this processor
    // handed over ("HostParameterValues", setHostValue), first thing.
    void applyHostValues();
    // Holder of the engine, in the step that loads a state or plug-in chunk:
    // counts the load (see loadsLanded_).
    void countLoad() { loadsLanded_.fetch_add(1, std::memory_order_release); }
    // A command of the user's action in the editor (the logo, the random
    // and waveform menus, a pattern loaded from a file or a bank, the
    // pattern tools): `change` runs as one step like onEngine's, and the
    // parameters it changed (a loaded pattern's "Nb Step" among them) go back
    // as "editoredits", which the controller passes on to the host as edits
    // of that action.
    template <class F>
    void changeForEditor(F&& change) {
        EditorEditsMessage edits;
        bool any = false;
        onEngine([&](TarvexSynth& e) {
            const std::array<float, kNumParams> before = e.params;
            change(e);
            any = markEditorEdits(before.data(), e.params.data(), edits);
        });
        if (any)
            sendBinary("editoredits", &edits, sizeof edits);
    }
    // A load's step: the editor's (its changes reported as changeForEditor
    // does) or the host's (told nothing: the host sets its own values).
    template <class F>
    void loadStep(LoadFrom from, F&& load) {
        if (from == LoadFrom::Editor)
            changeForEditor(load);
        else
            onEngine(load);
    }
    // Holds the engine for one step (or a session's set-up) and applies the
    // queued parameter changes.
    void holdStep();
    // Before the UI side changes the engine: the lane sets and patterns that
    // still show the module's shared fresh copies get their own (the audio
    // thread leaves the engine alone until then).
    void ownFreshCopies();
    // Engine held by the UI side: the parameter changes queued for it.
    void applyQueuedOnUiSide();
    // The engine as the UI side shows it: made fresh while the engine is
    // held or right after a step; in an operation without either, fresh
    // from an empty step; else (the timer) the newest view published.
    const EngineView& currentView();
    // Sends a message, or queues it while a session is open; kResultFalse
    // without a peer.
    tresult post(IMessage* message);

    std::unique_ptr<TarvexSynth> engine;
    // The 10 ms status timer, on the thread that drives this processor's UI
    // side. A host may move that thread, or call from another one: the timer
    // is stopped (which waits for a tick in progress) before the host
    // context, the peer or the engine it reads change or go.
    Timer* timer = nullptr;
    class TimerPause;
    void startTimer();
    void stopTimer();
    uint8 presonusQueryPending = 1;
    float lastOutParams[kNumParams] = {};
    uint8 tempoRefreshPending = 0;

private:
    void copyTransport(const ProcessContext& context);
    void applyParameterChanges(IParameterChanges& changes);
    // Holder of the engine: one value the host set (the pitch bend also
    // bends).
    void applyHostValue(int32 id, double value);
    // Keeps `value` as the host's newest for `id` (see lastHostValue_).
    void noteHostValue(int32 id, double value);
    void applyPitchBend(double value);
    void takeNoteEvents(IEventList* events, int32 numSamples);
    void endSoundingNotes();
    void sendMidiOut(IEventList* events);

    // ---- commands and status messages (processor_commands.cpp, processor_timer.cpp)
    tresult sendBinary(const char* key, const void* data, uint32 size);
    tresult sendInt(const char* key, int64 value);
    tresult sendDouble(const char* key, double value);
    bool handleBinaryCommand(IAttributeList& attributes, tresult& result);
    tresult handleFloatCommand(IAttributeList& attributes);
    bool handleIntCommand(IAttributeList& attributes);
    void handleIntSecondTable(IAttributeList& attributes);
    bool handleFileCommand(const char* id, IAttributeList& attributes, tresult& result);
    // A bank file's bytes (or a state chunk as the "b303" export writes it).
    void importBank(const std::vector<uint8_t>& bytes);
    bool exportPattern(const uint8_t* data, uint32 size, std::string& path, bool& detached);
    void watchOutParams();

    int8 scopeBytes[ScopeRing::kSize] = {};  // the timer's copy of the oscilloscope ring

    // UI side, under a session.
    std::vector<IPtr<IMessage>> outbox_;
    int32 sessionDepth_ = 0;
    int32 operateDepth_ = 0;  // open sessions that may change the engine
    bool viewFresh_ = false;    // heldView_ was taken right after the last step
    std::unique_ptr<EngineView> heldView_ = std::make_unique<EngineView>();
    float queuedTempo_ = -1.0f;  // the tempo echo queued and not yet seen in a view

    // ---- audio thread: input of blocks rendered as silence because the UI
    // side held the engine; applied at the start of the next block that runs,
    // so that no automation value and no note (a note-off above all) is lost.
    void holdBlockInput(ProcessData& data, uint32 loadsBefore);
    void applyHeldParameters(uint32 loads);
    void renderSilence(ProcessData& data);
    double heldParams_[kNumParams] = {};
    uint8 heldParamSet_[kNumParams] = {};
    uint32 heldLoads_[kNumParams] = {};  // loadsLanded_ when the held value's block began
    uint8 heldParamsPending_ = 0;
    // The state and plug-in chunk loads so far, counted by the step that
    // loads (holder of the engine). A block's parameter changes are the
    // host's values for that block: applied after every load that landed
    // before the block began, and dropped when a load lands while the block
    // waits for the engine (the host made them before that load returned:
    // the later call wins). The same for the values held from silent blocks.
    std::atomic<uint32> loadsLanded_{0};
    // What the notes of silent blocks leave (platform/keptnotes.h; keys
    // 0-31 choose patterns): the keys held and released, pressed again one
    // per sample and released at the start of the next block that runs.
    KeptNotes heldNotes_{32};
    void holdNoteEvents(IEventList& events);

    // Holder of the engine inside a block: the state into blockStateRoom_,
    // then into `state`.
    tresult writeBlockState(IBStream& state);
    // Holder of the engine (a block, or a job a block runs): the host's
    // values handed over first, then the state into `chunk`, whose room is
    // made before; its length.
    int32_t writeStateHere(std::vector<uint8_t>& chunk);
    // The room the state for the host is built in by a caller inside a
    // block (a host's call from process, or a wrapping host's from inside
    // its block): made up front, so that building it allocates nothing; used
    // by the holder of the engine only.
    std::vector<uint8_t> blockStateRoom_;
    std::atomic<bool> blockStateRoomBusy_{false};
    // The values the last state load gave the parameters (getLoadedValue).
    std::array<std::atomic<float>, kNumParams> loadedValues_{};

    // Values a wrapping host handed over outside its blocks (any thread
    // writes, the holder of the engine takes).
    std::array<std::atomic<double>, kNumParams> hostValues_{};
    std::array<std::atomic<uint8>, kNumParams> hostValueSet_{};
    std::atomic<uint8> hostValuesPending_{0};
    // The host's value the engine took last for each parameter, and the
    // count of views published by then (the holder of the engine writes, the
    // timer reads): a "syncparam" made from an older view carries these
    // instead, so that the controller never takes a view's value over a
    // newer one of the host's.
    std::array<std::atomic<double>, kNumParams> lastHostValue_{};
    std::array<std::atomic<uint32>, kNumParams> lastHostValueView_{};
};

} // namespace Vst
} // namespace Steinberg
