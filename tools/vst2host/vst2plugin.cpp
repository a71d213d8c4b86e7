/*
 * Wraps one VST2 effect for the test host. load or create calls the plug-in's entry with the
 * static hostCallback, which routes each audioMaster call to answer on the owning object. That
 * object is found through the effect's resvd1 or, while the entry still runs, through g_creating.
 * answer logs every call, the MIDI the plug-in sends and its automation under recordMutex_, and
 * answers time, rate, strings and size requests from the options and the transport. start opens
 * and resumes the effect; each processBlock then sends queued MIDI, fills the time info, runs
 * processReplacing into host-owned buffers and advances the transport.
 */
#include "tools/vst2host/vst2plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tvk3::vst2host {

namespace {

// The host object of the plug-in being created: its entry may call back
// before the host has seen the effect record.
Vst2Plugin* g_creating = nullptr;

// Generous buffers: plug-ins often write more than the interface's limits.
constexpr size_t kTextBuffer = 256;
// Upper bounds for the file loadChunk reads (64 MiB) and for the vendor-specific payload that
// answer copies (1 MiB).
constexpr size_t kMaxChunkFile = 64u << 20;
constexpr intptr_t kMaxVendorPayload = 1 << 20;

}  // namespace

// On any failure p is destroyed and its destructor dlcloses the library; close does nothing there
// because no effect was stored.
std::unique_ptr<Vst2Plugin> Vst2Plugin::load(const std::string& path, const HostOptions& options,
                                             std::string& error) {
  std::unique_ptr<Vst2Plugin> p(new Vst2Plugin());
  p->options_ = options;
  p->handle_ = dlopen(path.c_str(), RTLD_LOCAL | RTLD_LAZY);
  if (!p->handle_) {
    const char* e = dlerror();
    error = "cannot open " + path + ": " + (e ? e : "?");
    return nullptr;
  }
  auto entry = reinterpret_cast<vst2::EntryProc>(dlsym(p->handle_, "VSTPluginMain"));
  // VSTPluginMain is preferred; main is the fallback entry name.
  if (!entry) entry = reinterpret_cast<vst2::EntryProc>(dlsym(p->handle_, "main"));
  if (!entry) {
    error = path + " exports neither VSTPluginMain nor main";
    return nullptr;
  }
  if (!p->enter(entry, error)) return nullptr;
  return p;
}

std::unique_ptr<Vst2Plugin> Vst2Plugin::create(vst2::EntryProc entry, const HostOptions& options,
                                               std::string& error) {
  std::unique_ptr<Vst2Plugin> p(new Vst2Plugin());
  p->options_ = options;
  // The fallback message is set only when enter left error empty, which covers a null entry.
  if (!entry || !p->enter(entry, error)) {
    if (error.empty()) error = "no entry";
    return nullptr;
  }
  return p;
}

bool Vst2Plugin::enter(vst2::EntryProc entry, std::string& error) {
  // Callbacks the entry makes before it returns the effect are routed to this object through
  // g_creating, which is cleared right after.
  g_creating = this;
  vst2::AEffect* e = entry(&Vst2Plugin::hostCallback);
  g_creating = nullptr;
  if (!e) {
    error = "the entry returned no plug-in";
    return false;
  }
  if (e->magic != vst2::kEffectMagic) {
    error = "the effect record has the wrong magic";
    return false;
  }
  // resvd1 is set only after the magic check; from then on hostCallback finds this object through
  // it.
  e->resvd1 = reinterpret_cast<intptr_t>(this);
  effect_ = e;
  return true;
}

Vst2Plugin::~Vst2Plugin() {
  close();
  if (handle_) dlclose(handle_);
}

intptr_t Vst2Plugin::hostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) {
  // A null effect or an unset resvd1 falls back to g_creating; with neither, the call is answered
  // with 0.
  Vst2Plugin* host = effect && effect->resvd1 ? reinterpret_cast<Vst2Plugin*>(effect->resvd1) : g_creating;
  return host ? host->answer(opcode, index, value, ptr, opt) : 0;
}

