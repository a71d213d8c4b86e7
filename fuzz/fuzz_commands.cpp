// libFuzzer target: the processor's command receiver (Tarvex::notify with
// arbitrary message ids, attribute names and payloads, then rendered blocks).
#include "fuzz/fuzz_commands.h"
#include "platform/os/settings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One processor per run, made before the first input; user settings are
  // never read (the store is in memory), so every run starts the same.
  static tvk3::fuzz::CommandTarget* target = [] {
    tvk3::os::Settings::useMemoryBackend();
    return new tvk3::fuzz::CommandTarget();
  }();
  if (!tvk3::fuzz::feedCommandScript(*target, data, size)) std::abort();
  return 0;
}
