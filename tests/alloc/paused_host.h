// A VST2 file's instance whose host callback runs the host's own work with
// the allocation injection paused: what the host allocates is not the
// plug-in's.
#pragma once

#include "alloc/alloc_failure.h"
#include "support/vst2_builds.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

namespace tvk3::test {

// The module's entry, and the test host's callback it is handed through
// pausedHost.
inline vst2::EntryProc gModuleEntry = nullptr;
inline vst2::HostCallback gHost = nullptr;

inline intptr_t pausedHost(vst2::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  ++allocfail::paused;
  const intptr_t answer = gHost(e, opcode, index, value, ptr, opt);
  --allocfail::paused;
  return answer;
}

inline vst2::AEffect* pausedEntry(vst2::HostCallback host) {
  gHost = host;
  return gModuleEntry(&pausedHost);
}

// Resumed with processing started, the internal sequencer playing.
inline std::unique_ptr<vst2host::Vst2Plugin> startedWithPausedHost(const std::string& path) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept open: the test's modules stay loaded
  EXPECT_TRUE(module) << dlerror();
  if (!module) return nullptr;
  gModuleEntry = reinterpret_cast<vst2::EntryProc>(dlsym(module, "VSTPluginMain"));
  std::string error;
  auto p = vst2host::Vst2Plugin::create(&pausedEntry, {}, error);
  EXPECT_TRUE(p) << error;
  if (!p) return p;
  p->start(kRate, 256);
  p->dispatch(vst2::effStartProcess);
  p->setParameter(kSyncTypeParam, 0.01f);
  return p;
}

}  // namespace tvk3::test
