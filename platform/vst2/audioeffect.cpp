/*
 * Binds an effect object to the VST2 C interface the host calls. The constructor fills the AEffect
 * in a shared record with thunks; each thunk finds the object with fromAeffect and catches every
 * exception, and dispatcher maps opcodes to virtual hooks. AudioEffectX handles the version-2
 * opcodes and hands the rest to the base dispatcher. Calls to the host go through the record,
 * either at once or queued through hostcalls while deferring() is on. effClose deletes the object
 * inside its own dispatcher, so the record, held by shared_ptr, is what host calls and deferred
 * work keep alive.
 */
#include "platform/vst2/audioeffect.h"

#include "platform/utf8cut.h"
#include "platform/vst2/timerservice.h"

#include <cstring>

namespace vst2 {

namespace {

// The host speaks C: nothing is thrown into it. A call that fails (out of
// memory, say) answers as refused: 0, no chunk, no rectangle; a block that
// fails is silent. What the call changes, it changes whole or not at all
// (each call prepares before it applies, and holds what it holds by RAII).
intptr_t dispatchThunk(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  try {
    AudioEffect* effect = AudioEffect::fromAeffect(e);
    if (!effect) return 0;
    // The call is the instance's: what it makes belongs to it, and a call
    // that drives its UI side moves it to this thread (the scope keeps the
    // instance's thread past a close).
    const InstanceThread::Scope scope(effect->uiThread(), AudioEffect::drivesUi(opcode));
    return effect->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    // Both opcodes hand back a pointer through ptr; clearing it means the host reads no chunk and
    // no rectangle after a failure.
    if ((opcode == effGetChunk || opcode == effEditGetRect) && ptr) *static_cast<void**>(ptr) = nullptr;
    return 0;
  }
}

// Zeroes every output channel the AEffect declares that the host passed; for 2 float outputs and
// 64 frames that is 256 bytes each.
template <class Sample>
void silence(AEffect* e, Sample** outputs, int32_t frames) {
  if (!outputs || frames <= 0) return;
  for (int32_t ch = 0; ch < e->numOutputs; ++ch)
    if (outputs[ch]) std::memset(outputs[ch], 0, sizeof(Sample) * size_t(frames));
}

// The old accumulating call: nothing is added (silence), nothing is allocated.
void processThunk(AEffect*, float**, float**, int32_t) {}

void processReplacingThunk(AEffect* e, float** inputs, float** outputs, int32_t frames) {
  try {
    if (AudioEffect* effect = AudioEffect::fromAeffect(e)) effect->processReplacing(inputs, outputs, frames);
  } catch (...) {
    // A block that threw leaves silence in the outputs instead of whatever was half written.
    silence(e, outputs, frames);
  }
}

void processDoubleReplacingThunk(AEffect* e, double** inputs, double** outputs, int32_t frames) {
  try {
    if (AudioEffect* effect = AudioEffect::fromAeffect(e)) effect->processDoubleReplacing(inputs, outputs, frames);
  } catch (...) {
    silence(e, outputs, frames);
  }
}

void setParameterThunk(AEffect* e, int32_t index, float value) {
  try {
    if (AudioEffect* effect = AudioEffect::fromAeffect(e)) effect->setParameter(index, value);
  } catch (...) {
  }
}

float getParameterThunk(AEffect* e, int32_t index) {
  try {
    AudioEffect* effect = AudioEffect::fromAeffect(e);
    return effect ? effect->getParameter(index) : 0.0f;
  } catch (...) {
    return 0.0f;
  }
}

// Text the host hands in: read no further than `limit` bytes, cut to fit
// `out` at a character boundary.
void copyIn(char* out, size_t outSize, const void* ptr, size_t limit) {
  // strnlen bounds the read, so host text without a terminator is read no further than limit
  // bytes.
  const char* text = static_cast<const char*>(ptr);
  utf8::copyTo(out, outSize, text ? std::string_view(text, strnlen(text, limit)) : std::string_view());
}

}  // namespace

void copyString(char* out, const char* text, int32_t size) {
  // A size of 0 or less writes nothing, not even a terminating zero.
  if (size > 0) utf8::copyTo(out, size_t(size), text);
}

// ---- AudioEffect ------------------------------------------------------------------------

AudioEffect::AudioEffect(HostCallback host, int32_t numPrograms, int32_t numParams)
    : record_(std::make_shared<EffectRecord>()),
      effect_(record_->effect),
      numPrograms_(numPrograms),
      numParams_(numParams) {
  record_->host = host;
  effect_.magic = kEffectMagic;
  effect_.dispatcher = dispatchThunk;
  effect_.process = processThunk;
  effect_.setParameter = setParameterThunk;
  effect_.getParameter = getParameterThunk;
  effect_.numPrograms = numPrograms;
  effect_.numParams = numParams;
  // One input and two outputs unless a subclass changes them.
  effect_.numInputs = 1;
  effect_.numOutputs = 2;
  effect_.flags = kFlagsCanReplacing;
  effect_.ioRatio = 1.0f;
  // The link fromAeffect follows from the host's AEffect back to this object.
  effect_.object = this;
  effect_.uniqueID = fourCC('N', 'o', 'E', 'f');
  effect_.version = 1;
  effect_.processReplacing = processReplacingThunk;
  effect_.processDoubleReplacing = processDoubleReplacingThunk;
}

AudioEffect::~AudioEffect() {
  // The editor goes first, while the object it was made for still exists.
  delete editor_;
  editor_ = nullptr;
  // A stale pointer to the record finds no object any more.
  effect_.magic = 0;
  effect_.object = nullptr;
  // The record can outlive this object (callHost and deferred calls hold it), so it is closed here
  // rather than destroyed.
  record_->close();
}

bool AudioEffect::drivesUi(int32_t opcode) {
  switch (opcode) {
    case effEditOpen:
    case effEditClose:
    case effEditIdle:
    case effIdle:
    case effEditKeyDown:
    case effEditKeyUp:
    // effClose counts as a UI call: dispatchThunk's scope then holds the instance's thread past
    // the delete.
    case effClose:
      return true;
    default:
      return false;
  }
}

void AudioEffect::setEditor(AEffEditor* editor) {
  // Setting the same editor again does not delete it; the flag follows whether an editor is set.
  if (editor_ != editor) delete editor_;
  editor_ = editor;
  setFlag(kFlagsHasEditor, editor != nullptr);
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // The record stays while the host answers, whatever happens to this object.
  const std::shared_ptr<EffectRecord> record = record_;
  return record->call(opcode, index, value, ptr, opt);
}

void AudioEffect::postHostCalls(std::function<void(EffectRecord&)> calls) {
  if (!hostcalls::deferring()) {
    const std::shared_ptr<EffectRecord> record = record_;
    calls(*record);
    return;
  }
  // The queued call owns a reference to the record, so it can run after this object is gone.
  hostcalls::defer([record = record_, calls = std::move(calls)] { calls(*record); });
}

void AudioEffect::postHost(int32_t opcode, int32_t index, intptr_t value, float opt, std::vector<uint8_t> payload) {
  if (!hostcalls::deferring()) {
    callHost(opcode, index, value, payload.empty() ? nullptr : payload.data(), opt);
    return;
  }
  // The payload moves into the queued call, so the pointer the host gets stays valid until that
  // call runs; an empty payload is passed as null.
  hostcalls::defer([record = record_, opcode, index, value, opt, payload = std::move(payload)]() mutable {
    record->call(opcode, index, value, payload.empty() ? nullptr : payload.data(), opt);
  });
}

bool AudioEffect::postOrAskHost(int32_t opcode, int32_t index) {
  if (hostcalls::deferring()) {
    postHost(opcode, index);
    // While deferring, the host's answer is not known yet, so this reports true.
    return true;
  }
  return callHost(opcode, index) != 0;
}

int32_t AudioEffect::getMasterVersion() {
  const intptr_t v = callHost(audioMasterVersion);
  // A host that answers 0 is taken to speak version 1.
  return v ? int32_t(v) : 1;
}

void AudioEffect::setParameterAutomated(int32_t index, float value) {
  setParameter(index, value);
  postHost(audioMasterAutomate, index, 0, value);
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      // Nothing of this object may be touched after the delete; the value 1 is returned without
      // reading a member.
      delete this;
      return 1;
    case effSetProgram:
      // A program index outside 0 to numPrograms_ - 1 is ignored.
      if (value >= 0 && value < numPrograms_) setProgram(int32_t(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName: {
      char name[kMaxProgNameLen];
      // At most kMaxProgNameLen bytes of the host's text are read, and the name is cut at a
      // character boundary to fit with its zero.
      copyIn(name, sizeof name, ptr, kMaxProgNameLen);
      if (ptr) setProgramName(name);
      return 0;
    }
    case effGetProgramName:
      if (ptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr) getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(int32_t(value));
      return 0;
    case effMainsChanged:
      if (value)
        resume();
      else
        suspend();
      return 0;
    case effEditGetRect:
      if (editor_ && ptr) return editor_->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      if (ptr) *static_cast<ERect**>(ptr) = nullptr;
      return 0;
    case effEditOpen:
      // The host passes the parent window in ptr and the display in value.
      return editor_ && editor_->open(ptr, reinterpret_cast<void*>(value)) ? 1 : 0;
    case effEditClose:
      if (editor_) editor_->close();
      return editor_ ? 1 : 0;
    case effEditIdle:
      // The host's idle call is this platform's message loop: timers fire here.
      TimerService::pump();
      if (editor_) editor_->idle();
      return 0;
    case effGetChunk:
      return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
      // value is the chunk size; setChunk takes an int32, so anything above INT32_MAX, like
      // 3,000,000,000, is refused with 0.
      if (!ptr || value <= 0 || value > INT32_MAX) return 0;
      return setChunk(ptr, int32_t(value), index != 0);
    default:
      return 0;
  }
}

// ---- AudioEffectX -----------------------------------------------------------------------

AudioEffectX::AudioEffectX(HostCallback host, int32_t numPrograms, int32_t numParams)
    : AudioEffect(host, numPrograms, numParams) {}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case effProcessEvents:
      return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
      return ptr && string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
      // The argument order is swapped here: value is passed first and index second.
      return getProgramNameIndexed(int32_t(value), index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetInputProperties:
      return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
      return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
      return getPlugCategory();
    case effSetBypass:
      return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
      return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
      return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
      return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
      return getVendorVersion();
    case effVendorSpecific:
      return vendorSpecific(index, value, ptr, opt);
    case effCanDo: {
      if (!ptr) return 0;
      char text[256];
      // At most 255 bytes are read, which leaves room for the zero in the 256-byte buffer.
      copyIn(text, sizeof text, ptr, sizeof text - 1);
      return canDo(text);
    }
    case effGetTailSize:
      return getTailSize();
    case effIdle:
      // effIdle pumps only the timers; the editor's idle runs on effEditIdle.
      TimerService::pump();
      return 0;
    case effGetParameterProperties:
      if (!ptr) return 0;
      // Some hosts hand over the record uninitialised: every field the
      // plug-in does not set reads as zero (no flag, no integer range).
      std::memset(ptr, 0, kParameterPropertiesCommonSize);
      return getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effGetVstVersion:
      return getVstVersion();
    case effEditKeyDown:
      // index carries the character, value the virtual key and opt the modifiers, truncated to an
      // integer.
      return editor_ && editor_->onKeyDown(index, int32_t(value), int32_t(opt)) ? 1 : 0;
    case effEditKeyUp:
      return editor_ && editor_->onKeyUp(index, int32_t(value), int32_t(opt)) ? 1 : 0;
    case effStartProcess:
      return startProcess();
    case effStopProcess:
      return stopProcess();
    case effSetProcessPrecision:
      return setProcessPrecision(int32_t(value)) ? 1 : 0;
    case effGetNumMidiInputChannels:
      return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
      return getNumMidiOutputChannels();
    default:
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

bool AudioEffectX::wantEvents(int32_t filter) { return callHost(audioMasterWantMidi, 0, filter) != 0; }

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) {
  return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
  // Only an answer of exactly 1 counts as delivered.
  return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

int32_t AudioEffectX::canHostDo(const char* text) {
  return int32_t(callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)));
}

bool AudioEffectX::getHostVendorString(char* text) {
  if (!text) return false;
  // The empty string stays if the host writes nothing.
  text[0] = 0;
  return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString(char* text) {
  if (!text) return false;
  text[0] = 0;
  return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

int32_t AudioEffectX::getHostVendorVersion() { return int32_t(callHost(audioMasterGetVendorVersion)); }

bool AudioEffectX::updateDisplay() { return postOrAskHost(audioMasterUpdateDisplay); }

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) {
  // Sent at once even while deferring, because the editor's resize needs the host's answer before
  // it resizes the view.
  return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::ioChanged() { return postOrAskHost(audioMasterIOChanged); }

// While deferring, these edit notices are queued and report true, so they keep their order with
// other queued host calls.
bool AudioEffectX::beginEdit(int32_t index) { return postOrAskHost(audioMasterBeginEdit, index); }

bool AudioEffectX::endEdit(int32_t index) { return postOrAskHost(audioMasterEndEdit, index); }

intptr_t AudioEffectX::hostVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) {
  return callHost(audioMasterVendorSpecific, index, value, ptr, opt);
}

}  // namespace vst2
