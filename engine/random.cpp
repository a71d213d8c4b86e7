// Random generation: random patterns (free or from a scale), single-field
// randomisers, random sound and pattern parameters, and the deferred random
// of the current pattern served by the audio thread.
#include "engine/random.h"

#include "engine/runtime_rand.h"
#include "engine/scales.h"
#include "engine/stepcount.h"
#include "engine/tarvexsynth.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace rng {

namespace {

// Counts every seeding done through the SeedWords overload. Its previous value is added to the
// clock word, so two generators seeded from the same captured words still get different seeds: the
// first gets clock + 0, the next clock + 1.
std::atomic<uint32_t> generatorsSeeded{0};
// Starts at 1. Only the first successful claimFirstPatternSeeding moves it to 2, so the step
// generator is seeded once per run unless setSeedCounters puts 1 back.
std::atomic<int32_t> patternCalls{1};
// Added to the seconds word on each randomStepField call, so repeated calls within the same second
// reseed the step generator differently.
std::atomic<uint32_t> stepFieldCounter{1};

}  // namespace

// Takes three seed words: one draw from std::random_device, the raw steady_clock tick count and
// the wall-clock seconds. Each is cut to 32 bits.
SeedWords captureSeedWords() {
  SeedWords s;
  try {
    std::random_device device;
    s.device = device();
  } catch (...) {
    // std::random_device may throw when no entropy source is available.
    s.device = 0;  // no device: the clock alone still varies
  }
  s.clock = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  s.seconds = static_cast<uint32_t>(std::time(nullptr));
  return s;
}

void seedGenerator(std::mt19937& g, const SeedWords& seeds) {
  // fetch_add returns the count before the increment, so the first generator adds 0.
  const uint32_t ordinal = generatorsSeeded.fetch_add(1);
  seedGenerator(g, seeds.device, seeds.clock + ordinal);
}

void seedGenerator(std::mt19937& g, uint32_t word0, uint32_t word1) {
  TwoWordSeedSeq seq(word0, word1);
  g.seed(seq);
}

bool bernoulli(std::mt19937& g, double p) {
  // generate_canonical yields a value of at least 0, so p of 0 or below never gives true.
  // Otherwise the result is true with roughly probability p.
  return std::generate_canonical<double, 53>(g) < p;
}

float uniformFloat(std::mt19937& g) {
  return std::uniform_real_distribution<float>(0.0f, 1.0f)(g);
}

int32_t uniformInt(std::mt19937& g, int32_t n) {
  // With an empty or negative range, 0 is returned and no value is drawn from the generator.
  if (n < 1) return 0;
  return std::uniform_int_distribution<int32_t>(0, n - 1)(g);
}

bool claimFirstPatternSeeding() {
  int32_t expected = 1;
  // Only a caller that finds the value 1 succeeds. Concurrent callers cannot both win, and every
  // later call fails.
  return patternCalls.compare_exchange_strong(expected, 2);
}

uint32_t nextStepFieldCounter() { return stepFieldCounter.fetch_add(1); }

// Overwrites both counters with plain atomic stores, for example to restore a saved seeding
// position.
void setSeedCounters(int32_t calls, uint32_t counter) {
  patternCalls = calls;
  stepFieldCounter = counter;
}

}  // namespace rng

// ================================ Engine =====================================

