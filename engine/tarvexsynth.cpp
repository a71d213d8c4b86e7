#include "engine/tarvexsynth.h"
#include "engine/stepcount.h"

#include "platform/dsp/pages.h"
#include "platform/os/resources.h"
#include "engine/usersettings.h"
#include "platform/os/settings.h"
#include "platform/utf8cut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Start values of the parameters (normalised); ids not listed start at 0.
// "Nb Step" holds the value of the start pattern's 16 steps.
struct InitialValue {
  int32_t id;
  float value;
};
constexpr InitialValue kInitialValues[] = {
    {0, 1.0f},       {2, 0.5f},       {3, 0.054688f},  {4, 0.296875f},  {5, 0.375f},
    {6, 0.742188f},  {7, 0.695313f},  {8, 0.59375f},   {10, float(tvk3::stepCountValue(16))}, {11, 1.0f},
    {16, 1.0f},      {18, 0.5f},      {19, 0.3f},      {20, 0.3f},      {21, 0.5f},
    {25, 0.5f},      {35, 0.6725f},   {36, 0.5f},      {37, 1.0f},      {38, 0.5f},
    {39, 1.0f},      {41, 1.0f},      {48, 1.0f},      {82, 1.0f},      {83, 1.0f},
    {84, 0.5f},      {87, 0.5f},      {93, 0.5f},      {95, 0.3f},      {96, 0.32f},
    {99, 1.0f},      {100, 1.0f},     {107, 1.0f},     {108, 0.5f},     {109, 0.66f},
    {110, 0.85f},    {111, 0.15f},    {112, 1.0f},     {113, 0.5f},     {114, 0.9765625f},
    {115, 0.68f},    {116, 1.0f},     {117, 0.6f},     {118, 0.5f},     {119, 0.5f},
    {120, 0.7f},     {121, 0.4f},     {122, 0.3f},     {123, 0.12f},    {125, 0.6f},
    {126, 0.6f},     {127, 0.4f},     {128, 0.6f},     {129, 0.47f},    {130, 0.1f},
    {131, 0.2f},     {132, 0.9f},     {133, 0.75f},
};

// Start-up phrase of pattern 0 (stored note numbers; MIDI note = note + 35).
constexpr int32_t kPhraseNotes[16] = {13, 13, 13, 13, 16, 16, 13, 13, 13, 25, 13, 13, 13, 13, 14, 14};
constexpr int32_t kPhraseSlides[16] = {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0};
constexpr int32_t kPhraseAccents[16] = {0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1};

}  // namespace

TarvexSynth::TarvexSynth() : TarvexSynth(PatternStart::Built) {}

TarvexSynth::TarvexSynth(PatternStart start) : sharePatternData_(start == PatternStart::Shared) {
  // 1. Base members. The oscillators, wave slots, DSP units, smoothers and
  //    ramps are built by their own units; the members declared here carry
  //    their start values through their initialisers.
  //    The automation sets share one set of event lists (given them as
  //    they are made).
  initSequencerSnapshot(sequencerSnapshot.lanes);
  liveLanes.resetAndBind();
  initRandomGeneration();

  // 2. Patterns, with the start-up phrase in pattern 0.
  bank = std::make_unique<PatternBank>(sharePatternData_ ? PatternBank::Start::Shared : PatternBank::Start::Built);
  bank->ownPattern(0);  // the start-up phrase goes in
  currentIndex = 0;
  currentPattern.store(bank->getPattern(0));
  reversePattern = std::make_unique<Pattern>(Pattern::kMaxSteps);
  Pattern* first = bank->getPattern(0);
  for (int32_t i = 0; i < 16; ++i) {
    first->setNote(kPhraseNotes[i], i);
    first->setSlide(kPhraseSlides[i], i);
    first->setAccent(kPhraseAccents[i], i);
  }
  playingStepIndex = 0;

  // 3.-4. Tables come with the voice; start values of the parameters.
  storeInitialParameters();
  initBlockChain();
  initDistortion();
  initVoice();
  scopeRing.clear();
  midiOutQueue.clear();
  midiNoteEvents.clear();
  midiInRing.reset();
  midiInRing.terminate();

  // 5. Automation: the clipboard set 15 fresh lanes bound to their
  //    parameters (the pattern sets get theirs with the per-pattern
  //    parameter sets, step 10).
  clipboardLanes.resetAndBind();
  for (int32_t k = 0; k < kNumLanes; ++k) laneValues[k] = liveLanes.lanes[k].defaultValue;
  activeLanes = &patternLanes[currentIndex];

  // 6. The sub-oscillator's DC switch goes through the parameter handling.
  setParameter(135, 1.0, false);

  // 7. The user's settings override the start values.
  readSettings();
  initSequencer();  // sequencer state; the MIDI-out transposition as read

  // 8. The 32 oscillator waves. The main oscillator starts on the wave that
  //    parameter 45 names rather than on the built-in table, so that a host
  //    sending the reported "Waveform2" back (a reopened project) changes
  //    nothing. Without the resource the built-in table stays.
  loadWavetableResource();
  if (tvk3::os::findResource("WAVETABLE", tvk3::os::kResourceTypeData) != nullptr) selectWave(params[45]);

  // 9. Snapshots of the values as constructed.
  lastKnobValues = params;
  initialParams = params;

  // 10. Per-pattern parameter sets.
  initPatternParameterSets();

  // 11. The user's default pattern, when there is one.
  bank->ownPattern(currentIndex);
  loadUserDefaultPattern();

  // 12.
  currentPresetIndex = -1;
}

