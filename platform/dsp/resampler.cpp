/*
 * Implements ResamplerFlt. setPitch turns the pitch into a 32.32 step per doubled-rate sample, and
 * updateLevel (run by setPitch and setSample) picks the mip-map level and the fade weight toward
 * the next level. interpolateBlock reads two points per output sample, each from the level blended
 * with the next one, and advances the wrapped position after each point. The half-band downsampler
 * then turns the two points into one output sample. skipBlock advances the position in the same
 * way without reading the table, and settleFilter steps back and replays to refill the filter.
 */
#include "platform/dsp/resampler.h"

#include <algorithm>
#include <cmath>

namespace tvk3::dsp {

namespace {

// Output half-band filter of the doubled rate.
constexpr double kDownAttenuationDb = 100.0;
constexpr double kDownTransition = 0.03;
// Its two paths' lengths.
constexpr int kDownPath0 = 5, kDownPath1 = 4;

// Fraction of an octave after which the next level is faded in.
constexpr double kFadeStart = 0.75;

constexpr double kFixedOne = 4294967296.0;  // 2^32

}  // namespace

ResamplerFlt::ResamplerFlt() {
  double coefs[kHalfbandMaxCoefs];
  const int count =
      HalfbandDesigner::computeCoefs(coefs, kHalfbandMaxCoefs, kDownAttenuationDb, kDownTransition);
  down_.setCoefs(coefs, count);
  // Sets halfStep_, level_ and fade_ before any playback.
  setPitch(0);
}

void ResamplerFlt::setSample(const MipMapFlt* sample) {
  sample_ = sample;
  tableEnd_ = sample != nullptr ? static_cast<std::uint64_t>(sample->length()) << 32 : 0;
  // With no table, the end is 0 and the position is pinned to 0; otherwise the old position is
  // wrapped into the new table.
  if (tableEnd_ == 0) {
    pos_ = 0;
  } else if (pos_ >= tableEnd_) {
    pos_ %= tableEnd_;
  }
  updateLevel();
}

void ResamplerFlt::setPitch(long pitch) {
  constexpr long limit = kMaxOctaves * kPitchPerOctave;
  pitch_ = std::clamp(pitch, -limit, limit);
  const double octaves = static_cast<double>(pitch_) / static_cast<double>(kPitchPerOctave);
  // The step is 2^(octaves - 1) in 32.32: pitch 0 gives 2^31 (half a sample per doubled-rate
  // sample), and pitch 65536 gives 2^32.
  halfStep_ = static_cast<std::uint64_t>(std::llround(std::exp2(octaves - 1.0) * kFixedOne));
  updateLevel();
}

void ResamplerFlt::updateLevel() {
  const int levels = sample_ != nullptr ? sample_->levelCount() : 1;
  level_ = 0;
  fade_ = 0.0f;
  if (pitch_ <= 0 || levels <= 1) return;
  // Example: pitch 124518 is 1.9 octaves, so octave 1 is read; frac is 0.9, which gives fade (0.9
  // - 0.75) / 0.25 = 0.6 toward level 2.
  const long octave = pitch_ >> kPitchBitsPerOctave;
  // Level levels - 1 has no level after it, so it is read alone with no fade.
  if (octave >= levels - 1) {
    level_ = levels - 1;
    return;
  }
  level_ = static_cast<int>(octave);
  const double frac = static_cast<double>(pitch_ & (kPitchPerOctave - 1)) / kPitchPerOctave;
  if (frac > kFadeStart) fade_ = static_cast<float>((frac - kFadeStart) / (1.0 - kFadeStart));
}

void ResamplerFlt::setPlaybackPos(std::int64_t pos) {
  if (tableEnd_ == 0) {
    pos_ = 0;
    return;
  }
  const auto end = static_cast<std::int64_t>(tableEnd_);
  std::int64_t p = pos % end;
  if (p < 0) p += end;
  pos_ = static_cast<std::uint64_t>(p);
}

float ResamplerFlt::readAt(std::uint64_t pos) const {
  // Level k sample j lies at table position j * 2^k, so a shift by the level gives the level's
  // position: the high 32 bits are the index and the low 32 bits are the fraction.
  const std::uint64_t lp = pos >> level_;
  float v = interp_->interpolate(sample_->levelAt(level_, lp >> 32), static_cast<std::uint32_t>(lp));
  if (fade_ > 0.0f) {
    const std::uint64_t lp2 = pos >> (level_ + 1);
    const float v2 =
        interp_->interpolate(sample_->levelAt(level_ + 1, lp2 >> 32), static_cast<std::uint32_t>(lp2));
    v += fade_ * (v2 - v);
  }
  return v;
}

void ResamplerFlt::interpolateBlock(float* dest, long count) {
  if (dest == nullptr || count <= 0) return;
  if (interp_ == nullptr || sample_ == nullptr || !sample_->isReady()) {
    std::fill(dest, dest + count, 0.0f);
    return;
  }
  // The table may have been set up again since setSample.
  const std::uint64_t end = static_cast<std::uint64_t>(sample_->length()) << 32;
  if (end != tableEnd_) setSample(sample_);

  std::uint64_t pos = pos_;
  const std::uint64_t step = halfStep_;
  auto advance = [&] {
    pos += step;
    if (pos >= end) {
      pos -= end;
      // A step longer than a short table can still leave the position past the end after one
      // subtraction.
      if (pos >= end) pos %= end;
    }
  };
  if (down_.hasPaths(kDownPath0, kDownPath1)) {
    // The output filter's design: its sections unrolled, states in registers.
    HalfbandStage::Fixed<kDownPath0, kDownPath1> down(down_);
    for (long i = 0; i < count; ++i) {
      const float a = readAt(pos);
      advance();
      const float b = readAt(pos);
      advance();
      // The later point b feeds path 0 and the earlier point a feeds path 1; the two paths are
      // averaged.
      dest[i] = static_cast<float>(0.5 * (down.path0(b) + down.path1(a)));
    }
    down.store(down_);
  } else {
    for (long i = 0; i < count; ++i) {
      const float a = readAt(pos);
      advance();
      const float b = readAt(pos);
      advance();
      dest[i] = static_cast<float>(down_.processSample(a, b));
    }
  }
  down_.endBlock();
  pos_ = pos;
}

void ResamplerFlt::skipBlock(long count) {
  if (count <= 0 || interp_ == nullptr || sample_ == nullptr || !sample_->isReady()) return;
  const std::uint64_t end = static_cast<std::uint64_t>(sample_->length()) << 32;
  if (end != tableEnd_) setSample(sample_);
  std::uint64_t pos = pos_;
  const std::uint64_t step = halfStep_;
  // Every step of interpolateBlock leaves (pos + step) mod end; the sum of
  // many is taken at once while it cannot overflow (steps stay below 2^56,
  // positions below 2^48).
  const std::uint64_t steps = 2 * static_cast<std::uint64_t>(count);
  // Up to 128 steps below 2^56, plus a position below 2^48, stay below 2^64.
  if (pos < end && steps <= 128) {
    pos = (pos + steps * step) % end;
  } else {
    for (std::uint64_t i = 0; i < steps; ++i) {
      pos += step;
      if (pos >= end) {
        pos -= end;
        if (pos >= end) pos %= end;
      }
    }
  }
  pos_ = pos;
}

void ResamplerFlt::settleFilter(long frames) {
  down_.clear();
  if (frames <= 0 || tableEnd_ == 0) return;
  const std::uint64_t end = tableEnd_;
  // Moves the position back by exactly the 2 * frames steps the replay then advances, so it ends
  // where it began.
  const std::uint64_t back = (halfStep_ % end) * static_cast<std::uint64_t>(2 * frames) % end;
  pos_ = (pos_ + end - back) % end;
  float scratch[64];
  // The replay runs in chunks of 64 into a stack buffer, so settling allocates nothing.
  for (long done = 0; done < frames; done += 64) interpolateBlock(scratch, std::min(64L, frames - done));
}

}  // namespace tvk3::dsp
