// The audio side of the plug-in object (audio thread): the host's MIDI events
// into the engine, the host's transport into the engine's copy, one block
// rendered, and the sequencer's notes out to the host. Nothing here
// allocates, locks, waits or calls the editor, and the host is called only
// for its time information (before the block takes the engine) and the MIDI
// output (after it let go). A change the UI side handed over runs first; a
// block that finds the engine held by the UI side (which holds it only while
// no blocks run) stays silent and keeps what its events leave for the next
// one (the notes held and released, the controllers' last values).
#include "vst2/tarvex.h"

#include "platform/dsp/denormals.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kCcAssignParam = 40;
constexpr int32_t kPitchBendRangeParam = 41;
constexpr int32_t kMidiOutTransposeParam = 36;
constexpr int32_t kTriggerParam = 14;

struct CcMapEntry {
  uint8_t controller;
  uint8_t param;
};
constexpr CcMapEntry kCcMap[] = {
    {7, 0},    {20, 2},   {21, 3},   {22, 4},   {23, 5},   {24, 6},   {25, 7},
    {26, 8},   {27, 9},   {28, 1},   {29, 22},  {30, 24},  {31, 25},  {102, 15},
    {103, 19}, {104, 18}, {105, 20}, {106, 21}, {107, 17}, {108, 16},
};

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

int32_t Tarvex::processEvents(vst2::VstEvents* events) {
  // Kept until the block renders, after what blocks that did not run left.
  // A store that is full folds into that kept state, so that no event is
  // lost (a release above all), only the timing of the earlier ones.
  const int32_t count = events ? events->numEvents : 0;
  for (int32_t i = 0; i < count; ++i) {
    const vst2::VstEvent* ev = events->events[i];
    if (!ev || ev->type != vst2::kVstMidiType) continue;
    if (keptEventCount >= kMaxKeptEvents) foldKeptEvents();
    const auto* midi = reinterpret_cast<const vst2::VstMidiEvent*>(ev);
    keptEvents[size_t(keptEventCount++)] = {midi->deltaFrames, uint8_t(midi->midiData[0]),
                                            uint8_t(midi->midiData[1]), uint8_t(midi->midiData[2])};
  }
  return 1;
}

void Tarvex::foldKeptEvents() {
  for (int32_t i = 0; i < keptEventCount; ++i) {
    const KeptEvent& ev = keptEvents[size_t(i)];
    const int32_t status = ev.status & 0xF0;
    const int32_t data1 = ev.data1 & 0x7F;
    const int32_t data2 = ev.data2 & 0x7F;
    switch (status) {
      case 0x90:
        if (data2 > 0)
          keptNotes.noteOn(data1, data2);
        else
          keptNotes.noteOff(data1, 0);
        break;
      case 0x80:
        keptNotes.noteOff(data1, data2);
        break;
      case 0xB0:
        keptControllers[size_t(data1)] = int16_t(data2);
        keptAnyController = true;
        break;
      case 0xE0:
        keptBend = data2 * 128 + data1;
        keptAnyController = true;
        break;
      default:
        break;
    }
  }
  keptEventCount = 0;
}

void Tarvex::applyController(int32_t number, int32_t value) {
  TarvexSynth& e = *engine;
  if (e.params[kCcAssignParam] == 0.0f) return;
  for (const CcMapEntry& m : kCcMap) {
    if (m.controller != number) continue;
    // Applied at once (this block holds the engine) and told to the
    // editor and, from the UI side, to the host as an automated change,
    // as a change from the host's setParameter would be.
    const float v = float(value) / 127.0f;
    const float before = e.params[m.param];
    e.setParameter(m.param, v, false);
    recordForEditor(m.param, v);
    if (inNksMode() && changesNksDisplay(m.param, before, v, e.switchThreshold))
      displayDue_.store(1, std::memory_order_release);
    automateValues[m.param].store(v, std::memory_order_relaxed);
    automateDirty[m.param].store(1, std::memory_order_release);
    automatePending.store(1, std::memory_order_release);
    break;
  }
}

