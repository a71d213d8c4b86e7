// The plug-in object's construction, lifecycle, identity, programs and
// parameters.
#include "vst2/tarvex.h"

#include "editor/tarvexeditor.h"
#include "editor/textutils.h"
#include "platform/os/settings.h"
#include "platform/utf8cut.h"
#include "vst2/editorwindow.h"
#include "vst2/instanceregistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kDistortionTypeParam = 23;
constexpr int32_t kDelaySyncParam = 16;
constexpr int32_t kDelayTimeParam = 18;
constexpr int32_t kDistortionParamParam = 25;

bool inTable(int32_t index) { return index >= 0 && index < Tarvex::kNumParams; }

// Reads a setting that holds exactly one double.
bool readDoubleSetting(const tvk3::os::SettingsKey& key, const char* name, double& value) {
  double buffer = value;
  uint32_t size = sizeof buffer;
  if (key.queryValue(name, nullptr, &buffer, &size) != tvk3::os::SettingsStatus::Ok || size != sizeof buffer)
    return false;
  value = buffer;
  return true;
}

}  // namespace

Tarvex::Tarvex(vst2::HostCallback host) : AudioEffectX(host, 1, kNumParams) {
  setNumInputs(0);
  setNumOutputs(2);
  canProcessReplacing(true);
  programsAreChunks(true);
  isSynth(true);
  setUniqueID(kUniqueId);
  setVersion(1);

  descriptors = buildParamDescriptors();
  engine = std::make_unique<TarvexSynth>();
  engine->outputChannels = 2;
  // The engine's first values (its queued start values applied) for readers.
  { UiSession session(*this); }
  chunkRooms_.reserveSpare(TarvexSynth::maxChunkBytes(), kSpareChunkRooms);

  for (int32_t i = 0; i < MidiOutBlock::kEvents; ++i) {
    vst2::VstMidiEvent& m = midiOut.midi[i];
    m.type = vst2::kVstMidiType;
    m.byteSize = sizeof(vst2::VstMidiEvent);
    m.flags = vst2::kVstMidiEventIsRealtime;
    midiOut.events[i] = reinterpret_cast<vst2::VstEvent*>(&m);
  }

  readEditorSize();
  detectHost();
  // The editor, bound to this object; the interface's editor is its window.
  if (TarvexEditorWindow* window = createTarvexEditorWindow(this)) {
    setEditor(window);
    setTarvexEditor(window->editor());
  }
  registryIndex = InstanceRegistry::add(this);
}

Tarvex::~Tarvex() {
  // Out of the registry first: no timer tick may reach a half-destroyed object.
  InstanceRegistry::remove(this, registryIndex);
  // The editor goes before the engine it reads.
  editor = nullptr;
  setEditor(nullptr);
  engine.reset();
  descriptors.reset();
}

void Tarvex::setTarvexEditor(TarvexEditor* newEditor) { editor = newEditor; }

// ---- UI-side sessions ------------------------------------------------------------------

Tarvex::BlockCall::BlockCall(Tarvex& plugin) : ownership_(plugin.engine->ownership) {
  if (plugin.hostBlockThread_.load(std::memory_order_relaxed) != systemThreadId() || ownership_.inBlockHere())
    return;
  held_ = ownership_.beginHostCall();
}

Tarvex::BlockCall::~BlockCall() {
  if (held_) ownership_.endBlock();
}

Tarvex::UiSession::UiSession(Tarvex& plugin, bool hold) : blockCall_(plugin), p_(plugin), held_(hold) {
  EngineOwnership& o = p_.engine->ownership;
  if (o.inBlockHere()) {
    // Inside this thread's own block: the UI side's holder may wait for this
    // block to end, so no waiting for it here.
    detached_ = !o.tryLockUiSide();
  } else {
    o.lockUiSide();
  }
  if (detached_) return;
  ++p_.sessionDepth_;
  if (!held_) return;
  try {
    p_.holdStep();
  } catch (...) {
    // No destructor runs for a session that was not made.
    --p_.sessionDepth_;
    o.unlockUiSide();
    throw;
  }
}

Tarvex::UiSession::~UiSession() {
  if (detached_) return;
  if (held_) p_.releaseStep();
  --p_.sessionDepth_;
  p_.engine->ownership.unlockUiSide();
}

void Tarvex::holdStep() {
  engine->ownership.holdEngine();
  try {
    if (!engine->ownership.inBlockHere()) engine->releaseDetachedRetired();
    engine->applyQueuedParameters();
    applyParameterInbox();
  } catch (...) {
    engine->ownership.releaseEngine();
    throw;
  }
}

void Tarvex::releaseStep() {
  publishShownState();
  engine->ownership.releaseEngine();
}