void* TarvexSynth::operator new(std::size_t bytes) {
  void* p = ::operator new(bytes);
  tvk3::dsp::pages::prefault(p, bytes);
  return p;
}

void TarvexSynth::operator delete(void* p) noexcept { ::operator delete(p); }

TarvexSynth::~TarvexSynth() {
  retiredPatterns_.clear();
  currentPattern.store(nullptr);
}

void TarvexSynth::storeInitialParameters() {
  params.fill(0.0f);
  for (const InitialValue& v : kInitialValues) params[v.id] = v.value;
  internalTempo = 120.0;
  tempo = 120.0;
  syncType = kHostSync;
  patternTriggerOut = -1;
  slideSamples = 5512;
  samplesPerStep = 5512.5;
  patternSyncBeats = 1.0;
  patternSyncMode = 4;
  samplesPerBeat = 22050.0;
  params[27] = static_cast<float>((internalTempo - 40.0) / 260.0);
  pitchBendFactor = 1.0;
  randomFlags |= 7;
}

void TarvexSynth::readSettings() {
  using namespace tvk3::os;
  SettingsKey key;
  if (Settings::openKey(Hive::CurrentUser, tvk3::kUserSettingsKey, key) != SettingsStatus::Ok) return;

  for (const tvk3::ParamSetting& t : tvk3::kParamSettings) {
    double value;
    if (!tvk3::readUnitSetting(key, t.name, value)) continue;
    params[t.id] = static_cast<float>(value);
    if (t.id == 12) setSlideTime(params[12]);
  }

  int32_t flags = 0;
  uint32_t size = sizeof flags;
  if (key.queryValue("randomflags", nullptr, &flags, &size) == SettingsStatus::Ok &&
      size == sizeof flags)
    randomFlags = flags;

  double noBypass;
  if (tvk3::readUnitSetting(key, "nobypassdetect", noBypass)) noBypassDetect = noBypass != 0.0 ? 1 : 0;
}

void TarvexSynth::beginAudioBlock() {
  applyQueuedParameters();
  const uint64_t n = blocksStarted_.fetch_add(1) + 1;
  currentPattern.store(bank->getPattern(currentIndex));
  if (forgetPlayingStep.load()) playingStep = nullptr;
  blocksRefreshed_.store(n);
}

void TarvexSynth::endAudioBlock() {
  if (viewWanted.load() || patternDataDue.load() || snapshotDue.load() || snapshotFullDue.load() ||
      syncParamDue.load()) {
    viewWanted = 0;
    publishView();
  }
}

void TarvexSynth::applyQueuedParameters() {
  QueuedParameter change;
  while (queuedParameters_.take(&change, 1) == 1) setParameter(change.id, change.value, false);
}

void TarvexSynth::fillView(EngineView& v) {
  v.currentIndex = currentIndex;
  v.playingStepIndex = playingStepIndex;
  std::memset(v.patternName, 0, sizeof v.patternName);
  // One load, so that the name, the length and the steps come from the same
  // pattern.
  if (const Pattern* p = currentPattern.load()) {
    v.patternLength = std::clamp(p->length, int32_t(0), Pattern::kMaxSteps);
    utf8::copyTo(v.patternName, sizeof v.patternName, p->name);
    v.steps = p->steps;
  } else {
    v.patternLength = -1;
  }
  v.params = params;
  v.hostPlaying = hostPlaying;
  v.internalPlaying = internalPlaying;
  v.tempo = tempo;
  v.lanes = buildSequencerSnapshot();
  v.number = viewsPublished_.load(std::memory_order_seq_cst) + 1;
}

void TarvexSynth::publishView() {
  // The flags are taken before the copy (whatever raises one again later is
  // served by a later view) and raised for the reader after it is published.
  const bool patternData = takeFlag(patternDataDue);
  const bool snapshot = takeFlag(snapshotDue);
  const bool snapshotFull = takeFlag(snapshotFullDue);
  const bool syncParam = takeFlag(syncParamDue);
  fillView(views_.back());
  views_.publish();
  viewsPublished_.fetch_add(1, std::memory_order_seq_cst);
  if (patternData) viewPatternDataDue = 1;
  if (snapshot) viewSnapshotDue = 1;
  if (snapshotFull) viewSnapshotFullDue = 1;
  if (syncParam) viewSyncParamDue = 1;
}

