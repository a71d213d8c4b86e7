// TarvexSynth: the sound engine and step sequencer of one plug-in instance.
//
// One plain class, owned by the audio processor (or the VST2 plug-in object)
// for the instance's whole life. It holds the live and per-pattern parameter
// values, the pattern bank, the automation lanes, the copy of the host
// transport, the queues towards the MIDI output and the editor, and the flags
// through which the audio thread tells the processor's timer what to send.
//
// Threads. The audio thread runs the processor's `process` and everything it
// calls here; the UI side runs the processor's message receiver, its 10 ms
// timer, the set-up and the state calls. The engine's state has one writer at
// a time (`ownership`, engine/ownership.h): the audio thread holds the engine
// for a block and never waits. While blocks run, the UI side prepares an
// operation (parses, reads files, makes patterns) and then holds the engine
// for one short step that applies it between two blocks. So every UI-side
// change lands whole between two blocks, reads see no half-done block, and
// edits take effect also while the host is not processing. No locks beyond
// that one:
//  - Every flag shared with the processor's timer is a std::atomic. A
//    producer raises a flag after writing its data; the consumer takes it with
//    an exchange to 0 (`takeFlag`).
//  - The scope ring and the editor's note list are single-producer,
//    single-consumer rings with one writer per index.
//  - A pattern replaced in a bank slot is not freed at once: it waits on a
//    retire list until the audio thread has started a block after the swap
//    (the step player keeps a pointer into the playing pattern across blocks).
// Nothing reached from the audio thread allocates, locks or makes a system
// call: every buffer is sized at construction or in `setup`, and the random
// generators are members.
//
// This header is free of plug-in SDK types: the VST2 build shares it.
#pragma once

#include "engine/automation.h"
#include "engine/blockchain.h"
#include "engine/crossfaderamp.h"
#include "engine/distortion/distortionstage.h"
#include "engine/effects/chorusflanger.h"
#include "engine/effects/delay.h"
#include "engine/effects/quadrafuzz.h"
#include "engine/effects/reverbs.h"
#include "engine/engineview.h"
#include "engine/ownership.h"
#include "engine/pattern.h"
#include "engine/random.h"
#include "engine/scale.h"
#include "engine/sequencer.h"
#include "engine/sharedtext.h"
#include "engine/voice/suboscillator.h"
#include "engine/voice/voicestate.h"
#include "engine/voice/waveslot.h"
#include "platform/dsp/interp_pack.h"
#include "platform/dsp/resampler.h"
#include "platform/keptnotes.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct BankImport;
struct File303;
struct PatternBlock;
struct StateChunk;

// A byte flag shared between the audio thread and the UI thread.
using EngineFlag = std::atomic<uint8_t>;

// Takes a flag: true when it was raised; it is cleared in the same step.
inline bool takeFlag(EngineFlag& flag) { return flag.exchange(0) != 0; }

// The host transport as the processor copies it at the start of every block.
struct TransportCopy {
  uint8_t playing = 0;
  uint8_t contextPresent = 0;
  uint8_t cycleActive = 0;
  uint8_t musicPositionValid = 0;
  uint8_t barPositionValid = 0;
  uint8_t tempoValid = 0;
  double tempo = 120.0;                // BPM
  double signatureNumerator = 4.0;
  double signatureDenominator = 4.0;
  int64_t projectTimeSamples = 0;
  int64_t continuousTimeSamples = 0;
  int64_t systemTime = 0;
  double barPosition = 0.0;            // beats
  double musicPosition = 0.0;          // beats
  double sampleRate = 44100.0;
  double samplesPerBeat = 22050.0;
  double cycleStart = 0.0;             // beats
  double cycleEnd = 0.0;               // beats
};

// One note event for the MIDI output bus.
struct MidiOutEvent {
  // bits 0-7 status (0x90 note-on, 0x80 note-off), 8-15 note, 16-23 velocity.
  int32_t message = 0;
  float reserved = 0.0f;
  int32_t offset = 0;  // sample offset in the current block

  static MidiOutEvent make(int32_t status, int32_t note, int32_t velocity, int32_t offset) {
    MidiOutEvent e;
    e.message = static_cast<int32_t>((static_cast<uint32_t>(status) & 0xffu) |
                                     ((static_cast<uint32_t>(note) & 0xffu) << 8) |
                                     ((static_cast<uint32_t>(velocity) & 0xffu) << 16));
    e.offset = offset;
    return e;
  }
  int32_t status() const { return message & 0xff; }
  int32_t note() const { return (message >> 8) & 0xff; }
  int32_t velocity() const { return (message >> 16) & 0xff; }
};
static_assert(sizeof(MidiOutEvent) == 12);

// The block's outgoing note events: filled during a block, sent and emptied by
// the processor after it. At most 254 events per block; later ones are dropped.
struct MidiOutQueue {
  static constexpr int32_t kCapacity = 255;

  // Appends an event; false (and `overflow` raised) when the queue is full.
  bool append(const MidiOutEvent& event) {
    int32_t next = writeCount + 1;
    if (next >= kCapacity) next = 0;
    if (next == readIndex) {
      overflow = 1;
      return false;
    }
    events[writeCount] = event;
    writeCount = next;
    return true;
  }
  void clear() {
    writeCount = 0;
    readIndex = 0;
    overflow = 0;
  }
  // Puts the queued events in sample-offset order, as hosts expect a block's
  // events: a note-off deferred to the middle of a block is queued before the
  // sequencer's events of its first half, and the processor's closing
  // note-offs at offset 0 come last. Events at one offset keep their queued
  // order (a moved note-off stays before its note's new note-on). An
  // insertion sort in place: stable, no allocation, and little work on the
  // nearly sorted queue of a block.
  void sortByOffset() {
    for (int32_t i = 1; i < writeCount; ++i) {
      const MidiOutEvent event = events[i];
      int32_t j = i;
      for (; j > 0 && events[j - 1].offset > event.offset; --j) events[j] = events[j - 1];
      events[j] = event;
    }
  }

  std::array<MidiOutEvent, kCapacity> events{};
  int32_t writeCount = 0;
  int32_t readIndex = 0;  // always 0
  uint8_t overflow = 0;
};

// A single-producer, single-consumer ring of `Size` slots, one of which stays
// free: at most Size - 1 entries wait. The producer and the consumer each own
// one index, so neither side takes a lock.
template <class T, int32_t Size>
class SpscRing {
 public:
  static constexpr int32_t kSize = Size;