void Tarvex::applyParameterInbox() {
  if (inboxPending.exchange(0, std::memory_order_acquire) == 0) return;
  for (int32_t id = 0; id < kNumParams; ++id) {
    if (!inboxDirty[size_t(id)].load(std::memory_order_acquire)) continue;
    // Shown before it leaves the inbox, so a reader never falls back to the
    // value it replaces; a newer value written meanwhile is the one applied.
    shown_.params[size_t(id)].store(inboxValues[size_t(id)].load(std::memory_order_relaxed),
                                    std::memory_order_relaxed);
    if (!inboxDirty[size_t(id)].exchange(0, std::memory_order_acq_rel)) continue;
    const float value = inboxValues[size_t(id)].load(std::memory_order_relaxed);
    shown_.params[size_t(id)].store(value, std::memory_order_relaxed);
    engine->setParameter(id, value, false);
  }
}

void Tarvex::publishShownState() {
  const TarvexSynth& e = *engine;
  for (int32_t id = 0; id < kNumParams; ++id)
    shown_.params[size_t(id)].store(e.getParameter(id), std::memory_order_relaxed);
  shown_.switchThreshold.store(e.switchThreshold, std::memory_order_relaxed);
  shown_.sampleRate.store(e.transport.sampleRate, std::memory_order_relaxed);
  shown_.samplesPerBeat.store(e.transport.samplesPerBeat, std::memory_order_relaxed);
}

float Tarvex::shownParameter(int32_t index) const {
  if (inboxDirty[size_t(index)].load(std::memory_order_acquire))
    return inboxValues[size_t(index)].load(std::memory_order_relaxed);
  return shown_.params[size_t(index)].load(std::memory_order_relaxed);
}

void Tarvex::readEditorSize() {
  using namespace tvk3::os;
  SettingsKey key;
  if (Settings::openKey(Hive::CurrentUser, kSettingsKeyPath, key) != SettingsStatus::Ok) return;
  double size = hiddenParams_.values[0];
  if (readDoubleSetting(key, "size", size) && size >= 0.0 && size <= 1.0) hiddenParams_.values[0] = size;
}

void Tarvex::detectHost() {
  // Hosts may write more than the 64 bytes the interface names.
  char text[256] = {};
  engine->presonusHost = 0;
  if (getHostVendorString(text) && std::strncmp(text, "PreSonus", sizeof text) == 0) engine->presonusHost = 1;
}

