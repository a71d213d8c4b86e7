// The two VST2 files as the parameter of a value-parameterised test:
// Tvk3NKS.so and the VST3 module's VST2 entry.
#pragma once

#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace tvk3::test {

struct Vst2File {
  const char* name;
  std::string (*path)();
};

inline const Vst2File kFiles[] = {
    {"Tvk3NKS", [] { return std::string(TVK3_BINARY_DIR) + "/Tvk3NKS.so"; }},
    {"Tvk3Vst3Module", [] { return bundlePath() + "/Contents/x86_64-linux/Tvk3.so"; }},
};

inline std::string fileName(const ::testing::TestParamInfo<Vst2File>& info) { return info.param.name; }

}  // namespace tvk3::test
