// libFuzzer target: a whole state as a VST3 host restores it, into the
// controller (setComponentState) and the processor (setState), with a
// rendered block after it.
#include "fuzz/fuzz_hoststate.h"
#include "platform/os/settings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One instance for the run; user settings stay in memory.
  static tvk3::fuzz::HostStateTarget* target = [] {
    tvk3::os::Settings::useMemoryBackend();
    return new tvk3::fuzz::HostStateTarget();
  }();
  if (!target->feed(data, size)) std::abort();
  return 0;
}