namespace {

// Bits of randomFlags. They select which step fields and parameter groups the randomisers touch.
constexpr int32_t kNotesBit = 1 << 0;
constexpr int32_t kSlidesBit = 1 << 1;
constexpr int32_t kAccentsBit = 1 << 2;
constexpr int32_t kFineTuneBit = 1 << 3;
constexpr int32_t kFineTimeBit = 1 << 4;
constexpr int32_t kPanBit = 1 << 5;
constexpr int32_t kParametersBit = 1 << 6;
constexpr int32_t kDistortionBit = 1 << 7;
constexpr int32_t kDelayBit = 1 << 8;
constexpr int32_t kScaleBit = 1 << 9;
constexpr int32_t kStepCountBit = 1 << 10;

// Parameter groups drawn by the parameter randomisers, in drawing order.
constexpr int32_t kSoundGroup[] = {3, 4, 5, 6, 7, 45};
constexpr int32_t kDistortionGroup[] = {24, 25, 23};  // after "Disto" (22) on
constexpr int32_t kDelayGroup[] = {20, 17, 16, 18, 21, 19};  // after "Delay" (15) on
// Fourteen entries, weighted by repetition: 16 steps 5/14, 8 steps 4/14, 4 steps 3/14, 2 steps
// 2/14.
constexpr int32_t kStepCounts[] = {16, 16, 16, 16, 16, 8, 8, 8, 8, 4, 4, 4, 2, 2};

// A list of parameter ids with its draws, sized for every group at once.
struct DrawList {
  // The largest list holds 6 + 3 + 6 + 1 + 1 = 17 ids, which fits in 24.
  int32_t ids[24];
  float draws[24];
  int32_t count = 0;
  void add(const int32_t* group, size_t n) {
    for (size_t i = 0; i < n; ++i) ids[count++] = group[i];
  }
  template <size_t N>
  void add(const int32_t (&group)[N]) {
    add(group, N);
  }
};

// Draws one value per listed id (all draws first, in list order) and hands
// each id with its value to `apply`. The step count (10) takes one more draw
// from the table of step counts; the wave (45) is scaled into the wave pool,
// and skipped when the pool is empty.
template <class Apply>
void drawParameters(DrawList& list, std::mt19937& g, float wavePool, Apply&& apply) {
  // All uniform draws are taken before any extra draw. A step-count pick or a skipped wave
  // therefore never shifts the values given to the other ids.
  for (int32_t i = 0; i < list.count; ++i) list.draws[i] = rng::uniformFloat(g);
  for (int32_t i = 0; i < list.count; ++i) {
    const int32_t id = list.ids[i];
    double value = list.draws[i];
    if (id == 10) {
      const int32_t c = kStepCounts[rng::uniformInt(g, static_cast<int32_t>(std::size(kStepCounts)))];
      value = tvk3::stepCountValue(c);
    } else if (id == 45) {
      // The wave's draw was already consumed above, so skipping it leaves the other draws
      // unchanged.
      if (wavePool == 0.0f) continue;
      value = list.draws[i] * wavePool;
    }
    apply(id, value);
  }
}

}  // namespace

// Scales are built before any scale lookup. The seed words are kept so that stepRand can later be
// reseeded from their seconds word.
void TarvexSynth::initRandomGeneration() {
  scales = buildScales();
  randomSeeds = rng::captureSeedWords();
  rng::seedGenerator(randomEngine, randomSeeds);
}

std::mt19937& TarvexSynth::randomGenerator() { return randomEngine; }

int32_t TarvexSynth::chosenScale() const {
  // A scale number past the built list falls back to 0, which every caller treats as "no scale":
  // free random.
  const int32_t n = scaleNumber(params[92]);
  return n <= static_cast<int32_t>(scales.size()) ? n : 0;
}

Pattern* TarvexSynth::patternAt(int32_t index) const {
  // -1 reads the atomically published current pattern rather than the bank slot. Without a bank,
  // any other index yields null.
  if (index == -1) return currentPattern.load();
  return bank ? bank->getPattern(index) : nullptr;
}

int32_t TarvexSynth::slotOf(int32_t index) const { return index == -1 ? currentIndex : index; }

// Example: the current pattern has 16 steps and 8 is pending, giving 8. A pending value of 0 or 16
// gives 16, and a pending 99 is clamped to kMaxSteps.
int32_t TarvexSynth::restStepCount(int32_t index, const Pattern& pattern) const {
  const int32_t slot = slotOf(index);
  const int32_t length = pattern.stepCount();
  if (slot == currentIndex) {
    // The current pattern takes a waiting step count at the next block.
    const int32_t pending = pendingStepCount.load();
    return (pending != 0 && pending != length) ? std::clamp(pending, 1, Pattern::kMaxSteps) : length;
  }
  // With per-pattern parameters on, a non-current slot's count comes from its stored "Nb Step"
  // value, not its present length.
  if (params[99] > 0.5f && slot >= 0 && slot < kNumPatterns) {
    // Another pattern gets the step count of its own parameter set.
    return tvk3::stepCountOf(patternParams[slot][10]);
  }
  return length;
}

