/*
 * Builds the constant records that describe the AAX build: two variants, with one and two output
 * channels, that share a MIDI input and a MIDI output port on every channel and have no meters.
 * Each list ends in a null-first entry. getAAXDescription copies the constant description once,
 * writes the VST3 processor's class id into the copy and hands out that static copy.
 */
#include "aax/aaxdescription.h"

#include "plugin/ids.h"

#include <cstring>

namespace tvk3::aax {

namespace {

// Bits 0 to 15 set: channels 1 to 16 under the header's bit n = channel n + 1 rule.
constexpr uint32_t kAllChannels = 0xFFFF;

constexpr AAXMidiPortDescription kMidiInputs[] = {
    {"Tvk3 MIDI In", kAllChannels},
    {nullptr, 0},
};

constexpr AAXMidiPortDescription kMidiOutputs[] = {
    {"Tvk3 MIDI Out", kAllChannels},
    {nullptr, 0},
};

constexpr AAXMeterDescription kNoMeters[] = {
    {nullptr, 0},
};

constexpr AAXPluginVariant kVariants[] = {
    {"com.sorvell.tvk3.mono", "Tvk3", fourCC("TVK1"), fourCC("QV31"), 0, 1, 0, 0, kMidiInputs, kMidiOutputs,
     nullptr, kNoMeters, 0},
    {"com.sorvell.tvk3.stereo", "Tvk3", fourCC("TVK2"), fourCC("QV32"), 0, 2, 0, 0, kMidiInputs, kMidiOutputs,
     nullptr, kNoMeters, 0},
    {},
};
// The terminating entry is not counted, so the two variants are checked against the wrapper's 16
// entry points at compile time.
static_assert(sizeof kVariants / sizeof kVariants[0] - 1 <= kMaxVariants);

// The class id stays zero here; getAAXDescription fills it in.
constexpr AAXEffectDescription kDescription = {
    "Sorvell", "Tvk3", fourCC("SRVL"), fourCC("TVKT"), "Instrument", {}, 1, nullptr, kVariants,
};

}  // namespace

const AAXEffectDescription* getAAXDescription() {
  // Filled once (thread-safe static initialisation); every later call hands
  // out the same bytes.
  static const AAXEffectDescription description = [] {
    AAXEffectDescription d = kDescription;
    Steinberg::TUID cid;
    Steinberg::Vst::kTarvexProcessorUID.toTUID(cid);
    // The 16-byte TUID overwrites the zeroed class id of the copy; kDescription itself stays
    // unchanged.
    std::memcpy(d.processorClassId, cid, sizeof d.processorClassId);
    return d;
  }();
  return &description;
}

}  // namespace tvk3::aax
