// Drives a loaded processor's blocks as a host's audio thread does: every
// host-side object of a block (parameter changes, event lists, process
// context, output buffers) is made up front, so a block allocates and locks
// nothing on the host side and touches no host object another thread uses.
#pragma once

#include "platform/vst3/host/eventlist.h"
#include "platform/vst3/host/parameterchanges.h"
#include "platform/vst3/vst3.h"

#include <vector>

namespace tvk3::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct AudioDriver {
    explicit AudioDriver(IAudioProcessor* processor, int32 blockSize = 256, double sampleRate = 44100.0)
        : processor(processor), blockSize(blockSize), sampleRate(sampleRate), left(size_t(blockSize)),
          right(size_t(blockSize)) {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
        bus.numChannels = 2;
        bus.channelBuffers32 = ptrs;
    }

    // One block: the queued changes and notes go in and are cleared after it;
    // the transport advances while playing.
    tresult run() {
        context = ProcessContext{};
        context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                        ProcessContext::kBarPositionValid | ProcessContext::kTimeSigValid |
                        (playing ? ProcessContext::kPlaying : 0);
        context.sampleRate = sampleRate;
        context.tempo = tempo;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        context.projectTimeSamples = position;
        context.continousTimeSamples = continuous;
        const double beats = double(position) * tempo / (60.0 * sampleRate);
        context.projectTimeMusic = beats;
        context.barPositionMusic = double(int64(beats / 4.0)) * 4.0;
        outEvents->clear();
        ProcessData data{};
        data.processMode = processMode;
        data.symbolicSampleSize = kSample32;
        data.numSamples = blockSize;
        data.numOutputs = 1;
        data.outputs = &bus;
        data.inputParameterChanges = changes.get();
        data.inputEvents = inEvents.get();
        data.outputEvents = outEvents.get();
        data.processContext = &context;
        const tresult r = processor->process(data);
        changes->clear();
        inEvents->clear();
        if (playing)
            position += blockSize;
        continuous += blockSize;
        return r;
    }

    // A block of no samples and no buffers that carries the queued changes:
    // the parameter flush hosts send while they do not process.
    tresult flush() {
        ProcessData data{};
        data.processMode = processMode;
        data.symbolicSampleSize = kSample32;
        data.numSamples = 0;
        data.inputParameterChanges = changes.get();
        const tresult r = processor->process(data);
        changes->clear();
        return r;
    }

    void automate(ParamID id, ParamValue value, int32 offset = 0) { changes->add(id, offset, value); }
    void note(bool on, int16 pitch, int32 offset = 0) {
        Event e = on ? host::EventList::noteOn(offset, pitch, 0.8f) : host::EventList::noteOff(offset, pitch);
        inEvents->addEvent(e);
    }

    IAudioProcessor* processor;
    int32 blockSize;
    double sampleRate;
    double tempo = 125.0;
    bool playing = true;
    int32 processMode = kRealtime;  // kOffline: a render with no deadline
    int64 position = 0;
    int64 continuous = 0;
    IPtr<host::ParameterChanges> changes = owned(new host::ParameterChanges(256, 64));
    IPtr<host::EventList> inEvents = owned(new host::EventList(1024));
    IPtr<host::EventList> outEvents = owned(new host::EventList(1024));
    ProcessContext context{};
    std::vector<float> left, right;
    float* ptrs[2] = {};
    AudioBusBuffers bus{};
};

} // namespace tvk3::test
