// Base classes of a VST 2.4 plug-in: `AudioEffect` owns the `AEffect` record
// handed to the host and turns the host's dispatcher opcodes and direct calls
// into overridable members; `AudioEffectX` adds the 2.x members and the calls
// back to the host; `AEffEditor` is the editor a plug-in may attach.
//
// Strings copied into host buffers are written with their terminating zero;
// text given by the host is read only up to the interface's length limit.
#pragma once

#include "platform/os/hostcalls.h"
#include "platform/os/instancethread.h"
#include "platform/vst2/vst2abi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vst2 {

class AudioEffect;

// The plug-in's editor, owned by its effect (deleted with it).
class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect = nullptr) : effect_(effect) {}
  virtual ~AEffEditor() = default;
  AEffEditor(const AEffEditor&) = delete;
  AEffEditor& operator=(const AEffEditor&) = delete;

  // Stores the address of the editor's rectangle in *rect; false when it has none.
  virtual bool getRect(ERect** rect) {
    if (rect) *rect = nullptr;
    return false;
  }
  // `parent`: the host's window (an X11 window id on Linux); `display`: the
  // host's X11 display or null.
  virtual bool open(void* parent, void* display) {
    (void)display;
    systemWindow_ = parent;
    open_ = true;
    return true;
  }
  virtual void close() {
    systemWindow_ = nullptr;
    open_ = false;
  }
  virtual void idle() {}
  // A parameter change for the editor to show (UI thread).
  virtual void setParameter(int32_t index, float value) {
    (void)index;
    (void)value;
  }
  virtual bool onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) {
    (void)character, (void)virtualKey, (void)modifiers;
    return false;
  }
  virtual bool onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) {
    (void)character, (void)virtualKey, (void)modifiers;
    return false;
  }

  AudioEffect* getEffect() const { return effect_; }
  bool isOpen() const { return open_; }
  void* systemWindow() const { return systemWindow_; }

 protected:
  AudioEffect* effect_;
  void* systemWindow_ = nullptr;
  bool open_ = false;
};

// What the host holds of an instance: its record, which lasts as long as a
// call to the host made for the instance (a close on another thread may
// come while one runs), and the gate every such call passes
// (platform/os/hostcalls.h), closed with the instance.
struct EffectRecord : hostcalls::Gate {
  AEffect effect{};
  HostCallback host = nullptr;

  // The host's answer to one call, 0 once the instance closed.
  intptr_t call(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return Gate::call(intptr_t(0), [&] { return host ? host(&effect, opcode, index, value, ptr, opt) : 0; });
  }
};

class AudioEffect {
 public:
  // The instance belongs to the calling thread's scope's instance
  // (platform/os/instancethread.h), else to the calling thread.
  AudioEffect(HostCallback host, int32_t numPrograms, int32_t numParams);
  // Deletes the editor; then no call to the host starts any more, and one
  // on another thread is waited for briefly (see hostcalls::Gate::close).
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  // The record handed to the host; its `object` leads back here.
  AEffect* getAeffect() { return &effect_; }
  static AudioEffect* fromAeffect(AEffect* effect) {
    return effect && effect->magic == kEffectMagic ? static_cast<AudioEffect*>(effect->object) : nullptr;
  }

  // Every opcode of the host. effClose deletes the object.
  virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  // ---- lifecycle
  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}
  virtual void setSampleRate(float rate) { sampleRate_ = rate; }
  virtual void setBlockSize(int32_t size) { blockSize_ = size; }
  float getSampleRate() const { return sampleRate_; }
  int32_t getBlockSize() const { return blockSize_; }

  // ---- audio (audio thread)
  virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
  virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t frames) {
    (void)inputs, (void)outputs, (void)frames;
  }

  // ---- parameters
  virtual void setParameter(int32_t index, float value) { (void)index, (void)value; }
  virtual float getParameter(int32_t index) {
    (void)index;
    return 0.0f;
  }
  // setParameter, then the host is told (audioMasterAutomate).
  virtual void setParameterAutomated(int32_t index, float value);
  virtual void getParameterLabel(int32_t index, char* label) { (void)index, (void)label; }
  virtual void getParameterDisplay(int32_t index, char* text) { (void)index, (void)text; }
  virtual void getParameterName(int32_t index, char* text) { (void)index, (void)text; }

  // ---- programs and chunks
  virtual int32_t getProgram() { return curProgram_; }
  virtual void setProgram(int32_t program) { curProgram_ = program; }
  virtual void setProgramName(char* name) { (void)name; }
  virtual void getProgramName(char* name) {
    if (name) *name = 0;
  }
  // Stores the address of the chunk in *data; its size (0: none).
  virtual int32_t getChunk(void** data, bool isPreset) {
    (void)data, (void)isPreset;
    return 0;
  }
  virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset) {
    (void)data, (void)byteSize, (void)isPreset;
    return 0;
  }

  // ---- the effect record's constants
  void setUniqueID(int32_t id) { effect_.uniqueID = id; }
  void setNumInputs(int32_t n) { effect_.numInputs = n; }
  void setNumOutputs(int32_t n) { effect_.numOutputs = n; }
  void setInitialDelay(int32_t samples) { effect_.initialDelay = samples; }
  void setVersion(int32_t version) { effect_.version = version; }
  void canProcessReplacing(bool state = true) { setFlag(kFlagsCanReplacing, state); }
  void programsAreChunks(bool state = true) { setFlag(kFlagsProgramChunks, state); }

  // ---- editor
  // Takes ownership; the has-editor flag follows whether one is set.
  void setEditor(AEffEditor* editor);
  AEffEditor* getEditor() const { return editor_; }

  // ---- calls to the host (0 when there is no host callback)
  intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
  // A call whose answer the plug-in does not need (automation, edits,
  // display updates, pushes): made now, or inside the plug-in's own work
  // once that is done (platform/os/hostcalls.h). `payload` (a copy) is what
  // `ptr` points at for the host.
  void postHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, float opt = 0.0f,
                std::vector<uint8_t> payload = {});
  // postHost inside the plug-in's own work, answering true; else the
  // host's answer, made now (not 0).
  bool postOrAskHost(int32_t opcode, int32_t index = 0);
  // Calls whose answers only they need, on the instance's record: made now,
  // or inside the plug-in's own work once that is done.
  void postHostCalls(std::function<void(EffectRecord&)> calls);
  int32_t getMasterVersion();

  // The thread that drives this instance's UI side: the host's idle and
  // editor calls and its close move it to theirs.
  const std::shared_ptr<InstanceThread>& uiThread() const { return uiThread_; }
  // Whether the host's `opcode` drives the UI side.
  static bool drivesUi(int32_t opcode);

 protected:
  void setFlag(int32_t flag, bool state) {
    if (state)
      effect_.flags |= flag;
    else
      effect_.flags &= ~flag;
  }

  const std::shared_ptr<EffectRecord> record_;
  AEffect& effect_;
  const std::shared_ptr<InstanceThread> uiThread_ = InstanceThread::currentOrMake();
  AEffEditor* editor_ = nullptr;
  float sampleRate_ = 44100.0f;
  int32_t blockSize_ = 1024;
  int32_t numPrograms_;
  int32_t numParams_;
  int32_t curProgram_ = 0;
};

