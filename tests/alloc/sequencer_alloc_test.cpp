// The playing sequencer allocates nothing on the audio thread: step starts,
// gates, slides and their pan fades, lanes playing and interpolating, step
// recording, reverse play, pattern switches on the grid and at once (with
// their parameter sets and lanes), relocation, the host loop, stop and start,
// the MIDI-out transposition change, and the Internal, Arp and MIDI In types,
// at a normal and at a low host rate.
#include "e2e_processor/processor_rig.h"

#include "platform/os/settings.h"

#include <gtest/gtest.h>

#include <atomic>

namespace alloccount {
extern std::atomic<bool> counting;
extern std::atomic<long> allocations;
} // namespace alloccount

namespace {

using namespace tvk3::test;

// Drives the processor with a playing host transport.
struct PlayingHost {
    explicit PlayingHost(double rate) : rig(rate, 512), rate(rate) {
        rig.context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                            ProcessContext::kProjectTimeMusicValid;
    }

    // One block; the allocations it made.
    long block(int32 frames) {
        const double spb = rate * 60.0 / rig.context.tempo;
        rig.context.projectTimeSamples = position;
        rig.context.projectTimeMusic = double(position) / spb;
        alloccount::allocations = 0;
        alloccount::counting = true;
        const tresult r = rig.run(frames);
        alloccount::counting = false;
        EXPECT_EQ(r, kResultOk);
        if (rig.context.state & ProcessContext::kPlaying)
            position += frames;
        return alloccount::allocations.load();
    }
    long blocks(int count, int32 frames = 512) {
        long total = 0;
        for (int i = 0; i < count; ++i)
            total += block(frames);
        return total;
    }
    void note(Event ev) { rig.inEvents->addEvent(ev); }
    void setPlaying(bool on) {
        if (on)
            rig.context.state |= ProcessContext::kPlaying;
        else
            rig.context.state &= ~uint32(ProcessContext::kPlaying);
    }

    ProcessorRig rig;
    double rate;
    int64 position = 0;
};

TEST(Alloc, PlayingSequencerAllocatesNothing) {
    tvk3::os::Settings::useMemoryBackend();
    for (double rate : {44100.0, 11025.0}) {
        PlayingHost host(rate);
        TarvexSynth& e = host.rig.engine();
        ProcessorRig& rig = host.rig;

        // Lanes that play and glide, on the current pattern's set.
        for (int32 step = 0; step < 32; step += 3) {
            rig.changes->add(47, 0, 2.0 / 14.0);
            host.block(64);
            e.setLaneStepValue(step, step / 32.0);
        }
        AutomationLane* lane = e.activeLanes->getLane(3);
        lane->active = 1;
        lane->empty = 0;
        lane->interpolate = 1;
        Pattern* p = e.bank->getPattern(0);
        p->steps[2].pan = 0.1;
        p->steps[3].pan = 0.9;
        EXPECT_EQ(host.blocks(200), 0) << rate << " playing";
        EXPECT_NE(e.playingStep, nullptr) << rate;

        // Step recording from held keys, reverse play, a groove.
        rig.changes->add(28, 0, 1.0);
        rig.changes->add(88, 0, 1.0);
        rig.changes->add(9, 0, 0.5);
        host.note(host::EventList::noteOn(0, 48, 0.9f));
        host.note(host::EventList::noteOn(0, 52, 0.5f));
        EXPECT_EQ(host.blocks(100), 0) << rate << " recording";
        rig.changes->add(28, 0, 0.0);
        rig.changes->add(88, 0, 0.0);

        // Pattern switches: on the grid, then at once in Free mode, each
        // bringing its own parameters and lanes.
        rig.changes->add(14, 0, 2.0 / 31.0);
        EXPECT_EQ(host.blocks(200), 0) << rate << " grid switch";
        EXPECT_EQ(e.currentIndex, 2) << rate;
        rig.changes->add(11, 0, 0.0);
        rig.changes->add(14, 0, 5.0 / 31.0);
        EXPECT_EQ(host.blocks(20), 0) << rate << " free switch";
        EXPECT_EQ(e.currentIndex, 5) << rate;

        // Relocation, the loop, stop and start, a transposition change.
        host.position += 30000;
        EXPECT_EQ(host.blocks(10), 0) << rate << " relocation";
        rig.context.state |= ProcessContext::kCycleActive;
        rig.context.cycleStartMusic = 0.0;
        rig.context.cycleEndMusic = 0.5;
        host.position = 0;
        EXPECT_EQ(host.blocks(100, 500), 0) << rate << " loop";
        rig.context.state &= ~uint32(ProcessContext::kCycleActive);
        rig.changes->add(36, 0, 0.75);
        EXPECT_EQ(host.blocks(10), 0) << rate << " transpose";
        host.setPlaying(false);
        EXPECT_EQ(host.blocks(10), 0) << rate << " stop";
        host.setPlaying(true);
        EXPECT_EQ(host.blocks(10), 0) << rate << " start";

        // Internal: play and stop.
        rig.changes->add(26, 0, 0.34);
        EXPECT_EQ(host.blocks(5), 0) << rate << " to Internal";
        e.startInternalPlay();
        EXPECT_EQ(host.blocks(50), 0) << rate << " internal";
        e.internalPlaying = 0;
        e.stopping = 1;
        EXPECT_EQ(host.blocks(5), 0) << rate << " internal stop";

        // Arp: keys start and transpose, the last release stops.
        rig.changes->add(26, 0, 1.0);
        host.note(host::EventList::noteOn(0, 60, 0.8f));
        EXPECT_EQ(host.blocks(30), 0) << rate << " arp";
        host.note(host::EventList::noteOn(10, 67, 0.8f));
        EXPECT_EQ(host.blocks(30), 0) << rate << " arp transposed";
        EXPECT_EQ(e.arpTranspose, 7) << rate;
        host.note(host::EventList::noteOff(0, 67, 0.0f));
        host.note(host::EventList::noteOff(5, 60, 0.0f));
        EXPECT_EQ(host.blocks(5), 0) << rate << " arp released";

        // MIDI In: notes, a legato glide, the release.
        rig.changes->add(26, 0, 0.67);
        EXPECT_EQ(host.blocks(5), 0) << rate << " to MIDI In";
        host.note(host::EventList::noteOn(3, 48, 1.0f));
        EXPECT_EQ(host.blocks(10), 0) << rate << " midi in";
        EXPECT_EQ(e.seq.voiceActive, 1) << rate;
        host.note(host::EventList::noteOn(100, 55, 0.3f));
        host.note(host::EventList::noteOff(300, 48, 0.0f));
        EXPECT_EQ(host.blocks(30), 0) << rate << " midi in glide";
        host.note(host::EventList::noteOff(0, 55, 0.0f));
        EXPECT_EQ(host.blocks(10), 0) << rate << " midi in release";
        rig.changes->add(26, 0, 0.0);
        EXPECT_EQ(host.blocks(20), 0) << rate << " back to HostSync";

        e.midiOutQueue.clear();
        MidiNoteEvent sink[64];
        e.midiNoteEvents.take(sink, 64);
    }
    tvk3::os::Settings::reset();
}

} // namespace
