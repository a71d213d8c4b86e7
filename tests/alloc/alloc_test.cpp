// The audio thread allocates nothing: every global operator new of this test
// binary is counted while a process call runs, across the paths a block can
// take (stereo, mono, no outputs, 64-bit samples, notes, parameter changes,
// pitch bend, all-notes-off and MIDI output).
#include "e2e_processor/processor_rig.h"

#include "platform/os/settings.h"
#include "alloc/alloc_failure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The counter, shared with the other tests of this binary.
namespace alloccount {
// Global rather than per thread: while set, an allocation on any thread is counted, not only the
// audio call's.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace alloccount

namespace allocfail {
// The definitions of the thread-locals that alloc_failure.h declares extern. Each thread starts
// disarmed.
thread_local long countdown = 0;
thread_local bool failed = false;
thread_local int paused = 0;
} // namespace allocfail

namespace {
using alloccount::allocations;
using alloccount::counting;

// The armed failure is checked before counting, so a failed allocation is never counted. A zero
// size becomes 1 so malloc returns a distinct block. aligned_alloc needs a size that is a multiple
// of the alignment: 100 bytes at 64 rounds to (100+63)/64*64 = 128. Alignments up to max_align_t,
// and the 0 passed by the plain forms, use malloc.
void* countedAlloc(std::size_t size, std::size_t align) {
    if (allocfail::failNow())
        return nullptr;
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                                : std::malloc(size);
    return p;
}
} // namespace

// The throwing forms turn a null result, including an armed failure, into std::bad_alloc.
void* operator new(std::size_t n) {
    if (void* p = countedAlloc(n, 0))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = countedAlloc(n, 0))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = countedAlloc(n, std::size_t(a)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
    if (void* p = countedAlloc(n, std::size_t(a)))
        return p;
    throw std::bad_alloc();
}
// The nothrow forms hand the null through, as the failure header describes.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n, 0); }
// Every form frees with std::free, which releases both malloc and aligned_alloc blocks.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace tvk3::test;

// Allocations made by one process call.
long allocationsDuring(ProcessorRig& rig, int32 numSamples) {
    // Zeroed before counting starts. Only the span of rig.run is counted, so the rig's own set-up
    // and checks do not count.
    allocations = 0;
    counting = true;
    const tresult r = rig.run(numSamples);
    counting = false;
    EXPECT_EQ(r, kResultOk);
    return allocations.load();
}

// Proves the replacement operator new is the one reached: one `new int` counts exactly 1, and the
// delete after counting stops adds nothing.
TEST(Alloc, CounterSeesAllocations) {
    allocations = 0;
    counting = true;
    auto* p = new int(3);
    counting = false;
    delete p;
    EXPECT_EQ(allocations.load(), 1);
}

// Fills the next block with everything a busy block carries.
void loadBusyBlock(ProcessorRig& rig, int block) {
    TarvexSynth& e = rig.engine();
    for (ParamID id = 0; id < 136; ++id)
        rig.changes->add(id, 0, (id * 7 + block) % 100 / 100.0);
    // Parameter 33 gets two points, at samples 0 and 30, so a change lands inside the block.
    rig.changes->add(33, 0, 0.1);
    rig.changes->add(33, 30, 0.9);
    rig.changes->add(41, 0, 1.0);
    // Even events are note-ons at pitch 30+i and odd ones note-offs for the previous pitch: i=1
    // turns off pitch 30, which i=0 started.
    for (int i = 0; i < 80; ++i) {
        Event ev = (i % 2 == 0) ? host::EventList::noteOn(i, int16(30 + i), 0.9f)
                                : host::EventList::noteOff(i, int16(30 + i - 1), 0.2f);
        rig.inEvents->addEvent(ev);
    }
    // 300 queued MIDI outputs alternate 0x90 and 0x80 status bytes at offsets 0..63.
    for (int i = 0; i < 300; ++i)
        e.midiOutQueue.append(MidiOutEvent::make(i % 2 ? 0x80 : 0x90, i % 128, 90, i % 64));
    // Marks every sounding entry and sets allNotesOffDue, so the block also takes the
    // all-notes-off path.
    e.sounding.fill(1);
    e.allNotesOffDue = 1;
}

TEST(Alloc, ProcessAllocatesNothing) {
    // The in-memory settings backend for this test, undone by the reset at its end.
    tvk3::os::Settings::useMemoryBackend();
    ProcessorRig rig(44100.0, 512);
    TarvexSynth& e = rig.engine();
    rig.context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                        ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid |
                        ProcessContext::kCycleActive;

    struct Path {
        const char* name;
        int32 channels;
        int32 sampleSize;
        bool outputs, outEvents, context, midiIn, recording;
    };
    // Columns: channel count, sample size, then the flags for outputs, output events, process
    // context, MIDI-in sync and note recording.
    const Path paths[] = {
        {"stereo", 2, kSample32, true, true, true, false, false},
        {"stereo midi-in", 2, kSample32, true, true, true, true, false},
        {"recording", 2, kSample32, true, true, true, false, true},
        {"mono", 1, kSample32, true, true, true, true, false},
        {"no outputs", 2, kSample32, false, true, true, true, false},
        {"64-bit", 2, kSample64, true, true, true, false, false},
        {"no event output, no context", 2, kSample32, true, false, false, false, false},
    };
    for (const Path& path : paths) {
        rig.bus.numChannels = path.channels;
        rig.sampleSize = path.sampleSize;
        rig.withOutputs = path.outputs;
        rig.withOutputEvents = path.outEvents;
        rig.withContext = path.context;
        e.syncType = path.midiIn ? TarvexSynth::kMidiIn : TarvexSynth::kHostSync;
        e.recordNotes = path.recording ? 1 : 0;
        for (int block = 0; block < 4; ++block) {
            loadBusyBlock(rig, block);
            EXPECT_EQ(allocationsDuring(rig, 512), 0) << path.name << " block " << block;
            // A 17-sample call after each full block catches allocation on short, odd-sized
            // blocks.
            EXPECT_EQ(allocationsDuring(rig, 17), 0) << path.name << " empty block " << block;
        }
        // Empties the output queue and drains up to 64 note events, so each path starts without
        // the previous path's leftovers.
        e.midiOutQueue.clear();
        MidiNoteEvent sink[64];
        e.midiNoteEvents.take(sink, 64);
    }

    // A pattern replaced between blocks (UI thread) changes nothing.
    e.installPattern(0, std::make_unique<Pattern>(8));
    rig.bus.numChannels = 2;
    rig.withOutputs = true;
    EXPECT_EQ(allocationsDuring(rig, 256), 0);
    rig.proc->onTimer(nullptr);
    // Expects no retired pattern left once the timer call has run.
    EXPECT_EQ(e.retiredPatternCount(), 0u);
    tvk3::os::Settings::reset();
}

// The effect rack, the distortion and the delay on, every slot type in every
// slot, at a host rate above and one below 22,050 Hz (the 44.1 kHz render
// path); and a block longer than the set-up maximum, rendered in pieces.
TEST(Alloc, EffectChainAllocatesNothing) {
    tvk3::os::Settings::useMemoryBackend();
    // Two host rates: 48000 Hz above 22,050 Hz and 11025 Hz below it, so both render paths are
    // counted.
    for (double rate : {48000.0, 11025.0}) {
        ProcessorRig rig(rate, 256);
        for (int32 channels : {2, 1}) {
            rig.bus.numChannels = channels;
            for (int32 type = 0; type <= 7; ++type) {
                rig.changes->add(15, 0, 1.0);
                rig.changes->add(17, 0, type % 2 ? 1.0 : 0.0);
                // Types are spread over 0..1 as type/7: type 3 gives about 0.43. Parameters 102
                // and 103 use offsets 3 and 5, so type 0 sets the slots to 0, 3/7 and 5/7.
                rig.changes->add(18, 0, type / 7.0);
                rig.changes->add(22, 0, 1.0);
                rig.changes->add(23, 0, type / 7.0);
                rig.changes->add(101, 0, type / 7.0);
                rig.changes->add(102, 0, (type + 3) % 8 / 7.0);
                rig.changes->add(103, 0, (type + 5) % 8 / 7.0);
                rig.changes->add(104, 0, 0.0);
                for (ParamID id = 107; id <= 133; ++id)
                    rig.changes->add(id, 0, (id * 13 + type) % 10 / 10.0);
                EXPECT_EQ(allocationsDuring(rig, 256), 0) << rate << " type " << type;
                rig.changes->add(105, 0, 1.0); // bypass and back: effect resets
                EXPECT_EQ(allocationsDuring(rig, 200), 0) << rate << " type " << type;
                rig.changes->add(105, 0, 0.0);
                rig.changes->add(15, 0, 0.0); // delay fading out
                // A one-sample block right after the delay is switched off covers the fade-out's
                // first step.
                EXPECT_EQ(allocationsDuring(rig, 1), 0) << rate << " type " << type;
            }
        }

        TarvexSynth& e = rig.engine();
        // The buffers are allocated before counting starts, so only the engine's own work is
        // counted.
        std::vector<float> left(1000), right(1000);
        float* ch[2] = {left.data(), right.data()};
        allocations = 0;
        counting = true;
        // 1000 samples go straight to the engine, past the rig's 256-sample maximum, so the block
        // is rendered in pieces.
        e.processBlock(ch, 1000);
        counting = false;
        EXPECT_EQ(allocations.load(), 0) << rate << " long block";
    }
    tvk3::os::Settings::reset();
}

} // namespace