  // Producer: appends one entry; false (entry dropped) when the ring is full.
  bool push(const T& entry) {
    const int32_t w = writeIndex_.load(std::memory_order_relaxed);
    int32_t next = w + 1;
    if (next >= kSize) next = 0;
    if (next == readIndex_.load(std::memory_order_acquire)) return false;
    entries_[w] = entry;
    writeIndex_.store(next, std::memory_order_release);
    return true;
  }
  // Producer: appends make(0) .. make(n - 1) while there is room, publishing
  // them at once; the number appended (the rest is dropped).
  template <class Make>
  int32_t pushEach(int32_t n, Make&& make) {
    const int32_t w0 = writeIndex_.load(std::memory_order_relaxed);
    int32_t room = readIndex_.load(std::memory_order_acquire) - w0 - 1;
    if (room < 0) room += kSize;
    const int32_t m = n < room ? n : room;
    if (m <= 0) return 0;
    int32_t w = w0;
    for (int32_t i = 0; i < m; ++i) {
      entries_[w] = make(i);
      if (++w >= kSize) w = 0;
    }
    writeIndex_.store(w, std::memory_order_release);
    return m;
  }
  // Consumer: copies up to `max` waiting entries in order into `out` and
  // frees them; the number copied.
  int32_t take(T* out, int32_t max) {
    int32_t r = readIndex_.load(std::memory_order_relaxed);
    const int32_t w = writeIndex_.load(std::memory_order_acquire);
    int32_t n = 0;
    while (r != w && n < max) {
      out[n++] = entries_[r];
      if (++r >= kSize) r = 0;
    }
    readIndex_.store(r, std::memory_order_release);
    return n;
  }
  // Number of entries waiting.
  int32_t count() const {
    const int32_t w = writeIndex_.load(std::memory_order_acquire);
    const int32_t r = readIndex_.load(std::memory_order_acquire);
    return w >= r ? w - r : w + kSize - r;
  }
  // Only while no other thread uses the ring (construction).
  void clear() {
    writeIndex_.store(0);
    readIndex_.store(0);
    entries_.fill(T{});
  }

 private:
  std::array<T, kSize> entries_{};
  std::atomic<int32_t> writeIndex_{0};
  std::atomic<int32_t> readIndex_{0};
};

// Oscilloscope bytes from the audio thread to the processor's timer. The ring
// holds at most 16,383 bytes; further bytes are dropped (and `overflow`
// raised) until the reader catches up.
class ScopeRing : public SpscRing<int8_t, 16384> {
 public:
  // Audio thread: appends one byte; false when the ring is full.
  bool push(int8_t sample) {
    if (SpscRing::push(sample)) return true;
    overflow.store(1, std::memory_order_relaxed);
    return false;
  }
  // Audio thread: appends the bytes of `frames` frames while there is room.
  void pushFrames(const float* left, const float* right, int32_t frames) {
    const int32_t pushed = pushEach(frames, [&](int32_t i) { return scopeByte(left[i], right[i]); });
    if (pushed < frames) overflow.store(1, std::memory_order_relaxed);
  }
  // Reader: copies up to `max` waiting bytes into `out` and frees them.
  int32_t read(int8_t* out, int32_t max) { return take(out, max); }
  // Number of bytes waiting (reader side).
  int32_t available() const { return count(); }
  // Only while no other thread uses the ring (construction).
  void clear() {
    SpscRing::clear();
    overflow.store(0);
  }

  EngineFlag overflow{0};
};

// A note taken from the host: the records of the MIDI In ring and of the
// editor's note list (the "MidiNote" payload). 16 bytes.
struct MidiNoteEvent {
  int32_t kind = 0;  // 1 note on, 2 note off, 0 end of the block's events
  int32_t note = 0;  // MIDI 0..127
  int32_t offset = 0;
  int32_t velocity = 0;  // 0..127
};
static_assert(sizeof(MidiNoteEvent) == 16);

// The timed notes of one block in sync type MIDI In, played by the MIDI In
// render at their offsets. The processor empties it before handing over a
// block's events and closes it with an end mark afterwards. It holds 64 events
// plus the end mark, which is never lost. Further events of a block are not
// dropped: from the first that finds the ring full on, they fold into
// `overflow`, the state they leave (platform/keptnotes.h), which the render
// plays once it has played the ring: the held keys pressed again in press
// order, one per sample, then releases for the keys released. So a release is
// never lost (no note hangs) and the key pressed last sounds, whatever the
// number of events; only the timing of the events past the ring's 64 goes.
// A release of a key the voice cannot hold at that point (not held as the
// block began, not pressed in it since) takes no place in the ring.
struct MidiInRing {
  static constexpr int32_t kEvents = 64;

  void reset() {
    writeIndex = 0;
    overflow.clear();
    replayedCount = 0;
    replayedNext = 0;
    if (anyPressed) pressed.fill(0);
    anyPressed = 0;
  }
  // False when the event went to `overflow` instead.
  bool append(const MidiNoteEvent& e) {
    if (e.kind == 1 && e.note >= 0 && e.note < 128) {
      pressed[static_cast<size_t>(e.note)] = 1;
      anyPressed = 1;
    }
    if (writeIndex >= kEvents || !overflow.empty()) {
      if (e.kind == 1)
        overflow.noteOn(e.note, e.velocity);
      else if (e.kind == 2)
        overflow.noteOff(e.note, e.velocity);
      return false;
    }
    records[writeIndex++] = e;
    return true;
  }
  void terminate() { records[writeIndex] = MidiNoteEvent{}; }
  // Whether `note` was pressed since the last reset.
  bool wasPressed(int32_t note) const { return note >= 0 && note < 128 && pressed[static_cast<size_t>(note)] != 0; }

  std::array<MidiNoteEvent, kEvents + 1> records{};
  int32_t writeIndex = 0;
  KeptNotes overflow;
  std::array<uint8_t, 128> pressed{};
  uint8_t anyPressed = 0;
  // The overflow's replay under way in the render: events at render sample
  // offsets of the current piece, applied in order.
  std::array<MidiNoteEvent, KeptNotes::kMaxReplayEvents> replayed{};
  int32_t replayedCount = 0;
  int32_t replayedNext = 0;
};

// Notes for the editor's keyboard: appended by the audio thread, taken by the
// processor's timer ("MidiNote"). At most 63 entries wait; further ones are
// dropped until the timer has taken them.
using MidiNoteList = SpscRing<MidiNoteEvent, 64>;

// A parameter change the UI side makes without holding the engine.
struct QueuedParameter {
  int32_t id = 0;
  float value = 0.0f;
};

class TarvexSynth {
 public:
  static constexpr int32_t kNumParams = kPatternParamCount;
  static constexpr int32_t kNumPatterns = PatternBank::kSlots;
  static constexpr int32_t kNumLanes = AutomationSet::kLanes;
  // Sync types (parameter 26).
  enum SyncType : int32_t { kHostSync = 0, kInternal = 1, kMidiIn = 2, kArp = 3 };

  // Builds the complete initial state: start values, the bank with the
  // start-up phrase, the automation sets and the settings of the user.
  TarvexSynth();
  // How the pattern data starts. Built: every lane set and pattern of its
  // own. Shared: the active lane set, the current pattern's set and the
  // current pattern are the instance's own; the other sets and patterns show
  // the module's read-only fresh copies (the same content) until
  // ownPatternData gives them their own. An instance that is created and
  // never used (a host scanning plug-ins) then costs far less memory; its
  // owner must call ownPatternData before anything but a read reaches the
  // engine.
  enum class PatternStart { Built, Shared };
  explicit TarvexSynth(PatternStart start);
  ~TarvexSynth();
  // The object is large: its pages are backed in one go before it is built.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* p) noexcept;
  TarvexSynth(const TarvexSynth&) = delete;
  TarvexSynth& operator=(const TarvexSynth&) = delete;

  // Who holds the engine's state: the audio thread for a block, or the UI
  // side for one operation (engine/ownership.h).
  EngineOwnership ownership;
  // A copy of the engine's state made between two blocks without holding it
  // (EngineOwnership::readEngine): `read(engine)` only reads and answers
  // whether it did its work. False: the caller makes it as a step.
  template <class Read>
  bool readBetweenBlocks(Read& read) {
    struct Calls {
      TarvexSynth& e;
      Read& read;
    } calls{*this, read};
    EngineOwnership::BlockJob job{[](void* context) {
                                    auto& c = *static_cast<Calls*>(context);
                                    try {
                                      return bool(c.read(c.e));
                                    } catch (...) {
                                      return false;
                                    }
                                  },
                                  &calls};
    return ownership.readEngine(job);
  }

