// A component handler of the plug-in's own (the VST2 entry's): it makes its
// own calls to the host, with no lock of the plug-in held, so the controller
// calls it at once, also from inside the plug-in's own work
// (platform/os/hostcalls.h). No methods: a handler answers its id.
#pragma once

#include "platform/vst3/vst3_abi.h"

namespace Steinberg::Vst {

class IInlineComponentHandler : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0xFD0AA006, 0x3D4A4CE0, 0xB60FDFAC, 0x37E1E16B);
};

} // namespace Steinberg::Vst
