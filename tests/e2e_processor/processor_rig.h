// A processor linked into the test and driven block by block with host-side
// parameter changes, event lists, a process context and output buffers that
// are all allocated up front (so a block allocates nothing on the host side).
#pragma once

#include "plugin/processor.h"
#include "platform/vst3/host/eventlist.h"
#include "platform/vst3/host/parameterchanges.h"

#include <algorithm>
#include <vector>

namespace tvk3::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct ProcessorRig {
    static constexpr int32 kMaxBlock = 512;

    explicit ProcessorRig(double sampleRate = 48000.0, int32 maxBlock = kMaxBlock)
        : proc(owned(new Tarvex())), left(size_t(maxBlock) + 8, 0.f), right(size_t(maxBlock) + 8, 0.f) {
        proc->initialize(nullptr);
        ProcessSetup setup{kRealtime, kSample32, maxBlock, sampleRate};
        proc->setupProcessing(setup);
        proc->setActive(true);
        ptrs[0] = left.data();
        ptrs[1] = right.data();
        bus.numChannels = 2;
        bus.channelBuffers32 = ptrs;
        context.state = ProcessContext::kTempoValid;
        context.sampleRate = sampleRate;
        context.tempo = 120.0;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
    }
    ~ProcessorRig() {
        proc->setActive(false);
        proc->terminate();
    }

    TarvexSynth& engine() const { return *proc->getEngine(); }

    // One block; the input lists are cleared afterwards, the output list is
    // cleared before.
    tresult run(int32 numSamples) {
        outEvents->clear();
        data = ProcessData{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = sampleSize;
        data.numSamples = numSamples;
        data.numInputs = 0;
        data.numOutputs = withOutputs ? 1 : 0;
        data.outputs = withOutputs ? &bus : nullptr;
        data.inputParameterChanges = withChanges ? changes.get() : nullptr;
        data.inputEvents = withInputEvents ? inEvents.get() : nullptr;
        data.outputEvents = withOutputEvents ? outEvents.get() : nullptr;
        data.processContext = withContext ? &context : nullptr;
        const tresult r = proc->process(data);
        changes->clear();
        inEvents->clear();
        return r;
    }

    void fillOutputs(float v) {
        std::fill(left.begin(), left.end(), v);
        std::fill(right.begin(), right.end(), v);
    }

    IPtr<Tarvex> proc;
    IPtr<host::ParameterChanges> changes = owned(new host::ParameterChanges(256, 64));
    IPtr<host::EventList> inEvents = owned(new host::EventList(1024));
    IPtr<host::EventList> outEvents = owned(new host::EventList(1024));
    ProcessContext context{};
    std::vector<float> left, right;
    float* ptrs[2] = {};
    AudioBusBuffers bus{};
    ProcessData data{};
    int32 sampleSize = kSample32;
    bool withOutputs = true;
    bool withChanges = true;
    bool withInputEvents = true;
    bool withOutputEvents = true;
    bool withContext = true;
};

} // namespace tvk3::test