  // ---- Parameters -------------------------------------------------------
  // Stores a normalised value (clamped to 0..1; NaN and ids above 135 are
  // ignored) into the live values and the per-pattern sets.
  void setParameter(int32_t id, double value, bool fromLanePlayback);
  // The live value; 0 above 135; 30/31 the play states, 32 the tempo / 2000.
  float getParameter(int32_t id) const;
  // The pattern index a value of the pattern trigger (parameter 14) selects:
  // the single-precision product truncated, so value k / 31 gives k (a double
  // product can land one slot lower). May lie outside the bank.
  static int32_t patternIndexOf(float value) { return static_cast<int32_t>(31.0f * value); }

  // ---- Set-up and rendering (audio thread unless noted) ------------------
  // Prepares the engine for a sample rate and a largest block (UI thread, on
  // activation; no block runs meanwhile). Throws (out of memory) with the
  // previous set-up kept.
  void setup(double sampleRate, int32_t maxBlock);
  // Renders one block in place into the output channels (1 or 2 per
  // `outputChannels`). A block longer than the set-up maximum is not touched.
  void processBlock(float** channels, int32_t frames);

  // ---- Notes from the host (audio thread) --------------------------------
  // note 0..127, velocity 0..127, offset within the block.
  void noteOn(int32_t note, int32_t velocity, int32_t offset);
  void noteOff(int32_t note, int32_t velocity, int32_t offset);

  // Slide length in samples from a slide-time value 0..1.
  void setSlideTime(float value);

  // ---- State (UI thread) -------------------------------------------------
  // Builds the whole state into a buffer the engine owns, valid until the
  // next getChunk; its length, 0 (and `out` null) when nothing was made.
  int32_t getChunk(const uint8_t** out);
  // The same into `bytes` (replacing what it held): allocates nothing when
  // its capacity is at least maxChunkBytes(). Its length, 0 (`bytes` empty)
  // when nothing was made.
  int32_t writeChunk(std::vector<uint8_t>& bytes);
  // Reads a whole state; 1 when accepted and applied, 0 when rejected.
  int32_t setChunk(const uint8_t* bytes, int32_t size);
  // setChunk in two steps: the bytes parsed and checked (any thread, no
  // engine state read; null when refused), then applied by the holder of the
  // engine (false, nothing changed, when it does not fit the lanes). The
  // second allocates nothing after prepareStep (its names are
  // taken from `chunk`).
  static std::unique_ptr<StateChunk> readStateChunk(const uint8_t* bytes, int32_t size);
  bool applyStateChunk(StateChunk& chunk);
  // The longest state getChunk makes.
  static size_t maxChunkBytes();

  // ---- Pattern banks (UI thread) -------------------------------------------
  // A bank file of any version: its patterns into the slots it names, its
  // parameters through setParameter. False (nothing changed) when the path is
  // empty, the file cannot be read or is refused.
  bool importBankFile(const std::string& path);
  bool importBankBytes(const uint8_t* bytes, size_t size);
  // Applies a bank already checked whole by its reader.
  void applyBankImport(const BankImport& bank);
  // Writes the version 3 bank file of the current state (writeBankV3); false
  // (nothing written) for an empty path or a failed write.
  // The same bank file as bytes into `out` (replacing what it held), for an
  // export that copies at a block start and writes the file on the UI side.
  // `needed` becomes the bytes it takes; false (`out` untouched) when the
  // capacity of `out` is below it. Allocates nothing.
  bool writeBankImage(std::vector<uint8_t>& out, size_t& needed) const;
  bool exportBankFile(const std::string& path);

  // ---- Per-pattern parameter sets ----------------------------------------
  // Every pattern set := the live values; the per-pattern flags from their
  // fixed table; every pattern lane set fresh and bound.
  void initPatternParameterSets();
  // UI side, engine held or no block running: every lane set and pattern
  // that still shows a shared fresh copy gets one of its own (allocates).
  void ownPatternData();
  // True once nothing shows a shared fresh copy (acquire: what
  // ownPatternData wrote is then visible).
  bool patternDataOwned() const { return patternDataOwned_.load(std::memory_order_acquire); }

  // ---- Pattern lifetime across threads -----------------------------------
  // Audio thread: called first thing in every `process` call. Refreshes
  // `currentPattern` from the bank, drops `playingStep` when asked to
  // (`forgetPlayingStep` stays raised for the step player), and marks the
  // block as started so that retired patterns can be freed.
  void beginAudioBlock();
  // UI side, holding the engine: puts `pattern` into bank slot `slot`
  // (0..31); the current-pattern reference follows at once, so that a
  // following edit reaches the new pattern. The pattern it replaces stays
  // alive until the audio thread has started a block after the swap (the
  // step player may still point into it). Replacing the current slot raises
  // `forgetPlayingStep`, since the playing step lies in the old pattern.
  // Refused (pattern dropped) for a slot outside the bank.
  void installPattern(int32_t slot, std::unique_ptr<Pattern> pattern);
  // UI thread: installPattern for a pattern an import brings (a foreign file,
  // a bank record, a dropped pattern). The slot's stored "Nb Step" value
  // becomes the pattern's step count (the live value too when the slot is
  // the current one), so recalling the slot's parameters keeps the length.
  void installImportedPattern(int32_t slot, std::unique_ptr<Pattern> pattern);
  // UI side, before it holds the engine for a step: makes what a step may
  // need (spare patterns, room on the retire list, the clipboard pattern),
  // so that the hold stays short and a step inside a block allocates little.
  void prepareStep();
  // Before a state or chunk is applied, by whoever applies it (the UI side,
  // or a block that loads from within itself): the patterns and the room on
  // the retire list it installs with, so that applying allocates nothing and
  // a load that runs out of memory changes nothing. A detached load
  // (DetachedLoad) gets patterns and room of its own.
  void prepareLoad();
  // A fresh pattern of `length` steps named "Default" (or a copy of
  // `source`): a spare made by prepareStep (prepareLoad) when one is left,
  // else a new one.
  std::unique_ptr<Pattern> newPattern(int32_t length);
  std::unique_ptr<Pattern> newPattern(const Pattern* source);
  // Audio thread, last thing in every block that ran: publishes the view when
  // the UI side asked for one or a data flag was raised.
  void endAudioBlock();

  // ---- What the UI side reads while blocks run --------------------------
  // Holder of the engine: the live state as the UI side shows it.
  void fillView(EngineView& view);
  // Holder of the engine: publishes a fresh view and moves the raised data
  // flags (patternDataDue, snapshotDue, snapshotFullDue, syncParamDue) to
  // their view flags, so that a reader who takes a view flag finds the data
  // it announces in the newest view.
  void publishView();
  // Holder of the engine: a pattern changed in place or installed (a load,
  // an import) raises its change flags; they become patternDataDue. A pattern
  // that still shows the module's shared copy is read-only: its flag, never
  // raised, is only read.
  void takePatternChanges() {
    if (bank->changed.load() && bank->changed.exchange(0)) patternDataDue = 1;
    if (Pattern* p = currentPattern.load(); p && p->changed.load() && p->changed.exchange(0)) patternDataDue = 1;
  }
  // UI side (one reader): the newest published view.
  const EngineView& latestView() { return views_.latest(); }
  // Views published so far (any thread; the holder of the engine counts).
  uint32_t viewsPublished() const { return viewsPublished_.load(std::memory_order_seq_cst); }
  EngineFlag viewWanted{0};  // raised by the reader; served at a block end
  EngineFlag viewPatternDataDue{0};
  EngineFlag viewSnapshotDue{0};
  EngineFlag viewSnapshotFullDue{0};
  EngineFlag viewSyncParamDue{0};

