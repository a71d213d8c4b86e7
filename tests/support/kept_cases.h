// Input kept from blocks that do not run, as every build is tested with it:
// the VST3 module's VST2 entry (blocks before the host resumes it),
// Tvk3NKS.so and the VST3 processor (blocks left silent while the UI side
// holds the engine). A case is a number of MIDI events sent while the
// instrument cannot play them (short notes, a pitch bend, and perhaps one
// note held across into the blocks that play), then the same blocks after
// it: the held note released, a quiet stretch, one more note played and
// released, and a second of quiet. The judgement: a note held across
// sounds; every note that sounds ends (the output decays below -80 dB
// before the next note and at the end); no note that ended meanwhile sounds
// again; at most one note-on reaches the voice at one sample.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tvk3::test {

// Where the press of kHeldKey, the note held across, comes among the events.
enum class Held { None, First, Last };

struct KeptCase {
  const char* name;
  int32_t events;        // sent while the instrument cannot play them
  int32_t perBlock;      // at most this many in one block
  Held held;
  int32_t releaseBlock;  // kHeldKey's release: in this block of those that play (0 the first)
};

inline const KeptCase kKeptCases[] = {
    {"nothing kept", 0, 64, Held::None, 0},
    {"32 short notes, then a note released in the first block that plays", 65, 65, Held::Last, 0},
    {"a note, then 32 short notes; the note released in the first block that plays", 65, 65, Held::First, 0},
    {"100 short notes, none held", 200, 50, Held::None, 0},
    {"a note, then 99 short notes and a bend, over 4 blocks", 200, 50, Held::First, 12},
    {"549 short notes, a bend and a held note in one block", 1100, 1100, Held::Last, 12},
    {"549 short notes, a bend and a held note over 20 blocks", 1100, 55, Held::Last, 12},
};

struct KeptMidi {
  int32_t offset;
  uint8_t status, data1, data2;
};

constexpr int32_t kKeptFrames = 64;    // the blocks' size
constexpr uint8_t kHeldKey = 72;       // held across
constexpr uint8_t kLaterKey = 64;      // played afterwards
constexpr int32_t kLaterBlock = 400;   // its press (0.58 s at 44.1 kHz)
constexpr int32_t kLaterLength = 4;    // blocks it is held
constexpr int32_t kQuietBlocks = 700;  // after its release (1 s)
constexpr int32_t kAfterBlocks = kLaterBlock + kLaterLength + kQuietBlocks;
// Blocks the tail of a released note (the voice's release, the effects)
// may take to fall below kSilence (0.29 s), where a note that still sounds
// is far above it.
constexpr int32_t kTailBlocks = 200;
constexpr double kSilence = 1e-4;  // -80 dB
// A note that sounds is far above this.
constexpr double kSounds = 0.01;
// A note held sounds above this in every block from kFadedBlocks on (the
// tail of a note released at a block's start is far below it there).
constexpr double kHeldLevel = 0.1;
constexpr int32_t kFadedBlocks = 8;

