// The records through which the AAX build describes itself to the VST3-to-AAX
// wrapper: who makes the plug-in, its names and AAX identifiers, the variants
// it offers (a mono and a stereo instrument) and each variant's MIDI ports.
// The wrapper reads them when the AAX host registers the plug-in and creates
// the VST3 processor and controller by the processor class id they carry.
//
// Four-character codes are stored with the first character in the most
// significant byte. Texts are zero-terminated constants. Every list ends with
// an entry whose first field is null.
#pragma once

#include <cstdint>

namespace tvk3::aax {

constexpr uint32_t fourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
         uint32_t(uint8_t(code[3]));
}

// One MIDI port: its name and the channels it carries (bit n = channel n + 1).
struct AAXMidiPortDescription {
  const char* name;
  uint32_t channelMask;
};

// One auxiliary output (none in this plug-in).
struct AAXAuxOutputDescription {
  const char* name;
  int32_t channels;
};

// One meter (none in this plug-in).
struct AAXMeterDescription {
  const char* name;
  uint32_t id;
};

// One variant of the plug-in; its position in the list selects the wrapper's
// processing entry point.
struct AAXPluginVariant {
  const char* effectId;  // reverse-domain identifier
  const char* name;
  uint32_t nativeTypeId;
  uint32_t audioSuiteTypeId;
  int32_t inputChannels;
  int32_t outputChannels;
  int32_t sideChainInputChannels;
  int32_t reserved;
  const AAXMidiPortDescription* midiInputPorts;
  const AAXMidiPortDescription* midiOutputPorts;
  const AAXAuxOutputDescription* auxOutputs;
  const AAXMeterDescription* meters;
  int32_t propertyValue;
};

struct AAXEffectDescription {
  const char* manufacturerName;
  const char* productName;
  uint32_t manufacturerId;
  uint32_t productId;
  const char* category;           // a category word the wrapper maps to AAX categories
  uint8_t processorClassId[16];   // the VST3 processor's class id
  int32_t version;
  const char* pageTableFile;      // null: none
  const AAXPluginVariant* variants;
};

// The wrapper has one processing entry point per variant position.
constexpr int32_t kMaxVariants = 16;

// The description with the VST3 processor's class id filled in. The same
// record, with the same contents, on every call.
const AAXEffectDescription* getAAXDescription();

}  // namespace tvk3::aax