void Tarvex::applyKeptEvents(int32_t frames) {
  TarvexSynth& e = *engine;
  e.midiInRing.reset();
  // What blocks that did not run left comes first: the controllers' last
  // values, then the notes held, pressed again one per sample from the
  // block's start, and the releases.
  if (keptAnyController) {
    for (int32_t number = 0; number < 128; ++number) {
      int16_t& value = keptControllers[size_t(number)];
      if (value < 0) continue;
      applyController(number, value);
      value = -1;
    }
    if (keptBend >= 0) applyPitchBend(double(float(keptBend) / 16384.0f - 0.5f));
    keptBend = -1;
    keptAnyController = false;
  }
  keptNotes.replay(
      frames, [&](int32_t note, int32_t velocity, int32_t offset) { e.noteOn(note, velocity, offset); },
      [&](int32_t note, int32_t velocity, int32_t offset) { e.noteOff(note, velocity, offset); });
  // Offsets past the block play at its last sample.
  const int32_t lastOffset = std::max(std::min(frames, e.maxBlockSize) - 1, int32_t(0));
  for (int32_t i = 0; i < keptEventCount; ++i) {
    const KeptEvent& ev = keptEvents[size_t(i)];
    const int32_t status = ev.status & 0xF0;
    // Data bytes are 7-bit values.
    const int32_t data1 = ev.data1 & 0x7F;
    const int32_t data2 = ev.data2 & 0x7F;
    const int32_t offset = std::clamp(ev.offset, int32_t(0), lastOffset);
    switch (status) {
      case 0xE0:
        applyPitchBend(double(float(data2 * 128 + data1) / 16384.0f - 0.5f));
        break;
      case 0x90:
        if (data2 > 0)
          e.noteOn(data1, data2, offset);
        else
          e.noteOff(data1, 0, offset);
        break;
      case 0x80:
        e.noteOff(data1, data2, offset);
        break;
      case 0xB0:
        applyController(data1, data2);
        break;
      default:
        break;
    }
  }
  keptEventCount = 0;
  e.midiInRing.terminate();
  if (e.midiNoteEvents.count() > 0) e.midiNoteDue = 1;
}

void Tarvex::applyPitchBend(double x) {
  TarvexSynth& e = *engine;
  if (e.recordNotes.load() && e.syncType == TarvexSynth::kHostSync) {
    // While notes are recorded the wheel marks slides instead of bending.
    e.bendDown = x < -0.1 ? 1 : 0;
    e.bendUp = x > 0.1 ? 1 : 0;
    return;
  }
  const int32_t semitones = int32_t(double(e.params[kPitchBendRangeParam]) * 12.0);
  e.pitchBendFactor = std::pow(2.0, semitones * 2.0 * x / 12.0);
}

void Tarvex::copyTransport(const vst2::VstTimeInfo& info) {
  TransportCopy& t = engine->transport;
  const int32_t f = info.flags;
  t.contextPresent = 1;
  t.playing = (f & vst2::kVstTransportPlaying) ? 1 : 0;
  t.cycleActive = (f & vst2::kVstTransportCycleActive) ? 1 : 0;
  t.musicPositionValid = (f & vst2::kVstPpqPosValid) ? 1 : 0;
  t.barPositionValid = (f & vst2::kVstBarsValid) ? 1 : 0;
  t.tempoValid = (f & vst2::kVstTempoValid) ? 1 : 0;
  // A tempo or rate that is not a positive number counts as absent.
  t.tempo = t.tempoValid && info.tempo > 0.0 && std::isfinite(info.tempo) ? info.tempo : 120.0;
  t.signatureNumerator = double(info.timeSigNumerator);
  t.signatureDenominator = double(info.timeSigDenominator);
  const double pos = finiteOr(info.samplePos, 0.0);
  t.projectTimeSamples = pos >= -9.0e18 && pos <= 9.0e18 ? int64_t(pos) : 0;
  t.continuousTimeSamples = t.projectTimeSamples;
  t.barPosition = t.barPositionValid ? finiteOr(info.barStartPos, 0.0) : 0.0;
  t.musicPosition = t.musicPositionValid ? finiteOr(info.ppqPos, 0.0) : 0.0;
  t.sampleRate = info.sampleRate > 0.0 && std::isfinite(info.sampleRate) ? info.sampleRate : 44100.0;
  t.cycleStart = finiteOr(info.cycleStartPos, 0.0);
  t.cycleEnd = finiteOr(info.cycleEndPos, 0.0);
  t.samplesPerBeat = t.sampleRate * 60.0 / t.tempo;
}

