/*
 * Provides a processor that declares the instrument's buses but renders only silence and keeps no
 * state, and a controller with no parameters, each built by a static createInstance. The processor
 * names the Tarvex controller class as its partner, so a host pairs it with that controller.
 */
#include "plugin/placeholder.h"

#include "plugin/controller.h"
#include "plugin/ids.h"
#include "plugin/processor.h"

#include <cstring>

namespace Steinberg {
namespace Vst {

PlaceholderProcessor::PlaceholderProcessor() { setControllerClass(kTarvexControllerUID); }

tresult PLUGIN_API PlaceholderProcessor::initialize(FUnknown* context) {
    // The base initialize must succeed before buses are added, and its failure result is passed on
    // unchanged.
    tresult result = AudioEffect::initialize(context);
    if (result != kResultOk)
        return result;
    addAudioOutput(STR16("Stereo Out"), SpeakerArr::kStereo);
    addEventInput(STR16("MIDI In"), 16);
    addEventOutput(STR16("MIDI Out Tarvex"), 16);
    return kResultOk;
}

tresult PLUGIN_API PlaceholderProcessor::setProcessing(TBool /*state*/) { return kResultOk; }

tresult PLUGIN_API PlaceholderProcessor::process(ProcessData& data) {
    // Only 32-bit blocks with samples and outputs are silenced; any other block returns at once
    // with nothing written.
    if (data.symbolicSampleSize != kSample32 || data.numSamples <= 0 || !data.outputs)
        return kResultOk;
    for (int32 b = 0; b < data.numOutputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        if (!bus.channelBuffers32)
            continue;
        for (int32 c = 0; c < bus.numChannels; ++c)
            if (bus.channelBuffers32[c])
                std::memset(bus.channelBuffers32[c], 0, size_t(data.numSamples) * sizeof(Sample32));
        // One silence bit per channel, so 2 channels give (1 << 2) - 1 = 3; 64 or more set every
        // bit, because shifting a 64-bit one by 64 is undefined.
        bus.silenceFlags = bus.numChannels >= 64 ? ~uint64(0) : ((uint64(1) << bus.numChannels) - 1);
    }
    return kResultOk;
}

// Accepts any non-null stream without reading it; a null stream answers kResultFalse.
tresult PLUGIN_API PlaceholderProcessor::setState(IBStream* state) { return state ? kResultOk : kResultFalse; }

tresult PLUGIN_API PlaceholderProcessor::getState(IBStream* state) { return state ? kResultOk : kResultFalse; }

FUnknown* PlaceholderProcessor::createInstance(void* /*context*/) {
    // The cast picks the IAudioProcessor path to FUnknown, the interface under which processor
    // instances are handed out.
    return static_cast<IAudioProcessor*>(new PlaceholderProcessor());
}

FUnknown* PlaceholderController::createInstance(void* /*context*/) {
    return static_cast<IEditController*>(new PlaceholderController());
}

// The classes the factory registers (the placeholders above stand in when a
// real class is taken out).
FUnknown* createProcessorInstance(void* context) { return Tarvex::createInstance(context); }
FUnknown* createControllerInstance(void* context) { return TarvexController::createInstance(context); }

} // namespace Vst
} // namespace Steinberg