  // Parameter changes the UI side makes without holding the engine (the
  // timer's tempo echo): applied through setParameter by the next holder,
  // first thing. False when the queue is full (the change is dropped).
  bool queueParameter(int32_t id, float value) { return queuedParameters_.push({id, value}); }
  void applyQueuedParameters();
  bool parametersQueued() const { return queuedParameters_.count() > 0; }

  // UI thread (timer tick): frees the retired patterns no block can reach.
  void releaseRetiredPatterns();
  // A state loaded from inside a block while another UI-side operation runs,
  // which owns the spare patterns and the retire list meanwhile: while a
  // DetachedLoad is alive (on), new patterns are made fresh and the ones they
  // replace wait on a list of the engine's own. Those are freed by a later
  // such load or by the UI side while it holds the engine for a step
  // (releaseDetachedRetired), once no block can reach them.
  class DetachedLoad {
   public:
    DetachedLoad(TarvexSynth& e, bool on) : e_(e), on_(on) {
      if (!on_) return;
      e_.releaseDetachedRetired();
      e_.detachedLoad_ = 1;
    }
    ~DetachedLoad() {
      if (on_) e_.detachedLoad_ = 0;
    }
    DetachedLoad(const DetachedLoad&) = delete;
    DetachedLoad& operator=(const DetachedLoad&) = delete;

   private:
    TarvexSynth& e_;
    bool on_;
  };
  // Holder of the engine, not on the audio thread: frees the patterns a
  // detached load replaced that no block can reach any more.
  void releaseDetachedRetired();
  size_t retiredPatternCount() const { return retiredPatterns_.size(); }

  // ======================= Parameter state ================================
  std::array<float, kNumParams> params{};
  std::array<std::array<float, kNumParams>, kNumPatterns> patternParams{};
  std::array<uint8_t, kNumParams> perPatternFlag{};
  std::array<float, kNumParams> clipboardParams{};
  std::array<float, kNumParams> initialParams{};
  std::array<float, kNumParams> lastKnobValues{};
  std::array<EngineFlag, kNumParams> beingEdited{};
  std::array<EngineFlag, kNumParams> touchedDuringGesture{};
  EngineFlag restoringParameters{0};
  double switchThreshold = 0.5;

  // ================= Sequencer and pattern references =====================
  std::unique_ptr<PatternBank> bank;
  int32_t currentIndex = 0;
  // Bank pattern `currentIndex`, or null outside the bank.
  std::atomic<Pattern*> currentPattern{nullptr};
  std::unique_ptr<Pattern> clipboardPattern;  // made by the first "copy"
  std::unique_ptr<Pattern> reversePattern;    // 64 steps, for reverse play
  PatternStep* playingStep = nullptr;
  int32_t syncType = kHostSync;
  double internalTempo = 120.0;
  double tempo = 120.0;
  uint8_t internalPlaying = 0;
  uint8_t hostPlaying = 0;
  double clockBeats = 0.0;
  int32_t playingStepIndex = 0;
  double stepLength = 0.25;
  double grooveOffset = 0.0;
  double samplesPerBeat = 22050.0;
  double samplesPerStep = 5512.5;
  int32_t slideSamples = 5512;
  int32_t patternSyncMode = 4;  // AUTO
  double patternSyncBeats = 1.0;
  int32_t pendingPatternIndex = 0;
  EngineFlag patternSwitchPending{0};
  std::atomic<int32_t> pendingStepCount{0};  // 0 = none
  double laneSpeedFactor = 1.0;
  EngineFlag laneSpeedChanged{0};
  EngineFlag deferredRandom{0};
  // The random menu's entry whose edit of parameter 29 is still to come back
  // (chooseRandomCustom); -1: none.
  int32_t randomCustomEcho = -1;
  EngineFlag stepTimesDirty{1};
  EngineFlag forgetPlayingStep{0};
  EngineFlag recordNotes{0};
  EngineFlag recordAutomation{0};
  int32_t randomFlags = 7;  // notes, slides, accents
  uint8_t noBypassDetect = 0;
  uint8_t presonusHost = 0;
  int32_t currentPresetIndex = -1;
  // The project's skin: set on the UI side, read by chunks written anywhere
  // (inside a block too), so kept where any thread may read it.
  SharedText<255> skinName;
  EngineFlag skinNameChanged{0};

  // Sequencer run state.
  uint8_t stopping = 0;
  double stopFade = 1.0;
  uint8_t stopped = 1;
  uint8_t restartRequest = 0;

  // ========================== Transport ===================================
  TransportCopy transport;

  // ================== Flags polled by the processor's timer ===============
  EngineFlag patternDataDue{0};
  EngineFlag playStartDue{0};
  EngineFlag playStopDue{0};
  EngineFlag midiNoteDue{0};
  std::atomic<int32_t> patternTriggerOut{-1};  // -1 = none
  EngineFlag waveformDue{0};
  EngineFlag snapshotDue{0};
  EngineFlag snapshotFullDue{0};
  EngineFlag syncParamDue{0};

  // =================== Flags consumed inside the engine ===================
  EngineFlag allNotesOffDue{0};
  EngineFlag fxDeclickDue{0};
  EngineFlag distortionResetDue{0};
  EngineFlag distortionFadeDue{0};

  // ======================= Notes and queues ===============================
  MidiOutQueue midiOutQueue;
  // The first queued event of the piece being rendered: a block longer than
  // the set-up maximum queues earlier pieces' events at whole-block offsets.
  int32_t pieceFirstMidiOut = 0;
  std::array<uint8_t, 128> sounding{};        // note-on sent, no note-off yet
  std::array<uint8_t, 128> pendingNoteOff{};  // note-off due at the next block
  MidiNoteList midiNoteEvents;
  std::array<int32_t, 128> heldOrder{};       // press order per note, 0 = up
  std::array<int32_t, 128> heldByOrder{};
  int32_t heldCount = 0;
  int32_t heldCycle = 0;
  int32_t lastVelocity = 0;
  uint8_t bendUp = 0;
  uint8_t bendDown = 0;
  double pitchBendFactor = 1.0;
  MidiInRing midiInRing;
  std::array<int32_t, 128> midiInHeldOrder{};
  std::array<int32_t, 128> arpHeldOrder{};  // entry note - 35 (notes 36..95)
  int32_t arpTranspose = 0;

  // ===================== Oscillators and waves ============================
  int32_t outputChannels = 2;
  double sampleRate = 44100.0;
  int32_t maxBlockSize = 256;
  int32_t waveLength = 1024;
  int32_t waveRepeat = 32;
  // (The oscillators, wave slots and the wave hand-over are in the voice
  // block at the end of the class.)

  // ========================== Oscilloscope ================================
  ScopeRing scopeRing;

