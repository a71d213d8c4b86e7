// DistortionStage: the engine's distortion units (parameter 23 chooses one,
// 24 and 25 set them all) and one 4× up/down-sampler pair shared by the types
// that run at four times the host rate. The on switch and the chosen type are
// the engine's; the type is passed with each call.
//
// The stage works on the mono voice signal in pieces of at most 64 samples;
// each piece goes to the unit of the current type, through the 4× samplers
// when that unit's oversampled flag is set ("Clip Inferno", "Hot Valve",
// "Ultracrunch", "RageClip"). The sampler states persist across pieces,
// blocks and type changes; no unit is reset when the type changes or the
// stage is switched (the engine's de-click fades cover the switch).
//
// Audio thread: process, processPiece and the parameter setters.
// Set-up thread: setup and clear. Nothing allocates after construction.
#pragma once

#include "engine/distortion/distortionunits.h"
#include "platform/dsp/halfband.h"

#include <cstdint>

class DistortionStage {
 public:
  static constexpr int32_t kPiece = 64;
  static constexpr int32_t kTypes = 8;
  enum Type : int32_t {
    kOverdrive = 0,
    kClipInferno = 1,
    kHotValve = 2,
    kUltracrunch = 3,
    kBitReducer = 4,
    kTurboFuzz = 5,
    kRageClip = 6,
    kBrutalBill = 7,
  };

  // Every unit with its defaults; samplers cleared.
  DistortionStage();

  // Sample-rate set-up: clears the samplers and hands the rate to the units
  // (ClipInferno and HotValve rates and smoothers, Fuzz reset, RageClip and
  // TableShaper set-up).
  void setup(double sampleRate);
  // Clears the 4× up- and down-sampler states.
  void clear();

  // Parameters 24 and 25 (normalised), handed to all eight units.
  void setParam1(double value);
  void setParam2(double value);

  // ---- processing (audio thread) ---------------------------------------
  // Distorts `frames` samples in place with the unit of `type`, in pieces of
  // 64 and a final piece of the remainder.
  void process(float* samples, int32_t frames, int32_t type);
  // One piece (n ≤ 64) in place; a type outside 0..7 leaves it unchanged.
  void processPiece(float* piece, int32_t n, int32_t type);
  // True when the unit of `type` runs at 4× the host rate.
  bool runsOversampled(int32_t type) const;

  // ---- the units (public for the engine's construction and for tests) ---
  Overdrive overdrive;
  ClipInferno clipInferno;
  HotValve hotValve;
  Ultracrunch ultracrunch;
  BitReducer bitReducer;
  Fuzz fuzz;
  RageClip rageClip;
  TableShaper tableShaper;

 private:
  template <class Run>
  void runPiece(float* piece, int32_t n, bool oversampled, Run&& run);

  tvk3::dsp::Upsampler4x upsampler_;
  tvk3::dsp::Downsampler4x downsampler_;
  float work_[4 * kPiece] = {};
};
