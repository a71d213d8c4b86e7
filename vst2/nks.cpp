// The NKS host extension: the host's vendor-specific queries, and the pushes
// to the host (page map, key switches, set-up complete, pattern selection)
// that the shared 20 ms timer makes for every instance.
#include "vst2/nkspagemap.h"
#include "vst2/tarvex.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Opcodes: two letters in the high half, a sub-code in the low half.
constexpr uint32_t kQueryNI = 0x4E49;  // "NI"
constexpr uint32_t kQueryNi = 0x4E69;  // "Ni"
constexpr uint32_t kQueryni = 0x6E69;  // "ni"
constexpr uint32_t kPushKI = 0x4B49;   // "KI"

constexpr int32_t pushOpcode(uint32_t subCode) { return int32_t(kPushKI << 16 | subCode); }

constexpr uint32_t kPushPatternSelection = 0x13;
constexpr uint32_t kPushKeyColour = 0x14;
constexpr uint32_t kPushKeyName = 0x15;
constexpr uint32_t kPushSetupComplete = 0x16;
constexpr uint32_t kPushKeySwitch = 0x1B;
constexpr uint32_t kPushPageMap = 0x22;

constexpr int32_t kPatternTriggerParam = 14;
constexpr double kNksDelaySyncThreshold = 0.0625;

void writeInt32(void* ptr, int32_t value) { std::memcpy(ptr, &value, sizeof value); }

}  // namespace

intptr_t Tarvex::vendorSpecific(int32_t opcode, intptr_t value, void* ptr, float) {
  const uint32_t letters = uint32_t(opcode) >> 16;
  const uint32_t subCode = uint32_t(opcode) & 0xFFFF;
  const bool knownSubCode = subCode == 12 || subCode == 13 || subCode == 32;
  if (letters == kQueryNI) {
    if (!knownSubCode || !ptr) return 0;
    writeInt32(ptr, subCode == 12 ? 3 : subCode == 13 ? 0 : 1);
    if (subCode == 32) nksMode = 1;
    return 1;
  }
  if (letters == kQueryNi) {
    if (!knownSubCode) return 0;
    if (ptr) {
      uint8_t reply[5];
      const int32_t four = 4;
      std::memcpy(reply, &four, sizeof four);
      reply[4] = subCode == 12 ? 0 : 1;
      std::memcpy(ptr, reply, sizeof reply);
    }
    return 1;
  }
  if (letters == kQueryni) {
    if ((subCode != 13 && subCode != 32) || !ptr || value != 4) return 0;
    int32_t v = 0;
    std::memcpy(&v, ptr, sizeof v);
    if (subCode == 13)
      std::printf("Set the plugin to %s view\n", v == 2 ? "compact" : v == 1 ? "big" : "not embedded");
    else
      std::printf("Current nks version of the host is: %d\n", v);
    std::fflush(stdout);
    return 1;
  }
  return 0;
}

void Tarvex::addNksPush(NksPushes& pushes, uint32_t subCode, const void* payload, int32_t size) {
  // The host gets its own copy: the constants stay out of its reach.
  if (size < 0 || size_t(size) > nks::kPageMapSize) return;
  const auto* bytes = static_cast<const uint8_t*>(payload);
  pushes.push_back({subCode, std::vector<uint8_t>(bytes, bytes + size)});
}

void Tarvex::pushToNksHost(NksPushes pushes) {
  if (pushes.empty()) return;
  postHostCalls([pushes = std::move(pushes)](vst2::EffectRecord& host) mutable {
    char question[] = "NIMKPIVendorSpecificCallbacks";
    if (host.call(vst2::audioMasterCanDo, 0, 0, question, 0.0f) <= 0) return;
    for (NksPush& push : pushes)
      host.call(vst2::audioMasterVendorSpecific, pushOpcode(push.subCode), intptr_t(push.payload.size()),
                push.payload.data(), 0.0f);
  });
}

void Tarvex::addKeySwitches(NksPushes& pushes) {
  // Keys 0..31 select the patterns: active, coloured by group of eight, named.
  static constexpr uint8_t kGroupColours[4] = {0, 1, 10, 6};
  for (int32_t key = 0; key < TarvexSynth::kNumPatterns; ++key) {
    const uint8_t on[2] = {uint8_t(key), 1};
    addNksPush(pushes, kPushKeySwitch, on, sizeof on);
    const uint8_t colour[2] = {uint8_t(key), kGroupColours[key / 8]};
    addNksPush(pushes, kPushKeyColour, colour, sizeof colour);
    uint8_t name[130] = {};
    name[0] = uint8_t(key);
    std::snprintf(reinterpret_cast<char*>(name + 1), sizeof name - 1, "Pattern %d", key + 1);
    addNksPush(pushes, kPushKeyName, name, sizeof name);
  }
  // Keys 32..35 and 96..127 do nothing: switched off and greyed. 36..95 keep
  // playing notes (the arpeggio's transposition) and are left alone.
  auto off = [&pushes](int32_t key) {
    const uint8_t state[2] = {uint8_t(key), 0};
    addNksPush(pushes, kPushKeySwitch, state, sizeof state);
    const uint8_t colour[2] = {uint8_t(key), 17};
    addNksPush(pushes, kPushKeyColour, colour, sizeof colour);
  };
  for (int32_t key = 32; key <= 35; ++key) off(key);
  for (int32_t key = 96; key <= 127; ++key) off(key);
}

void Tarvex::sendNksKeySwitches() {
  NksPushes pushes;
  addKeySwitches(pushes);
  pushToNksHost(std::move(pushes));
}

void Tarvex::runNksTimer() {
  // The set-up, once, on the first tick after the host switched NKS mode on.
  if (nksSetupPending && nksMode) {
    {
      UiSession session(*this, false);
      onEngine([](TarvexSynth& e) { e.switchThreshold = kNksDelaySyncThreshold; });
    }
    NksPushes pushes;
    addNksPush(pushes, kPushPageMap, nks::NksPageMap.data(), int32_t(nks::NksPageMap.size()));
    addKeySwitches(pushes);
    const uint8_t complete[1] = {1};
    addNksPush(pushes, kPushSetupComplete, complete, sizeof complete);
    pushToNksHost(std::move(pushes));
    nksSetupPending = 0;
  }
  // The selected pattern, in every mode, whenever it changed.
  const int32_t selected = TarvexSynth::patternIndexOf(getParameter(kPatternTriggerParam));
  if (selected == lastPushedPattern) return;
  NksPushes pushes;
  for (int32_t j = 0; j < TarvexSynth::kNumPatterns; ++j) {
    const uint8_t selection[2] = {uint8_t(j), uint8_t(j == selected ? 1 : 0)};
    addNksPush(pushes, kPushPatternSelection, selection, sizeof selection);
  }
  pushToNksHost(std::move(pushes));
  lastPushedPattern = selected;
}
