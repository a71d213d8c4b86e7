// libFuzzer target: a whole state restored into the VST2 plug-in object
// through effSetChunk, with a rendered block after it.
#include "fuzz/fuzz_vst2chunk.h"
#include "platform/os/settings.h"
#include "vst2/tarvex.h"

#include <cstdlib>

namespace {

intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst2::audioMasterVersion ? vst2::kVstVersion : 0;
}

vst2::AEffect* makeEffect() {
  tvk3::os::Settings::useMemoryBackend();
  vst2::AEffect* effect = createTarvexEffect(&hostCallback);
  if (!effect) std::abort();
  effect->dispatcher(effect, vst2::effOpen, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  effect->dispatcher(effect, vst2::effSetBlockSize, 0, 512, nullptr, 0.0f);
  effect->dispatcher(effect, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
  return effect;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vst2::AEffect* effect = makeEffect();
  if (!tvk3::fuzz::feedVst2Chunk(effect, data, size)) std::abort();
  return 0;
}
