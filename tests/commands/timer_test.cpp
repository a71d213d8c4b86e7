// The status timer on a processor linked into the test, ticked by hand.
#include "commands/rig.h"

#include <gtest/gtest.h>

namespace {

using namespace tvk3::test;

// A rig whose start-up messages (the host question, the first tempo) are done.
struct QuietRig : CommandRig {
    // One tick takes the start-up messages, then the log is cleared so each test sees only what
    // its own ticks send.
    QuietRig() {
        tick();
        router.clear();
    }
};

// A plain CommandRig is used so that the first tick's host question and tempo join every due item,
// which fixes the whole order in one list.
TEST(StatusTimer, OneTickSendsInItsFixedOrder) {
    CommandRig rig;
    TarvexSynth& e = rig.engine();
    e.patternDataDue = 1;
    e.playStartDue = 1;
    e.playStopDue = 1;
    e.midiNoteEvents.push({1, 60, 0, 100});
    e.midiNoteDue = 1;
    e.patternTriggerOut = 5;
    e.internalPlaying = 1;
    e.waveformDue = 1;
    e.snapshotDue = 1;
    e.snapshotFullDue = 1;
    e.syncParamDue = 1;
    e.skinName = "dark";
    e.skinNameChanged = 1;

    rig.tick();
    // PlayStop goes out twice, start (1) before stop (0). The two UpdateSequencer snapshots carry
    // refresh modes 0 and then 2.
    EXPECT_EQ(rig.sentKeys(),
              (std::vector<std::string>{"PatternData", "PlayStop", "PlayStop", "MidiNote", "PatternTrigger",
                                        "askpresonus", "AudioData", "outparam", "outparam", "UpdateWaveform",
                                        "UpdateSequencer", "UpdateSequencer", "syncparam", "updateskinname"}));
    const auto& log = rig.router.messages();
    EXPECT_EQ(log[1].intValue("PlayStop"), 1);
    EXPECT_EQ(log[2].intValue("PlayStop"), 0);
    EXPECT_EQ(log[4].id, "DoubleMessage");
    // The trigger index 5 goes out as 5/31 in a DoubleMessage, and the engine's value is reset to
    // -1.
    EXPECT_DOUBLE_EQ(*log[4].floatValue("PatternTrigger"), 5.0 / 31.0);
    EXPECT_EQ(recordFrom<OutParamMessage>(*log[7].binaryValue("outparam")).id, 31.0);
    const auto tempo = recordFrom<OutParamMessage>(*log[8].binaryValue("outparam"));
    EXPECT_EQ(tempo.id, 32.0);
    // Tempo is sent under id 32 as 120/2000 = 0.06, rounded through float.
    EXPECT_DOUBLE_EQ(tempo.value, double(float(120.0 / 2000.0)));
    EXPECT_EQ(log[10].binaryValue("UpdateSequencer")->size(), sizeof(SequencerSnapshot));
    EXPECT_EQ(recordFrom<SequencerSnapshot>(*log[10].binaryValue("UpdateSequencer")).refreshMode, 0);
    EXPECT_EQ(recordFrom<SequencerSnapshot>(*log[11].binaryValue("UpdateSequencer")).refreshMode, 2);
    // 544 bytes are 136 floats, one per parameter id.
    EXPECT_EQ(log[12].binaryValue("syncparam")->size(), 544u);
    EXPECT_EQ(e.patternTriggerOut.load(), -1);

    // Everything was taken: the next tick only sends the oscilloscope bytes.
    rig.router.clear();
    rig.tick();
    // Scope bytes go out on every tick, even when nothing new was queued.
    EXPECT_EQ(rig.sentKeys(), (std::vector<std::string>{"AudioData"}));
}

TEST(StatusTimer, KeyboardNotesWaitForAHostContext) {
    // Not initialised: no message can be made.
    IPtr<Tarvex> lone = owned(new Tarvex());
    TarvexSynth& e = *lone->getEngine();
    for (int32_t n = 0; n < 3; ++n)
        e.midiNoteEvents.push({1, 60 + n, n, 100});
    e.midiNoteDue = 1;
    e.playStartDue = 1;
    // With no host context the due flags are still taken, but the queued notes stay for a later
    // tick: all three remain.
    lone->onTimer(nullptr);
    EXPECT_EQ(e.midiNoteDue.load(), 0);
    EXPECT_EQ(e.playStartDue.load(), 0);
    EXPECT_EQ(e.midiNoteEvents.count(), 3);

    // With a full list, 63 notes go out in one message.
    QuietRig rig;
    TarvexSynth& f = rig.engine();
    // 100 notes are queued, but one message carries only 63 records. The 63rd (index 62) has note
    // 62 and kind 62 % 2 + 1 = 1.
    for (int32_t n = 0; n < 100; ++n)
        f.midiNoteEvents.push({n % 2 + 1, n, 0, 64});
    f.midiNoteDue = 1;
    rig.tick();
    auto notes = rig.lastPayload("MidiNote");
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 63u * sizeof(MidiNoteEvent));
    MidiNoteEvent last;
    std::memcpy(&last, notes->data() + 62 * sizeof last, sizeof last);
    EXPECT_EQ(last.note, 62);
    EXPECT_EQ(last.kind, 1);
}