  // ========================== Automation ==================================
  // The event lists the sets below share (only the active set queues); made
  // before them. The sets get their lanes in the constructor.
  std::unique_ptr<AutomationEvent[]> laneEventLists{
      std::make_unique<AutomationEvent[]>(static_cast<size_t>(kNumLanes) * AutomationLane::kEvents)};
  AutomationSet liveLanes{laneEventLists.get()};
  std::array<AutomationSet, kNumPatterns> patternLanes{makeSharingSets<kNumPatterns>(laneEventLists.get())};
  AutomationSet clipboardLanes{laneEventLists.get()};
  AutomationSet* activeLanes = nullptr;  // liveLanes or the current pattern's
  bool sharePatternData_ = false;  // PatternStart::Shared, during construction
  std::atomic<bool> patternDataOwned_{true};
  SequencerSnapshot sequencerSnapshot{};
  std::array<double, kNumLanes> laneValues{};
  int32_t laneInterpInterval = 32;
  // Audio thread: which lanes of `laneMaskSet` have queued events and which
  // are active with a parameter, taken at the first sample of every block, so
  // that the per-sample lane work visits only those.
  const AutomationSet* laneMaskSet = nullptr;
  uint32_t lanePendingMask = 0;
  uint32_t laneActiveMask = 0;

  // ============================ Scales ====================================
  std::vector<Scale> scales;

 private:
  void storeInitialParameters();
  void readSettings();

  struct RetiredPattern {
    uint64_t stamp;  // number of blocks started when it was replaced
    std::unique_ptr<Pattern> pattern;
  };
  // Blocks whose start has been counted / whose start has refreshed the
  // pattern references. Sequentially consistent, so that a block counted after
  // a slot swap is known to read the new pattern.
  std::atomic<uint64_t> blocksStarted_{0};
  std::atomic<uint64_t> blocksRefreshed_{0};
  std::vector<RetiredPattern> retiredPatterns_;  // the engine's holder
  // Made by prepareStep.
  std::vector<std::unique_ptr<Pattern>> sparePatterns_;
  std::unique_ptr<Pattern> spareClipboard_;
  // Engine state (the holder's): see DetachedLoad.
  uint8_t detachedLoad_ = 0;
  std::vector<RetiredPattern> detachedRetired_;
  std::vector<std::unique_ptr<Pattern>> detachedSpares_;
  // The spare for the next new pattern (null: none left).
  std::unique_ptr<Pattern> takeSpare();
  ViewExchange views_;
  std::atomic<uint32_t> viewsPublished_{0};
  SpscRing<QueuedParameter, 64> queuedParameters_;

  // ---- params: parameters, set-up and the block chain --------------------
 public:
  // Block chain stages. `channels` holds two valid pointers (left, right);
  // on a mono bus both are the same buffer.
  void processFxSlot(float** channels, int32_t frames, int32_t slot);
  void applyStepPan(float** channels, int32_t frames);
  void applyOutputVolume(float** channels, int32_t frames);

  // Effect rack and delay.
  Delay delay;
  std::unique_ptr<Reverb3> reverb3;
  Reverb2 reverb2;
  Reverb1 reverb1;
  Chorus4 chorus4;
  Chorus3 chorus3;
  Quadrafuzz quadrafuzz;
  DcBlocker fuzzDcBlocker;  // after the Quadrafuzz: its clipper rectifies the bass
  Flanger flanger;
  std::array<int32_t, 3> fxSlotTypes{};   // 0 empty, 1..7 (parameters 101-103)
  std::array<uint8_t, 3> fxSlotBypass{};  // parameters 104-106
  CrossfadeRamp rackRamp;                 // de-click of rack changes

  // Distortion stage switches (parameters 22, 23) and their de-click ramps.
  uint8_t distortionOn = 0;
  int32_t distortionType = 0;  // 0..7
  int32_t previousDistortionType = 0;
  CrossfadeRamp distortionTypeRamp;
  CrossfadeRamp distortionSwitchRamp;

  // Gate offset of the voice in samples (parameter 8; the step player
  // recomputes it at every step start).
  int32_t gateOffset = 0;

  // Block buffers sized by `setup`: the 44.1 kHz render of host rates below
  // 22,050 Hz, and the per-frame step pan gains (left, right) written by the
  // voice render.
  std::vector<float> lowRateBuffer;
  int32_t lowRateCapacity = 0;
  // The low-rate render's place against the host's frames: the first
  // internal sample of the next block lies `lowRatePhase` (0..1) internal
  // samples after its frame 0, so that the internal clock follows the host's
  // exactly; `lowRatePrevious` is the last sample rendered before it.
  double lowRatePhase = 0.0;
  float lowRatePrevious = 0.0f;
  std::array<std::vector<double>, 2> panGains;

  OnePoleSmoother outputVolumeSmoother;  // 20 ms, restarts from 0 at set-up
  double lastOutputLeft = 0.0;           // last frame of the previous block
  double lastOutputRight = 0.0;

 private:
  void initBlockChain();  // constructor: effect settings, block buffers
  void setupUnits(double sampleRate, int32_t maxBlock);  // setup's work
  void renderPiece(float* left, float* right, int32_t frames);
  void serveBlockStartRequests(int32_t frames);
  void followHostTempo();
  void feedScope(const float* left, const float* right, int32_t frames);
  void selectPattern(float value);
  void overrideOrRecordLanes(int32_t id, double value);
  void setFxSlotType(int32_t slot, double value);
  void setFxSlotBypass(int32_t slot, double value);
  void resetEffect(int32_t type);

  // Voice steps of the block chain and the parameter handling
  // (engine/voice.cpp, engine/oscillators.cpp).
  void setupVoice(double rate, int32_t maxBlock, bool blockChanged);
  void handOverPendingWave();
  void setCutoffSmoothing(float value);

  // ---- state: state chunk, pattern blocks and files (engine/patternio.cpp,
  // engine/bankimport.cpp; the records are parsed and checked in files/) --
 public:
  // Appends the pattern block of bank slot `index` (-1 = the current pattern)
  // to `bytes`; the vector's size afterwards, 0 (nothing appended) when the
  // pattern does not exist. A non-empty `name` replaces the pattern's own.
  int32_t writePatternBlock(std::vector<uint8_t>& bytes, int32_t index, const std::string& name);
  // Reads one pattern block into slot `index` (-1 = current); `path` is the
  // file it came from, empty inside the state chunk. Bytes consumed; 0 when
  // refused, and then nothing has changed.
  int32_t readPatternBlock(const uint8_t* bytes, size_t size, int32_t index, const std::string& path);
  // The own pattern file: written through a temporary file and a rename;
  // false when nothing was written (no pattern, no path, write failed).
  bool savePatternFile(const std::string& path, int32_t index);
  // Reads an own pattern file into slot `index` (-1 = current) with both
  // recording switches suspended; false when refused or unreadable.
  bool loadPatternFile(const std::string& path, int32_t index);
  // The same for bytes already in memory (`path` names where they came from).
  bool loadPatternBytes(const uint8_t* bytes, size_t size, int32_t index, const std::string& path);
  // loadPatternFile in two steps: the file read and checked (any thread, no
  // engine state read; null when refused or unreadable), then applied by the
  // holder of the engine (false, nothing changed, when refused). The second
  // allocates nothing after prepareStep (it takes the name
  // from `block`).
  static std::unique_ptr<PatternBlock> readPatternFile(const std::string& path);
  static std::unique_ptr<PatternBlock> readPatternBytes(const uint8_t* bytes, size_t size, const std::string& path);
  bool applyPatternFile(PatternBlock& block, int32_t index);
  // "PatternImport": a pattern the editor parsed from a foreign file (one
  // 2,608-byte pattern data block); false when ignored.
  bool applyImportedPattern(const uint8_t* data, size_t size);
  // The same in two steps: the payload read into a pattern and its target
  // (-1 = current; any thread, null when ignored), then installed by the
  // holder of the engine (false, `pattern` kept, when the target is refused).
  static std::unique_ptr<Pattern> readImportedPattern(const uint8_t* data, size_t size, int32_t& index);
  bool installImportedPatternAt(int32_t index, std::unique_ptr<Pattern>& pattern);
  // Engine construction: the user default pattern into the current slot.
  void loadUserDefaultPattern();
  // Audio thread: a consistent copy of one per-pattern parameter set; false
  // when a loader was writing sets meanwhile (try again at the next block).
  bool copyPatternParams(int32_t slot, std::array<float, kNumParams>& out) const;

