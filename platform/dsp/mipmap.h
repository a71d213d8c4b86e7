// A periodic sample table with band-limited copies of itself at half, a
// quarter, ... of the rate (mip-map levels), for alias-free playback at high
// pitches.
//
// Level 0 holds the samples as given. Level k + 1 is level k low-passed (pass
// band up to 0.2, stop band from 0.25 of level k's rate, 99 dB down,
// linear phase) and decimated by 2, so every level keeps content only below
// 0.4 of its own rate and level k sample j lies at table position j * 2^k.
// The table is treated as one period of a periodic signal: the filtering wraps
// around, and every level carries guard samples before and after that repeat
// the other end, so an interpolator can read past either end without a wrap.
//
// All memory is allocated by initSample; reading allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dsp/zeroed_buffer.h"

namespace tvk3::dsp {

class MipMapFlt {
 public:
  // Levels stop when the next one would be shorter than this, or when the
  // length can no longer be halved exactly.
  static constexpr long kMinLevelLength = 16;
  static constexpr int kMaxLevels = 20;
  static constexpr long kMaxLength = 1L << 24;
  static constexpr int kMaxGuard = 4096;

  MipMapFlt() = default;
  MipMapFlt(const MipMapFlt&) = delete;
  MipMapFlt& operator=(const MipMapFlt&) = delete;

  // Prepares for a table of `length` samples (1 .. kMaxLength) with at least
  // guardBefore / guardAfter guard samples per level (0 .. kMaxGuard; raised
  // to what InterpPack reads). Drops any previous content. Returns false on
  // invalid arguments (the table is then empty).
  bool initSample(long length, int guardBefore, int guardAfter);

  // Appends up to `count` samples (non-finite values are stored as 0). When the
  // last sample of the table arrives the levels are built. Returns true when
  // the table is complete.
  bool fillSample(const float* data, long count);

  // Back to the empty state (frees the memory).
  void clearSample();

  bool isReady() const { return ready_; }
  long length() const { return length_; }
  int levelCount() const { return static_cast<int>(levels_.size()); }
  long levelLength(int level) const { return levels_[static_cast<std::size_t>(level)].length; }
  int guardBefore() const { return guardBefore_; }
  int guardAfter() const { return guardAfter_; }
  // Sample 0 of a level; indices -guardBefore() .. levelLength + guardAfter() - 1
  // are valid.
  const float* levelData(int level) const {
    return storage_.data() + levels_[static_cast<std::size_t>(level)].offset;
  }

 private:
  struct Level {
    long length;
    std::size_t offset;  // of sample 0 in storage_
  };

  float* levelPtr(int level) { return storage_.data() + levels_[static_cast<std::size_t>(level)].offset; }
  void buildLevels();
  // Smallest period n / 2^k with which x[0..n) repeats bit for bit.
  static long smallestRepeat(const float* x, long n);
  void fillGuards(int level);

  ZeroedBuffer<float> storage_;  // zeros until written, without a fill pass
  std::vector<Level> levels_;
  long length_ = 0;
  long filled_ = 0;
  int guardBefore_ = 0;
  int guardAfter_ = 0;
  bool ready_ = false;
};

}  // namespace tvk3::dsp