void TarvexSynth::randomRests(int32_t index, Pattern& pattern) {
  // A full parameter gives each step at most a 0.5 chance of a rest. A zero parameter draws
  // nothing at all.
  const double q = params[97] * 0.5;
  if (q == 0.0) return;
  std::mt19937& g = randomGenerator();
  rng::restPass(pattern, restStepCount(index, pattern), [&g, q] { return rng::bernoulli(g, q); });
}

void TarvexSynth::randomFineFields(Pattern& pattern) {
  if (randomFlags & kFineTuneBit) pattern.randomFineTune(stepRand);
  if (randomFlags & kFineTimeBit) pattern.randomFineTime(stepRand);
  if (randomFlags & kPanBit) pattern.randomPan(stepRand);
}

// --------------------------------------------------------------- patterns

void TarvexSynth::requestRandomPattern(int32_t index) {
  // While a deferred random waits, any new request is dropped, even one for an explicit slot.
  if (deferredRandom.load()) return;
  if (index == -1) {
    // The current pattern is randomised later by serveDeferredRandom, not on the calling thread.
    deferredRandom = 1;
    return;
  }
  randomPattern(index);
}

void TarvexSynth::serveDeferredRandom() {
  if (takeFlag(deferredRandom)) randomPattern(-1);
}

void TarvexSynth::randomPattern(int32_t index) {
  if (!currentPattern.load() || !patternAt(index)) return;
  // Parameters come first, so a drawn "rnd scale" (92) is already in place when the scale is
  // tested below.
  randomizePatternParameters(index, false);

  // One scale test for the whole operation, so that a concurrent change of
  // "rnd scale" cannot bounce between the two paths.
  const int32_t scale = chosenScale();
  if (scale >= 1) {
    randomPatternWithScale(index, scale);
    return;
  }

  Pattern* pattern = patternAt(index);
  if (!pattern) return;
  // Only the first free random seeds stepRand; later ones continue its sequence.
  if (rng::claimFirstPatternSeeding()) stepRand.srand(randomSeeds.seconds + 1);

  const int32_t flags = randomFlags;
  // Truncated: a parameter of 0 gives 100 (no slides), 0.5 gives 52, 1 gives 5.
  const int32_t slideThreshold = static_cast<int32_t>(100.0f - params[95] * 95.0f);
  const int32_t n = pattern->stepCount();
  for (int32_t i = 0; i < n; ++i) {
    PatternStep& s = pattern->steps[i];
    if (flags & kNotesBit) {
      // Notes lie in 15..29 for draws below 1.
      const int32_t note = 15 + static_cast<int32_t>(stepRand.unitDraw() * 15.0f);
      s.note = note;
      s.lastNote = note;
    }
    // Accent needs a truncated draw of 76 or more, about a quarter of steps.
    if (flags & kAccentsBit) s.accent = static_cast<int32_t>(stepRand.unitDraw() * 100.0f) >= 76 ? 1 : 0;
    if (flags & kSlidesBit)
      s.slide = static_cast<int32_t>(stepRand.unitDraw() * 100.0f) > slideThreshold ? 1 : 0;
  }
  randomFineFields(*pattern);
  randomRests(index, *pattern);
  patternDataDue = 1;
}

void TarvexSynth::randomPatternWithScale(int32_t index) {
  if (!currentPattern.load() || !patternAt(index)) return;
  const int32_t scale = chosenScale();
  if (scale < 1) {
    // With no scale chosen, this falls back to the free random, deferred for the current pattern.
    requestRandomPattern(index);
    return;
  }
  randomPatternWithScale(index, scale);
}