intptr_t Vst2Plugin::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // Built before the switch so that every opcode, unknown ones included, is logged together with
  // the calling thread.
  HostCall call{opcode, index, value, opt, {}, {}, std::this_thread::get_id()};
  if (opcode == vst2::audioMasterCanDo && ptr) call.text = static_cast<const char*>(ptr);
  // The payload is copied only when its length is between 1 byte and 1 MiB.
  if (opcode == vst2::audioMasterVendorSpecific && ptr && value > 0 && value <= kMaxVendorPayload) {
    const auto* bytes = static_cast<const uint8_t*>(ptr);
    call.payload.assign(bytes, bytes + value);
  }
  std::unique_lock<ForkSafeMutex> record(recordMutex_);
  calls_.push_back(call);
  // The lock is dropped before onCall so the callback runs without it; branches that record more
  // take it again, and the unique_lock releases it on return.
  record.unlock();
  if (onCall) onCall(opcode);
  switch (opcode) {
    case vst2::audioMasterAutomate:
      record.lock();
      automations_.emplace_back(index, opt);
      return 0;
    case vst2::audioMasterVersion:
      return options_.version;
    case vst2::audioMasterWantMidi:
      return 1;
    case vst2::audioMasterGetTime:
      if (onGetTime) onGetTime();
      if (!options_.answerTime) return 0;
      // Points at timeInfo_ as the last processBlock filled it.
      return reinterpret_cast<intptr_t>(&timeInfo_);
    case vst2::audioMasterProcessEvents: {
      const auto* events = static_cast<const vst2::VstEvents*>(ptr);
      if (!events) return 0;
      for (int32_t i = 0; i < events->numEvents; ++i) {
        const vst2::VstEvent* ev = events->events[i];
        if (!ev || ev->type != vst2::kVstMidiType) continue;
        const auto* m = reinterpret_cast<const vst2::VstMidiEvent*>(ev);
        SentMidi s;
        // samplesProcessed_ grows only after processReplacing returns, so MIDI sent during a block
        // is stamped with that block's start.
        s.blockStart = samplesProcessed_;
        s.deltaFrames = m->deltaFrames;
        for (int k = 0; k < 3; ++k) s.bytes[k] = uint8_t(m->midiData[k]);
        record.lock();
        midiOut_.push_back(s);
        record.unlock();
      }
      return 1;
    }
    case vst2::audioMasterGetCurrentProcessLevel:
      // 4 while the offline flag is set, otherwise 0.
      return offline_.load() ? 4 : 0;
    case vst2::audioMasterGetSampleRate:
      return intptr_t(sampleRate_);
    case vst2::audioMasterGetBlockSize:
      return blockSize_;
    case vst2::audioMasterGetVendorString:
      if (!ptr) return 0;
      // snprintf cuts the option to the interface's length, terminator included.
      std::snprintf(static_cast<char*>(ptr), vst2::kMaxVendorStrLen, "%s", options_.vendor.c_str());
      return 1;
    case vst2::audioMasterGetProductString:
      if (!ptr) return 0;
      std::snprintf(static_cast<char*>(ptr), vst2::kMaxProductStrLen, "%s", options_.product.c_str());
      return 1;
    case vst2::audioMasterGetVendorVersion:
      return 1;
    case vst2::audioMasterCanDo:
      return ptr && options_.canDo.count(static_cast<const char*>(ptr)) ? 1 : 0;
    case vst2::audioMasterGetLanguage:
      return 1;
    case vst2::audioMasterUpdateDisplay:
      return 1;
    case vst2::audioMasterSizeWindow:
      // Recorded even when refused; index is the width and value the height.
      sizeRequests_.emplace_back(index, int32_t(value));
      if (onSizeWindow) return onSizeWindow(index, int32_t(value)) ? 1 : 0;
      return options_.acceptSizeWindow ? 1 : 0;
    case vst2::audioMasterBeginEdit:
    case vst2::audioMasterEndEdit:
      return 1;
    default:
      return 0;
  }
}

intptr_t Vst2Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // Returns 0 when the effect is closed or was never set.
  return effect_ ? effect_->dispatcher(effect_, opcode, index, value, ptr, opt) : 0;
}

void Vst2Plugin::start(double sampleRate, int32_t blockSize) {
  sampleRate_ = sampleRate;
  blockSize_ = blockSize;
  dispatch(vst2::effOpen);
  dispatch(vst2::effSetSampleRate, 0, 0, nullptr, float(sampleRate));
  dispatch(vst2::effSetBlockSize, 0, blockSize);
  resume();
}

void Vst2Plugin::resume() {
  if (resumed_ || !effect_) return;
  // At least two channels, so output(0) and output(1) exist even for a mono plug-in; sized to the
  // block here and grown by processBlock for longer blocks.
  outputs_.assign(size_t(std::max(effect_->numOutputs, 2)), std::vector<float>(size_t(blockSize_), 0.0f));
  dispatch(vst2::effMainsChanged, 0, 1);
  resumed_ = true;
}