  // Odd while a loader writes whole per-pattern parameter sets.
  std::atomic<uint32_t> patternParamsWrites{0};

 private:
  // `block`'s name goes to the new pattern.
  void applyPatternBlock(PatternBlock& block, int32_t slot, bool fromFile);
  void beginPatternParamsWrite();
  void endPatternParamsWrite();
  std::vector<uint8_t> chunkBuffer_;  // the last getChunk result

  // ---- distortion: the distortion stage (engine/distortion/*) ------------
 public:
  // The eight units and the shared 4x samplers; `distortionOn` and
  // `distortionType` choose whether and which one runs.
  DistortionStage distortion;
  // Distorts the left channel in place in pieces of 64 samples with the unit
  // of `distortionType`, then copies it over the right channel when that is
  // a separate buffer. `channels` holds two valid pointers (left, right; the
  // same buffer on a mono bus). Called only while the stage is on.
  void processDistortion(float** channels, int32_t frames);
  // One piece (n <= 64) of the left channel, in place.
  void distortChunk(float* piece, int32_t n);

 private:
  // Constructor: ClipInferno reset, the second control of ClipInferno and
  // Overdrive from parameter 25, the 4x samplers cleared.
  void initDistortion();

  // ---- formats: foreign pattern files (engine/formatio.cpp; parsers and
  // writers in files/format303, abl, midifile, phoscyon)
 public:
  // Each writer exports bank slot `index` (-1 = the current pattern), builds
  // the whole file first and writes it through a temporary file and a rename;
  // false (nothing written, an existing file untouched) for an empty path, a
  // missing pattern or a failed write.
  // ".303" file; renames the current pattern after the file as the own
  // pattern file writer does.
  bool export303File(const std::string& path, int32_t index);
  // ABL3 text (lines end in CR CR LF).
  bool exportAbl3File(const std::string& path, int32_t index);
  // Phoscyon XML.
  bool exportPhoscyonFile(const std::string& path, int32_t index);
  // Standard MIDI file (format 0, one track).
  bool exportMidiFile(const std::string& path, int32_t index);

  // The exports in three steps, so that the engine is needed only for a
  // moment and never while a file is made or written: copyForExport takes
  // what the export reads, the file is made from the copy (encode...) and
  // written, and nameExportedPattern gives the current pattern its file's name.
  struct ExportCopy {
    // In: the name the file gives the pattern ("userdefault": its own name).
    std::string fileName;
    // In: also make the own pattern file's bytes (`patternFile`) from the
    // engine, which holds the lanes it carries.
    bool wantPatternFile = false;
    // Out: the slot copied and its pattern.
    int32_t slot = -1;
    Pattern pattern{Pattern::kMaxSteps};
    std::array<float, kNumParams> params{};  // the live values
    std::array<float, kNumParams> values{};  // the sound settings that go with the pattern
    double tempo = 120.0;
    double internalTempo = 120.0;
    double grooveOffset = 0.0;
    std::vector<uint8_t> patternFile;
  };
  // Makes room in `copy` for copyForExport (the longest pattern name, the
  // longest pattern file), so that the copy allocates nothing.
  void prepareExportCopy(ExportCopy& copy) const;
  // Holder of the engine (real-time safe after prepareExportCopy): copies
  // bank slot `index` (-1 = the current pattern); false when there is none.
  bool copyForExport(int32_t index, ExportCopy& copy);
  // The file bytes of a copy; `name` receives the name the file carries.
  static std::vector<uint8_t> encode303File(const ExportCopy& copy, std::string& name);
  static std::vector<uint8_t> encodeAbl3File(const ExportCopy& copy);
  static std::vector<uint8_t> encodePhoscyonFile(const ExportCopy& copy);
  static std::vector<uint8_t> encodeMidiFile(const ExportCopy& copy);
  // The name the own pattern file of a copy gives the pattern, and the
  // `fileName` an own pattern file at `path` asks for.
  static const std::string& patternFileName(const ExportCopy& copy);
  static std::string patternFileNameFromPath(const std::string& path);
  // Holder of the engine: when `slot` is the current pattern and its name
  // differs, the pattern takes `name` (swapped: `name` gets the old one).
  void nameExportedPattern(int32_t slot, std::string& name);
  // Reads a ".303" file into slot `index` (-1 = current) with both recording
  // switches suspended; false when refused or unreadable, and then nothing
  // has changed.
  bool import303File(const std::string& path, int32_t index);
  // The same for bytes already in memory (`path` names where they came from).
  bool import303Bytes(const uint8_t* bytes, size_t size, int32_t index, const std::string& path);
  // import303File in two steps: the file read and checked (any thread, no
  // engine state read; null when refused or unreadable), then applied by the
  // holder of the engine (false, nothing changed, for a refused slot). The
  // second allocates nothing after prepareStep (it takes the
  // name from `file`).
  static std::unique_ptr<File303> read303File(const std::string& path);
  static std::unique_ptr<File303> read303Bytes(const uint8_t* bytes, size_t size, const std::string& path);
  bool apply303File(File303& file, int32_t index);

 private:
  // ---- voice: oscillators, waves, voice filter, sub-oscillator ----------
 public:
  // Construction: the interpolator, the oscillator buffers, the smoothers and
  // the built-in tables (the main oscillator plays the saw, or the square when
  // parameter 1 is on, until the first wave choice).
  void initVoice();
  // Built-in saw and square tables into both oscillators, pitch and position 0.
  void buildDefaultWaveTables();
  // Fills the 32 wave slots from the "WAVETABLE" resource (silent waves when
  // it is missing) and gives every slot its playable table.
  void loadWavetableResource();
  // Parameter 45: chooses wave nearest(31 × value) (clamped to 0..31) for the
  // main oscillator, which takes it at the next block start. Choosing the
  // wave already chosen changes nothing. Safe on the audio thread.
  void selectWave(float value);
  // UI thread: makes 1,024 samples (already converted by the WAV reader) the
  // playing wave and the display, keeping the chosen slot's gain and
  // character. False (nothing changed) unless count is 1,024.
  bool importWavetable(const float* samples, int32_t count);
  // UI thread (timer tick): frees imported waves the audio thread can no
  // longer reach.
  void releaseRetiredWaves();
  size_t importedWaveCount() const { return importedWaves_.size(); }
  // Chosen slot 0..31; -1 before the first choice.
  int32_t selectedWaveIndex() const;
  // The wave to show, 1,024 samples (see `displayWave`).
  void copyDisplayWave(float* out) const;

