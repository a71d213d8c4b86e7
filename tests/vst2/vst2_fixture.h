// Helpers of the VST2 tests: the built module (Tvk3NKS.so) loaded through the
// VST2 test host, or the same plug-in object made in this process for the
// calls a host cannot reach (the editor's imports, the registry).
#pragma once

#include "tests/support/scoped_env.h"
#include "tests/support/scratch_folder.h"
#include "tools/vst2host/vst2plugin.h"
#include "vst2/tarvex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tvk3::test {

using vst2host::HostOptions;
using vst2host::Vst2Plugin;

inline std::string vst2ModulePath() { return std::string(TVK3_BINARY_DIR) + "/Tvk3NKS.so"; }

// A fresh, empty folder for the running test's files under TVK3_TEST_ROOT.
inline std::string scratchDir() {
  namespace fs = std::filesystem;
  const fs::path dir = tvk3::test::scratchFolderOf(::testing::UnitTest::GetInstance()->current_test_info());
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  return dir.string();
}

// The built module with a fresh instance; a test failure and null when it cannot load.
inline std::unique_ptr<Vst2Plugin> loadVst2(const HostOptions& options = {}) {
  std::string error;
  auto p = Vst2Plugin::load(vst2ModulePath(), options, error);
  EXPECT_TRUE(p) << error;
  return p;
}

// The same plug-in made in this process (its object reachable by the test).
inline std::unique_ptr<Vst2Plugin> createInProcess(const HostOptions& options = {}) {
  std::string error;
  auto p = Vst2Plugin::create(&createTarvexEffect, options, error);
  EXPECT_TRUE(p) << error;
  return p;
}

inline Tarvex& objectOf(Vst2Plugin& p) { return *static_cast<Tarvex*>(p.effect()->object); }


// Root mean square of both channels over `frames` rendered samples.
inline double renderRms(Vst2Plugin& p, int64_t frames) {
  double sum = 0;
  int64_t n = 0;
  p.render(frames, [&](const float* l, const float* r, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      sum += double(l[i]) * l[i] + double(r[i]) * r[i];
      n += 2;
    }
  });
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

// Normalised value of a sync type (0 Host Sync, 1 Internal, 2 MIDI In, 3 Arp).
inline float syncTypeValue(int type) { return std::min(float(type) / 3.0f + 0.01f, 1.0f); }

}  // namespace tvk3::test