void Tarvex::processReplacing(float** /*inputs*/, float** outputs, int32_t frames) {
  // Flush-to-zero for the block; the host's mode comes back on return.
  const tvk3::dsp::ScopedFlushDenormals flushDenormals;
  // The host is called while the block does not hold the engine: a host that
  // answers by handing a call of its own (a chunk) to another thread, and
  // waits for it, has it served meanwhile. Its calls on this thread take the
  // engine as the block does (BlockCall).
  struct HostBlock {
    std::atomic<uint32_t>& thread;
    ~HostBlock() { thread.store(0, std::memory_order_relaxed); }
  } hostBlock{hostBlockThread_};
  hostBlockThread_.store(systemThreadId(), std::memory_order_relaxed);
  const bool offline = callHost(vst2::audioMasterGetCurrentProcessLevel) == vst2::kVstProcessLevelOffline;
  const vst2::VstTimeInfo* hostTime = getTimeInfo(kTimeInfoFilter);
  vst2::VstTimeInfo time{};
  if (hostTime) time = *hostTime;
  if (!renderBlock(outputs, frames, offline, hostTime ? &time : nullptr)) return;
  if (midiOut.numEvents > 0) sendVstEventsToHost(midiOut.list());
}

bool Tarvex::renderBlock(float** outputs, int32_t frames, bool offline, const vst2::VstTimeInfo* time) {
  TarvexSynth& e = *engine;
  // A block that finds the engine held by a UI-side step waits for the step
  // (bounded, see engine/ownership.h). Still held then, this block is
  // silent, and what its events leave waits for the next one.
  if (!e.ownership.beginBlock(frames, getSampleRate(), offline)) {
    foldKeptEvents();
    if (outputs && frames > 0)
      for (int32_t c = 0; c < 2; ++c)
        if (outputs[c]) std::fill(outputs[c], outputs[c] + frames, 0.0f);
    return false;
  }
  struct EndBlock {
    EngineOwnership& o;
    ~EndBlock() { o.endBlock(); }
  } endBlock{e.ownership};

  e.beginAudioBlock();
  // A state copy the UI side handed over runs where the engine stands
  // between the last block and this one.
  e.ownership.serveJob();
  applyParameterInbox();
  // A call that renders nothing plays no notes: its events wait for the
  // next block.
  const bool renders = outputs && outputs[0] && frames > 0;
  if (renders)
    applyKeptEvents(frames);
  else
    foldKeptEvents();

  // A pattern chosen by a host note: the editor follows the selection.
  const int32_t trigger = e.patternTriggerOut.exchange(-1);
  if (trigger >= 0) recordForEditor(kTriggerParam, e.params[kTriggerParam]);

  if (time) copyTransport(*time);

  if (renders) {
    float* channels[2] = {outputs[0], outputs[1] ? outputs[1] : outputs[0]};
    e.outputChannels = channels[1] != channels[0] ? 2 : 1;
    e.processBlock(channels, frames);
  }
  // The notes of this block are spent; a host that sends no events for the
  // next block must not hear them again.
  e.midiInRing.reset();
  e.midiInRing.terminate();

  sendMidiOut(frames);
  // What readers on other threads see until the next holder publishes again.
  publishShownState();
  return true;
}

void Tarvex::sendMidiOut(int32_t frames) {
  TarvexSynth& e = *engine;
  if (takeFlag(e.allNotesOffDue)) {
    for (int32_t note = 0; note < 128; ++note) {
      if (!e.sounding[size_t(note)]) continue;
      e.sounding[size_t(note)] = 0;
      e.midiOutQueue.append(MidiOutEvent::make(0x80, note, 0, 0));
    }
  }
  const int32_t t = int32_t(std::ceil(e.params[kMidiOutTransposeParam] * 48.0f) - 24.0f);
  const int32_t lastOffset = std::max(frames - 1, int32_t(0));
  MidiOutQueue& queue = e.midiOutQueue;
  queue.sortByOffset();
  const int32_t n = std::clamp(queue.writeCount, int32_t(0), int32_t(MidiOutBlock::kEvents));
  for (int32_t i = 0; i < n; ++i) {
    const MidiOutEvent& m = queue.events[size_t(i)];
    vst2::VstMidiEvent& ev = midiOut.midi[i];
    ev.deltaFrames = std::clamp(m.offset, int32_t(0), lastOffset);
    ev.midiData[0] = char(uint8_t(m.status()));
    ev.midiData[1] = char(uint8_t(std::clamp(m.note() + t, int32_t(0), int32_t(127))));
    ev.midiData[2] = char(uint8_t(m.velocity() & 0x7F));
    ev.midiData[3] = 0;
  }
  midiOut.numEvents = n;
  queue.writeCount = 0;
}
