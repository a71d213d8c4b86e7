// The VST2 build's own descriptions of the 136 parameters: a short name, a
// unit, how a normalised value 0..1 becomes text, and whether a host may
// automate it. The indices are the plug-in's parameter ids.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ParamDescriptor {
 public:
  enum Type : int32_t { kContinuous = 0, kInteger = 1, kList = 2, kDecibel = 3 };

  void setName(std::string text) { name = std::move(text); }
  void setUnit(std::string text) { unit = std::move(text); }
  // Each keeps stepCount = maximum - minimum + 1.
  void setMinimum(int32_t m) {
    minimum = m;
    stepCount = maximum - m + 1;
  }
  void setMaximum(int32_t m) {
    maximum = m;
    stepCount = m - minimum + 1;
  }
  // Appends a list entry; the descriptor becomes a list.
  void addListValue(std::string text) {
    valueTexts.push_back(std::move(text));
    type = kList;
    stepCount = int32_t(valueTexts.size());
  }

  // The text of normalised value `v`, cut to fit `size` bytes with its
  // terminating zero.
  void valueToText(double v, char* out, size_t size) const;

  std::string name = "Default";
  std::string unit;
  double defaultValue = 0.0;
  int32_t type = kContinuous;
  bool automatable = true;
  int32_t stepCount = 0;
  int32_t minimum = 0;
  int32_t maximum = 1;
  std::vector<std::string> valueTexts;
  // 0: the entry nearest to (n - 1) * v; 1: entry trunc(n * v).
  uint8_t listMode = 0;
};

constexpr int32_t kNumVst2Params = 136;

using ParamDescriptorTable = std::array<std::unique_ptr<ParamDescriptor>, kNumVst2Params>;

// The filled table.
std::unique_ptr<ParamDescriptorTable> buildParamDescriptors();
