// What the VST3 module's VST2 entry asks of the VST3 processor beyond the
// VST3 interfaces: the name of the program it plays now, which VST2 hosts
// read with effGetProgramName. A processor without it has no program name.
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

}  // namespace vst2
