// The engine's side of the distortion stage: construction defaults and the
// block-level call of the stage.
#include "engine/tarvexsynth.h"

#include <cstring>

void TarvexSynth::initDistortion() {
  distortion.clipInferno.reset();
  // Every unit starts on the start values of its two controls, as a later
  // change or a restored state would set them: a unit left on its own
  // defaults would sound different after a project reloads the same values.
  distortion.setParam1(params[24]);
  distortion.setParam2(params[25]);
  distortion.clear();
}

void TarvexSynth::processDistortion(float** channels, int32_t frames) {
  if (!channels || !channels[0] || frames <= 0) return;
  float* left = channels[0];
  float* right = channels[1];
  distortion.process(left, frames, distortionType);
  // The distortion output is mono.
  if (right && right != left) std::memcpy(right, left, sizeof(float) * static_cast<size_t>(frames));
}

void TarvexSynth::distortChunk(float* piece, int32_t n) {
  distortion.processPiece(piece, n, distortionType);
}
