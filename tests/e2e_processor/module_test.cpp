// The processor as a host sees it: loaded from the built module through the
// test host, with its buses, bus arrangements and block processing.
#include "support/plugin_fixture.h"

#include "platform/vst3/strings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tvk3::test;

std::string outputName(IComponent* c) {
    BusInfo info{};
    if (c->getBusInfo(kAudio, kOutput, 0, info) != kResultTrue)
        return "<none>";
    return toUtf8(info.name);
}

// Uses the shared fixture unchanged; the tests reach the component and processor that it loads.
class ProcessorModule : public PluginFixture {};

TEST_F(ProcessorModule, BusesAndArrangements) {
    IComponent* c = component();
    IAudioProcessor* p = processor();
    // The processor has no audio input and exactly one audio output, so any arrangement with an
    // input or with two outputs is refused.
    ASSERT_EQ(c->getBusCount(kAudio, kInput), 0);
    ASSERT_EQ(c->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(outputName(c), "Stereo Out");
    BusInfo info{};
    ASSERT_EQ(c->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
    EXPECT_EQ(toUtf8(info.name), "MIDI In");
    ASSERT_EQ(c->getBusInfo(kEvent, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(toUtf8(info.name), "MIDI Out Tarvex");

    SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo;
    SpeakerArrangement two[2] = {stereo, stereo};
    EXPECT_EQ(p->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, two, 2), kResultFalse);

    // Switching to mono renames the output bus "Mono Out".
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, &mono, 1), kResultOk);
    EXPECT_EQ(outputName(c), "Mono Out");
    SpeakerArrangement arr = 0;
    ASSERT_EQ(p->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kMono);
    // Setting mono a second time is accepted and still leaves a single output bus.
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, &mono, 1), kResultOk);
    EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
    // Going back to stereo changes the arrangement but keeps the name "Mono Out".
    EXPECT_EQ(p->setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    EXPECT_EQ(outputName(c), "Mono Out");
    ASSERT_EQ(p->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
}

TEST_F(ProcessorModule, RendersSilenceOfTheBlockSize) {
    startProcessing();
    // The parameter changes and the note scheduled below must still give all-zero output while the
    // transport is stopped.
    plugin().transport().playing = false;  // a stopped host: the sequencer is silent
    plugin().scheduleNoteOn(10, 60, 0.9f);
    plugin().scheduleParameter(0, 3, 0.1);
    plugin().scheduleParameter(5, 3, 0.4);
    plugin().scheduleParameter(9, 3, 0.9);
    // The sizes run from the full 512 down to 1 and 0; for 0 the inner loop checks nothing, and
    // the call must still succeed and report its size.
    for (int32 n : {512, 100, 1, 0}) {
        ASSERT_EQ(plugin().processBlock(n), kResultOk) << n;
        ASSERT_EQ(plugin().lastBlockSize(), n);
        for (int32 ch = 0; ch < 2; ++ch)
            for (int32 i = 0; i < n; ++i)
                ASSERT_EQ(plugin().output(ch)[i], 0.f) << "channel " << ch << " sample " << i;
    }
    // The silence flags stay clear even though every sample written is zero.
    EXPECT_EQ(plugin().lastSilenceFlags(), 0u);
    EXPECT_TRUE(plugin().midiOut().empty());
}

TEST_F(ProcessorModule, MonoOutput) {
    tvk3::testhost::ProcessConfig config;
    // Asking the host for one output channel yields a bus named "Mono Out" and a one-channel
    // output.
    config.outputChannels = 1;
    startProcessing(config);
    plugin().transport().playing = false;  // a stopped host: the sequencer is silent
    EXPECT_EQ(outputName(component()), "Mono Out");
    EXPECT_EQ(plugin().outputChannels(), 1);
    ASSERT_EQ(plugin().processBlock(256), kResultOk);
    for (int32 i = 0; i < 256; ++i)
        ASSERT_EQ(plugin().output(0)[i], 0.f);
}

// A block without output buses is accepted: notes go in, nothing comes out.
TEST_F(ProcessorModule, BlockWithoutOutputBuses) {
    startProcessing();
    plugin().transport().playing = false;  // a stopped host: the sequencer is silent
    // Lists built by hand, because this block needs numOutputs 0 and null outputs passed together
    // with events and a context.
    IPtr<host::EventList> in = owned(new host::EventList(16));
    IPtr<host::EventList> out = owned(new host::EventList(16));
    // A note-on at sample 0 and its note-off at sample 20, both inside the 64-sample block.
    Event on = host::EventList::noteOn(0, 60, 1.f);
    Event off = host::EventList::noteOff(20, 60, 0.f);
    in->addEvent(on);
    in->addEvent(off);
    ProcessContext context = plugin().transport().context(44100.0);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 64;
    data.numOutputs = 0;
    data.outputs = nullptr;
    data.inputEvents = in;
    data.outputEvents = out;
    data.processContext = &context;
    EXPECT_EQ(processor()->process(data), kResultOk);
    // No MIDI leaves a block that has no outputs.
    EXPECT_EQ(out->getEventCount(), 0);
    // Ordinary blocks go on afterwards.
    ASSERT_EQ(plugin().processBlock(128), kResultOk);
    EXPECT_TRUE(plugin().midiOut().empty());
}

TEST_F(ProcessorModule, EmptyStateIsRefused) {
    std::string error;
    // An empty state blob is refused; a null stream is refused both for setState and for getState.
    EXPECT_FALSE(plugin().setState({}, error));
    EXPECT_EQ(component()->setState(nullptr), kResultFalse);
    EXPECT_EQ(component()->getState(nullptr), kResultFalse);
}

} // namespace
