// TarvexSynth: the sound engine and step sequencer of one plug-in instance.
//
// One plain class, owned by the audio processor (or the VST2 plug-in object)
// for the instance's whole life. It holds the live and per-pattern parameter
// values, the pattern bank, the automation lanes, the copy of the host
// transport, the queues towards the MIDI output and the editor, and the flags
// through which the audio thread tells the processor's timer what to send.
//
// Threads. The audio thread runs the processor's `process` and everything it
// calls here; the UI thread runs the processor's message receiver, its 10 ms
// timer and the state calls. There are no locks:
//  - Every flag shared between the threads is a std::atomic. A producer raises
//    a flag after writing its data; the consumer takes it with an exchange to 0
//    (`takeFlag`), so a flag raised again between its read and its clear is not
//    lost.
//  - The scope ring and the editor's note list are single-producer,
//    single-consumer rings with one writer per index.
//  - A pattern replaced in a bank slot is not freed at once: it waits on a
//    retire list until the audio thread has left the block that may have read
//    it (installPattern / releaseRetiredPatterns).
// Nothing reached from the audio thread allocates, locks or makes a system
// call: every buffer is sized at construction or in `setup`.
//
// This header is free of plug-in SDK types: the VST2 build shares it.
#pragma once

#include "engine/automation.h"
#include "engine/pattern.h"
#include "engine/scale.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

  std::array<MidiOutEvent, kCapacity> events{};
  int32_t writeCount = 0;
  int32_t readIndex = 0;  // always 0
  uint8_t overflow = 0;
};

// Oscilloscope bytes from the audio thread to the processor's timer. The ring
// holds at most 16,383 bytes; further bytes are dropped until the reader
// catches up.
class ScopeRing {
 public:
  static constexpr int32_t kSize = 16384;

  // Audio thread: appends one byte; false when the ring is full.
  bool push(int8_t sample) {
    const int32_t w = writeIndex.load(std::memory_order_relaxed);
    int32_t next = w + 1;
    if (next >= kSize) next = 0;
    if (next == readIndex.load(std::memory_order_acquire)) {
      overflow.store(1, std::memory_order_relaxed);
      return false;
    }
    data[w] = sample;
    writeIndex.store(next, std::memory_order_release);
    return true;
  }
  // Reader: copies up to `max` waiting bytes into `out` and frees them.
  int32_t read(int8_t* out, int32_t max) {
    int32_t r = readIndex.load(std::memory_order_relaxed);
    const int32_t w = writeIndex.load(std::memory_order_acquire);
    int32_t n = 0;
    while (r != w && n < max) {
      out[n++] = data[r];
      if (++r >= kSize) r = 0;
    }
    readIndex.store(r, std::memory_order_release);
    return n;
  }
  // Number of bytes waiting (reader side).
  int32_t available() const {
    const int32_t w = writeIndex.load(std::memory_order_acquire);
    const int32_t r = readIndex.load(std::memory_order_relaxed);
    return w >= r ? w - r : w + kSize - r;
  }
  // Only while no other thread uses the ring (construction).
  void clear() {
    writeIndex.store(0);
    readIndex.store(0);
    overflow.store(0);
    data.fill(0);
  }

  std::array<int8_t, kSize> data{};
  std::atomic<int32_t> writeIndex{0};
  std::atomic<int32_t> readIndex{0};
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
// plus the end mark, which is never lost: further events of a block are
// dropped.
struct MidiInRing {
  static constexpr int32_t kEvents = 64;

  void reset() { writeIndex = 0; }
  bool append(const MidiNoteEvent& e) {
    if (writeIndex >= kEvents) return false;
    records[writeIndex++] = e;
    return true;
  }
  void terminate() { records[writeIndex] = MidiNoteEvent{}; }

  std::array<MidiNoteEvent, kEvents + 1> records{};
  int32_t writeIndex = 0;
};

// Notes for the editor's keyboard: appended by the audio thread, taken by the
// processor's timer ("MidiNote"). At most 63 entries wait; further ones are
// dropped until the timer has taken them.
class MidiNoteList {
 public:
  static constexpr int32_t kSize = 64;