void TarvexSynth::randomPatternWithScale(int32_t index, int32_t scale) {
  Pattern* pattern = patternAt(index);
  if (!pattern) return;
  randomScaleNotes(*pattern, scale);
  randomSlideAccentSteps(index, *pattern);
  patternDataDue = 1;
}

void TarvexSynth::randomScaleNotes(int32_t index) {
  if (!currentPattern.load()) return;
  Pattern* pattern = patternAt(index);
  const int32_t scale = chosenScale();
  if (!pattern || scale < 1) return;
  randomScaleNotes(*pattern, scale);
}

void TarvexSynth::randomScaleNotes(Pattern& pattern, int32_t scale) {
  if (scale < 1 || scale > static_cast<int32_t>(scales.size())) return;
  const Scale& chosen = scales[scale - 1];
  // Example: a parameter of 0.5 gives trunc(3.0) = 3 octaves. The root maps 0..1 onto 0..11
  // semitones.
  const int32_t octaves = std::clamp(static_cast<int32_t>(params[93] * 4.0f + 1.0f), 1, 5);
  const int32_t root = std::clamp(static_cast<int32_t>(params[94] * 11.0f), 0, 11);
  // A narrow range of one or two octaves is lifted by one octave.
  const int32_t base = octaves <= 2 ? 12 : 0;

  int32_t pool[5 * 12];
  int32_t size = 0;
  for (int32_t k = 0; k < octaves; ++k)
    for (int32_t offset : chosen.offsets)
      if (size < static_cast<int32_t>(std::size(pool))) pool[size++] = offset + 12 * k + root;
  if (size == 0) return;

  std::mt19937& g = randomGenerator();
  const int32_t n = pattern.stepCount();
  for (int32_t i = 0; i < n; ++i) {
    // Example: root 2, offset 7, octave 1, base 0 gives pool value 21 and note 22.
    int32_t note = base + 1 + pool[rng::uniformInt(g, size)];
    while (note > 60) note -= 12;  // the top note is 60: fold down, same pitch class
    pattern.steps[i].note = note;
    pattern.steps[i].lastNote = note;
  }
}

void TarvexSynth::randomSlideAccent(int32_t index) {
  Pattern* pattern = patternAt(index);
  if (!pattern) return;
  randomSlideAccentSteps(index, *pattern);
}

void TarvexSynth::randomSlideAccentSteps(int32_t index, Pattern& pattern) {
  std::mt19937& g = randomGenerator();
  const int32_t n = pattern.stepCount();
  if (randomFlags & kSlidesBit) {
    // Even a full parameter caps slide and accent chances at 0.8 per step.
    const double p = params[95] * 0.8;
    for (int32_t i = 0; i < n; ++i) pattern.steps[i].slide = rng::bernoulli(g, p) ? 1 : 0;
  }
  if (randomFlags & kAccentsBit) {
    const double p = params[96] * 0.8;
    for (int32_t i = 0; i < n; ++i) pattern.steps[i].accent = rng::bernoulli(g, p) ? 1 : 0;
  }
  // Rests are drawn before fine fields here; randomPattern does the reverse.
  randomRests(index, pattern);
  randomFineFields(pattern);
}

void TarvexSynth::randomStepField(int32_t kind) {
  // Kind 0 sets notes, 1 sets slides, 2 sets accents. A set slide or accent needs a truncated draw
  // above 75.
  if (kind < 0 || kind > 2) return;
  Pattern* pattern = currentPattern.load();
  if (!pattern) return;
  stepRand.srand(randomSeeds.seconds + rng::nextStepFieldCounter());
  const int32_t n = pattern->stepCount();
  for (int32_t i = 0; i < n; ++i) {
    PatternStep& s = pattern->steps[i];
    switch (kind) {
      case 0: {
        const int32_t note = 15 + static_cast<int32_t>(stepRand.unitDraw() * 15.0f);
        s.note = note;
        s.lastNote = note;
        break;
      }
      case 1: s.slide = static_cast<int32_t>(stepRand.unitDraw() * 100.0f) > 75 ? 1 : 0; break;
      default: s.accent = static_cast<int32_t>(stepRand.unitDraw() * 100.0f) > 75 ? 1 : 0; break;
    }
  }
  // Flags the step now playing to be dropped, since its data just changed under it.
  forgetPlayingStep = 1;
  patternDataDue = 1;
}

