/*
 * Reads a module's description record into an owned Registration in the wrapper's order: class id,
 * the variant list with each variant's MIDI ports and counted lists, then names and identifiers.
 * Every list is walked to its terminator, within a bound, so a missing terminator ends in an error
 * rather than an endless walk. On failure it returns false with a reason in `error`.
 */
#include "aax_walker.h"

#include <cstring>

namespace tvk3::test {

namespace {

// No real list comes near this; a longer one is missing its terminator.
constexpr int32_t kMaxListEntries = 256;

// A null list means no ports and succeeds. Otherwise entries are copied up to the first null name,
// so 256 named entries with no terminator fail.
bool readMidiPorts(const aax::AAXMidiPortDescription* list, std::vector<RegisteredMidiPort>& out,
                   std::string& error) {
  if (!list) return true;
  for (int32_t i = 0; i < kMaxListEntries; ++i) {
    if (!list[i].name) return true;
    out.push_back({list[i].name, list[i].channelMask});
  }
  error = "a MIDI port list without its terminator";
  return false;
}

// Like readMidiPorts, but it only counts entries up to the first null name and copies nothing.
template <class Entry>
bool countEntries(const Entry* list, int32_t& count, std::string& error) {
  count = 0;
  if (!list) return true;
  for (; count < kMaxListEntries; ++count)
    if (!list[count].name) return true;
  error = "a list without its terminator";
  return false;
}

}  // namespace

std::string aaxModulePath() { return std::string(TVK3_BINARY_DIR) + "/Tvk3AAX.so"; }

DescriptionAccessor descriptionAccessor(const testhost::Module& module) {
  return reinterpret_cast<DescriptionAccessor>(module.symbol("getAAXDescription"));
}

bool registerDescription(const aax::AAXEffectDescription* d, Registration& out, std::string& error) {
  // Cleared first, so nothing from an earlier call remains in `out`.
  out = {};
  if (!d) {
    error = "no description";
    return false;
  }
  // 1. The class id comes first: instances are created by it later.
  std::memcpy(out.classId.data(), d->processorClassId, out.classId.size());

  // 2. The variants in list order; the position picks the entry point.
  if (!d->variants) {
    error = "no variant list";
    return false;
  }
  // The list ends at the first variant with a null effectId. The entry at index kMaxVariants is
  // still read as a possible terminator before the bound rejects it.
  for (int32_t i = 0; d->variants[i].effectId; ++i) {
    if (i >= aax::kMaxVariants) {
      error = "more variants than processing entry points";
      return false;
    }
    const aax::AAXPluginVariant& v = d->variants[i];
    if (!v.name) {
      error = "a variant without a name";
      return false;
    }
    RegisteredVariant r;
    r.position = i;
    r.effectId = v.effectId;
    r.name = v.name;
    r.nativeTypeId = v.nativeTypeId;
    r.audioSuiteTypeId = v.audioSuiteTypeId;
    r.audioInputChannels = v.inputChannels;
    r.audioOutputChannels = v.outputChannels;
    r.sideChainChannels = v.sideChainInputChannels;
    r.propertyValue = v.propertyValue;
    if (!readMidiPorts(v.midiInputPorts, r.midiInputs, error) ||
        !readMidiPorts(v.midiOutputPorts, r.midiOutputs, error) ||
        !countEntries(v.auxOutputs, r.auxOutputs, error) || !countEntries(v.meters, r.meters, error))
      return false;
    out.variants.push_back(std::move(r));
  }

  // 3. Names, identifiers, version and the page table when there is one.
  if (!d->manufacturerName || !d->productName) {
    error = "a description without its names";
    return false;
  }
  out.names.push_back(d->manufacturerName);
  out.names.push_back(d->productName);
  // A product name over 16 characters also registers its first 16, so a 20-character name gives
  // three names and "Tvk3" gives two.
  if (std::strlen(d->productName) > 16) out.names.push_back(std::string(d->productName, 16));
  out.manufacturerId = d->manufacturerId;
  out.productId = d->productId;
  out.category = d->category ? d->category : "";
  out.version = d->version;
  // Only whether a page table file is named is recorded.
  out.pageTableRegistered = d->pageTableFile != nullptr;
  return true;
}

}  // namespace tvk3::test
