// Random sources of the pattern generator.
//
// Two generators, both members of the engine (the engine's state has one
// writer at a time, so one pair serves every thread that works on it, and the
// audio thread touches no thread-local storage):
//  - the step generator (engine/runtime_rand.h), the C runtime's rand;
//  - the engine generator, a 32-bit Mersenne Twister, seeded when the engine
//    is built through a seed sequence from two words: a value of the
//    platform's random device and the low 32 bits of the steady clock.
// The seed words are captured on the UI thread (when the engine is built):
// the audio thread never reads the clock or the random device itself.
#pragma once

#include "engine/pattern.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>

namespace rng {

// Values captured on the UI thread to seed the generators of any thread.
struct SeedWords {
  uint32_t device = 0;   // the platform's non-deterministic random device
  uint32_t clock = 0;    // low 32 bits of the steady clock, in nanoseconds
  uint32_t seconds = 0;  // wall-clock time in seconds, for the step generator
};

// Reads the random device and the clocks. Not for the audio thread.
SeedWords captureSeedWords();

// The standard seed sequence algorithm over two fixed words, without the
// heap storage std::seed_seq uses (so a thread can be seeded in a block).
class TwoWordSeedSeq {
 public:
  using result_type = uint32_t;
  TwoWordSeedSeq(uint32_t a, uint32_t b) : words_{a, b} {}
  template <class It>
  void generate(It begin, It end) const;
  static constexpr size_t size() { return 2; }
  template <class Out>
  void param(Out out) const {
    *out++ = words_[0];
    *out++ = words_[1];
  }

 private:
  uint32_t words_[2];
};

// Seeds an engine generator from `seeds`, mixing in a process-wide ordinal so
// that two engines built from the same words still draw different numbers.
void seedGenerator(std::mt19937& g, const SeedWords& seeds);
// Seeds a generator from two words as they stand (tests).
void seedGenerator(std::mt19937& g, uint32_t word0, uint32_t word1);

// Draws of the engine generator.
// true when a canonical double in [0, 1) built from two outputs is below p.
bool bernoulli(std::mt19937& g, double p);
// Uniform float in [0, 1).
float uniformFloat(std::mt19937& g);
// Uniform integer in [0, n - 1]; 0 when n < 1.
int32_t uniformInt(std::mt19937& g, int32_t n);

// Step generator seeding, process-wide: the first random pattern in the
// process seeds its engine's step generator with time + 1 (claim returns true
// exactly once); the single-field randomiser seeds with time + a counter that
// advances on every call.
bool claimFirstPatternSeeding();
uint32_t nextStepFieldCounter();
// Tests: set both counters (the first-call counter starts at 1, meaning "not
// yet claimed"; the step-field counter starts at 1).
void setSeedCounters(int32_t patternCalls, uint32_t stepFieldCounter);

// Rest pass of the random generator over the first m steps: each step i < m
// with a true draw becomes a rest (its last note kept), except that the last
// step m - 1 is kept when every earlier draw was true, so the pass never
// empties all steps. A draw is made for every i < m; steps at or beyond the
// pattern's length are never written.
template <class Draw>
void restPass(Pattern& pattern, int32_t m, Draw&& draw) {
  const int32_t length = pattern.stepCount();
  bool allRests = true;
  for (int32_t i = 0; i < m; ++i) {
    const bool rest = draw();
    if (!rest) {
      allRests = false;
      continue;
    }
    if (i == m - 1 && allRests) continue;
    if (i < length) pattern.steps[i].note = 0;
  }
}

// ---------------------------------------------------------------------------

template <class It>
void TwoWordSeedSeq::generate(It begin, It end) const {
  // [rand.util.seedseq] with the two words as the stored sequence.
  if (begin == end) return;
  using u32 = uint32_t;
  auto T = [](u32 x) { return x ^ (x >> 27); };
  const size_t n = static_cast<size_t>(end - begin);
  const size_t s = 2;
  for (It it = begin; it != end; ++it) *it = 0x8b8b8b8bu;
  const size_t t = (n >= 623) ? 11 : (n >= 68) ? 7 : (n >= 39) ? 5 : (n >= 7) ? 3 : (n - 1) / 2;
  const size_t p = (n - t) / 2;
  const size_t q = p + t;
  const size_t m = std::max(s + 1, n);
  for (size_t k = 0; k < m; ++k) {
    const u32 r1 = 1664525u * T(static_cast<u32>(begin[k % n]) ^ static_cast<u32>(begin[(k + p) % n]) ^
                                static_cast<u32>(begin[(k + n - 1) % n]));
    u32 r2 = r1;
    if (k == 0)
      r2 += static_cast<u32>(s);
    else if (k <= s)
      r2 += static_cast<u32>(k % n) + words_[k - 1];
    else
      r2 += static_cast<u32>(k % n);
    begin[(k + p) % n] = static_cast<u32>(begin[(k + p) % n]) + r1;
    begin[(k + q) % n] = static_cast<u32>(begin[(k + q) % n]) + r2;
    begin[k % n] = r2;
  }
  for (size_t k = m; k < m + n; ++k) {
    const u32 r3 = 1566083941u * T(static_cast<u32>(begin[k % n]) + static_cast<u32>(begin[(k + p) % n]) +
                                   static_cast<u32>(begin[(k + n - 1) % n]));
    const u32 r4 = r3 - static_cast<u32>(k % n);
    begin[(k + p) % n] = static_cast<u32>(begin[(k + p) % n]) ^ r3;
    begin[(k + q) % n] = static_cast<u32>(begin[(k + q) % n]) ^ r4;
    begin[k % n] = r4;
  }
}

}  // namespace rng
