/*
 * Dispatches the mono voice signal to the unit of the type passed in, cutting each block into
 * pieces of at most kPiece samples. An oversampled unit runs on work_, which the shared upsampler
 * fills and the shared downsampler reads back, so their state carries across types. setup passes
 * the rate to the units and clears the samplers.
 */
#include "engine/distortion/distortionstage.h"

#include <cmath>

DistortionStage::DistortionStage() { clear(); }

void DistortionStage::setup(double sampleRate) {
  clear();
  // Integer rate for the units that keep one; NaN and non-positive rates
  // count as 44,100 Hz.
  const int32_t ri = sampleRate >= 1.0 && sampleRate < 2.0e9 ? static_cast<int32_t>(sampleRate) : 44100;
  clipInferno.setup(ri);
  hotValve.setup(ri);
  // Fuzz takes no rate; it is only reset.
  fuzz.reset();
  rageClip.setup(sampleRate);
  tableShaper.setup(sampleRate);
}

void DistortionStage::clear() {
  upsampler_.clear();
  downsampler_.clear();
}

void DistortionStage::setParam1(double p) {
  overdrive.setParam1(p);
  clipInferno.setParam1(p);
  hotValve.setParam1(p);
  ultracrunch.setParam1(p);
  bitReducer.setParam1(p);
  fuzz.setParam1(p);
  rageClip.setParam1(p);
  tableShaper.setParam1(p);
}

// HotValve and Fuzz get no second parameter.
void DistortionStage::setParam2(double p) {
  overdrive.setParam2(p);
  clipInferno.setParam2(p);
  ultracrunch.setParam2(p);
  bitReducer.setParam2(p);
  rageClip.setParam2(p);
  tableShaper.setParam2(p);
}

// Overdrive, BitReducer, TurboFuzz and unknown types never use the samplers.
bool DistortionStage::runsOversampled(int32_t type) const {
  switch (type) {
    case kClipInferno: return clipInferno.oversampled;
    case kHotValve: return hotValve.oversampled;
    case kUltracrunch: return ultracrunch.oversampled;
    case kRageClip: return rageClip.oversampled;
    case kBrutalBill: return tableShaper.oversampled;
    default: return false;
  }
}

void DistortionStage::process(float* samples, int32_t frames, int32_t type) {
  if (!samples) return;
  // 150 frames run as pieces of 64, 64 and 22.
  for (int32_t start = 0; start < frames; start += kPiece) {
    const int32_t n = frames - start < kPiece ? frames - start : kPiece;
    processPiece(samples + start, n, type);
  }
}

template <class Run>
void DistortionStage::runPiece(float* piece, int32_t n, bool oversampled, Run&& run) {
  // The upsampler writes 4 × n samples into work_, which holds 4 × kPiece, the unit runs on all of
  // them, and the downsampler writes n back over the piece.
  if (oversampled) {
    upsampler_.process(work_, piece, n);
    run(work_, 4 * n);
    downsampler_.process(piece, work_, n);
  } else {
    run(piece, n);
  }
}

void DistortionStage::processPiece(float* piece, int32_t n, int32_t type) {
  // The n ≤ kPiece bound is what keeps the 4× run inside work_.
  if (!piece || n <= 0 || n > kPiece) return;
  const bool over = runsOversampled(type);
  switch (type) {
    case kOverdrive:
      runPiece(piece, n, over, [this](float* s, int32_t c) { overdrive.process(s, c); });
      break;
    case kClipInferno:
      // Order matters: saturate works on what drive left in the buffer.
      runPiece(piece, n, over, [this](float* s, int32_t c) {
        clipInferno.drive(s, c);
        clipInferno.saturate(s, c);
      });
      break;
    case kHotValve:
      runPiece(piece, n, over, [this](float* s, int32_t c) { hotValve.process(s, c); });
      break;
    case kUltracrunch:
      runPiece(piece, n, over, [this](float* s, int32_t c) { ultracrunch.process(s, c); });
      break;
    case kBitReducer:
      runPiece(piece, n, over, [this](float* s, int32_t c) { bitReducer.process(s, c); });
      break;
    case kTurboFuzz:
      runPiece(piece, n, over, [this](float* s, int32_t c) { fuzz.process(s, c); });
      break;
    case kRageClip:
      runPiece(piece, n, over, [this](float* s, int32_t c) { rageClip.process(s, c); });
      break;
    case kBrutalBill:
      runPiece(piece, n, over, [this](float* s, int32_t c) { tableShaper.process(s, c); });
      break;
    default:
      break;  // unknown type: unchanged
  }
}