void TarvexSynth::installPattern(int32_t slot, std::unique_ptr<Pattern> pattern) {
  if (!pattern || slot < 0 || slot >= bank->count) return;
  std::unique_ptr<Pattern> old = bank->swapPattern(slot, std::move(pattern));
  if (slot == currentIndex) forgetPlayingStep = 1;
  currentPattern.store(bank->getPattern(currentIndex));
  // With no block ever started, nothing on the audio side can hold the old
  // pattern: it goes at once.
  const uint64_t stamp = blocksStarted_.load();
  if (stamp == 0) return;
  if (old && detachedLoad_) {
    detachedRetired_.push_back({stamp, std::move(old)});
    return;
  }
  if (old) retiredPatterns_.push_back({stamp, std::move(old)});
  // The audio thread frees nothing: the next release on the UI side does.
  if (!ownership.inBlockHere()) releaseRetiredPatterns();
}

void TarvexSynth::prepareStep() {
  // One operation installs at most one pattern per slot, plus the current one.
  constexpr size_t kPatternsPerOperation = kNumPatterns + 1;
  if (retiredPatterns_.capacity() < retiredPatterns_.size() + kPatternsPerOperation)
    retiredPatterns_.reserve(retiredPatterns_.size() + 2 * kPatternsPerOperation);
  while (sparePatterns_.size() < kPatternsPerOperation) {
    auto p = std::make_unique<Pattern>(16);
    p->name.reserve(128);  // the longest stored name and its terminator
    sparePatterns_.push_back(std::move(p));
  }
  if (!clipboardPattern && !spareClipboard_) spareClipboard_ = std::make_unique<Pattern>(Pattern::kMaxSteps);
  if (chunkBuffer_.capacity() < maxChunkBytes()) chunkBuffer_.reserve(maxChunkBytes());
}

void TarvexSynth::prepareLoad() {
  if (!detachedLoad_) {
    prepareStep();
    return;
  }
  constexpr size_t kPatternsPerOperation = kNumPatterns + 1;
  detachedRetired_.reserve(detachedRetired_.size() + kPatternsPerOperation);
  while (detachedSpares_.size() < kPatternsPerOperation) {
    auto p = std::make_unique<Pattern>(16);
    p->name.reserve(128);
    detachedSpares_.push_back(std::move(p));
  }
}

std::unique_ptr<Pattern> TarvexSynth::takeSpare() {
  std::vector<std::unique_ptr<Pattern>>& spares = detachedLoad_ ? detachedSpares_ : sparePatterns_;
  if (spares.empty()) return nullptr;
  std::unique_ptr<Pattern> p = std::move(spares.back());
  spares.pop_back();
  return p;
}

std::unique_ptr<Pattern> TarvexSynth::newPattern(int32_t length) {
  std::unique_ptr<Pattern> p = takeSpare();
  if (!p) return std::make_unique<Pattern>(length);
  const Pattern fresh(length);
  p->length = fresh.length;
  p->steps = fresh.steps;
  p->name = fresh.name;
  p->changed = 0;
  p->applyingParameters = 0;
  return p;
}

std::unique_ptr<Pattern> TarvexSynth::newPattern(const Pattern* source) {
  std::unique_ptr<Pattern> p = source ? takeSpare() : nullptr;
  if (!p) return std::make_unique<Pattern>(source);
  p->length = source->length;
  p->steps = source->steps;
  p->name = source->name;
  p->changed = 0;
  p->applyingParameters = 0;
  return p;
}

void TarvexSynth::installImportedPattern(int32_t slot, std::unique_ptr<Pattern> pattern) {
  if (!pattern || slot < 0 || slot >= bank->count || slot >= kNumPatterns) return;
  const int32_t steps = std::clamp(pattern->stepCount(), 1, Pattern::kMaxSteps);
  const float value = static_cast<float>(tvk3::stepCountValue(steps));
  installPattern(slot, std::move(pattern));
  patternParams[slot][10] = value;
  if (slot == currentIndex) {
    // Written directly: the pattern already has this length, and the value
    // is not a user edit to record into a lane.
    params[10] = value;
    pendingStepCount = steps;
    syncParamDue = 1;
  }
}

void TarvexSynth::releaseDetachedRetired() {
  if (detachedRetired_.empty()) return;
  const uint64_t refreshed = blocksRefreshed_.load();
  std::erase_if(detachedRetired_, [refreshed](const RetiredPattern& r) { return refreshed > r.stamp; });
}

void TarvexSynth::releaseRetiredPatterns() {
  const uint64_t refreshed = blocksRefreshed_.load();
  std::erase_if(retiredPatterns_,
                [refreshed](const RetiredPattern& r) { return refreshed > r.stamp; });
}
