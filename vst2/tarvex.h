// The VST2 plug-in object "Tvk3": one per instance, built on AudioEffectX.
// It owns the engine, the 136 parameter descriptors and the pre-built MIDI
// output block, answers the host's identity, program, parameter and chunk
// calls, feeds the host's events and transport to the engine and hands the
// sequencer's notes back to the host.
//
// Threads. The host's UI thread constructs, destroys, resumes and suspends
// the object and asks for strings, programs and chunks; the audio thread runs
// processEvents and processReplacing; setParameter and getParameter may come
// from either. The engine has one owner at a time (engine/ownership.h). The
// UI side (chunks, the editor's commands, imports, set-up, the timers and the
// editor's idle) opens a UiSession for one operation: it reads and checks
// files and payloads first, then changes the engine through onEngine, which
// holds the engine for one short step between two blocks. Parameter values from the host go into a per-id inbox that the
// next holder applies first, so setParameter never waits on either thread.
// The audio thread calls neither the editor nor the host (but for the time
// information before a block takes the engine and the MIDI output after it
// let go): parameter changes are recorded per id
// for the editor, and the display updates and automation a block asks the
// host for are served on the UI side (serveHostRequests).
#pragma once

#include "engine/tarvexsynth.h"
#include "platform/threadrooms.h"
#include "platform/vst2/audioeffect.h"
#include "plugin/pluginlink.h"
#include "plugin/records.h"
#include "vst2/paramdescriptors.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The host-visible MIDI output of one block: an event list in the interface's
// layout with 255 entries and the events they point at, built once.
struct MidiOutBlock {
  static constexpr int32_t kEvents = 255;
  int32_t numEvents = 0;
  intptr_t reserved = 0;
  vst2::VstEvent* events[kEvents] = {};
  vst2::VstMidiEvent midi[kEvents] = {};

  vst2::VstEvents* list() { return reinterpret_cast<vst2::VstEvents*>(this); }
};
static_assert(offsetof(MidiOutBlock, events) == offsetof(vst2::VstEvents, events));

class TarvexEditor;

class Tarvex : public vst2::AudioEffectX {
 public:
  static constexpr int32_t kNumParams = TarvexSynth::kNumParams;
  static constexpr int32_t kUniqueId = vst2::fourCC('t', 'v', 'k', '3');
  // Every field of the host's time information the transport copy reads.
  static constexpr int32_t kTimeInfoFilter = 0x3E07;

  explicit Tarvex(vst2::HostCallback host);
  ~Tarvex() override;

  // ---- lifecycle (UI thread)
  void suspend() override;
  void resume() override;
  // The host announces its blocks (effStartProcess) and their end.
  int32_t startProcess() override;
  int32_t stopProcess() override;
  void setSampleRate(float rate) override;
  void setBlockSize(int32_t size) override;

  // ---- audio (audio thread)
  int32_t processEvents(vst2::VstEvents* events) override;
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;

  // ---- parameters: indices outside 0..135 and values outside 0..1 (NaN
  // included) never reach the engine; reads there give 0.
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void getParameterLabel(int32_t index, char* label) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterName(int32_t index, char* text) override;
  bool canParameterBeAutomated(int32_t index) override;
  // The full name (the names above fit the ABI's 8 bytes) and the kind of
  // value, for hosts that ask.
  bool getParameterProperties(int32_t index, vst2::VstParameterProperties* properties) override;

  // ---- programs: one program named after the current pattern
  void setProgram(int32_t) override {}
  void setProgramName(char*) override {}
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;

  // ---- chunks: the engine's state chunk; the bytes handed out stay valid
  // until the next getChunk or the object's destruction.
  int32_t getChunk(void** data, bool isPreset) override;
  int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;

  // ---- identity and capabilities
  bool getOutputProperties(int32_t index, vst2::VstPinProperties* properties) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int32_t getVendorVersion() override { return 1301; }
  int32_t canDo(const char* text) override;