class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(HostCallback host, int32_t numPrograms, int32_t numParams);

  intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

  // ---- 2.x members the host asks
  // The block's events, before processReplacing (audio thread); 1 = processed.
  virtual int32_t processEvents(VstEvents* events) {
    (void)events;
    return 0;
  }
  virtual bool canParameterBeAutomated(int32_t index) {
    (void)index;
    return true;
  }
  virtual bool string2parameter(int32_t index, char* text) {
    (void)index, (void)text;
    return false;
  }
  virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text) {
    (void)category, (void)index, (void)text;
    return false;
  }
  virtual bool getInputProperties(int32_t index, VstPinProperties* properties) {
    (void)index, (void)properties;
    return false;
  }
  virtual bool getOutputProperties(int32_t index, VstPinProperties* properties) {
    (void)index, (void)properties;
    return false;
  }
  virtual int32_t getPlugCategory() { return isSynth_ ? kPlugCategSynth : kPlugCategUnknown; }
  virtual bool getEffectName(char* name) {
    (void)name;
    return false;
  }
  virtual bool getVendorString(char* text) {
    (void)text;
    return false;
  }
  virtual bool getProductString(char* text) {
    (void)text;
    return false;
  }
  virtual int32_t getVendorVersion() { return 0; }
  virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) {
    (void)index, (void)value, (void)ptr, (void)opt;
    return 0;
  }
  // 1 yes, -1 no, 0 don't know.
  virtual int32_t canDo(const char* text) {
    (void)text;
    return 0;
  }
  virtual int32_t getTailSize() { return 0; }
  virtual bool getParameterProperties(int32_t index, VstParameterProperties* properties) {
    (void)index, (void)properties;
    return false;
  }
  virtual int32_t getVstVersion() { return kVstVersion; }
  virtual bool setBypass(bool on) {
    (void)on;
    return false;
  }
  virtual int32_t startProcess() { return 0; }
  virtual int32_t stopProcess() { return 0; }
  virtual bool setProcessPrecision(int32_t precision) { return precision == 0; }
  virtual int32_t getNumMidiInputChannels() { return 0; }
  virtual int32_t getNumMidiOutputChannels() { return 0; }

  // ---- the effect record
  void isSynth(bool state = true) {
    isSynth_ = state;
    setFlag(kFlagsIsSynth, state);
  }

  // ---- calls to the host
  // audioMasterWantMidi.
  bool wantEvents(int32_t filter = 1);
  // The host's time information for the fields of `filter` (kVst... bits), or null.
  VstTimeInfo* getTimeInfo(int32_t filter);
  // The plug-in's output events (audio thread).
  bool sendVstEventsToHost(VstEvents* events);
  // 1 yes, -1 no, 0 don't know (the host's own answer).
  int32_t canHostDo(const char* text);
  bool getHostVendorString(char* text);    // 64 bytes
  bool getHostProductString(char* text);   // 64 bytes
  int32_t getHostVendorVersion();
  bool sizeWindow(int32_t width, int32_t height);
  // These four need no answer: inside the plug-in's own work they go once
  // it is done, and answer true (postOrAskHost).
  bool updateDisplay();
  bool ioChanged();
  bool beginEdit(int32_t index);
  bool endEdit(int32_t index);
  intptr_t hostVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);

 protected:
  bool isSynth_ = false;
};

// Copies `text` into a host buffer of `size` bytes, cut at a character
// boundary to fit with its terminating zero; nothing for a null buffer or a
// size below 1.
void copyString(char* out, const char* text, int32_t size);

}  // namespace vst2
