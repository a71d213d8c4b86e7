// The 21 scales offered to the random note generator, and the scale choice
// made by parameter 92 ("rnd scale").
#pragma once

#include "engine/scale.h"

#include <cstdint>
#include <vector>

constexpr int32_t kScaleCount = 21;

// The scales in their fixed order (scale number k is entry k - 1).
std::vector<Scale> buildScales();

// Scale number chosen by a "rnd scale" value: round(21 * value) in single
// precision, halves away from zero; 0 = no scale, 1..21 a scale. Values
// outside 0..1 are held to that range.
int32_t scaleNumber(float value);