  // ---- NKS host extension (UI thread)
  // The host's vendor-specific queries; 0 for anything unknown.
  intptr_t vendorSpecific(int32_t opcode, intptr_t value, void* ptr, float opt) override;
  // Pushes the key switches, colours and names of the pattern keys and greys
  // out the unused keys, when the host takes NKS pushes.
  void sendNksKeySwitches();

  // ---- imports the editor asks for (UI thread): the file is read whole and
  // checked; a refused file changes nothing and tells the host nothing. An
  // accepted one is loaded as setChunk loads it (loadForEditor).
  void importNksfPreset(const std::string& path);
  void importFxbBank(const std::string& path);

  // ---- the editor's commands (UI thread; vst2/editormessages.cpp)
  // Payload kinds of handleEditorMessage.
  enum MessageKind : int32_t { kFloatMessage = 0, kIntMessage = 1, kBinaryMessage = 2, kStringMessage = 3 };
  // Applies one command of the editor: `key` names it, `kind` its payload:
  // the float `floatValue`, the integer `value`, or `value` bytes at `bytes`
  // (binary and string). Keys it does not know, or sent with another kind,
  // do nothing. Where the VST3 processor would answer with a message, the
  // editor is called directly once the engine is free again.
  void handleEditorMessage(int32_t kind, int64_t value, const void* bytes, const char* key, float floatValue);

  // ---- editor side (UI thread)
  // The editor the commands answer to and the idle refreshes; the object
  // owns it (null: none).
  TarvexEditor* getTarvexEditor() const { return editor; }
  void setTarvexEditor(TarvexEditor* newEditor);
  // Pulls pending engine state into the editor (its idle call runs it
  // first): pattern, keyboard echo, oscilloscope, waveform, sequencer view,
  // parameters, skin name.
  void updateEditor();
  // The pattern block filled from the engine's current pattern (caller holds
  // the engine).
  const PatternDataBlock& fillPatternDataBlock();
  // Every parameter value recorded for the editor since the last call, to the
  // editor's setParameter; with no editor they stay recorded.
  void applyEditorParameters();
  // Records parameters 0..25 (firstOnly) or all 136 for the editor.
  void refreshEditorParameters(bool firstOnly);
  // The value recorded for the editor for `id`, if one waits (taken).
  bool takeEditorParameter(int32_t id, float& value);
  // The on-threshold of the delay-sync switch (0.0625 once the NKS set-up ran, else 0.5).
  double getDelaySyncThreshold() const;

  // The shared 20 ms timer's work for this instance (UI thread): the NKS
  // set-up once NKS mode is on, the selected pattern whenever it changed.
  void onSharedTimer();

  TarvexSynth* getEngine() const { return engine.get(); }
  int32_t getRegistryIndex() const { return registryIndex; }
  HiddenParamTable& hiddenParams() { return hiddenParams_; }
  uint8_t inNksMode() const { return nksMode.load(std::memory_order_acquire); }

  // UI side: the host calls the audio thread asked for (display updates,
  // automation of MIDI-controlled parameters), made here. The shared timer
  // and the editor's idle call it.
  void serveHostRequests();

  // A host's call on the thread of this instance's block while the block
  // does not hold the engine (one made from the host's time or MIDI
  // callback): the engine is taken as the block takes it, waiting only for
  // a step in progress, and the call runs as one made inside the block. Any
  // other call: nothing.
  class BlockCall {
   public:
    explicit BlockCall(Tarvex& plugin);
    ~BlockCall();
    BlockCall(const BlockCall&) = delete;
    BlockCall& operator=(const BlockCall&) = delete;

   private:
    EngineOwnership& ownership_;
    bool held_ = false;
  };

