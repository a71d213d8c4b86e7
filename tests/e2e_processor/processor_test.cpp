// The audio processor driven directly, block by block: transport copy,
// parameter queues, pitch bend, note input, rendering, all-notes-off, MIDI
// output with transposition, bus arrangements and state calls.
#include "e2e_processor/processor_rig.h"

#include "platform/os/settings.h"
#include "platform/vst3/streams.h"
#include "plugin/ids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tvk3::test;

// Keeps settings in memory for the duration of each test and resets them afterwards, so tests do
// not depend on one another's stored settings.
class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { tvk3::os::Settings::useMemoryBackend(); }
    void TearDown() override { tvk3::os::Settings::reset(); }
};

std::u16string busName(IComponent* c, MediaType type, BusDirection dir, int32 index) {
    BusInfo info{};
    if (c->getBusInfo(type, dir, index, info) != kResultTrue)
        return u"<none>";
    return std::u16string(reinterpret_cast<const char16_t*>(info.name));
}

TEST_F(ProcessorTest, InitializeAddsTheThreeBuses) {
    IPtr<Tarvex> p = owned(new Tarvex());
    ASSERT_EQ(p->initialize(nullptr), kResultOk);
    EXPECT_EQ(p->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(p->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(p->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(p->getBusCount(kEvent, kOutput), 1);
    EXPECT_EQ(busName(p, kAudio, kOutput, 0), u"Stereo Out");
    EXPECT_EQ(busName(p, kEvent, kInput, 0), u"MIDI In");
    EXPECT_EQ(busName(p, kEvent, kOutput, 0), u"MIDI Out Tarvex");
    BusInfo info{};
    ASSERT_EQ(p->getBusInfo(kAudio, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, kMain);
    EXPECT_TRUE(info.flags & BusInfo::kDefaultActive);
    ASSERT_EQ(p->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
    // The MIDI input bus offers 16 channels.
    EXPECT_EQ(info.channelCount, 16);

    EXPECT_EQ(p->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(p->getProcessContextRequirements(), 0x7ffu);
    EXPECT_EQ(p->getLatencySamples(), 0u);
    EXPECT_EQ(p->getTailSamples(), 0u);
    TUID cid{};
    EXPECT_EQ(p->getControllerClassId(cid), kResultTrue);
    EXPECT_TRUE(kTarvexControllerUID == cid);
    p->terminate();
    // After terminate the buses are gone, so the output count drops to 0.
    EXPECT_EQ(p->getBusCount(kAudio, kOutput), 0);
}

TEST_F(ProcessorTest, BusArrangements) {
    IPtr<Tarvex> p = owned(new Tarvex());
    ASSERT_EQ(p->initialize(nullptr), kResultOk);
    SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo;
    SpeakerArrangement in = SpeakerArr::kStereo;
    SpeakerArrangement two[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    // 0x7 has three speaker bits set, a three-speaker arrangement that a single mono or stereo
    // output cannot take.
    SpeakerArrangement none = SpeakerArr::kEmpty, three = 0x7;

    // Refused: an input, two outputs, no output, no speaker, three speakers.
    EXPECT_EQ(p->setBusArrangements(&in, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, two, 2), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, nullptr, 0), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, &none, 1), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, &three, 1), kResultFalse);
    // After the five refusals the output bus is still the stereo one it started with.
    EXPECT_EQ(busName(p, kAudio, kOutput, 0), u"Stereo Out");

    // Mono re-creates the output as "Mono Out".
    ASSERT_EQ(p->setBusArrangements(nullptr, 0, &mono, 1), kResultOk);
    ASSERT_EQ(p->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(busName(p, kAudio, kOutput, 0), u"Mono Out");
    SpeakerArrangement arr = 0;
    ASSERT_EQ(p->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kMono);
    // Kept so that the next call can show whether the bus object was replaced.
    AudioBus* monoBus = p->getAudioOutput(0);

    // The same again leaves the bus alone.
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, &mono, 1), kResultOk);
    // The same pointer means a repeated mono arrangement did not re-create the bus.
    EXPECT_EQ(p->getAudioOutput(0), monoBus);

    // Another one-speaker arrangement re-creates it with that arrangement.
    SpeakerArrangement left = SpeakerArr::kSpeakerL;
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, &left, 1), kResultOk);
    ASSERT_EQ(p->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kSpeakerL);

    // Stereo afterwards keeps the name.
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    EXPECT_EQ(busName(p, kAudio, kOutput, 0), u"Mono Out");
    ASSERT_EQ(p->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    // The event buses are untouched throughout.
    EXPECT_EQ(p->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(p->getBusCount(kEvent, kOutput), 1);

    // Without an output bus both forms are refused.
    p->terminate();
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, &stereo, 1), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
}

TEST_F(ProcessorTest, ActivationPreparesTheEngine) {
    ProcessorRig rig(96000.0, 333);
    // The sample rate and maximum block size given to setupProcessing reach the engine when the
    // rig activates the processor.
    EXPECT_DOUBLE_EQ(rig.engine().sampleRate, 96000.0);
    EXPECT_EQ(rig.engine().maxBlockSize, 333);
    rig.engine().deferredRandom = 1;
    rig.proc->setActive(false);
    // Deactivation clears a pending deferredRandom.
    EXPECT_EQ(rig.engine().deferredRandom.load(), 0);
    // Activated again before the rig's destructor calls setActive(false) and terminate.
    rig.proc->setActive(true);
}

TEST_F(ProcessorTest, TransportIsCopiedFieldByField) {
    ProcessorRig rig(48000.0);
    ProcessContext& c = rig.context;
    c.state = ProcessContext::kPlaying | ProcessContext::kCycleActive | ProcessContext::kTempoValid |
              ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid;
    c.tempo = 140.0;
    c.timeSigNumerator = 7;
    c.timeSigDenominator = 8;
    c.projectTimeSamples = 1234;
    c.continousTimeSamples = 5678;
    c.systemTime = 999;
    c.projectTimeMusic = 10.5;
    c.barPositionMusic = 8.0;
    c.cycleStartMusic = 4.0;
    c.cycleEndMusic = 12.0;
    ASSERT_EQ(rig.run(64), kResultOk);
    const TransportCopy& t = rig.engine().transport;
    EXPECT_EQ(t.playing, 1);
    EXPECT_EQ(t.contextPresent, 1);
    EXPECT_EQ(t.cycleActive, 1);
    EXPECT_EQ(t.musicPositionValid, 1);
    EXPECT_EQ(t.barPositionValid, 1);
    EXPECT_EQ(t.tempoValid, 1);
    EXPECT_DOUBLE_EQ(t.tempo, 140.0);
    EXPECT_DOUBLE_EQ(t.signatureNumerator, 7.0);
    EXPECT_DOUBLE_EQ(t.signatureDenominator, 8.0);
    EXPECT_EQ(t.projectTimeSamples, 1234);
    EXPECT_EQ(t.continuousTimeSamples, 5678);
    EXPECT_EQ(t.systemTime, 999);
    EXPECT_DOUBLE_EQ(t.musicPosition, 10.5);
    EXPECT_DOUBLE_EQ(t.barPosition, 8.0);
    EXPECT_DOUBLE_EQ(t.sampleRate, 48000.0);
    // 48000 × 60 / 140 ≈ 20571.43 samples per beat.
    EXPECT_DOUBLE_EQ(t.samplesPerBeat, 48000.0 * 60.0 / 140.0);
    EXPECT_DOUBLE_EQ(t.cycleStart, 4.0);
    EXPECT_DOUBLE_EQ(t.cycleEnd, 12.0);

    // No valid tempo (or an unusable one): 120 BPM. Positions without their
    // valid bits read 0; the cycle is copied whatever its bit says.
    struct Case {
        uint32 state;
        double tempo;
    };
    // Four unusable cases: no tempo bit, and the bit set with tempo 0, −5 or NaN.
    for (Case k : {Case{0u, 90.0}, Case{uint32(ProcessContext::kTempoValid), 0.0},
                   Case{uint32(ProcessContext::kTempoValid), -5.0},
                   Case{uint32(ProcessContext::kTempoValid), std::numeric_limits<double>::quiet_NaN()}}) {
        c.state = k.state;
        c.tempo = k.tempo;
        ASSERT_EQ(rig.run(64), kResultOk);
        EXPECT_DOUBLE_EQ(t.tempo, 120.0) << k.tempo;
        // At the 120 BPM fallback, 48000 × 60 / 120 = 24000 samples, which is 48000 × 0.5.
        EXPECT_DOUBLE_EQ(t.samplesPerBeat, 48000.0 * 0.5);
        // The kPlaying bit is absent in every case, so playing reads 0.
        EXPECT_EQ(t.playing, 0);
        EXPECT_DOUBLE_EQ(t.musicPosition, 0.0);
        EXPECT_DOUBLE_EQ(t.barPosition, 0.0);
        // The context still holds cycle end 12, and it is copied although kCycleActive is now
        // clear.
        EXPECT_DOUBLE_EQ(t.cycleEnd, 12.0);
    }

    // Without a context the previous copy stays.
    c.state = ProcessContext::kTempoValid;
    c.tempo = 100.0;
    ASSERT_EQ(rig.run(64), kResultOk);
    // From here on the block gets a null context, so the tempo of 200 written into it is never
    // read.
    rig.withContext = false;
    c.tempo = 200.0;
    ASSERT_EQ(rig.run(64), kResultOk);
    EXPECT_DOUBLE_EQ(t.tempo, 100.0);
}

TEST_F(ProcessorTest, OnlyTheLastPointOfEachQueueIsApplied) {
    ProcessorRig rig;
    TarvexSynth& e = rig.engine();
    // Three points for CutOff at offsets 0, 10 and 20; only the last value, 0.9, is applied.
    rig.changes->add(3, 0, 0.1);
    rig.changes->add(3, 10, 0.4);
    rig.changes->add(3, 20, 0.9);
    rig.changes->add(35, 5, 0.25);
    // An id outside the parameter table is ignored without failing the block.
    rig.changes->add(500, 0, 0.7);   // not a parameter of ours
    // A NaN point leaves Volume at 1.0.
    rig.changes->add(0, 0, std::numeric_limits<double>::quiet_NaN());
    // 3.0 for parameter 19 is clamped to 1.0.
    rig.changes->add(19, 0, 3.0);    // clamped
    int32 index = 0;
    // A queue with no points leaves parameter 4 at the value it had before the block.
    rig.changes->addParameterData(ParamID(4), index);  // a queue without points
    const float before4 = e.params[4];
    ASSERT_EQ(rig.run(64), kResultOk);
    EXPECT_EQ(e.params[3], 0.9f);
    // The CutOff change also reaches patternParams[0].
    EXPECT_EQ(e.patternParams[0][3], 0.9f);
    EXPECT_EQ(e.params[35], 0.25f);
    EXPECT_EQ(e.params[0], 1.0f);
    EXPECT_EQ(e.params[19], 1.0f);
    EXPECT_EQ(e.params[4], before4);
}

TEST_F(ProcessorTest, PitchBend) {
    ProcessorRig rig;
    TarvexSynth& e = rig.engine();
    struct Case {
        double range, wheel, factor;
    };
    // Cases of range and wheel against the factor: full range at full wheel doubles the pitch,
    // half range gives 2^(6/12), range 0.05 gives no bend, wheel 0 halves and wheel 0.5 leaves
    // 1.0.
    for (Case k : {Case{1.0, 1.0, 2.0}, Case{0.5, 1.0, std::pow(2.0, 6.0 / 12.0)}, Case{0.05, 1.0, 1.0},
                   Case{1.0, 0.0, 0.5}, Case{1.0, 0.5, 1.0}}) {
        // Range (41) and wheel (33) go in the same block, so the new range applies to the wheel
        // value given with it.
        rig.changes->add(41, 0, k.range);
        rig.changes->add(33, 0, k.wheel);
        ASSERT_EQ(rig.run(32), kResultOk);
        EXPECT_NEAR(e.pitchBendFactor, k.factor, 1e-12) << k.range << " " << k.wheel;
    }

    // Recording notes in HostSync: the wheel marks slides instead of bending.
    e.pitchBendFactor = 1.0;
    // With recordNotes set, the wheel sets bendUp at 0.95 and bendDown at 0.05, sets neither at
    // 0.55 or 0.45, and leaves the factor at 1.0.
    e.recordNotes = 1;
    struct Mark {
        double wheel;
        uint8_t up, down;
    };
    for (Mark m : {Mark{0.95, 1, 0}, Mark{0.05, 0, 1}, Mark{0.55, 0, 0}, Mark{0.45, 0, 0}}) {
        rig.changes->add(33, 0, m.wheel);
        ASSERT_EQ(rig.run(32), kResultOk);
        EXPECT_EQ(e.bendUp, m.up) << m.wheel;
        EXPECT_EQ(e.bendDown, m.down) << m.wheel;
        EXPECT_DOUBLE_EQ(e.pitchBendFactor, 1.0);
    }
    // In another sync type the wheel bends even while recording.
    e.syncType = TarvexSynth::kMidiIn;
    rig.changes->add(33, 0, 1.0);
    ASSERT_EQ(rig.run(32), kResultOk);
    EXPECT_DOUBLE_EQ(e.pitchBendFactor, 2.0);
}

TEST_F(ProcessorTest, NoteEventsReachTheEngine) {
    ProcessorRig rig;
    // No output bus: the notes are taken but not yet played, so the ring can be read.
    rig.withOutputs = false;
    TarvexSynth& e = rig.engine();
    e.syncType = TarvexSynth::kMidiIn;
    auto& in = *rig.inEvents;
    Event ev = host::EventList::noteOn(5, 60, 0.5f);
    in.addEvent(ev);
    // Keys 128 and −1 lie outside 0..127 and are skipped.
    ev = host::EventList::noteOn(6, 128, 1.0f);  // outside 0..127: skipped
    in.addEvent(ev);
    ev = host::EventList::noteOn(7, -1, 1.0f);
    in.addEvent(ev);
    // Velocity 1.7 is clamped to 127, and NaN below becomes 0.
    ev = host::EventList::noteOn(8, 61, 1.7f);  // clamped to 127
    in.addEvent(ev);
    ev = host::EventList::noteOn(9, 62, std::numeric_limits<float>::quiet_NaN());
    in.addEvent(ev);
    ev = host::EventList::noteOff(10, 60, -3.0f);
    in.addEvent(ev);
    // An offset of 900 in a 64-sample block lands on sample 63.
    ev = host::EventList::noteOff(900, 61, 0.25f);  // offset past the block: its last sample
    in.addEvent(ev);
    // A poly pressure event is not a note and adds nothing to the ring.
    Event other{};
    other.type = Event::kPolyPressureEvent;
    in.addEvent(other);
    ASSERT_EQ(rig.run(64), kResultOk);

    const MidiInRing& ring = e.midiInRing;
    ASSERT_EQ(ring.writeIndex, 5);
    // Kind 1 is a note-on and kind 2 a note-off; velocities scale by 127 and round down, so 0.5
    // gives 63 and 0.25 gives 31.
    const MidiNoteEvent expected[5] = {{1, 60, 5, 63}, {1, 61, 8, 127}, {1, 62, 9, 0}, {2, 60, 10, 0}, {2, 61, 63, 31}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ring.records[i].kind, expected[i].kind) << i;
        EXPECT_EQ(ring.records[i].note, expected[i].note) << i;
        EXPECT_EQ(ring.records[i].offset, expected[i].offset) << i;
        EXPECT_EQ(ring.records[i].velocity, expected[i].velocity) << i;
    }
    // The record after the five notes is zero, the end mark.
    EXPECT_EQ(ring.records[5].kind, 0);
    EXPECT_EQ(ring.records[5].note, 0);
    // midiNoteDue is raised, and midiNoteEvents holds the same five notes.
    EXPECT_EQ(e.midiNoteDue.load(), 1);
    MidiNoteEvent taken[64];
    EXPECT_EQ(e.midiNoteEvents.take(taken, 64), 5);

    // The next block starts the ring afresh.
    e.midiNoteDue = 0;
    ASSERT_EQ(rig.run(64), kResultOk);
    // An empty block resets the write index and puts the end mark at record 0.
    EXPECT_EQ(ring.writeIndex, 0);
    EXPECT_EQ(ring.records[0].kind, 0);
    EXPECT_EQ(e.midiNoteDue.load(), 0);
}

// With exactly 64 events the end mark still follows them; with more, the
// extra events of the block fold into the ring's overflow and the end mark
// stays.
TEST_F(ProcessorTest, MidiInRingKeepsItsEndMark) {
    // Notes alternate on and off, two events per key from 40 upwards: 64 events fill the ring
    // exactly, and 80 go past it.
    for (int total : {64, 80}) {
        ProcessorRig rig;
        rig.withOutputs = false;  // read the ring before the render plays it
        TarvexSynth& e = rig.engine();
        e.syncType = TarvexSynth::kMidiIn;
        for (int i = 0; i < total; ++i) {
            Event ev = (i % 2 == 0) ? host::EventList::noteOn(i, int16(40 + i / 2), 0.8f)
                                    : host::EventList::noteOff(i, int16(40 + i / 2), 0.f);
            rig.inEvents->addEvent(ev);
        }
        ASSERT_EQ(rig.run(128), kResultOk);
        const MidiInRing& ring = e.midiInRing;
        // The write index stops at 64 in both cases.
        ASSERT_EQ(ring.writeIndex, 64) << total;
        EXPECT_EQ(ring.records[0].kind, 1);
        EXPECT_EQ(ring.records[0].note, 40);
        // Event 63 is the note-off of key 40 + 63 / 2 = 71, so no note kept in the ring is left
        // on.
        EXPECT_EQ(ring.records[63].kind, 2);  // the last kept note is stopped too
        EXPECT_EQ(ring.records[63].note, 40 + 31);
        // Record 64 holds the end mark, so the ring has room for one record beyond its 64 notes.
        EXPECT_EQ(ring.records[64].kind, 0);
        // The overflow is empty only when no event went past the 64 kept in the ring.
        EXPECT_EQ(ring.overflow.empty(), total == 64);
    }
}

TEST_F(ProcessorTest, RendersSilenceOfTheBlockSize) {
    ProcessorRig rig;
    // 0.75 marks every sample the block leaves alone, and the silence flags are set, so that
    // clearing them is visible.
    rig.fillOutputs(0.75f);
    rig.bus.silenceFlags = 3;
    ASSERT_EQ(rig.run(100), kResultOk);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(rig.left[i], 0.f);
        ASSERT_EQ(rig.right[i], 0.f);
    }
    // Sample 100 keeps 0.75: only numSamples samples are written.
    EXPECT_EQ(rig.left[100], 0.75f);
    EXPECT_EQ(rig.bus.silenceFlags, 0u);
    EXPECT_EQ(rig.engine().outputChannels, 2);

    // Mono bus: one channel written.
    rig.fillOutputs(0.75f);
    // With one channel only left is written, and the engine records a single output channel.
    rig.bus.numChannels = 1;
    ASSERT_EQ(rig.run(50), kResultOk);
    EXPECT_EQ(rig.engine().outputChannels, 1);
    EXPECT_EQ(rig.left[49], 0.f);
    EXPECT_EQ(rig.right[0], 0.75f);

    // 64-bit samples are not rendered.
    rig.fillOutputs(0.75f);
    rig.bus.numChannels = 2;
    // The buffers stay float, but with kSample64 declared nothing is written into them.
    rig.sampleSize = kSample64;
    ASSERT_EQ(rig.run(50), kResultOk);
    EXPECT_EQ(rig.left[0], 0.75f);
}

