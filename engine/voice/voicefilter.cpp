/*
 * Builds the filter's shared resonance table and zeroes its decayed states.
 */
#include "engine/voice/voicefilter.h"

#include <cmath>

namespace {

std::array<double, VoiceFilter::kTableSize> makeResonanceTable() {
  constexpr double h = 1.5707963265;
  std::array<double, VoiceFilter::kTableSize> t{};
  for (int i = 0; i < VoiceFilter::kTableSize; ++i)
    t[i] = std::sin(h * std::sin(h * std::sin(h * std::sin(h * i / 64.0))));
  return t;
}

}  // namespace

// Built at load time, before any engine exists, and read-only afterwards.
const std::array<double, VoiceFilter::kTableSize> VoiceFilter::kResonanceTable = makeResonanceTable();

const std::array<double, VoiceFilter::kTableSize>& VoiceFilter::resonanceTable() { return kResonanceTable; }

void VoiceFilter::flushTiny() {
  for (double* x : {&y_, &s_, &spare_})
    if (std::fabs(*x) < 1e-20) *x = 0.0;
}
