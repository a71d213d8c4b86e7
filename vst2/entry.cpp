// The exports of the VST2 module: VSTPluginMain and, for hosts that look only
// for it, main.
#include "platform/forksafe.h"
#include "vst2/tarvex.h"

#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback host) {
  return createTarvexEffect(host);
}

// How many of the module's fork preparations went on without a lock because
// their deadline passed (platform/forksafe.h): read by tests and tools.
__attribute__((visibility("default"))) uint64_t tvk3ForkPreparesGivenUp() { return ForkGuard::preparesGivenUp(); }

// The most note-ons the MIDI In voice of any of the module's instances took
// at one sample of a block, since it loaded or the last call with `reset`
// not 0 (engine/tarvexsynth.h): read by tests.
__attribute__((visibility("default"))) int32_t tvk3MostNoteOnsAtOneSample(int32_t reset) {
  return tvk3::mostNoteOnsAtOneSample(reset != 0);
}

// C++ reserves the name main for the program's entry: the function gets the
// symbol name through the assembler. Run as a program (the "callback" is then
// argc), it answers null.
__attribute__((visibility("default"))) vst2::AEffect* tvk3MainCompat(vst2::HostCallback host) asm("main");
vst2::AEffect* tvk3MainCompat(vst2::HostCallback host) {
  if (reinterpret_cast<uintptr_t>(host) < 0xff) return nullptr;
  return createTarvexEffect(host);
}

}  // extern "C"