// Queues notes as the sequencer would.
void queueNote(TarvexSynth& e, int32 status, int32 note, int32 velocity, int32 offset) {
    ASSERT_TRUE(e.midiOutQueue.append(MidiOutEvent::make(status, note, velocity, offset)));
}

TEST_F(ProcessorTest, MidiOutputIsTransposedAndLimited) {
    ProcessorRig rig;
    TarvexSynth& e = rig.engine();
    struct Case {
        int32 note;
        double transpose;
        int16 out;
    };
    // The cases fit a shift of (transpose − 0.5) × 48 semitones, clamped to 0..127: 0.75 gives +12
    // (60 → 72), 1.0 gives +24, 0.26 gives −11.52 and lands on 49, and 120 + 12 is clamped to 127.
    for (Case k : {Case{60, 0.75, 72}, Case{120, 0.75, 127}, Case{10, 0.0, 0}, Case{60, 0.5, 60},
                   Case{60, 1.0, 84}, Case{60, 0.26, 49}}) {
        e.params[36] = float(k.transpose);
        queueNote(e, 0x90, k.note, 100, 7);
        queueNote(e, 0x80, k.note, 0, 9);
        ASSERT_EQ(rig.run(64), kResultOk);
        host::EventList& out = *rig.outEvents;
        ASSERT_EQ(out.getEventCount(), 2);
        const Event& on = out.at(0);
        EXPECT_EQ(on.type, Event::kNoteOnEvent);
        EXPECT_EQ(on.busIndex, 0);
        EXPECT_EQ(on.sampleOffset, 7);
        EXPECT_EQ(on.noteOn.pitch, k.out) << k.note << " " << k.transpose;
        // The note id of each sent note is its output pitch.
        EXPECT_EQ(on.noteOn.noteId, k.out);
        EXPECT_EQ(on.noteOn.channel, 0);
        EXPECT_FLOAT_EQ(on.noteOn.velocity, 100.f / 127.f);
        EXPECT_EQ(on.noteOn.length, 0);
        const Event& off = out.at(1);
        EXPECT_EQ(off.type, Event::kNoteOffEvent);
        EXPECT_EQ(off.sampleOffset, 9);
        EXPECT_EQ(off.noteOff.pitch, k.out);
        EXPECT_EQ(off.noteOff.noteId, k.out);
        EXPECT_EQ(off.noteOff.velocity, 0.f);
        // The queue is emptied in the same block that sends its notes.
        EXPECT_EQ(e.midiOutQueue.writeCount, 0);
    }
    // An empty queue adds nothing.
    ASSERT_EQ(rig.run(64), kResultOk);
    EXPECT_EQ(rig.outEvents->getEventCount(), 0);

    // Without an output event list the notes cannot leave and are dropped.
    queueNote(e, 0x90, 60, 100, 0);
    rig.withOutputEvents = false;
    ASSERT_EQ(rig.run(64), kResultOk);
    EXPECT_EQ(e.midiOutQueue.writeCount, 0);
}