  // One operation of the UI side: serialises the UI-side threads and (with
  // `hold`, for set-up while the host does not process) holds the engine
  // between two blocks, applying the host's parameter values that wait in the
  // inbox first. Without `hold` the engine is reached through onEngine only.
  // Nested sessions are cheap. On a thread inside its own block (a host's
  // call from within the block, BlockCall) it never waits for the UI side:
  // when another UI-side thread is in an operation, the session is open
  // without the lock (`detached`), and the engine, this thread's for the
  // block, is all it may touch.
  class UiSession {
   public:
    explicit UiSession(Tarvex& plugin, bool hold = true);
    ~UiSession();
    UiSession(const UiSession&) = delete;
    UiSession& operator=(const UiSession&) = delete;
    bool detached() const { return detached_; }

   private:
    BlockCall blockCall_;
    Tarvex& p_;
    bool held_;
    bool detached_ = false;
  };

 private:
  // Editor answers of the dispatcher (editormessages.cpp).
  struct EditorAnswers;
  // The parameters an editor command changed, over one or more steps, which
  // reach the host as the editor's edits of that command. The holder of the
  // engine calls begin before and end after each step (real-time safe).
  struct CommandEdits {
    std::array<float, kNumParams> before{};
    EditorEditsMessage edited;
    bool any = false;
    void begin(const TarvexSynth& e) { before = e.params; }
    void end(const TarvexSynth& e) {
      for (int32_t id = 0; id < kNumParams; ++id) {
        edited.values[id] = e.params[size_t(id)];
        if (!(before[size_t(id)] == e.params[size_t(id)])) {
          edited.changed[id] = 1;
          any = true;
        }
      }
    }
  };
  // setChunk's load of a whole state or plug-in chunk; with `edits`, the
  // parameters it changed are marked there. False when refused (nothing
  // changed).
  bool loadChunk(const uint8_t* bytes, int32_t byteSize, CommandEdits* edits);
  // A load the user asks for in the editor (an NKS preset, a VST2 bank, a
  // bank file holding a whole state): loadChunk's, then the host is asked
  // to refresh its display and told every parameter it changed.
  bool loadForEditor(const uint8_t* bytes, size_t size);
  // UI side, outside a session: the parameters a command changed reach the
  // host as edits, each inside a gesture (or inside the one the editor holds
  // open for it).
  void tellHostEdits(const CommandEdits& edits);
  // Inside a session: runs `change(engine)` as one step between two blocks
  // (the session holds the engine for it). The host's values that came
  // before the step land before it, and readers see what it leaves as soon
  // as it is done (the later of two host calls wins). Inside the caller's
  // own block the engine is already its own.
  template <class F>
  void onEngine(F&& change) {
    TarvexSynth& e = *engine;
    if (e.ownership.inBlockHere()) {
      // A host's call from inside this thread's block.
      e.applyQueuedParameters();
      applyParameterInbox();
      change(e);
      publishShownState();
      return;
    }
    if (e.ownership.engineHeld()) {
      change(e);
      return;
    }
    e.prepareStep();
    holdStep();
    // Let go also when the change throws (out of memory): no held engine
    // silences the blocks after it.
    struct Release {
      Tarvex& t;
      ~Release() { t.releaseStep(); }
    } release{*this};
    change(e);
  }
  // Inside a session: runs `read(engine)`, which only reads it (no
  // allocation) and answers whether it did its work, between two blocks
  // without holding the engine (TarvexSynth::readBetweenBlocks). Values still
  // waiting for the engine land first, in a step of their own, so that the
  // copy holds them and waits for no block. In a detached session, or after
  // a failed read, it runs as a step (onEngine).
  template <class F>
  void readOnEngine(bool detached, F&& read) {
    if (!detached && (engine->parametersQueued() || inboxPending.load(std::memory_order_acquire)))
      onEngine([](TarvexSynth&) {});
    if (detached || !engine->readBetweenBlocks(read)) onEngine([&](TarvexSynth& e) { read(e); });
  }
  // Holds the engine for one step (the host's values waiting applied first).
  // releaseStep lets it go with the values published for readers.
  void holdStep();
  void releaseStep();
  // Whether a change of `index` from `before` to `after` changes what the
  // host shows of the NKS-dependent parameters (distortion type, delay sync).
  static bool changesNksDisplay(int32_t index, float before, float after, double threshold);
  // The editor's command that reads or writes a file, outside the UI side's
  // session (it takes its own); false for the others.
  bool runFileCommand(const char* key, const uint8_t* data, size_t size, EditorAnswers& answers);
  // The editor's command that needs work on the UI side before it reaches
  // the engine (names, the skin, pattern records); false for the others.
  bool runPreparedCommand(int32_t kind, const char* key, const uint8_t* data, size_t size, int64_t value,
                          EditorAnswers& answers);
  // Holder of the engine: the records the editor is answered with.
  void fillAnswers(EditorAnswers& answers);
  void readEditorSize();
  void detectHost();
  void copyTransport(const vst2::VstTimeInfo& info);
  // Audio thread: the block with the engine held (false: held by a step for
  // longer than the block may wait; the block is silent); `time` the host's.
  bool renderBlock(float** outputs, int32_t frames, bool offline, const vst2::VstTimeInfo* time);
  void applyPitchBend(double x);
  void sendMidiOut(int32_t frames);
  void recordForEditor(int32_t id, float value);
  // The holder of the engine: every value waiting in the inbox, by id.
  void applyParameterInbox();
  // Audio thread, holding the engine: the state kept from blocks that did
  // not run, then the MIDI events of this block of `frames`.
  void applyKeptEvents(int32_t frames);
  // Audio thread: the events taken so far fold into the kept state (a
  // block that does not run, or a store that is full).
  void foldKeptEvents();
  // Audio thread, holding the engine: a MIDI controller's value.
  void applyController(int32_t number, int32_t value);
  // Editor answers of the dispatcher (editormessages.cpp).
  void deliverAnswers(const EditorAnswers& answers);
  bool exportPattern(const uint8_t* data, size_t size, std::string& path);
  void runBinaryCommand(const char* key, const uint8_t* data, size_t size, EditorAnswers& answers);
  void runFloatCommand(const char* key, float value, EditorAnswers& answers);
  void runIntCommand(const char* key, int64_t value, EditorAnswers& answers);
  void runStringCommand(const char* key, const std::string& text, EditorAnswers& answers);
  // Drains the oscilloscope ring into the editor's oscilloscope.
  void feedScopeView();
  // What one idle call of the editor found (editorupdates.cpp).
  struct EditorRefresh {
    bool patternData = false;
    bool waveform = false;
    bool sequencer = false;
    bool sequencerFull = false;
    bool skin = false;
    std::string skinName;
    int8_t wave[1024] = {};
    SequencerSnapshot snapshot{};
    SequencerSnapshot fullSnapshot{};
    MidiNoteEvent notes[MidiNoteList::kSize - 1] = {};
    int8_t scope[ScopeRing::kSize] = {};
  };
  // Frees patterns and waves the audio thread can no longer reach.
  void releaseRetired();
  // NKS: pushes to the host, gathered (one of `size` payload bytes), then
  // made when the host says it takes them (asked with them: inside the
  // timer's work they go once it is done, and the question with them); the
  // key-switch pushes; the timer's NKS work.
  struct NksPush {
    uint32_t subCode;
    std::vector<uint8_t> payload;
  };
  using NksPushes = std::vector<NksPush>;
  static void addNksPush(NksPushes& pushes, uint32_t subCode, const void* payload, int32_t size);
  void pushToNksHost(NksPushes pushes);
  static void addKeySwitches(NksPushes& pushes);
  void runNksTimer();

