// Plays a MipMapFlt table periodically at any pitch, band-limited.
//
// Pitch is in 1/65,536 octave: 0 reads one table sample per output sample and
// every 65,536 doubles the step. The playback position is 32.32 fixed point in
// samples of the full-resolution table and always lies inside the table (reads
// wrap around, so any position and any pitch are valid).
//
// How it stays alias-free: the resampler works at twice the output rate and
// halves the rate at the end with a half-band filter (100 dB, transition 0.03
// of the doubled rate). At a pitch of p octaves (p >= 0) it reads level
// floor(p), where the step per doubled-rate sample lies in [0.5, 1): the
// level's content (below 0.4 of its rate) never folds at the doubled rate, and
// whatever lies above the output's Nyquist frequency is removed by the
// half-band filter. In the last quarter of each octave the level is faded
// linearly into the next one, so a pitch sweep crosses levels without a jump.
// Negative pitches read level 0 more slowly than one sample per sample.
// Pitches beyond the last level read the last level with a step above 1.
//
// The resampler only refers to its table and interpolator: both must outlive
// their use. Playback allocates nothing.
#pragma once

#include <cstdint>

#include "platform/dsp/halfband.h"
#include "platform/dsp/interp_pack.h"
#include "platform/dsp/mipmap.h"

namespace tvk3::dsp {

class ResamplerFlt {
 public:
  static constexpr int kPitchBitsPerOctave = 16;
  static constexpr long kPitchPerOctave = 1L << kPitchBitsPerOctave;
  // Pitches are clamped to +-kMaxOctaves octaves.
  static constexpr int kMaxOctaves = 24;

  ResamplerFlt();

  void setInterp(const InterpPack& interp) { interp_ = &interp; }
  // Plays the given table (ignored until it is complete; a null pointer or an
  // incomplete table gives silence). The position is wrapped into the new
  // table; pitch and filter state are kept.
  void setSample(const MipMapFlt* sample);
  void setSample(const MipMapFlt& sample) { setSample(&sample); }
  void removeSample() { setSample(nullptr); }
  const MipMapFlt* getSample() const { return sample_; }

  void setPitch(long pitch);
  long getPitch() const { return pitch_; }

  // 32.32 fixed point, full-resolution samples. Positions outside the table
  // are wrapped into it (the table is periodic).
  void setPlaybackPos(std::int64_t pos);
  std::int64_t getPlaybackPos() const { return static_cast<std::int64_t>(pos_); }

  // Writes count samples into dest and advances the position by count output
  // steps. Silence when no complete table or no interpolator is set.
  void interpolateBlock(float* dest, long count);

  // Clears the output filter (the position is kept).
  void clearBuffers() { down_.clear(); }

  // Advances the position by count output steps exactly as interpolateBlock
  // would, without reading the table or running the output filter (for an
  // oscillator whose output is not used for a while).
  void skipBlock(long count);
  // Brings the output filter back after skipBlock: clears it and runs it over
  // the `frames` output steps before the position (at the current pitch),
  // which lets it settle; the position is where it was.
  void settleFilter(long frames);

 private:
  void updateLevel();
  float readAt(std::uint64_t pos) const;

  const InterpPack* interp_ = nullptr;
  const MipMapFlt* sample_ = nullptr;
  long pitch_ = 0;
  std::uint64_t pos_ = 0;        // 32.32, in [0, tableEnd_)
  std::uint64_t tableEnd_ = 0;   // table length in 32.32
  std::uint64_t halfStep_ = 0;   // step per doubled-rate sample, 32.32
  int level_ = 0;
  float fade_ = 0.0f;            // weight of level_ + 1
  Downsampler2x down_;
};

}  // namespace tvk3::dsp