TEST_F(ProcessorTest, AllNotesOffEndsEverySoundingNote) {
    ProcessorRig rig;
    TarvexSynth& e = rig.engine();
    // 0.5 is no transposition, so pitches 3 and 50 leave unchanged.
    e.params[36] = 0.5f;
    e.sounding[3] = 1;
    e.sounding[50] = 1;
    e.allNotesOffDue = 1;
    ASSERT_EQ(rig.run(64), kResultOk);
    host::EventList& out = *rig.outEvents;
    ASSERT_EQ(out.getEventCount(), 2);
    EXPECT_EQ(out.at(0).type, Event::kNoteOffEvent);
    EXPECT_EQ(out.at(0).noteOff.pitch, 3);
    // Every note-off from all-notes-off is at sample 0.
    EXPECT_EQ(out.at(0).sampleOffset, 0);
    EXPECT_EQ(out.at(1).noteOff.pitch, 50);
    EXPECT_EQ(e.sounding[3], 0);
    EXPECT_EQ(e.sounding[50], 0);
    EXPECT_EQ(e.allNotesOffDue.load(), 0);
    // The flag and the sounding entries were cleared, so a second block sends nothing.
    ASSERT_EQ(rig.run(64), kResultOk);
    EXPECT_EQ(out.getEventCount(), 0);
}

