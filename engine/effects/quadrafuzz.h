// Quadrafuzz ("4BAND-FUZZ"): the input is up-sampled by 8, split into four
// bands (low-pass 147 Hz, band-passes at 587 and 2490 Hz, high-pass 4980 Hz,
// placed for 44.1 kHz whatever the host rate), each band saturated by its own
// soft clipper, summed, down-sampled and mixed with a little of the dry input.
// Mono: the engine runs it on the left channel and copies the result right.
//
// All buffers are members; the filter and resampler design runs on the first
// block after the factor changes and allocates nothing.
#pragma once

#include <cstdint>

class Quadrafuzz {
 public:
  static constexpr int32_t kBands = 4;
  static constexpr int32_t kTaps = 64;
  static constexpr int32_t kMaxFactor = 8;
  static constexpr int32_t kPiece = 64;  // input samples per inner run

  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void clear() { x1 = x2 = y1 = y2 = 0; }
    // After filtering n samples from `in` into `out`: cuts a tail that decays below the smallest
    // normal float once the input has fallen silent.
    // `out` holds every stride-th value.
    void cutTail(const float* in, float* out, int32_t n, int32_t stride = 1);
  };

  Quadrafuzz();

  // Settings 0..9: 0 bypass (x > 0.5); 1..4 gains 10^((50x − 40) / 20)
  // (input = g1·g4, wet = g2, dry = g1·g3); 5..8 band drives; 9 factor
  // {1, 2, 4, 8}[int(3x)].
  void setParameter(int32_t index, float x);
  // Parameters 125..128: drive of band 0..3 (lowest first), 0..1.
  void setDrive(int32_t band, double x);

  // In place, with the current factor.
  void process(float* samples, int32_t count);
  // In place at 8× (how the rack runs it).
  void process8x(float* samples, int32_t count);
  // Clears filter states and resampler rings.
  void reset();

  bool bypassed() const { return bypass_; }
  int32_t factor() const { return factor_; }
  double inputGain() const { return inputGain_; }
  double wetGain() const { return wetGain_; }
  double dryGain() const { return dryGain_; }
  const Biquad& band(int32_t b) const { return bands_[b]; }

 private:
  void design(int32_t factor);
  void updateGains();
  template <int32_t F>
  void processPiece(float* samples, int32_t count);

  bool bypass_ = false;
  int32_t factor_ = 8;
  int32_t designedFactor_ = 0;  // none yet: the first block designs
  float settings_[10] = {};
  double inputGain_ = 1.0, wetGain_ = 1.0, dryGain_ = 0.01;
  float drive_[kBands] = {};

  // Up-sampler history at the front.
  static constexpr int32_t kUpHistory = kTaps - 1;
  // The down-sampler's input (the four bands summed) held apart by phase:
  // phase r of the factor keeps every factor-th sample from r, its newest
  // kTaps / factor of the last piece at the front, so that one tap reads the
  // same phase for neighbouring outputs.
  static constexpr int32_t kPhaseLength = kTaps + kPiece;

  Biquad bands_[kBands];
  double up_[kTaps] = {};
  double down_[kTaps] = {};
  float upLine_[kUpHistory + kPiece] = {};  // the newest kTaps / factor inputs are used
  double downPhases_[kMaxFactor * kPhaseLength] = {};
  int32_t downOffset_[kTaps] = {};  // tap k: its phase's start, less the tap's lag

  float upBuffer_[kPiece * kMaxFactor] = {};
  // Bands 0 and 1, and 2 and 3, interleaved.
  float bandPairs_[2][2 * kPiece * kMaxFactor] = {};
};
