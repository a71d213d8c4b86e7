/*
 * Builds the fixed table of scales for random notes and maps a "rnd scale" value to a scale
 * number.
 */
#include "engine/scales.h"

#include <cmath>

std::vector<Scale> buildScales() {
  // Order matters: scale number k selects entry k - 1, so reordering entries changes which scale
  // each value picks.
  return {
      {"Locrian", {0, 1, 3, 5, 6, 8, 10}},
      {"Aeolian", {0, 2, 3, 5, 7, 8, 10}},
      {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
      {"Lydian", {0, 2, 4, 6, 7, 9, 11}},
      {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
      {"Dorian", {0, 2, 3, 5, 7, 9, 10}},
      {"Hungarian minor", {0, 2, 3, 6, 7, 8, 11}},
      {"Neapolitan minor", {0, 1, 3, 5, 7, 8, 11}},
      {"Neapolitan", {0, 1, 3, 5, 7, 9, 11}},
      {"Enigmatic", {0, 1, 4, 6, 8, 10, 11}},
      {"Arabic", {0, 1, 4, 5, 7, 8, 11}},
      {"Blues", {0, 3, 5, 6, 7, 10}},
      {"Dominant bebop", {0, 2, 4, 5, 7, 9, 10, 11}},
      {"Major bebop", {0, 2, 4, 5, 7, 8, 9, 11}},
      {"Minor pentatonic", {0, 3, 5, 7, 10}},
      {"Major pentatonic", {0, 2, 4, 7, 9}},
      {"Diminished", {0, 2, 3, 5, 6, 8, 9, 11}},
      {"Whole tone", {0, 2, 4, 6, 8, 10}},
      {"Melodic minor", {0, 2, 3, 5, 7, 9, 11}},
      {"Harmonic minor", {0, 2, 3, 5, 7, 8, 11}},
      {"Major", {0, 2, 4, 5, 7, 9, 11}},
  };
}

int32_t scaleNumber(float value) {
  if (!(value > 0.0f)) return 0;  // also NaN
  // Clamping keeps the result at most kScaleCount, 21.
  if (value > 1.0f) value = 1.0f;
  // For example, 0.5 gives round(10.5) = 11, while values below about 0.0238 give 0.
  return static_cast<int32_t>(std::round(static_cast<float>(kScaleCount) * value));
}