TEST_F(ProcessorTest, WithoutOutputBusesNotesArriveButNothingIsRenderedOrSent) {
    ProcessorRig rig;
    TarvexSynth& e = rig.engine();
    e.syncType = TarvexSynth::kMidiIn;
    rig.withOutputs = false;
    Event ev = host::EventList::noteOn(0, 64, 1.0f);
    rig.inEvents->addEvent(ev);
    // One queued note-on, one sounding key and a pending all-notes-off, all set up before a block
    // with no outputs.
    queueNote(e, 0x90, 60, 100, 0);
    e.sounding[60] = 1;
    e.allNotesOffDue = 1;
    rig.fillOutputs(0.5f);
    ASSERT_EQ(rig.run(64), kResultOk);
    // The incoming note still reaches the ring.
    EXPECT_EQ(e.midiInRing.writeIndex, 1);
    EXPECT_EQ(e.midiInRing.records[0].note, 64);
    EXPECT_EQ(rig.outEvents->getEventCount(), 0);
    // Nothing is sent; the queued note and the all-notes-off wait, and the buffer keeps its 0.5.
    EXPECT_EQ(e.midiOutQueue.writeCount, 1);  // kept for the next block
    EXPECT_EQ(e.allNotesOffDue.load(), 1);
    EXPECT_EQ(rig.left[0], 0.5f);

    // The next block with outputs sends what waited.
    rig.withOutputs = true;
    ASSERT_EQ(rig.run(64), kResultOk);
    // The queued note-on comes first, then a note-off; no off was queued, so the off comes from
    // the waiting all-notes-off.
    ASSERT_EQ(rig.outEvents->getEventCount(), 2);
    EXPECT_EQ(rig.outEvents->at(0).type, Event::kNoteOnEvent);
    EXPECT_EQ(rig.outEvents->at(1).type, Event::kNoteOffEvent);
}

