// The module's oscillator waves: the "WAVETABLE" data resource holds 32
// single-cycle waves of 1,024 signed 16-bit little-endian samples, wave i at
// byte 2,048 × i, no header (65,536 bytes). This is the one reader of that
// layout; the engine fills its wave slots with it and the editor's waveform
// menu draws its pictures from it.
#pragma once

#include <cstdint>

namespace tvk3::voice {

inline constexpr int kWaveCount = 32;
inline constexpr int kWaveLength = 1024;
// Cycles of a wave laid end to end in an oscillator table.
inline constexpr int kWaveRepeat = 32;
inline constexpr int kTableLength = kWaveLength * kWaveRepeat;  // 32,768

// Reads wave `index` (0..31) of the resource as floats (sample / 32,768).
// False, and `out` untouched, when the index is outside 0..31 or the resource
// is missing or ends before the wave does.
bool readWavetableWave(int index, float out[kWaveLength]);

// Output gain the engine gives a resource wave (1.0 for most of them).
float waveGainFor(int index);

// Waves the voice plays with its square character (1 and 25).
bool isSquareVoiceWave(int index);

}  // namespace tvk3::voice
