// A VST2 plug-in driven as a host drives it: the shared object opened with
// dlopen, its entry called with a host callback that answers version, time
// information, vendor and product strings and can-do and records every call;
// then open, sample rate, block size, resume, blocks with MIDI events and a
// transport, parameters, chunks to and from files, suspend and close.
// The test or tool may run blocks on one thread and everything else on
// another: the callback records from any thread (with the calling thread);
// the records are read once both are done.
#pragma once

#include "platform/forksafe.h"
#include "platform/vst2/vst2abi.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace tvk3::vst2host {

// One call the plug-in made to the host.
struct HostCall {
  int32_t opcode = 0;
  int32_t index = 0;
  intptr_t value = 0;
  float opt = 0.0f;
  std::string text;  // the can-do text, when there is one
  // audioMasterVendorSpecific: the `value` bytes at the pointer (up to 1 MiB).
  std::vector<uint8_t> payload;
  std::thread::id thread;  // the thread the plug-in called from
};

// A MIDI event the plug-in sent, with its block's start in samples.
struct SentMidi {
  int64_t blockStart = 0;
  int32_t deltaFrames = 0;
  uint8_t bytes[3] = {};
};

struct HostOptions {
  std::string vendor = "Tvk3";
  std::string product = "Tvk3 VST2 Test Host";
  // The answer to audioMasterVersion (0: "not a VST2 host").
  intptr_t version = 2400;
  // Answer audioMasterGetTime with the transport (false: null).
  bool answerTime = true;
  // Answer audioMasterSizeWindow with yes (false: the host refuses).
  bool acceptSizeWindow = true;
  // Host can-do texts answered 1; everything else 0.
  std::set<std::string> canDo = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                 "receiveVstEvents", "receiveVstMidiEvent", "sizeWindow"};
};

// The host's transport, turned into a VstTimeInfo for each block.
struct Vst2Transport {
  double tempo = 120.0;
  int32_t timeSigNumerator = 4;
  int32_t timeSigDenominator = 4;
  bool playing = true;
  bool cycleActive = false;
  double cycleStartBeats = 0.0;
  double cycleEndBeats = 16.0;
  double samplePos = 0.0;  // advances while playing
  // Fields reported valid (the play and cycle bits come from the fields above).
  int32_t validFlags = vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid |
                       vst2::kVstCyclePosValid | vst2::kVstTimeSigValid;
};

using AudioSink = std::function<void(const float* left, const float* right, int32_t frames)>;

class Vst2Plugin {
 public:
  // dlopen of `path` and its VSTPluginMain (else main). Null with `error`.
  static std::unique_ptr<Vst2Plugin> load(const std::string& path, const HostOptions& options, std::string& error);
  // An entry already in this process.
  static std::unique_ptr<Vst2Plugin> create(vst2::EntryProc entry, const HostOptions& options, std::string& error);
  // Suspends and closes the plug-in when still open, then dlcloses.
  ~Vst2Plugin();
  Vst2Plugin(const Vst2Plugin&) = delete;
  Vst2Plugin& operator=(const Vst2Plugin&) = delete;

  vst2::AEffect* effect() const { return effect_; }
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

  // effOpen, effSetSampleRate, effSetBlockSize, effMainsChanged(1).
  void start(double sampleRate, int32_t blockSize);
  void suspend();
  void resume();
  // effMainsChanged(0) when resumed, then effClose; the plug-in is gone.
  void close();
  bool isOpen() const { return effect_ != nullptr; }
  double sampleRate() const { return sampleRate_; }
  int32_t blockSize() const { return blockSize_; }

  // ---- strings and capabilities
  std::string effectName();
  std::string vendorString();
  std::string productString();
  int32_t vendorVersion();
  intptr_t canDo(const std::string& text);
  std::string programName();

  // ---- parameters
  int32_t numParams() const { return effect_ ? effect_->numParams : 0; }
  float getParameter(int32_t index);
  void setParameter(int32_t index, float value);
  std::string parameterName(int32_t index);
  std::string parameterLabel(int32_t index);
  std::string parameterDisplay(int32_t index);
  bool canBeAutomated(int32_t index);

