// A VST 2.4 effect made from a VST3 module's processor and controller: the
// VST2 host's calls are mapped onto the two halves' VST3 interfaces, the
// controller's edits go back to the host as automation.
#pragma once

#include "platform/vst2/audioeffect.h"
#include "platform/vst3/vst3_abi.h"

#include <cstddef>

namespace vst2 {

// Creates the processor of class `processorCid` from `factory` and its
// controller, connects them and wraps them as a VST2 effect with `uniqueId`.
// `maxStateBytes` is the processor's largest state (0: not known), for the
// room chunks asked for from inside a block are made in up front.
// Takes a reference on the factory for the effect's life. Null when the
// classes cannot be made or set up.
AEffect* createVst3WrappedEffect(Steinberg::IPluginFactory* factory, const Steinberg::TUID processorCid,
                                 int32_t uniqueId, HostCallback host, size_t maxStateBytes = 0);

}  // namespace vst2