void TarvexSynth::randomAllPatterns() {
  for (int32_t slot = 0; slot < kNumPatterns; ++slot) {
    Pattern* pattern = bank->getPattern(slot);
    if (!pattern) continue;
    // The scale is reread for every slot, and the scale path also needs a current pattern.
    const int32_t scale = chosenScale();
    if (scale >= 1 && currentPattern.load())
      randomScaleNotes(*pattern, scale);
    else
      pattern->randomNotes(stepRand);
    randomizePatternParameters(slot, false);
    // Slide, accent, rests and fine fields use the slot's own step count through restStepCount.
    randomSlideAccent(slot);
  }
  bank->changed = 1;
}

// ------------------------------------------------------------- parameters

void TarvexSynth::randomizePatternParameters(int32_t index, bool force) {
  // force adds the sound group even when the parameters bit is off.
  const int32_t slot = slotOf(index);
  if (slot < 0 || slot >= kNumPatterns || !bank->getPattern(slot)) return;
  const bool current = slot == currentIndex;
  const int32_t flags = randomFlags;

  // Automation recording is paused only while the current pattern's live values change. The
  // previous mode is restored at the end.
  const uint8_t recording = recordAutomation.load();
  if (current) {
    recordAutomation = 0;
    restoringParameters = 1;
  }
  auto switchOn = [&](int32_t id) {
    // The effect is switched on both in the slot's stored set and, for the current slot, live, so
    // its drawn settings are heard.
    patternParams[slot][id] = 1.0f;
    if (current) setParameter(id, 1.0, false);
  };

  DrawList list;
  if ((flags & kParametersBit) || force) list.add(kSoundGroup);
  if (flags & kDistortionBit) {
    switchOn(22);
    list.add(kDistortionGroup);
  }
  if (flags & kDelayBit) {
    switchOn(15);
    list.add(kDelayGroup);
  }
  // Single ids are appended directly; 10 takes its value from kStepCounts.
  if (flags & kScaleBit) list.ids[list.count++] = 92;
  if (flags & kStepCountBit) list.ids[list.count++] = 10;

  // Parameter 98 sets the wave pool that scales the wave draw.
  drawParameters(list, randomGenerator(), params[98], [&](int32_t id, double value) {
    patternParams[slot][id] = static_cast<float>(value);
    if (current) {
      setParameter(id, value, false);
      syncParamDue = 1;
    }
  });

  if (current) {
    recordAutomation = recording;
    restoringParameters = 0;
  }
}

void TarvexSynth::chooseRandomCustom(int32_t entry) {
  if (entry < 0 || entry > 6) return;
  // The echo reads -1 while parameter 29 is set, then the entry. Entries 0..6 map to entry / 6, so
  // 3 gives 0.5.
  randomCustomEcho = -1;
  setParameter(29, entry / 6.0, false);
  randomCustomEcho = entry;
}

void TarvexSynth::randomizeSound() {
  const int32_t flags = randomFlags;
  // Reads and stops recording in one step; the saved mode is put back at the end.
  const uint8_t recording = recordAutomation.exchange(0);
  restoringParameters = 1;

  DrawList list;
  list.add(kSoundGroup);
  if (flags & kDistortionBit) {
    // Only live parameters change here; no pattern's stored set is written.
    setParameter(22, 1.0, false);
    list.add(kDistortionGroup);
  }
  if (flags & kDelayBit) {
    setParameter(15, 1.0, false);
    list.add(kDelayGroup);
  }

  drawParameters(list, randomGenerator(), params[98],
                 [this](int32_t id, double value) { setParameter(id, value, false); });
  syncParamDue = 1;

  recordAutomation = recording;
  restoringParameters = 0;
}