void Vst2Plugin::suspend() {
  if (!resumed_) return;
  dispatch(vst2::effMainsChanged, 0, 0);
  resumed_ = false;
}

void Vst2Plugin::close() {
  if (!effect_) return;
  // Suspend comes first so effMainsChanged 0 precedes effClose; clearing effect_ makes later
  // calls, the destructor's close included, do nothing.
  suspend();
  dispatch(vst2::effClose);
  effect_ = nullptr;
}

std::string Vst2Plugin::textCall(int32_t opcode, int32_t index, size_t size) {
  // At least 256 bytes whatever the interface limit; strnlen stops at the buffer's end if the
  // plug-in writes no terminator.
  std::vector<char> buffer(std::max(size, kTextBuffer), 0);
  dispatch(opcode, index, 0, buffer.data());
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

std::string Vst2Plugin::effectName() { return textCall(vst2::effGetEffectName, 0, vst2::kMaxEffectNameLen); }
std::string Vst2Plugin::vendorString() { return textCall(vst2::effGetVendorString, 0, vst2::kMaxVendorStrLen); }
std::string Vst2Plugin::productString() { return textCall(vst2::effGetProductString, 0, vst2::kMaxProductStrLen); }
int32_t Vst2Plugin::vendorVersion() { return int32_t(dispatch(vst2::effGetVendorVersion)); }
std::string Vst2Plugin::programName() { return textCall(vst2::effGetProgramName, 0, vst2::kMaxProgNameLen); }

intptr_t Vst2Plugin::canDo(const std::string& text) {
  return dispatch(vst2::effCanDo, 0, 0, const_cast<char*>(text.c_str()));
}

float Vst2Plugin::getParameter(int32_t index) { return effect_ ? effect_->getParameter(effect_, index) : 0.0f; }

void Vst2Plugin::setParameter(int32_t index, float value) {
  if (effect_) effect_->setParameter(effect_, index, value);
}

std::string Vst2Plugin::parameterName(int32_t index) {
  return textCall(vst2::effGetParamName, index, vst2::kMaxParamStrLen);
}
std::string Vst2Plugin::parameterLabel(int32_t index) {
  return textCall(vst2::effGetParamLabel, index, vst2::kMaxParamStrLen);
}
std::string Vst2Plugin::parameterDisplay(int32_t index) {
  return textCall(vst2::effGetParamDisplay, index, vst2::kMaxParamStrLen);
}
bool Vst2Plugin::canBeAutomated(int32_t index) { return dispatch(vst2::effCanBeAutomated, index) != 0; }

void Vst2Plugin::queueMidi(int32_t delta, uint8_t status, uint8_t data1, uint8_t data2) {
  vst2::VstMidiEvent e{};
  e.type = vst2::kVstMidiType;
  e.byteSize = sizeof e;
  e.deltaFrames = delta;
  e.midiData[0] = char(status);
  e.midiData[1] = char(data1);
  e.midiData[2] = char(data2);
  // Held until the next processBlock sends it.
  queued_.push_back(e);
}

void Vst2Plugin::fillTimeInfo() {
  const Vst2Transport& t = transport_;
  vst2::VstTimeInfo& ti = timeInfo_;
  ti = {};
  // At 44100 Hz and 120 BPM a beat is 22050 samples, so samplePos 88200 is ppq 4.0. In 4/4 a bar
  // is 4 beats and barStartPos is 4.0, while 6/8 gives 3 beats per bar. A zero tempo uses 120 for
  // the beat length but is still reported as 0.
  const double spb = sampleRate_ * 60.0 / (t.tempo > 0 ? t.tempo : 120.0);
  const double beatsPerBar = t.timeSigNumerator * 4.0 / (t.timeSigDenominator > 0 ? t.timeSigDenominator : 4);
  ti.samplePos = t.samplePos;
  ti.sampleRate = sampleRate_;
  ti.ppqPos = t.samplePos / spb;
  ti.tempo = t.tempo;
  ti.barStartPos = std::floor(ti.ppqPos / beatsPerBar) * beatsPerBar;
  ti.cycleStartPos = t.cycleStartBeats;
  ti.cycleEndPos = t.cycleEndBeats;
  ti.timeSigNumerator = t.timeSigNumerator;
  ti.timeSigDenominator = t.timeSigDenominator;
  ti.flags = t.validFlags | (t.playing ? vst2::kVstTransportPlaying : 0) |
             (t.cycleActive ? vst2::kVstTransportCycleActive : 0);
}

void Vst2Plugin::processBlock(int32_t frames) {
  if (!effect_) return;
  // Negative counts become 0.
  frames = std::max(frames, int32_t(0));
  if (!resumed_) resume();
  for (auto& channel : outputs_)
    if (channel.size() < size_t(frames)) channel.resize(size_t(frames));
  fillTimeInfo();

  // The list as hosts build it: a header and one pointer per event.
  std::vector<uint8_t> list(sizeof(vst2::VstEvents) + sizeof(void*) * queued_.size(), 0);
  auto* events = reinterpret_cast<vst2::VstEvents*>(list.data());
  // The list is sent even when empty, with numEvents 0, and must outlive the effProcessEvents
  // call.
  events->numEvents = int32_t(queued_.size());
  for (size_t i = 0; i < queued_.size(); ++i) events->events[i] = reinterpret_cast<vst2::VstEvent*>(&queued_[i]);
  dispatch(vst2::effProcessEvents, 0, 0, events);

  std::vector<float*> ptrs;
  for (auto& channel : outputs_) {
    std::fill(channel.begin(), channel.end(), 1e9f);  // a plug-in that writes nothing shows it
    ptrs.push_back(channel.data());
  }
  effect_->processReplacing(effect_, nullptr, ptrs.data(), frames);
  // The queue is cleared only after processing, so the event pointers stay valid throughout the
  // block.
  queued_.clear();
  samplesProcessed_ += frames;
  // The transport moves only while playing. With a cycle of 0 to 8 beats at 22050 samples a beat,
  // it jumps back to 0 once it reaches sample 176400, dropping any overshoot.
  if (transport_.playing) {
    transport_.samplePos += frames;
    if (transport_.cycleActive) {
      const double spb = sampleRate_ * 60.0 / transport_.tempo;
      if (transport_.samplePos >= transport_.cycleEndBeats * spb)
        transport_.samplePos = transport_.cycleStartBeats * spb;
    }
  }
}

void Vst2Plugin::render(int64_t frames, const AudioSink& sink) {
  while (frames > 0) {
    // Works in blocks of blockSize_ frames, the last one shorter; the sink gets output 1 as the
    // right channel when there is one.
    const int32_t n = int32_t(std::min<int64_t>(frames, blockSize_));
    processBlock(n);
    if (sink) sink(output(0), output(outputs_.size() > 1 ? 1 : 0), n);
    frames -= n;
  }
}

std::vector<uint8_t> Vst2Plugin::getChunk(bool preset) {
  void* data = nullptr;
  // Index 1 asks for a preset chunk and 0 for the bank; the bytes belong to the plug-in and are
  // copied out.
  const intptr_t size = dispatch(vst2::effGetChunk, preset ? 1 : 0, 0, &data);
  if (size <= 0 || !data) return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

intptr_t Vst2Plugin::setChunk(const std::vector<uint8_t>& bytes, bool preset) {
  std::vector<uint8_t> copy = bytes;  // the plug-in may not keep the host's buffer
  return dispatch(vst2::effSetChunk, preset ? 1 : 0, intptr_t(copy.size()), copy.data());
}

bool Vst2Plugin::saveChunk(const std::string& path, std::string& error) {
  const std::vector<uint8_t> bytes = getChunk();
  // An empty chunk counts as a failure; the file is truncated before writing.
  if (bytes.empty()) {
    error = "the plug-in gave no chunk";
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool Vst2Plugin::loadChunk(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::vector<uint8_t> bytes;
  char buffer[65536];
  // A short final read fails the stream but still enters the loop through gcount, so a 100000-byte
  // file arrives as 65536 and then 34464 bytes. The size is checked after each append.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (bytes.size() > kMaxChunkFile) {
      error = path + " is too large for a chunk";
      return false;
    }
  }
  if (bytes.empty()) {
    error = path + " is empty";
    return false;
  }
  // A zero return from effSetChunk is taken as a refusal.
  if (setChunk(bytes) == 0) {
    error = "the plug-in refused the chunk in " + path;
    return false;
  }
  return true;
}

int32_t Vst2Plugin::callCount(int32_t opcode) const {
  return int32_t(std::count_if(calls_.begin(), calls_.end(), [opcode](const HostCall& c) { return c.opcode == opcode; }));
}

}  // namespace tvk3::vst2host