vst2::AEffect* createTarvexEffect(vst2::HostCallback host) {
  if (!host || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  try {
    // What the instance makes as it is made (its editor) is its own.
    const InstanceThread::Scope scope(InstanceThread::make(), false);
    Tarvex* t = new Tarvex(host);
    return t->getAeffect();
  } catch (...) {
    return nullptr;
  }
}

// ---- lifecycle --------------------------------------------------------------------------

void Tarvex::resume() {
  InstanceRegistry::startTimer();
  wantEvents(1);
  // Hosts that honour it call the plug-in idle (which runs the shared timer)
  // also while the editor is closed.
  callHost(vst2::audioMasterNeedIdle, 0, 0, nullptr, 0.0f);
  {
    UiSession session(*this);
    engine->setup(getSampleRate(), getBlockSize());
  }
  engine->ownership.blocksStarting();
}

void Tarvex::suspend() {
  engine->ownership.blocksStopped();
  UiSession session(*this);
  engine->deferredRandom = 0;
}

int32_t Tarvex::startProcess() {
  engine->ownership.blocksStarting();
  return 0;
}

int32_t Tarvex::stopProcess() {
  engine->ownership.blocksStopped();
  return 0;
}

// Out of memory, the engine keeps its set-up (TarvexSynth::setup) and so
// does this object.
void Tarvex::setSampleRate(float rate) {
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;
  UiSession session(*this);
  if (double(rate) != engine->sampleRate) engine->setup(rate, engine->maxBlockSize);
  AudioEffectX::setSampleRate(rate);
}

void Tarvex::setBlockSize(int32_t size) {
  if (size <= 0) return;
  UiSession session(*this);
  if (size != engine->maxBlockSize) engine->setup(engine->sampleRate, size);
  AudioEffectX::setBlockSize(size);
}

void Tarvex::onSharedTimer() {
  // While blocks are due they apply the host's values themselves; while none
  // are the tick does (one short hold), so they reach the engine also
  // without processing.
  UiSession uiSide(*this, false);
  if ((inboxPending.load(std::memory_order_acquire) || engine->parametersQueued()) &&
      !engine->ownership.blocksDue()) {
    holdStep();
    releaseStep();
  }
  releaseRetired();
  runNksTimer();
  serveHostRequests();
  // Room for the next chunks asked for from inside blocks.
  chunkRooms_.reserveSpare(TarvexSynth::maxChunkBytes(), kSpareChunkRooms);
}

void Tarvex::releaseRetired() {
  engine->releaseRetiredPatterns();
  engine->releaseRetiredWaves();
}

// ---- identity -----------------------------------------------------------------------------

bool Tarvex::getEffectName(char* name) {
  vst2::copyString(name, "Tvk3", vst2::kMaxEffectNameLen);
  return true;
}

bool Tarvex::getVendorString(char* text) {
  vst2::copyString(text, "Sorvell", vst2::kMaxVendorStrLen);
  return true;
}

bool Tarvex::getProductString(char* text) {
  vst2::copyString(text, "Tvk3 VST", vst2::kMaxProductStrLen);
  return true;
}

int32_t Tarvex::canDo(const char* text) {
  static constexpr const char* kYes[] = {"NKSCallbacks", "receiveVstEvents", "receiveVstMidiEvent",
                                         "sendVstEvents", "sendVstMidiEvent"};
  for (const char* yes : kYes)
    if (text && std::strcmp(text, yes) == 0) return 1;
  return -1;
}

bool Tarvex::getOutputProperties(int32_t index, vst2::VstPinProperties* properties) {
  if (!properties || index < 0 || index > 1) return false;
  std::snprintf(properties->label, sizeof properties->label, "tvk3 out %1d", index + 1);
  properties->flags = vst2::kVstPinIsActive | vst2::kVstPinIsStereo;
  return true;
}

// ---- programs ------------------------------------------------------------------------------

void Tarvex::getProgramName(char* name) {
  if (!name) return;
  // What fits the host's kMaxProgNameLen bytes with the terminating zero, cut
  // at a character boundary; copied between two blocks.
  char copy[vst2::kMaxProgNameLen] = {};
  bool found = false;
  UiSession session(*this, false);
  readOnEngine(session.detached(), [&](TarvexSynth& e) {
    const int32_t index = e.currentIndex;
    const Pattern* p = index >= 0 && index < e.bank->count ? e.bank->getPattern(index) : nullptr;
    if (!p) p = e.currentPattern.load();
    found = p != nullptr;
    if (found) utf8::copyTo(copy, sizeof copy, p->name);
    return true;
  });
  if (found) std::memcpy(name, copy, sizeof copy);
}

bool Tarvex::getProgramNameIndexed(int32_t, int32_t index, char* text) {
  if (index != 0 || !text) return false;
  getProgramName(text);
  return true;
}

// ---- parameters ----------------------------------------------------------------------------

float Tarvex::getParameter(int32_t index) {
  // Any thread: never reads the engine itself, which another thread may be
  // writing.
  return inTable(index) ? shownParameter(index) : 0.0f;
}

void Tarvex::setParameter(int32_t index, float value) {
  if (!inTable(index) || !(value >= 0.0f && value <= 1.0f)) return;
  const double threshold = shown_.switchThreshold.load(std::memory_order_relaxed);
  const float before = getParameter(index);
  // Any thread: the value waits for the next holder of the engine (the next
  // block, or the UI side's next operation).
  inboxValues[size_t(index)].store(value, std::memory_order_relaxed);
  inboxDirty[size_t(index)].store(1, std::memory_order_release);
  inboxPending.store(1, std::memory_order_release);
  recordForEditor(index, value);
  // The host's display follows from the UI side (this may be the audio thread).
  if (inNksMode() && changesNksDisplay(index, before, value, threshold)) displayDue_.store(1, std::memory_order_release);
}

bool Tarvex::changesNksDisplay(int32_t index, float before, float after, double threshold) {
  if (index == kDistortionTypeParam) return before != after;
  if (index == kDelaySyncParam) return (threshold <= before) != (threshold <= after);
  return false;
}

void Tarvex::serveHostRequests() {
  if (displayDue_.exchange(0, std::memory_order_acq_rel)) updateDisplay();
  if (automatePending.exchange(0, std::memory_order_acq_rel) == 0) return;
  for (int32_t id = 0; id < kNumParams; ++id) {
    if (!automateDirty[size_t(id)].exchange(0, std::memory_order_acq_rel)) continue;
    // A controller's change is an edit of its own for the host (hosts record
    // Touch between begin and end), or part of the gesture the editor holds.
    const bool inGesture = editor && editor->hostGestureOpen(id);
    if (!inGesture) beginEdit(id);
    postHost(vst2::audioMasterAutomate, id, 0, automateValues[size_t(id)].load(std::memory_order_relaxed));
    if (!inGesture) endEdit(id);
  }
}

bool Tarvex::canParameterBeAutomated(int32_t index) {
  return inTable(index) && (*descriptors)[size_t(index)]->automatable;
}

// Names, units and value texts go into the host's 8-byte buffers (seven
// characters and the terminating zero); the full name comes through
// getParameterProperties.
void Tarvex::getParameterName(int32_t index, char* text) {
  if (!text) return;
  const char* name = inTable(index) ? (*descriptors)[size_t(index)]->name.c_str() : "Err out of range";
  vst2::copyString(text, name, vst2::kMaxParamStrLen);
}

void Tarvex::getParameterLabel(int32_t index, char* label) {
  if (!label) return;
  *label = 0;
  if (!inTable(index)) return;
  vst2::copyString(label, (*descriptors)[size_t(index)]->unit.c_str(), vst2::kMaxParamStrLen);
}

bool Tarvex::getParameterProperties(int32_t index, vst2::VstParameterProperties* properties) {
  if (!properties || !inTable(index)) return false;
  const ParamDescriptor& d = *(*descriptors)[size_t(index)];
  vst2::copyString(properties->label, d.name.c_str(), vst2::kMaxLabelLen);
  properties->stepFloat = 0.01f;
  properties->smallStepFloat = 0.001f;
  properties->largeStepFloat = 0.1f;
  properties->flags = d.type == ParamDescriptor::kList && d.stepCount == 2 ? vst2::kVstParameterIsSwitch : 0;
  return true;
}

void Tarvex::getParameterDisplay(int32_t index, char* text) {
  if (!text || !inTable(index)) return;
  const double threshold = shown_.switchThreshold.load(std::memory_order_relaxed);
  double v = getParameter(index);
  const float delaySync = getParameter(kDelaySyncParam);
  if (index == kDelaySyncParam) v = threshold <= v ? 1.0 : 0.0;
  // Every text of the table fits 17 bytes; the host's buffer holds at least that.
  char shown[32];
  (*descriptors)[size_t(index)]->valueToText(v, shown, sizeof shown);
  if (index == kDelayTimeParam) {
    if (threshold <= delaySync) {
      static constexpr const char* kSyncTimes[] = {"1/32 Bar", "1/16 Bar", "1/8T Bar", "1/8 Bar",
                                                   "1/4T Bar", "1/4 Bar",  "1/2T Bar", "1/2 Bar"};
      const int32_t i = std::min(int32_t(7.0 * v), 7);
      std::snprintf(shown, sizeof shown, "%s", kSyncTimes[i < 0 ? 0 : i]);
    } else {
      const double shownRate = shown_.sampleRate.load(std::memory_order_relaxed);
      const double rate = shownRate > 0.0 ? shownRate : 44100.0;
      const double samples = std::max(176.0, 2.0 * v * shown_.samplesPerBeat.load(std::memory_order_relaxed));
      std::snprintf(shown, sizeof shown, "%d ms", int32_t(samples / rate * 1000.0));
    }
  }
  if (index == kDistortionParamParam && int32_t(7.0f * getParameter(kDistortionTypeParam)) == 2)
    std::snprintf(shown, sizeof shown, "n/a");
  vst2::copyString(text, shown, vst2::kMaxParamStrLen);
}

double Tarvex::getDelaySyncThreshold() const { return shown_.switchThreshold.load(std::memory_order_relaxed); }

// ---- the editor's parameter values ------------------------------------------------------

void Tarvex::recordForEditor(int32_t id, float value) {
  editorValues[size_t(id)].store(value, std::memory_order_relaxed);
  editorDirty[size_t(id)].store(1, std::memory_order_release);
}

bool Tarvex::takeEditorParameter(int32_t id, float& value) {
  if (!inTable(id) || editorDirty[size_t(id)].exchange(0, std::memory_order_acquire) == 0) return false;
  value = editorValues[size_t(id)].load(std::memory_order_relaxed);
  return true;
}

void Tarvex::applyEditorParameters() {
  if (!editor) return;
  for (int32_t id = 0; id < kNumParams; ++id) {
    float value = 0.0f;
    if (takeEditorParameter(id, value)) editor->updateControlFromParameter(id, double(value));
  }
}

void Tarvex::refreshEditorParameters(bool firstOnly) {
  if (firstOnly) {
    for (int32_t id = 0; id <= 25; ++id) recordForEditor(id, engine->params[size_t(id)]);
    return;
  }
  // The caller holds the engine: its values are the newest.
  for (int32_t id = 0; id < kNumParams; ++id)
    recordForEditor(id, inboxDirty[size_t(id)].load(std::memory_order_acquire)
                            ? inboxValues[size_t(id)].load(std::memory_order_relaxed)
                            : engine->getParameter(id));
}