TEST(StatusTimer, HostQuestionWaitsForAPeerAndGoesOutOnce) {
    CommandRig rig(false);
    // Two ticks with no peer send nothing. After connecting, three ticks send the question exactly
    // once, with value 1.
    rig.tick();
    rig.tick();
    rig.connect();
    rig.peer->answer = kResultOk;
    rig.tick();
    rig.tick();
    rig.tick();
    ASSERT_EQ(rig.sent("askpresonus").size(), 1u);
    EXPECT_EQ(rig.sent("askpresonus")[0]->intValue("askpresonus"), 1);
}

TEST(StatusTimer, WatchedValues) {
    QuietRig rig;
    TarvexSynth& e = rig.engine();

    // Host playing went on and off between two ticks: nothing to report.
    e.hostPlaying = 1;
    // Switched on and off again before the tick, the value looks unchanged, so no outparam goes
    // out.
    e.hostPlaying = 0;
    rig.tick();
    EXPECT_TRUE(rig.sent("outparam").empty());

    // A tempo refresh sends the unchanged tempo once; a change goes out once.
    rig.sendInt("refreshtempo", 0);
    // The refresh resends the unchanged tempo on the next tick only; the second tick sends
    // nothing.
    rig.tick();
    rig.tick();
    ASSERT_EQ(rig.sent("outparam").size(), 1u);
    EXPECT_EQ(recordFrom<OutParamMessage>(*rig.lastPayload("outparam")).id, 32.0);
    // A new tempo of 90 goes out once as 90/2000 through float, and the engine's params[32] takes
    // the same value.
    e.tempo = 90.0;
    rig.tick();
    rig.tick();
    ASSERT_EQ(rig.sent("outparam").size(), 2u);
    const auto tempo = recordFrom<OutParamMessage>(*rig.lastPayload("outparam"));
    EXPECT_DOUBLE_EQ(tempo.value, double(float(90.0 / 2000.0)));
    EXPECT_FLOAT_EQ(e.params[32], float(90.0 / 2000.0));

    // Waveform and lane selection follow the engine's values.
    rig.router.clear();
    // Each engine value change goes out once as an outparam with its own id, 45 before 47.
    e.setParameter(45, 0.5, false);
    e.setParameter(47, 3.0 / 14.0, false);
    rig.tick();
    rig.tick();
    ASSERT_EQ(rig.sent("outparam").size(), 2u);
    EXPECT_EQ(recordFrom<OutParamMessage>(*rig.sent("outparam")[0]->binaryValue("outparam")).id, 45.0);
    EXPECT_EQ(recordFrom<OutParamMessage>(*rig.sent("outparam")[1]->binaryValue("outparam")).id, 47.0);
}

