// Entry function of the VST2 chunk target (fuzz/fuzz_vst2chunk.cpp) and of
// the VST2 tests that replay its cases: a whole state handed to the VST2
// plug-in object through effSetChunk, as a host restores a project. Whatever
// the bytes hold, nothing crashes, every parameter reads back inside 0..1 and
// the next block renders finite samples.
#pragma once

#include "platform/vst2/vst2abi.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace tvk3::fuzz {

inline bool feedVst2Chunk(vst2::AEffect* effect, const uint8_t* data, size_t size) {
  if (!effect || size > size_t(INT32_MAX)) return false;
  // The host hands its own buffer; the plug-in must not write to it.
  effect->dispatcher(effect, vst2::effSetChunk, 0, intptr_t(size), const_cast<uint8_t*>(data), 0.0f);
  for (int32_t id = 0; id < effect->numParams; ++id) {
    const float v = effect->getParameter(effect, id);
    if (!(v >= 0.0f && v <= 1.0f)) return false;
  }
  std::array<float, 64> left{}, right{};
  float* outputs[2] = {left.data(), right.data()};
  effect->processReplacing(effect, nullptr, outputs, int32_t(left.size()));
  for (size_t i = 0; i < left.size(); ++i)
    if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
  return true;
}

}  // namespace tvk3::fuzz