  // Audio thread. Each renders up to `count` samples (the render loop passes
  // at most 32) of its oscillator at the voice's frequency into its block
  // buffer at its write index, then advances the index by 32. Nothing is
  // rendered below 22,050 Hz (the voice's naive oscillators serve there).
  void renderOscillator(int32_t count);
  void renderOscillator2(int32_t count);
  // Both of the above for the next 32 frames of a block of `frames`: call at
  // every frame i with i % 32 == 0.
  void renderOscillatorsAhead(int32_t frames);
  // Read positions of both oscillators back to 0 ("Retrig Osc").
  void restartOscillators();

  // Per block, before the sample loop (after the block-start requests):
  // snapshots tuning, cutoff, env mod, decay and accent, the cutoff base and
  // the square character; resets both oscillator write indices; sets voice
  // states that have decayed below 1e-20 to 0 (no denormals in long rests).
  void voiceBeginBlock(tvk3::voice::VoiceMode mode);
  // Cutoff base from parameter 3 and the frequency (a lane event on
  // parameter 3 and the cutoff-refresh request call it).
  void updateCutoffBase();
  // Per sample, before the pattern check: steps the resonance smoother.
  void voiceSmoothResonance();
  // A new, non-gliding note: frequency (0 = rest), phase 0, filter envelope
  // 4, drift 0, note level 1. The caller closes the gate for a rest.
  void voiceStartNote(double frequency);
  // An accented step: starts both accent envelopes. (The step player also
  // sets `voice.accent` to the step's accent at every step start: it chooses
  // the drift's target.)
  void voiceStartAccent();
  // Sequencer stop and MIDI In release: filter, slew and high-pass to 0.
  void voiceClearStates();
  // One voice sample at block frame `frame` (the oscillator buffers' index).
  // gateOpen: the gate was open at the start of the sample; gateClosesNow: it
  // closes in this sample. Returns the soft-clipped output, before the stop
  // fade (sequencer) or click offset and release fade (MIDI In).
  double voiceTick(int32_t frame, bool gateOpen, bool gateClosesNow);
  // The same for a block whose voice mode is M (engine/voicetick.h).
  template <tvk3::voice::VoiceMode M>
  [[gnu::always_inline]] double voiceTickAs(int32_t frame, bool gateOpen, bool gateClosesNow);

  // The interpolation kernel of both oscillators: read-only, built once per
  // process and shared by every engine.
  const tvk3::dsp::InterpPack* interpPack = nullptr;
  tvk3::dsp::ResamplerFlt oscillator;                  // main: the chosen wave
  tvk3::dsp::ResamplerFlt oscillator2;                 // square, an octave below
  std::vector<float> oscBuffer;                        // maxBlockSize samples each
  std::vector<float> osc2Buffer;
  int32_t oscWriteIndex = 0;
  int32_t osc2WriteIndex = 0;
  std::array<WaveSlot, tvk3::voice::kWaveCount> waveSlots;
  std::array<const OscWave*, tvk3::voice::kWaveCount> waveMipMaps{};  // shared tables
  std::atomic<WaveSlot*> selectedWave{nullptr};
  // The wave to show ("UpdateWaveform"): the chosen or imported cycle, zeros
  // before the first choice. Written by whichever thread chooses the wave, so
  // each sample is an atomic (a reader may see a mix of two waves for a tick).
  std::array<std::atomic<float>, tvk3::voice::kWaveLength> displayWave{};
  // The wave to hand to the main oscillator at the next block start.
  std::atomic<const OscWave*> pendingWave{nullptr};
  float waveGain = 1.0f;         // of the playing wave
  uint8_t waveSquareVoice = 0;   // of the playing wave
  tvk3::voice::VoiceState voice;
  SubOscillator subOscillator;

 private:
  void setDisplayWave(const float* samples);
  void renderWavetable(tvk3::dsp::ResamplerFlt& osc, std::vector<float>& buffer, int32_t& writeIndex,
                       int32_t count, double rate, bool skip = false);
  uint8_t osc2Idle = 0;  // the second oscillator's output filter is stale
  struct ImportedWave {
    std::unique_ptr<OscWave> wave;
    uint64_t retiredAt = 0;  // hand-overs counted when a newer wave replaced it
    bool retired = false;
  };
  std::vector<ImportedWave> importedWaves_;  // UI thread only
  // Block starts that have passed the wave hand-over.
  std::atomic<uint64_t> waveHandOvers_{0};

  // ---- lanes: automation lanes, pattern editing, random generation ------
  // (engine/automation.cpp, engine/patternedit.cpp, engine/random.cpp)
 public:
  // Lane selected in the editor: round(parameter 47 * 14); may lie outside
  // the set, and then the lane operations do nothing.
  int32_t selectedLane() const;
  // Active set: the current pattern's own set, positioned at `clockBeats`,
  // while parameter 100 is on, else the live set; full refresh due. Called
  // when parameter 100 changes and on a change of the current pattern.
  void updateActiveLanes();
  // Samples per beat of every lane of the live and the 32 pattern sets (not
  // the clipboard set); values that are not positive are ignored.
  void setLaneSamplesPerBeat(double samplesPerBeat);
  // The live set and the 32 pattern sets: positioned at `beats` (host start,
  // internal start); event lists and current points cleared (host stop).
  void positionAllLanes(double beats);
  void stopAllLanes();

  // Lane playback by the step player (audio thread). Once per block:
  // advanceLanes; per sample i: deliverLaneEvents(i) (true when a value went
  // to "CutOff", whose base the voice then recomputes), recordLaneGestures(),
  // and interpolateLanes(i) (acts every `laneInterpInterval` samples).
  void advanceLanes(int32_t frames);
  bool deliverLaneEvents(int32_t sample) {
    // Within a block, nothing to do while no lane of the set has events.
    if (sample != 0 && lanePendingMask == 0 && activeLanes == laneMaskSet) return false;
    return deliverLaneEventsNow(sample);
  }
  void recordLaneGestures() {
    if (laneActiveMask == 0 && activeLanes == laneMaskSet) return;
    recordLaneGesturesNow();
  }
  void interpolateLanes(int32_t sample) {
    if (laneActiveMask == 0 && activeLanes == laneMaskSet) return;
    interpolateLanesNow(sample);
  }
  bool deliverLaneEventsNow(int32_t sample);
  void recordLaneGesturesNow();
  void interpolateLanesNow(int32_t sample);
  // Takes the pending and active lane masks of `set`.
  void refreshLaneMasks(const AutomationSet* set);

  // Parameter handling, for a change that is not lane playback: the value
  // written into lane `lane` of the active set at its point in force (the
  // last passed point, or the point under the position before any was
  // passed), lane active; or the lane overridden by the knob (inactive unless
  // just loaded, which only loses that mark). Both: full refresh due.
  void recordLaneValue(int32_t lane, double value);
  void overrideLane(int32_t lane);

  // Lane edits ("SetStepValue", recall, "clearautom", "clearautomation",
  // "clearcurrentautomation" (lane selectedLane()), "clearallautomation"
  // (= clearCurrentAutomation), "seqinterpolate", "setseqspeed").
  void setLaneStepValue(int32_t step, double value);
  void setAutomationRecall(float value);  // parameter 81
  void clearCurrentAutomation();
  void resetLane(int32_t lane);
  void clearPatternAutomation(int32_t index);
  void setSelectedLaneInterpolate(double value);
  void setSelectedLaneSpeed(int32_t speedIndex);  // 0..5 = 1/16 .. 2
  // Copies lane states and point values (not bindings); positions the
  // destination at `clockBeats`.
  void copyAutomationSet(const AutomationSet& source, AutomationSet& destination);
  // The current pattern's per-pattern parameters applied as programmatic
  // changes (parameter 99 on a pattern change).
  void applyPatternParameters();
  // Fills the engine's snapshot from the active set; the sender writes
  // `refreshMode`.
  SequencerSnapshot& buildSequencerSnapshot();

