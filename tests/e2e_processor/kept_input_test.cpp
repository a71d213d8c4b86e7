// The VST3 processor's blocks that find the engine held by the UI side stay
// silent and keep what their notes leave for the next block that runs: the
// keys held (pressed again one per sample) and the releases. However many
// notes come, no note hangs and none that ended meanwhile sounds again.
#include "processor_rig.h"

#include "plugin/paramtable.h"
#include "support/kept_cases.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tvk3::test {
namespace {

// One block of kKeptFrames with `events` (a pitch bend as its parameter);
// its peak.
double runBlock(ProcessorRig& rig, const std::vector<KeptMidi>& events) {
    for (const KeptMidi& m : events) {
        const int16 key = int16(m.data1);
        Event ev{};
        if (m.status == 0x90 && m.data2 > 0)
            ev = host::EventList::noteOn(m.offset, key, float(m.data2) / 127.0f);
        else if (m.status == 0x80 || m.status == 0x90)
            ev = host::EventList::noteOff(m.offset, key, float(m.data2) / 127.0f);
        else if (m.status == 0xE0) {
            rig.changes->add(tvk3::kParamPitchBend, m.offset, double(m.data2 * 128 + m.data1) / 16383.0);
            continue;
        } else
            continue;
        rig.inEvents->addEvent(ev);
    }
    rig.fillOutputs(1e9f);
    EXPECT_EQ(rig.run(kKeptFrames), kResultOk);
    double peak = 0.0;
    for (int32 k = 0; k < kKeptFrames; ++k)
        peak = std::max({peak, double(std::fabs(rig.left[size_t(k)])), double(std::fabs(rig.right[size_t(k)]))});
    return peak;
}

// 0, 65, 200 and 1,100 events in silent blocks. The fault: the blocks kept
// 128 notes (later ones, a release among them, were dropped), put them all
// at the next block's sample 0, where the engine's ring took 64.
TEST(ProcessorKeptInput, SilentBlocksKeepWhatTheirNotesLeave) {
    for (const KeptCase& c : kKeptCases) {
        SCOPED_TRACE(c.name);
        ProcessorRig rig(44100.0, kKeptFrames);
        rig.inEvents = owned(new host::EventList(2048));  // a host's list that holds a whole case
        TarvexSynth& e = rig.engine();
        e.setParameter(26, 2.0 / 3.0 + 0.01, false);  // MIDI In
        for (int i = 0; i < 4; ++i)
            runBlock(rig, {});
        e.ownership.lockUiSide();
        e.ownership.holdEngine();
        for (const std::vector<KeptMidi>& block : keptBlocks(c))
            EXPECT_EQ(runBlock(rig, block), 0.0);
        e.ownership.releaseEngine();
        e.ownership.unlockUiSide();
        KeptRun r;
        tvk3::mostNoteOnsAtOneSample(true);
        for (int32_t k = 0; k < kAfterBlocks; ++k)
            r.peak.push_back(runBlock(rig, afterEvents(c, k)));
        r.mostOns = tvk3::mostNoteOnsAtOneSample(false);
        EXPECT_EQ(judgeKept(c, r, true), "");
    }
}

} // namespace
} // namespace tvk3::test