TEST(StatusTimer, PatternDataBlock) {
    QuietRig rig;
    TarvexSynth& e = rig.engine();
    // The current pattern has 16 steps, and its 40-character name is cut to 31 in the block.
    Pattern& p = rig.current();
    p.name = std::string(40, 'n');
    p.steps[1].fineTune = 0.25;
    e.playingStepIndex = 7;
    e.patternDataDue = 1;
    rig.tick();
    auto block = recordFrom<PatternDataBlock>(*rig.lastPayload("PatternData"));
    EXPECT_EQ(block.pattern, 0);
    EXPECT_EQ(block.stepCount, 16);
    EXPECT_EQ(block.reserved, 0);
    EXPECT_EQ(block.playPosition, 7);
    EXPECT_EQ(block.steps[0].note, p.steps[0].note);
    EXPECT_EQ(block.steps[1].slide, p.steps[1].slide);
    EXPECT_EQ(block.steps[5].accent, p.steps[5].accent);
    EXPECT_EQ(block.steps[1].fineTune, 0.25);
    // Step 15's time comes from the pattern. Entry 16, past the step count, keeps the block
    // defaults: note 25, time 0.
    EXPECT_EQ(block.steps[15].time, 3.75);
    EXPECT_EQ(block.steps[16].note, 25);
    EXPECT_EQ(block.steps[16].time, 0.0);
    EXPECT_EQ(block.getName(), std::string(31, 'n'));

    // No current pattern: no steps and no name.
    e.currentIndex = 40;
    e.currentPattern = nullptr;
    // needUpdateDisplay makes the processor send the block during notify, with no tick. The block
    // reports currentIndex 40 with no steps and no name.
    rig.sendBinary("needUpdateDisplay", nullptr, 0);
    block = recordFrom<PatternDataBlock>(*rig.lastPayload("PatternData"));
    EXPECT_EQ(block.pattern, 40);
    EXPECT_EQ(block.stepCount, 0);
    EXPECT_EQ(block.getName(), "");
    EXPECT_EQ(block.steps[0].note, 25);
}

TEST(StatusTimer, WaveformBytesSaturate) {
    QuietRig rig;
    TarvexSynth& e = rig.engine();
    const float samples[] = {2.0f, -2.0f, 0.5f, -0.5f, 1.0f};
    for (size_t i = 0; i < std::size(samples); ++i)
        e.displayWave[i] = samples[i];
    // The float message makes the processor send the waveform during notify, always as 1024 bytes.
    // Samples beyond ±1 saturate to 127 and -128, while 0.5 and -0.5 give 63 and -63.
    rig.sendFloat("getwaveform", 0.0);
    auto wave = rig.lastPayload("UpdateWaveform");
    ASSERT_TRUE(wave);
    ASSERT_EQ(wave->size(), 1024u);
    const int8_t expected[] = {127, -128, 63, -63, 127};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(int8_t((*wave)[i]), expected[i]) << i;
}

TEST(StatusTimer, ScopeBytesGoOutOncePerTick) {
    QuietRig rig;
    TarvexSynth& e = rig.engine();
    // 1000 bytes are queued. The first tick sends them all in order, and the second sends an empty
    // AudioData.
    for (int32_t i = 0; i < 1000; ++i)
        e.scopeRing.push(int8_t(i));
    rig.tick();
    rig.tick();
    const auto audio = rig.sent("AudioData");
    ASSERT_EQ(audio.size(), 2u);
    const auto first = *audio[0]->binaryValue("AudioData");
    ASSERT_EQ(first.size(), 1000u);
    EXPECT_EQ(int8_t(first[999]), int8_t(999));
    EXPECT_TRUE(audio[1]->binaryValue("AudioData")->empty());
}

} // namespace
