// Class ids of the plug-in's two classes and the functions that create them.
#pragma once

#include "platform/vst3/fobject.h"

namespace Steinberg {
namespace Vst {

// The audio processor "Tvk3".
inline const FUID kTarvexProcessorUID(0x5B3E71A4, 0x2C9F4D8B, 0xA1E60F37, 0x94D2C58E);
// The edit controller "Tvk3Controller".
inline const FUID kTarvexControllerUID(0xD86A2F15, 0x7E4B4C30, 0x8F9135B2, 0x6AC7E049);

// New instances with one reference for the caller, as the factory's create
// functions hand them out (the processor as IAudioProcessor, the controller as
// IEditController, both as their FUnknown).
FUnknown* createProcessorInstance(void* context);
FUnknown* createControllerInstance(void* context);

} // namespace Vst
} // namespace Steinberg
