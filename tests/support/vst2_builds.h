// The two VST2 builds (Tvk3NKS.so and the VST3 module's VST2 entry) loaded
// as a host loads them, for the host-phase, host-order and race tests: the
// builds, an instance opened, or resumed with its blocks started, and the
// ways a host says that its blocks stop and start again.
#pragma once

#include "support/host_phases.h"
#include "support/plugin_fixture.h"
#include "tools/vst2host/vst2plugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tvk3::test {

struct Build {
  std::string name;
  std::string path;
};

inline std::vector<Build> builds() {
  return {{"Tvk3NKS.so", std::string(TVK3_BINARY_DIR) + "/Tvk3NKS.so"},
          {"the VST3 module's VST2 entry", bundlePath() + "/Contents/x86_64-linux/Tvk3.so"}};
}

constexpr double kRate = 44100.0;
constexpr int32_t kSyncTypeParam = 26;

// What plays the pattern once an instance is set up: the internal sequencer
// (sync type set to it), or whatever the instance loaded with.
enum class Sequencer { Internal, AsLoaded };

inline std::unique_ptr<vst2host::Vst2Plugin> loaded(const std::string& path) {
  std::string error;
  auto p = vst2host::Vst2Plugin::load(path, {}, error);
  EXPECT_TRUE(p) << error;
  return p;
}

// Opened and told the rate and the largest block, not resumed.
inline std::unique_ptr<vst2host::Vst2Plugin> opened(const std::string& path, int32_t maxBlock = 256,
                                                    Sequencer sequencer = Sequencer::Internal) {
  auto p = loaded(path);
  if (!p) return p;
  p->dispatch(vst2::effOpen);
  p->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, float(kRate));
  p->dispatch(vst2::effSetBlockSize, 0, maxBlock);
  if (sequencer == Sequencer::Internal) p->setParameter(kSyncTypeParam, 0.01f);
  return p;
}

// Resumed, and processing started when the host sends effStartProcess.
inline std::unique_ptr<vst2host::Vst2Plugin> started(const std::string& path, int32_t maxBlock = 256,
                                                     bool startProcess = true,
                                                     Sequencer sequencer = Sequencer::Internal) {
  auto p = loaded(path);
  if (!p) return p;
  p->start(kRate, maxBlock);
  if (startProcess) p->dispatch(vst2::effStartProcess);
  if (sequencer == Sequencer::Internal) p->setParameter(kSyncTypeParam, 0.01f);
  return p;
}

// How the host says that its blocks stop, and that they start again.
enum class Stop { StopProcess, StopProcessAndSuspend, Suspend };

inline const char* nameOf(Stop s) {
  return s == Stop::StopProcess ? "effStopProcess" : s == Stop::Suspend ? "suspend" : "effStopProcess and suspend";
}

inline void hostStops(vst2host::Vst2Plugin& p, Stop s) {
  if (s != Stop::Suspend) p.dispatch(vst2::effStopProcess);
  if (s != Stop::StopProcess) p.suspend();
}

inline void hostStarts(vst2host::Vst2Plugin& p, Stop s) {
  if (s != Stop::StopProcess) p.resume();
  if (s != Stop::Suspend) p.dispatch(vst2::effStartProcess);
}

// `n` blocks of `frames` back to back on an audio thread of their own.
inline void runBlocks(vst2host::Vst2Plugin& p, long n, int32_t frames = 256) {
  BlockThread blocks([&] { p.processBlock(frames); }, 0.0);
  ASSERT_TRUE(blocks.waitForBlocks(n));
}

}  // namespace tvk3::test
