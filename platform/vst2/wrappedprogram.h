// What the VST3 module's VST2 entry asks of the VST3 processor beyond the
// VST3 interfaces: the name of the program it plays now, which VST2 hosts
// read with effGetProgramName (a processor without it has no program name),
// the values the state it loaded last gave its parameters, the host's
// values handed over in the order the host set them, and its state for a
// chunk the host asks for from inside its block.
#pragma once

#include "platform/vst3/vst3_abi.h"

namespace vst2 {

class IWrappedProgramName : public Steinberg::FUnknown {
 public:
  static constexpr Steinberg::TUID iid = TVK3_IID(0x5E791AEF, 0x47AE428E, 0xB86B3993, 0x290B346D);
  // UI thread: writes the name (at most `size` - 1 bytes) and a zero into
  // `name`; kResultFalse (and an empty text) when there is none.
  virtual Steinberg::tresult PLUGIN_API getCurrentProgramName(char* name, Steinberg::int32 size) = 0;
};

// For a state loaded from inside a block while the controller was busy on
// another thread: the entry shows the host the values the load gave (as the
// controller will once it takes the state at the next idle call).
class IWrappedLoadedValues : public Steinberg::FUnknown {
 public:
  static constexpr Steinberg::TUID iid = TVK3_IID(0x2C8A41D3, 0x9B0E4F67, 0xA1D25E38, 0x74F0C9B1);
  // The thread that just loaded a state (setState kResultOk): the value it
  // gave parameter `id`, normalised; kResultFalse for a parameter a load
  // leaves as it is.
  virtual Steinberg::tresult PLUGIN_API getLoadedValue(Steinberg::Vst::ParamID id,
                                                       Steinberg::Vst::ParamValue& value) = 0;
};

// The values the host sets (effSetParameter, and the controller's edits),
// handed to the processor as they come, so that their order with the state
// loads is the host's: a value set before a load gives way to it, one set
// after it stands, whatever the blocks do meanwhile.
class IWrappedHostValues : public Steinberg::FUnknown {
 public:
  static constexpr Steinberg::TUID iid = TVK3_IID(0x7B3E5C21, 0x4DA94F0E, 0x9C61A8F2, 0x35E7B04D);
  // Any thread, the audio thread too (no lock, nothing allocated): the value
  // of parameter `id`, normalised, which the processor's next step or block
  // applies first thing (a state load applies it before it loads).
  // kResultFalse for an id the processor does not take this way.
  virtual Steinberg::tresult PLUGIN_API setHostValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) = 0;
};

// A chunk asked for on the host's audio thread inside its block (from the
// host's time or MIDI callback, outside the processor's process call): the
// processor's state into `state` as a block would write it, waiting for no
// UI-side work but a step in progress, taking no lock and allocating nothing
// (the stream's own writes aside). A processor without it is asked with
// getState.
class IWrappedBlockState : public Steinberg::FUnknown {
 public:
  static constexpr Steinberg::TUID iid = TVK3_IID(0x7D3B5A19, 0xC64E4F02, 0x8E1A93D7, 0x5B20E6A4);
  virtual Steinberg::tresult PLUGIN_API getBlockState(Steinberg::IBStream* state) = 0;
};

}  // namespace vst2
