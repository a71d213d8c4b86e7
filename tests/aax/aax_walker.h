// Plays the VST3-to-AAX wrapper's part against the AAX deliverable: asks the
// module for its description, reads the records as the wrapper registers
// them with the AAX library, and creates instances through the module's own
// factory by the class id the description carries.
#pragma once

#include "aax/aaxdescription.h"
#include "tools/host/module.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tvk3::test {

struct RegisteredMidiPort {
  std::string name;
  uint32_t channelMask = 0;
};

// What the wrapper registers for one variant.
struct RegisteredVariant {
  int32_t position = 0;  // selects the wrapper's processing entry point
  std::string effectId;
  std::string name;
  uint32_t nativeTypeId = 0;
  uint32_t audioSuiteTypeId = 0;
  int32_t audioInputChannels = 0;   // 0: no audio input port
  int32_t audioOutputChannels = 0;  // 0: no audio output port
  int32_t sideChainChannels = 0;    // 0: no side-chain input
  std::vector<RegisteredMidiPort> midiInputs;
  std::vector<RegisteredMidiPort> midiOutputs;
  int32_t auxOutputs = 0;
  int32_t meters = 0;
  int32_t propertyValue = 0;
};

// What the wrapper registers for the plug-in.
struct Registration {
  std::array<uint8_t, 16> classId{};
  std::vector<std::string> names;  // manufacturer, product (and the product cut to 16)
  uint32_t manufacturerId = 0;
  uint32_t productId = 0;
  std::string category;
  int32_t version = 0;
  bool pageTableRegistered = false;
  std::vector<RegisteredVariant> variants;
};

// The built AAX deliverable.
std::string aaxModulePath();

// Reads `d` as the wrapper does. False with `error` for records the wrapper
// cannot register (a null record or text, more variants than entry points, a
// list without its terminator within a sane bound).
bool registerDescription(const aax::AAXEffectDescription* d, Registration& out, std::string& error);

// The module's exported accessor, or null.
using DescriptionAccessor = const aax::AAXEffectDescription* (*)();
DescriptionAccessor descriptionAccessor(const testhost::Module& module);

}  // namespace tvk3::test
