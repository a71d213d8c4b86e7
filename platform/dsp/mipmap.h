// A periodic sample table with band-limited copies of itself at half, a
// quarter, ... of the rate (mip-map levels), for alias-free playback at high
// pitches.
//
// Level 0 holds the samples as given. Level k + 1 is level k low-passed (pass
// band up to 0.2, stop band from 0.25 of level k's rate, 99 dB down,
// linear phase) and decimated by 2, so every level keeps content only below
// 0.4 of its own rate and level k sample j lies at table position j * 2^k.
// The table is treated as one period of a periodic signal: the filtering wraps
// around.
//
// A table that repeats a shorter cycle bit for bit (the oscillator tables hold
// 32 copies of one) gives levels that repeat too. When the table length is a
// power of two, each level keeps one repeat only: sample i of a level is
// levelData(level)[i & levelMask(level)]. Otherwise every level is kept whole
// and the mask lets every index through. Every level's kept samples carry
// guard samples before and after that repeat the other end, so an
// interpolator can read past either end without a wrap.
//
// All memory is allocated by initSample and fillSample; reading allocates
// nothing.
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
  // Samples kept of a complete level: one repeat, or the whole level.
  long levelKept(int level) const { return levels_[static_cast<std::size_t>(level)].kept; }
  unsigned long levelMask(int level) const { return levels_[static_cast<std::size_t>(level)].mask; }
  int guardBefore() const { return guardBefore_; }
  int guardAfter() const { return guardAfter_; }
  // Sample 0 of a complete level; indices -guardBefore() .. levelKept +
  // guardAfter() - 1 are valid.
  const float* levelData(int level) const {
    return storage_.data() + levels_[static_cast<std::size_t>(level)].offset;
  }
  // Where sample `index` (0 .. levelLength - 1) of a complete level is kept;
  // the guard samples around it follow the table's wrap.
  const float* levelAt(int level, unsigned long index) const {
    const Level& l = levels_[static_cast<std::size_t>(level)];
    return storage_.data() + l.offset + (index & l.mask);
  }
  // Sample `index` (0 .. levelLength - 1) of a complete level.
  float sampleAt(int level, long index) const { return *levelAt(level, static_cast<unsigned long>(index)); }

 private:
  struct Level {
    long length;
    long kept = 0;              // samples kept: one repeat or the whole level
    unsigned long mask = ~0UL;  // index to kept sample
    std::size_t offset = 0;     // of sample 0 in storage_
  };

  float* levelPtr(int level) { return storage_.data() + levels_[static_cast<std::size_t>(level)].offset; }
  // Appends samples that break the repeat found so far at position at.
  void growRepeat(long at);
  void buildLevels();
  void fillGuards(int level);

  ZeroedBuffer<float> storage_;  // the kept samples and guards of every level
  std::vector<Level> levels_;
  // While filling: the samples received up to the shortest repeat n / 2^k
  // they agree with so far (every later sample equals the one a repeat
  // earlier).
  std::vector<float> head_;
  long repeat_ = 0;
  long length_ = 0;
  long filled_ = 0;
  int guardBefore_ = 0;
  int guardAfter_ = 0;
  bool ready_ = false;
};

}  // namespace tvk3::dsp