  // Pattern editing (UI thread; buildReversedPattern on the audio thread).
  // Indices: -1 the current pattern, 0..31 bank slots.
  void clearCurrentPattern();
  void clearAllPatterns();
  void copyPattern(int32_t index);
  void pastePattern(int32_t index);
  // Rotation kinds: 0 whole steps, 1 slides, 2 accents, 3 notes.
  void shiftPatternLeft(int32_t kind);
  void shiftPatternRight(int32_t kind);
  void buildReversedPattern();
  // "transposeup" / "transposedown"; true when notes moved. Both raise
  // `patternDataDue` whenever there is a current pattern.
  bool transposePatternUp();
  bool transposePatternDown();
  // The editor's per-field clear and random buttons on the current pattern.
  enum class StepEdit : int32_t {
    ClearNote, ClearStep, ClearSlide, ClearAccent, ClearFineTune, ClearFineTime, ClearPan,
    ClearOctave, RandomSlide, RandomAccent, RandomStep, RandomOctave, RandomFineTune,
    RandomFineTime, RandomPan, RandomNote
  };
  static bool stepEditForKey(std::string_view key, StepEdit& out);  // "ClearNote", ...
  void editCurrentPatternSteps(StepEdit edit);

  // Random generation.
  void randomPattern(int32_t index);
  void requestRandomPattern(int32_t index);
  // Audio thread, block start: takes a raised `deferredRandom` and serves it
  // with randomPattern(-1). Allocates nothing.
  void serveDeferredRandom();
  void randomStepField(int32_t kind);  // 0 notes, 1 slides, 2 accents
  void randomizePatternParameters(int32_t index, bool force);
  void randomizeSound();
  // The editor's random menu, entry 0..6 (others do nothing): parameter 29
  // ("RandomCustom") := entry / 6, which runs the entry now. The editor then
  // edits 29 to the same value for the host to record; that edit comes back
  // once (from the host, or the VST2 inbox) and does not run the entry again.
  void chooseRandomCustom(int32_t entry);
  void randomAllPatterns();
  void randomPatternWithScale(int32_t index);
  void randomScaleNotes(int32_t index);
  void randomSlideAccent(int32_t index);
  // Scale number chosen by parameter 92 (0 = none, 1..21).
  int32_t chosenScale() const;

  // Raised by applyPatternParameters: the step player recomputes the cutoff
  // base.
  EngineFlag cutoffRefreshDue{0};
  // Seed words captured at construction (UI thread) for the generators of
  // every thread, the audio thread included.
  rng::SeedWords randomSeeds;
  // The engine generator and the step generator (see engine/random.h).
  std::mt19937 randomEngine;
  runtime::StepRand stepRand;

 private:
  void initRandomGeneration();  // constructor: scales, seed words
  std::mt19937& randomGenerator();
  Pattern* patternAt(int32_t index) const;
  int32_t slotOf(int32_t index) const;
  int32_t restStepCount(int32_t index, const Pattern& pattern) const;
  void randomRests(int32_t index, Pattern& pattern);
  void randomFineFields(Pattern& pattern);
  void randomPatternWithScale(int32_t index, int32_t scale);
  void randomScaleNotes(Pattern& pattern, int32_t scale);
  void randomSlideAccentSteps(int32_t index, Pattern& pattern);
  void restoreLaneParameter(const AutomationLane& lane);

  // ---- sequencer: clock, step playback, note handling, sync types --------
  // (engine/sequencer.cpp, engine/notes.cpp)
 public:
  // Render loops (audio thread). `outputs` holds two valid pointers (left,
  // right; the same buffer on a mono bus); `inputs` is not read. The dry
  // voice goes into the left channel and is copied to a separate right one.
  void renderBlock(float** inputs, float** outputs, int32_t frames);
  void renderMidiInBlock(float** inputs, float** outputs, int32_t frames);
  // The same at 44,100 Hz into one mono buffer of `count` samples for host
  // rates below 22,050 Hz; `ratio` = 44100 / host rate.
  void renderBlockLowRate(float* input, float* output, int32_t count, double ratio);
  void renderMidiInBlockLowRate(float* output, int32_t count, double ratio);

  // Note handling and pitch tables.
  void buildPitchTables();
  void buildExp2Table();
  void updateStepTimes();
  void updateHeldNoteOrder(int32_t note, int32_t velocity, bool on);
  void recordStep();
  void applyPendingPattern();

  // Sync types and note input.
  void setSyncType(float value);  // parameter 26
  // Starts the internal sequencer (Internal and Arp): the clock restarts from
  // the pattern's first step with the lanes at beat 0 at the next block start.
  void startInternalPlay();
  void voiceNoteOn(int32_t note, int32_t velocity);   // MIDI In type only
  void voiceNoteOff(int32_t note, int32_t velocity);  // MIDI In type only
  // Parameter 36. Records a request: at the start of the next block the
  // audio thread ends the notes still sounding at the old transposition.
  void setMidiOutTranspose(float value);

  tvk3::seq::SequencerState seq;
  EngineFlag internalStartDue{0};
  EngineFlag midiOutTransposeDue{0};

 private:
  void initSequencer();  // constructor, after the settings are read
  void sequencerBlockStart(int32_t frames, bool lowRate);
  void relockSamplePosition();
  void resetPatternPosition();
  void serveMidiOutTranspose();
  void serveInternalStart();
  // Position, next step index and steps from the host's musical position;
  // with `samples` also the sync-grid sample position.
  void derivePosition(double beats, bool samples);
  // Block set-up after the deferred note-offs (transport follow, sync type,
  // grid, lanes, voice inputs); false when the block stays silent.
  bool prepareSequencerBlock(int32_t frames, bool lowRate);
  template <bool LowRate>
  void runSequencer(float* out, int32_t count, double ratio, float* right);
  template <bool LowRate>
  void runMidiIn(float* out, int32_t count, double ratio);
  // Switches to the pending pattern in Free pattern-sync mode.
  void switchPatternFree();
  // One step start at render sample `sample` (MIDI offset `offset`).
  void startStep(PatternStep& step, Pattern& pattern, int32_t sample, int32_t offset, double rate);
  void appendNoteOn(int32_t note, int32_t velocity, int32_t offset);
  void glideMidiInVoice(int32_t note);
  int32_t mostRecentKey(const std::array<int32_t, 128>& orders) const;
  void triggerPatternByNote(int32_t note);
};

namespace tvk3 {
// The most note-ons the MIDI In voice of any engine of the module took at one
// sample of a block (a burst of notes at one instant shows here), since the
// module loaded or the last reset: read by tests through the modules'
// export tvk3MostNoteOnsAtOneSample. The audio thread notes a block's count
// (relaxed atomics, no wait).
int32_t mostNoteOnsAtOneSample(bool reset);
void noteMostNoteOnsAtOneSample(int32_t count);
}  // namespace tvk3

namespace Tvk3 {
// Reads a ".303" file into bank slot `index` (-1 = the current pattern); see
// TarvexSynth::import303File.
bool import303(TarvexSynth& engine, const std::string& path, int32_t index);
}  // namespace Tvk3