  int32_t registryIndex = -1;
  MidiOutBlock midiOut;
  std::unique_ptr<TarvexSynth> engine;
  std::unique_ptr<ParamDescriptorTable> descriptors;
  std::atomic<uint8_t> nksMode{0};
  uint8_t nksSetupPending = 1;
  HiddenParamTable hiddenParams_;
  int32_t lastPushedPattern = -1;
  // The states handed to the host, one room per asking thread (kSpareChunkRooms
  // made up front and again after each save outside a block, for the threads
  // of a host's audio pool that ask from inside their blocks: they allocate
  // nothing for it).
  using ChunkRooms = ThreadRooms<std::vector<uint8_t>>;
  static constexpr int kSpareChunkRooms = 2;
  ChunkRooms chunkRooms_;
  // The system id of the thread inside processReplacing (0: none).
  std::atomic<uint32_t> hostBlockThread_{0};
  // UI-side state loads under way (not those from inside a block).
  std::atomic<int32_t> loadingState_{0};
  TarvexEditor* editor = nullptr;
  std::unique_ptr<PatternDataBlock> patternBlock = std::make_unique<PatternDataBlock>();
  std::unique_ptr<EditorRefresh> refresh_ = std::make_unique<EditorRefresh>();
  std::array<std::atomic<float>, kNumParams> editorValues{};
  std::array<std::atomic<uint8_t>, kNumParams> editorDirty{};