  // ---- processing
  Vst2Transport& transport() { return transport_; }
  // Blocks rendered offline (from any thread): the host answers
  // audioMasterGetCurrentProcessLevel with 4 (offline) until set back; else
  // with 0, "not known".
  void setOffline(bool offline) { offline_.store(offline); }
  // A MIDI event for the next block at sample `delta` within it.
  void queueMidi(int32_t delta, uint8_t status, uint8_t data1, uint8_t data2);
  void noteOn(int32_t delta, int32_t note, int32_t velocity) { queueMidi(delta, 0x90, uint8_t(note), uint8_t(velocity)); }
  void noteOff(int32_t delta, int32_t note) { queueMidi(delta, 0x80, uint8_t(note), 0); }
  // effProcessEvents with the queued events (also with none), then
  // processReplacing of `frames` (more than the announced block size too, as
  // some hosts send); the transport advances.
  void processBlock(int32_t frames);
  // `frames` samples in blocks of the block size, each handed to `sink`.
  void render(int64_t frames, const AudioSink& sink);
  const float* output(int32_t channel) const { return outputs_[size_t(channel)].data(); }
  int64_t samplesProcessed() const { return samplesProcessed_; }

  // ---- chunks
  std::vector<uint8_t> getChunk(bool preset = false);
  intptr_t setChunk(const std::vector<uint8_t>& bytes, bool preset = false);
  bool saveChunk(const std::string& path, std::string& error);
  // Refuses a missing, empty or oversized file without calling the plug-in.
  bool loadChunk(const std::string& path, std::string& error);

  // ---- what the plug-in did
  const std::vector<HostCall>& calls() const { return calls_; }
  int32_t callCount(int32_t opcode) const;
  void clearCalls() { calls_.clear(); }
  const std::vector<SentMidi>& midiOut() const { return midiOut_; }
  void clearMidiOut() { midiOut_.clear(); }
  // (index, value) of every audioMasterAutomate.
  const std::vector<std::pair<int32_t, float>>& automations() const { return automations_; }

  HostOptions& options() { return options_; }
  // audioMasterSizeWindow (width, height): this answer when set, else
  // options().acceptSizeWindow.
  std::function<bool(int32_t width, int32_t height)> onSizeWindow;
  // Runs on the plug-in's audio thread when it asks for the time information
  // (inside its block), before the host answers: a host that serves its
  // other calls from there (chunks, say) does it here.
  std::function<void()> onGetTime;
  // Runs for every call the plug-in makes to the host, on the thread it
  // calls from, once the call is recorded and before it is answered: a test
  // that needs a call to be under way (another thread's timer tick inside
  // the plug-in, say) holds it here.
  std::function<void(int32_t opcode)> onCall;
  // Every size the plug-in asked for.
  const std::vector<std::pair<int32_t, int32_t>>& sizeRequests() const { return sizeRequests_; }

 private:
  Vst2Plugin() = default;
  bool enter(vst2::EntryProc entry, std::string& error);
  static intptr_t hostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt);
  intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  std::string textCall(int32_t opcode, int32_t index, size_t size);
  void fillTimeInfo();

  void* handle_ = nullptr;
  vst2::AEffect* effect_ = nullptr;
  HostOptions options_;
  bool resumed_ = false;
  double sampleRate_ = 44100.0;
  int32_t blockSize_ = 512;
  Vst2Transport transport_;
  std::atomic<bool> offline_{false};
  vst2::VstTimeInfo timeInfo_{};
  std::vector<vst2::VstMidiEvent> queued_;
  std::vector<std::vector<float>> outputs_;
  int64_t samplesProcessed_ = 0;
  ForkSafeMutex recordMutex_{LockRank::kHostCallRecord};
  std::vector<HostCall> calls_;
  std::vector<SentMidi> midiOut_;
  std::vector<std::pair<int32_t, float>> automations_;
  std::vector<std::pair<int32_t, int32_t>> sizeRequests_;
};

}  // namespace tvk3::vst2host