// The events sent while the instrument cannot play them, block by block:
// the held note's press (first or last), short notes of keys 36-59, a pitch
// bend when the count asks for one more. Offsets spread over the block.
inline std::vector<std::vector<KeptMidi>> keptBlocks(const KeptCase& c) {
  std::vector<KeptMidi> all;
  if (c.held == Held::First) all.push_back({0, 0x90, kHeldKey, 100});
  const int32_t notes = c.events - (c.held != Held::None ? 1 : 0);
  if (notes % 2 != 0) all.push_back({0, 0xE0, 0x00, 0x50});
  for (int32_t i = 0; i < notes / 2; ++i) {
    const uint8_t key = uint8_t(36 + i % 24);
    all.push_back({0, 0x90, key, uint8_t(40 + i % 80)});
    all.push_back({0, 0x80, key, 0});
  }
  if (c.held == Held::Last) all.push_back({0, 0x90, kHeldKey, 100});
  std::vector<std::vector<KeptMidi>> blocks;
  for (size_t first = 0; first < all.size(); first += size_t(c.perBlock)) {
    const size_t n = std::min(all.size() - first, size_t(c.perBlock));
    std::vector<KeptMidi> block(all.begin() + long(first), all.begin() + long(first + n));
    for (size_t j = 0; j < n; ++j) block[j].offset = int32_t(j * size_t(kKeptFrames) / n);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// The events of block `k` of those that play.
inline std::vector<KeptMidi> afterEvents(const KeptCase& c, int32_t k) {
  std::vector<KeptMidi> events;
  if (c.held != Held::None && k == c.releaseBlock) events.push_back({kKeptFrames / 2, 0x80, kHeldKey, 0});
  if (k == kLaterBlock) events.push_back({0, 0x90, kLaterKey, 90});
  if (k == kLaterBlock + kLaterLength) events.push_back({0, 0x80, kLaterKey, 0});
  return events;
}

// What the blocks that play gave: each block's peak, and the most note-ons
// the voice took at one sample meanwhile.
struct KeptRun {
  std::vector<double> peak;
  int32_t mostOns = 0;
};

// Where a run breaks the rules ("" when it keeps them). `keptByPlugin`: the
// plug-in kept the input (it played none of it); otherwise it played the
// blocks as they came, and the last short note's tail may still sound when
// the blocks of the run begin.
inline std::string judgeKept(const KeptCase& c, const KeptRun& r, bool keptByPlugin) {
  if (int32_t(r.peak.size()) != kAfterBlocks) return "the run has " + std::to_string(r.peak.size()) + " blocks";
  auto sounds = [&](int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k)
      if (r.peak[size_t(k)] > kSounds) return true;
    return false;
  };
  // The first block from `from` to `to` above `floor`, or -1.
  auto above = [&](int32_t from, int32_t to, double floor) {
    for (int32_t k = from; k < to; ++k)
      if (r.peak[size_t(k)] > floor) return k;
    return int32_t(-1);
  };
  auto at = [&](int32_t k) { return " (block " + std::to_string(k) + ", peak " + std::to_string(r.peak[size_t(k)]) + "); "; };
  std::string faults;
  // The note held across sounds; held long enough, it sounds at full in
  // every block after the release of any other note faded (441 samples):
  // no other note's tail stands in for it.
  const bool held = c.held != Held::None;
  if (held && !sounds(0, c.releaseBlock + 1)) faults += "the note held across never sounded; ";
  for (int32_t k = kFadedBlocks; held && k <= c.releaseBlock; ++k)
    if (r.peak[size_t(k)] < kHeldLevel) {
      faults += "the note held across does not sound" + at(k);
      break;
    }
  // Nothing sounded before: the run starts in silence, and nothing that
  // ended meanwhile may sound again, not even softly.
  if (keptByPlugin && !held) {
    if (const int32_t k = above(0, kLaterBlock, 0.0); k >= 0) faults += "a note that ended sounds again" + at(k);
  } else {
    const int32_t quietFrom = held ? c.releaseBlock + 1 + kTailBlocks : kTailBlocks;
    if (const int32_t k = above(quietFrom, kLaterBlock, kSilence); k >= 0) faults += "sound before the later note" + at(k);
  }
  if (!sounds(kLaterBlock, kLaterBlock + kLaterLength)) faults += "the later note never sounded; ";
  if (const int32_t k = above(kLaterBlock + kLaterLength + kTailBlocks, kAfterBlocks, kSilence); k >= 0)
    faults += "sound after the later note ended" + at(k);
  if (r.mostOns > 1) faults += std::to_string(r.mostOns) + " note-ons at one sample; ";
  return faults;
}

// The most note-ons at one sample the module at `path` (already loaded)
// counted since it loaded or the last reset; -1 when it exports no count.
inline int32_t moduleMostNoteOns(const std::string& path, bool reset) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) return -1;
  using Count = int32_t (*)(int32_t);
  const auto count = reinterpret_cast<Count>(dlsym(module, "tvk3MostNoteOnsAtOneSample"));
  const int32_t n = count ? count(reset ? 1 : 0) : -1;
  dlclose(module);
  return n;
}

}  // namespace tvk3::test