  // What readers that do not hold the engine see of it (getParameter,
  // getParameterDisplay, the editor's threshold): copied by whoever holds the
  // engine, the audio thread at the end of each block and the UI side when it
  // lets go, so no reader touches state another thread may be writing.
  struct ShownState {
    std::array<std::atomic<float>, kNumParams> params{};
    std::atomic<double> switchThreshold{0.5};
    std::atomic<double> sampleRate{44100.0};
    std::atomic<double> samplesPerBeat{22050.0};
  };
  ShownState shown_;
  // The holder of the engine: its current values into shown_.
  void publishShownState();
  // A parameter's value as readers see it: the host's value not yet applied,
  // else the shown copy.
  float shownParameter(int32_t index) const;

  // UI side, under the session lock: open sessions.
  int32_t sessionDepth_ = 0;

  // Host calls asked for by any thread, made by serveHostRequests.
  std::atomic<uint8_t> displayDue_{0};
  std::array<std::atomic<float>, kNumParams> automateValues{};
  std::array<std::atomic<uint8_t>, kNumParams> automateDirty{};
  std::atomic<uint8_t> automatePending{0};

  // The host's parameter values not yet applied to the engine (any thread
  // writes, the holder of the engine takes).
  std::array<std::atomic<float>, kNumParams> inboxValues{};
  std::array<std::atomic<uint8_t>, kNumParams> inboxDirty{};
  std::atomic<uint8_t> inboxPending{0};

  // MIDI events of the host (audio thread only): taken by processEvents,
  // played by the next block that holds the engine.
  struct KeptEvent {
    int32_t offset;
    uint8_t status, data1, data2;
  };
  static constexpr int32_t kMaxKeptEvents = 512;
  std::array<KeptEvent, kMaxKeptEvents> keptEvents{};
  int32_t keptEventCount = 0;
  // What the events of blocks that did not run (and of a store that was
  // full) leave, played before the next block's own events: the notes as
  // held keys and releases (platform/keptnotes.h; keys 0-31 choose
  // patterns), each controller's last value (-1: none), the last pitch
  // bend (-1: none).
  KeptNotes keptNotes{32};
  std::array<int16_t, 128> keptControllers = filledControllers();
  int32_t keptBend = -1;
  bool keptAnyController = false;
  static std::array<int16_t, 128> filledControllers() {
    std::array<int16_t, 128> a;
    a.fill(-1);
    return a;
  }
};

// A new instance for `host` and its effect record; null when the host answers
// no version (no VST2 host) or the instance cannot be made.
vst2::AEffect* createTarvexEffect(vst2::HostCallback host);