  // Audio thread.
  bool push(const MidiNoteEvent& e) {
    const int32_t w = writeIndex_.load(std::memory_order_relaxed);
    const int32_t next = (w + 1) % kSize;
    if (next == readIndex_.load(std::memory_order_acquire)) return false;
    entries_[w] = e;
    writeIndex_.store(next, std::memory_order_release);
    return true;
  }
  // Timer: copies up to `max` waiting entries in order and frees them.
  int32_t take(MidiNoteEvent* out, int32_t max) {
    int32_t r = readIndex_.load(std::memory_order_relaxed);
    const int32_t w = writeIndex_.load(std::memory_order_acquire);
    int32_t n = 0;
    while (r != w && n < max) {
      out[n++] = entries_[r];
      r = (r + 1) % kSize;
    }
    readIndex_.store(r, std::memory_order_release);
    return n;
  }
  int32_t count() const {
    const int32_t w = writeIndex_.load(std::memory_order_acquire);
    const int32_t r = readIndex_.load(std::memory_order_acquire);
    return (w - r + kSize) % kSize;
  }
  // Only while no other thread uses the list (construction).
  void clear() {
    writeIndex_.store(0);
    readIndex_.store(0);
  }

 private:
  std::array<MidiNoteEvent, kSize> entries_{};
  std::atomic<int32_t> writeIndex_{0};
  std::atomic<int32_t> readIndex_{0};
};

class TarvexSynth {
 public:
  static constexpr int32_t kNumParams = 136;
  static constexpr int32_t kNumPatterns = PatternBank::kSlots;
  static constexpr int32_t kNumLanes = AutomationSet::kLanes;
  // Sync types (parameter 26).
  enum SyncType : int32_t { kHostSync = 0, kInternal = 1, kMidiIn = 2, kArp = 3 };

  // Builds the complete initial state: start values, the bank with the
  // start-up phrase, the automation sets and the settings of the user.
  TarvexSynth();
  ~TarvexSynth();
  TarvexSynth(const TarvexSynth&) = delete;
  TarvexSynth& operator=(const TarvexSynth&) = delete;

  // ---- Parameters -------------------------------------------------------
  // Stores a normalised value (clamped to 0..1; NaN and ids above 135 are
  // ignored) into the live values and the per-pattern sets.
  void setParameter(int32_t id, double value, bool fromLanePlayback);
  // The live value; 0 above 135; 30/31 the play states, 32 the tempo / 2000.
  float getParameter(int32_t id) const;

  // ---- Set-up and rendering (audio thread unless noted) ------------------
  // Prepares the engine for a sample rate and a largest block (UI thread, on
  // activation; no block runs meanwhile).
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
  // Writes the whole state into `out`; its length, 0 when nothing was made.
  int32_t getChunk(std::vector<uint8_t>& out);
  // Reads a whole state; 1 when accepted and applied, 0 when rejected.
  int32_t setChunk(const uint8_t* bytes, int32_t size);

  // ---- Per-pattern parameter sets ----------------------------------------
  // Every pattern set := the live values; the per-pattern flags from their
  // fixed table; every pattern lane set fresh and bound.
  void initPatternParameterSets();

  // ---- Pattern lifetime across threads -----------------------------------
  // Audio thread: called first thing in every `process` call. Refreshes
  // `currentPattern` from the bank, drops `playingStep` when asked to
  // (`forgetPlayingStep` stays raised for the step player), and marks the
  // block as started so that retired patterns can be freed.
  void beginAudioBlock();
  // UI thread: puts `pattern` into bank slot `slot` (0..31). The pattern it
  // replaces stays alive until the audio thread has started a block after the
  // swap (that block reads the new one; blocks never overlap). Replacing the
  // current slot raises `forgetPlayingStep`, since the playing step lies in
  // the old pattern. Refused (pattern dropped) for a slot outside the bank.
  void installPattern(int32_t slot, std::unique_ptr<Pattern> pattern);
  // UI thread (timer tick): frees the retired patterns no block can reach.
  void releaseRetiredPatterns();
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
  EngineFlag stepTimesDirty{1};
  EngineFlag forgetPlayingStep{0};
  EngineFlag recordNotes{0};
  EngineFlag recordAutomation{0};
  int32_t randomFlags = 7;  // notes, slides, accents
  uint8_t noBypassDetect = 0;
  uint8_t presonusHost = 0;
  int32_t currentPresetIndex = -1;
  std::string skinName;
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
  std::array<float, 1024> displayWave{};
  EngineFlag waveReady{0};
  float waveGain = 1.0f;
  int32_t waveLength = 1024;
  int32_t waveRepeat = 32;

  // ========================== Oscilloscope ================================
  ScopeRing scopeRing;

  // ========================== Automation ==================================
  AutomationSet liveLanes;
  std::array<AutomationSet, kNumPatterns> patternLanes;
  AutomationSet clipboardLanes;
  AutomationSet* activeLanes = nullptr;  // liveLanes or the current pattern's
  SequencerSnapshot sequencerSnapshot{};
  std::array<double, kNumLanes> laneValues{};
  int32_t laneInterpInterval = 32;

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
  std::vector<RetiredPattern> retiredPatterns_;  // UI thread only
};