TEST_F(ProcessorTest, SixtyFourBitBlocksStillSendMidi) {
    ProcessorRig rig;
    TarvexSynth& e = rig.engine();
    // A 64-bit block renders nothing but still sends the queued note.
    rig.sampleSize = kSample64;
    queueNote(e, 0x90, 60, 100, 0);
    ASSERT_EQ(rig.run(64), kResultOk);
    EXPECT_EQ(rig.outEvents->getEventCount(), 1);
}

TEST_F(ProcessorTest, StateCallsRefuseNothingToRead) {
    ProcessorRig rig;
    // Null streams and an empty stream are refused.
    EXPECT_EQ(rig.proc->setState(nullptr), kResultFalse);
    EXPECT_EQ(rig.proc->getState(nullptr), kResultFalse);
    IPtr<MemoryStream> empty = owned(new MemoryStream());
    EXPECT_EQ(rig.proc->setState(empty), kResultFalse);
    // The whole state chunk is written.
    IPtr<MemoryStream> out = owned(new MemoryStream());
    EXPECT_EQ(rig.proc->getState(out), kResultOk);
    // getState writes a chunk of fixed size, 168837 bytes.
    EXPECT_EQ(out->getSize(), 168837);
    // A stream with bytes goes to the engine, which refuses a malformed chunk.
    const char bytes[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    IPtr<MemoryStream> some = owned(new MemoryStream(bytes, sizeof bytes));
    EXPECT_EQ(rig.proc->setState(some), kResultFalse);
}

TEST_F(ProcessorTest, ReplacedPatternsAreFreedByTheTimerAfterABlock) {
    ProcessorRig rig;
    TarvexSynth& e = rig.engine();
    ASSERT_EQ(rig.run(64), kResultOk);
    // Installing a pattern retires the one it replaces.
    e.installPattern(0, std::make_unique<Pattern>(12));
    EXPECT_EQ(e.retiredPatternCount(), 1u);
    // A timer tick before any block has run since the install does not free the retired pattern.
    rig.proc->onTimer(nullptr);
    EXPECT_EQ(e.retiredPatternCount(), 1u);
    ASSERT_EQ(rig.run(64), kResultOk);
    // After a block the new 12-step pattern is current, and the next tick frees the retired one.
    EXPECT_EQ(e.currentPattern.load()->length, 12);
    rig.proc->onTimer(nullptr);
    EXPECT_EQ(e.retiredPatternCount(), 0u);
}

} // namespace
