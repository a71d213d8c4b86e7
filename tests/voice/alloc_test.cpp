// The voice on the audio thread allocates nothing: choosing a wave (host
// automation of parameter 45), the wave hand-over, the oscillator renders and
// the voice tick in every mode. Every global operator new of this test binary
// is counted while `counting` is set.
// The replacements below pair operator new with malloc and delete with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "voice/voice_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* countedAlloc(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = countedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = countedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tvk3::voice::VoiceMode;

TEST(VoiceAlloc, AudioThreadWorkAllocatesNothing) {
  for (double rate : {44100.0, 16000.0}) {
    voicetest::VoiceRig rig(rate);
    TarvexSynth& e = *rig.engine;
    e.setParameter(34, 1.0, false);
    e.setParameter(43, 1.0, false);
    e.voiceStartNote(220.0);
    std::vector<float> out(4096);
    allocations = 0;
    counting = true;
    for (int k = 0; k < 64; ++k) e.selectWave(static_cast<float>(k % 32) / 31.0f);
    e.voiceStartAccent();
    rig.renderInto(out.data(), 4096, true, 2000);
    for (VoiceMode mode : {VoiceMode::MidiIn, VoiceMode::MidiInLowRate, VoiceMode::SequencerLowRate}) {
      e.voiceBeginBlock(mode);
      for (int i = 0; i < 256; ++i) {
        if (i % 32 == 0) e.renderOscillatorsAhead(256);
        e.voiceTick(i, true, false);
      }
    }
    e.voiceClearStates();
    counting = false;
    EXPECT_EQ(allocations.load(), 0) << rate;
  }
}

}  // namespace
