// The processor's 10 ms status timer and the status messages it sends to the
// controller. The engine never talks to the controller: it raises byte flags
// and fills a few buffers, and each tick turns them into messages in a fixed
// order. The same send functions answer commands at once (see
// processor_commands.cpp).
#include "plugin/processor.h"

#include "plugin/paramtable.h"
#include "plugin/records.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstring>

namespace Steinberg {
namespace Vst {

namespace {

// At most this many keyboard notes go out in one "MidiNote".
constexpr int32 kMaxMidiNotes = MidiNoteList::kSize - 1;

// Watched values are compared as floats; NaN on either side counts as a change.
bool differs(float a, float b) { return !(a == b); }

// A display sample as a signed byte: trunc(sample * 127), saturated instead of
// wrapping for samples outside -1..1 (NaN becomes 0).
int8 waveByte(float sample) {
    const float v = std::trunc(sample * 127.0f);
    if (!(v == v))
        return 0;
    if (v >= 127.0f)
        return 127;
    if (v <= -128.0f)
        return -128;
    return static_cast<int8>(v);
}

} // namespace

// ---- sending ------------------------------------------------------------------------

namespace {

// A new message with `id` made through the host, or null (no host context yet,
// or the host cannot make one).
IPtr<IMessage> newMessage(const Tarvex& processor, const char* id) {
    IPtr<IMessage> message = owned(processor.allocateMessage());
    if (!message || !message->getAttributes())
        return nullptr;
    message->setMessageID(id);
    return message;
}

} // namespace

tresult Tarvex::sendBinary(const char* key, const void* data, uint32 size) {
    IPtr<IMessage> message = newMessage(*this, "BinaryMessage");
    if (!message)
        return kResultOk;
    static const uint8 kNothing = 0;
    message->getAttributes()->setBinary(key, data ? data : &kNothing, size);
    return post(message);
}

tresult Tarvex::sendInt(const char* key, int64 value) {
    IPtr<IMessage> message = newMessage(*this, "IntMessage");
    if (!message)
        return kResultOk;
    message->getAttributes()->setInt(key, value);
    return post(message);
}

tresult Tarvex::sendDouble(const char* key, double value) {
    IPtr<IMessage> message = newMessage(*this, "DoubleMessage");
    if (!message)
        return kResultOk;
    message->getAttributes()->setFloat(key, value);
    return post(message);
}

void Tarvex::sendPatternData() {
    const EngineView& v = currentView();
    PatternDataBlock block;
    block.pattern = v.currentIndex;
    block.stepCount = 0;
    block.playPosition = v.playingStepIndex;
    if (v.patternLength >= 0) {
        block.setName(std::string_view(v.patternName, strnlen(v.patternName, sizeof v.patternName)));
        block.stepCount = v.patternLength;
        for (int32 i = 0; i < block.stepCount; ++i) {
            const PatternStep& s = v.steps[size_t(i)];
            PatternStepData& d = block.steps[i];
            d.note = s.note;
            d.slide = s.slide;
            d.accent = s.accent;
            d.time = s.time;
            d.fineTime = s.fineTime;
            d.fineTune = s.fineTune;
            d.pan = s.pan;
            // Byte 6: the step's last note, which a rest shows in the grid.
            d.reserved[0] = uint8(s.lastNote >= 1 && s.lastNote <= 60 ? s.lastNote : 0);
        }
    }
    sendBinary("PatternData", &block, sizeof block);
}

void Tarvex::sendPlayStop(bool playing) { sendInt("PlayStop", playing ? 1 : 0); }

void Tarvex::sendAudioData() {
    // Drains everything new, also when the message cannot be made (the ring
    // must not fill up while nobody listens).
    const int32 n = engine->scopeRing.read(scopeBytes, ScopeRing::kSize - 1);
    sendBinary("AudioData", scopeBytes, uint32(n));
}

void Tarvex::sendWaveformView() {
    float wave[1024];
    int8 bytes[1024];
    static_assert(sizeof wave / sizeof wave[0] == std::tuple_size_v<decltype(TarvexSynth::displayWave)>);
    engine->copyDisplayWave(wave);
    for (size_t i = 0; i < 1024; ++i)
        bytes[i] = waveByte(wave[i]);
    sendBinary("UpdateWaveform", bytes, sizeof bytes);
}

void Tarvex::sendSequencerSnapshot(int32 mode) {
    SequencerSnapshot snapshot = currentView().lanes;
    snapshot.refreshMode = mode;
    sendBinary("UpdateSequencer", &snapshot, sizeof snapshot);
}

tresult Tarvex::sendOutParam(int32 id, double value) {
    const OutParamMessage record{double(id), value};
    return sendBinary("outparam", &record, sizeof record);
}

void Tarvex::sendSyncParams() {
    float values[kNumParams];
    static_assert(sizeof values == 544);
    const EngineView& view = currentView();
    std::memcpy(values, view.params.data(), sizeof values);
    // The controller must not take the view's values over newer ones of the
    // host's: one that still waits for the engine goes instead, and one the
    // engine took after the view was taken (kept before it left its slot).
    for (int32 id = 0; id < kNumParams; ++id) {
        if (hostValueSet_[size_t(id)].load(std::memory_order_seq_cst))
            values[id] = float(hostValues_[size_t(id)].load(std::memory_order_relaxed));
        else if (int32(lastHostValueView_[size_t(id)].load(std::memory_order_seq_cst) - view.number) >= 0)
            values[id] = float(lastHostValue_[size_t(id)].load(std::memory_order_relaxed));
    }
    sendBinary("syncparam", values, sizeof values);
}

void Tarvex::sendPatternName(int32 slot) {
    if (slot < 0 || slot >= TarvexSynth::kNumPatterns || !engine->bank)
        return;
    const Pattern* p = engine->bank->getPattern(slot);
    if (!p || p->name.empty())
        return;
    sendBinary("setpattername", p->name.data(), uint32(p->name.size()));
}

// ---- the tick -----------------------------------------------------------------------

void Tarvex::onTimer(Timer* /*timer*/) {
    TarvexSynth& e = *engine;
    // While blocks are due the tick never holds the engine, whatever their
    // size: it reads the view a block published and asks for a fresh one for
    // the next block. While none are, it holds the engine just to publish the
    // view itself. Its messages go out when it is done.
    EngineSession session(*this, Access::Read);
    bool published = false;
    if (!e.ownership.blocksDue()) {
        EngineSession publish(*this, Access::Publish);
        // What a block would have taken first: a changed pattern asks for a
        // "PatternData" message.
        e.takePatternChanges();
        e.publishView();
        published = true;
    }
    if (!published)
        e.viewWanted = 1;
    // Patterns and waves replaced meanwhile are freed here, on the UI thread,
    // once no audio block can still be reading them.
    e.releaseRetiredPatterns();
    e.releaseRetiredWaves();

    // Each flag is taken (cleared) before its message is built, so that one
    // raised again meanwhile asks for a further message instead of being lost.
    // The flags of data that comes from the view are raised with the view
    // that holds the data.
    if (takeFlag(e.viewPatternDataDue))
        sendPatternData();
    if (takeFlag(e.playStartDue))
        sendPlayStop(true);
    if (takeFlag(e.playStopDue))
        sendPlayStop(false);

    if (takeFlag(e.midiNoteDue)) {
        // Without a host context the notes wait for a later tick.
        if (IPtr<IMessage> message = newMessage(*this, "BinaryMessage")) {
            MidiNoteEvent notes[kMaxMidiNotes];
            const int32 n = e.midiNoteEvents.take(notes, kMaxMidiNotes);
            message->getAttributes()->setBinary("MidiNote", notes, uint32(n) * uint32(sizeof(MidiNoteEvent)));
            post(message);
        }
    }

    const int32 trigger = e.patternTriggerOut.exchange(-1);
    if (trigger != -1)
        sendDouble("PatternTrigger", double(trigger) / 31.0);

    // The host question goes out once, to a connected peer; until there is
    // one (or a host context to make the message) it stays pending.
    if (presonusQueryPending && getPeer()) {
        if (IPtr<IMessage> message = newMessage(*this, "IntMessage")) {
            message->getAttributes()->setInt("askpresonus", 1);
            presonusQueryPending = 0;  // whatever the answer
            post(message);
        }
    }

    sendAudioData();
    watchOutParams();

    if (takeFlag(e.waveformDue))
        sendWaveformView();
    if (takeFlag(e.viewSnapshotDue))
        sendSequencerSnapshot(0);
    if (takeFlag(e.viewSnapshotFullDue))
        sendSequencerSnapshot(2);
    if (takeFlag(e.viewSyncParamDue))
        sendSyncParams();
    if (takeFlag(e.skinNameChanged)) {
        const std::string skin = e.skinName.str();
        if (!skin.empty())
            sendBinary("updateskinname", skin.data(), uint32(skin.size()));
    }
}

void Tarvex::watchOutParams() {
    const EngineView& v = currentView();

    const float hostPlaying = v.hostPlaying ? 1.0f : 0.0f;
    if (differs(hostPlaying, lastOutParams[tvk3::kParamHostPlaying])) {
        sendOutParam(tvk3::kParamHostPlaying, hostPlaying);
        lastOutParams[tvk3::kParamHostPlaying] = hostPlaying;
    }
    const float internalPlaying = v.internalPlaying ? 1.0f : 0.0f;
    if (differs(internalPlaying, lastOutParams[tvk3::kParamInternalPlaying])) {
        sendOutParam(tvk3::kParamInternalPlaying, internalPlaying);
        lastOutParams[tvk3::kParamInternalPlaying] = internalPlaying;
    }

    // The engine's own parameter 32 remembers the last tempo sent. The echo
    // goes through the queue (the engine may not be held): until a view shows
    // it, the same tempo is not sent again.
    const float tempo = static_cast<float>(v.tempo / 2000.0);
    const float stored = v.params[tvk3::kParamHostTempo];
    if (!differs(stored, queuedTempo_))
        queuedTempo_ = -1.0f;
    if ((differs(tempo, stored) && differs(tempo, queuedTempo_)) || tempoRefreshPending) {
        sendOutParam(tvk3::kParamHostTempo, tempo);
        if (engine->ownership.engineHeld()) {
            ownFreshCopies();  // the tempo reaches every lane set
            engine->setParameter(tvk3::kParamHostTempo, tempo, false);
        } else if (engine->queueParameter(tvk3::kParamHostTempo, tempo)) {
            queuedTempo_ = tempo;
        }
        tempoRefreshPending = 0;
    }

    for (int32 id : {tvk3::kParamWaveform2, tvk3::kParamSeqParamSelect}) {
        const float value = v.params[size_t(id)];
        if (differs(value, lastOutParams[id])) {
            sendOutParam(id, value);
            lastOutParams[id] = value;
        }
    }
}

} // namespace Vst
} // namespace Steinberg
