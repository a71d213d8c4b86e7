// The VST3-to-VST2 wrapper. The processor runs on the host's audio thread with
// buffers, event lists and parameter queues made up front; parameter values
// from the host and edits from the controller reach it through one atomic
// slot per parameter, so nothing on the audio thread allocates or locks: the
// processor's own slots when it takes them so (IWrappedHostValues), which
// keeps their order with the state loads the host's; else slots here, which
// blocks take, and whose values no block took go to the processor from the
// host's idle calls and state calls as a message. The audio thread never
// calls the controller: the host's values (setParameter may come from the
// audio thread), MIDI-controlled values and the MIDI controller assignments
// pass through atomic slots that the UI side (the host's idle calls) serves.
// Blocks longer than the announced size are rendered as announced-size
// pieces; a block that comes while the processor is not active (before the
// host resumes the plug-in) is silent and keeps its input for the next one.
#include "platform/vst2/vst3wrapper.h"
#include "platform/forksafe.h"
#include "platform/keptnotes.h"
#include "platform/os/hostcalls.h"

#include "platform/vst2/wrappedprogram.h"

#include "platform/vst3/host/eventlist.h"
#include "platform/vst3/host/hostapplication.h"
#include "platform/vst3/host/parameterchanges.h"
#include "platform/vst3/host/plugframe.h"
#include "platform/vst3/host/runloop.h"
#include "platform/vst3/inlinehandler.h"
#include "platform/vst3/streams.h"
#include "platform/vst3/strings.h"
#include "platform/threadrooms.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vst2 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

template <class I>
I* queryAs(FUnknown* unknown) {
  void* obj = nullptr;
  if (!unknown || unknown->queryInterface(I::iid, &obj) != kResultOk) return nullptr;
  return static_cast<I*>(obj);
}

template <class I>
void releaseAndClear(I*& p) {
  if (p) p->release();
  p = nullptr;
}

constexpr int32_t kMaxOutEvents = 512;
// Largest parameter id still used as the host's index.
constexpr int32_t kMaxIdAsIndex = 1024;
// Host buffers for parameter names, units and value texts: seven characters
// and the terminating zero (the long name comes through opcode 56).
constexpr int32_t kTextSize = kMaxParamStrLen;
// MIDI controller numbers the controller may assign: 0..127, aftertouch (128)
// and pitch bend (129), on 16 channels.
constexpr int32_t kControllerNumbers = 130;
constexpr int32_t kMidiChannels = 16;

class Vst3Wrapper;

// Held around the wrapper's own locks, of which the state calls wait for
// some: the host's calls that need no answer, made meanwhile (the
// controller's edits, display updates), are made once it is let go, with
// no lock of the wrapper held (platform/os/hostcalls.h). Inside a block (a
// host's call from within it) they are made at once, as ever: queuing
// allocates.
class HostCallsAfter {
 public:
  explicit HostCallsAfter(bool inBlock) {
    if (!inBlock) region_.emplace();
  }

 private:
  std::optional<hostcalls::Region> region_;
};

// The controller's component handler: edits become the host's automation.
// It is called at once, also inside the wrapper's own work (an
// IInlineComponentHandler): its calls to the host wait for that work's end
// themselves (AudioEffect::postHost), while its own work is done at once.
class WrapperHandler : public IComponentHandler, public IInlineComponentHandler, public host::RefCounted {
 public:
  explicit WrapperHandler(Vst3Wrapper* owner) : owner_(owner) {}
  tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override {
    if (host::answerInterface(_iid, FUnknown::iid, static_cast<IComponentHandler*>(this), obj) ||
        host::answerInterface(_iid, IComponentHandler::iid, static_cast<IComponentHandler*>(this), obj) ||
        host::answerInterface(_iid, IInlineComponentHandler::iid, static_cast<IInlineComponentHandler*>(this), obj))
      return kResultOk;
    *obj = nullptr;
    return kNoInterface;
  }
  TVK3_HOST_REFCOUNT
  tresult PLUGIN_API beginEdit(ParamID id) override;
  tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override;
  tresult PLUGIN_API endEdit(ParamID id) override;
  tresult PLUGIN_API restartComponent(int32 flags) override;
  // Once the controller's calls to this handler closed (setComponentHandler).
  void detach() { owner_.store(nullptr, std::memory_order_release); }

 private:
  std::atomic<Vst3Wrapper*> owner_;
};

// The processor's peer: each message it sends reaches the controller under
// the controller lock (Vst3Wrapper::toController), also from within a
// timer's tick, where nothing else of the pass holds that lock.
class ControllerPort : public IConnectionPoint, public host::RefCounted {
 public:
  explicit ControllerPort(Vst3Wrapper* owner) : owner_(owner) {}
  tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override {
    if (host::answerInterface(_iid, FUnknown::iid, static_cast<IConnectionPoint*>(this), obj) ||
        host::answerInterface(_iid, IConnectionPoint::iid, static_cast<IConnectionPoint*>(this), obj))
      return kResultOk;
    *obj = nullptr;
    return kNoInterface;
  }
  TVK3_HOST_REFCOUNT
  // The wrapper connects the controller itself.
  tresult PLUGIN_API connect(IConnectionPoint* other) override { return other ? kResultOk : kInvalidArgument; }
  tresult PLUGIN_API disconnect(IConnectionPoint* other) override { return other ? kResultOk : kInvalidArgument; }
  tresult PLUGIN_API notify(IMessage* message) override;
  void detach() { owner_.store(nullptr, std::memory_order_release); }

 private:
  std::atomic<Vst3Wrapper*> owner_;
};

class Vst3Wrapper : public AudioEffectX {
 public:
  Vst3Wrapper(HostCallback host, int32_t numParams, size_t maxStateBytes)
      : AudioEffectX(host, 1, numParams), maxStateBytes_(maxStateBytes) {}
  ~Vst3Wrapper() override;

  bool setUp(IPluginFactory* factory, const TUID processorCid);

  // The host's idle calls serve the run loop of the two halves' timers.
  intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override {
    if (opcode == effIdle || opcode == effEditIdle) {
      // Values no block took yet reach the processor, which applies them
      // at its next step or block (its timer runs one while no block does).
      handPendingToProcessor();
      // The controller lock is held only for the controller's own work, not
      // while the processor waits for a block: a state load from inside a
      // block takes it at once or goes on without it.
      if (controllerStale_.exchange(false)) {
        try {
          resyncController();
        } catch (...) {
          // Out of memory: the next idle call tries again.
          controllerStale_.store(true);
          throw;
        }
      }
      runPass();
      chunkRooms_.reserveSpare(chunkRoomBytes(), kSpareChunkRooms);
    }
    return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
  }

  // ---- lifecycle
  void suspend() override;
  int32_t startProcess() override;
  int32_t stopProcess() override;
  void resume() override;
  void setSampleRate(float rate) override;
  void setBlockSize(int32_t size) override;

  // ---- audio
  int32_t processEvents(VstEvents* events) override;
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;

  // ---- parameters
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void getParameterName(int32_t index, char* text) override;
  void getParameterLabel(int32_t index, char* label) override;
  void getParameterDisplay(int32_t index, char* text) override;
  bool canParameterBeAutomated(int32_t index) override;
  bool getParameterProperties(int32_t index, VstParameterProperties* properties) override;

  // ---- programs: the one program, by the name effGetProgramName gives
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;

  // ---- chunks
  int32_t getChunk(void** data, bool isPreset) override;
  int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;

  // ---- identity
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int32_t getVendorVersion() override { return vendorVersion_; }
  int32_t canDo(const char* text) override;
  bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
  int32_t getNumMidiInputChannels() override { return hasEventInput_ ? 16 : 0; }
  int32_t getNumMidiOutputChannels() override { return hasEventOutput_ ? 16 : 0; }

  // ---- from the controller (UI thread)
  int32_t indexOf(ParamID id) const {
    for (size_t i = 0; i < ids_.size(); ++i)
      if (ids_[i] == id) return int32_t(i);
    return -1;
  }
  // The controller's description of parameter `index`; false for the ids it does not list.
  bool info(int32_t index, ParameterInfo& out) const {
    return index >= 0 && index < int32_t(ids_.size()) && infoIndex_[size_t(index)] >= 0 &&
           controller_->getParameterInfo(infoIndex_[size_t(index)], out) == kResultOk;
  }
  bool listed(int32_t index) const { return index >= 0 && index < int32_t(ids_.size()) && infoIndex_[size_t(index)] >= 0; }
  // The host's value (or the controller's edit) for the processor. One that
  // takes it as it comes (IWrappedHostValues) applies it at its next step or
  // block, in the host's order with the state loads; for others it waits
  // here for the next block or hand-over.
  void queueForProcessor(int32_t index, double value) {
    showHostValue(index, value);
    if (hostValues_ && hostValues_->setHostValue(ids_[size_t(index)], value) == kResultTrue) return;
    pending_[size_t(index)].value.store(value, std::memory_order_relaxed);
    pending_[size_t(index)].dirty.store(true);
    anyPending_.store(true);
  }

  IEditController* controller() const { return controller_; }
  // Set up and handed to the host (no display updates before).
  bool ready() const { return ready_; }
  void setReady() { ready_ = true; }
  // UI side: what getParameter answers follows the controller's values.
  void showControllerValues() { refreshShownValues(); }
  host::RunLoop* runLoop() const { return runLoop_; }
  // A message of the processor for the controller, one thread at a time
  // with the controller's other work.
  tresult toController(IMessage* message);

 private:
  friend class WrapperEditor;
  void applySetup();
  // Activates the processor; false when it refused (the wrapper runs on).
  bool startProcessing();
  void stopProcessing();
  // The processor set up for `rate` and `blockSize` (stopped around it when
  // running); out of memory, the previous set-up again, and it throws.
  void changeSetup(float rate, int32_t blockSize);
  void fillContext(ProcessContext& context);
  void sendOutputEvents(int32_t start);
  void collectPending();
  void dropPending();
  void handPendingToProcessor();
  // True on the thread inside processReplacing.
  bool inBlockHere() const { return blockThread_.load(std::memory_order_acquire) == std::this_thread::get_id(); }
  // The UI pass and controller locks for a state call: taken, or inside a
  // block (where the holder may be waiting for this very block) tried once.
  // It owns nothing unless it took both.
  struct ControllerLocks {
    explicit ControllerLocks(Vst3Wrapper& w) : after(w.inBlockHere()), pass(w.lockPass()) {
      if (pass.owns_lock()) controller = w.lockControllerAlone();
    }
    // Let go of last: the host's calls made under the locks go after them.
    HostCallsAfter after;
    std::unique_lock<ForkSafeRecursiveMutex> pass;
    std::unique_lock<ForkSafeRecursiveMutex> controller;
    bool owns_lock() const { return pass.owns_lock() && controller.owns_lock(); }
  };
  // The UI pass lock: taken, or tried once inside a block or from within the
  // controller's work (a host's call made under its lock), as the pass comes
  // first in rank order.
  std::unique_lock<ForkSafeRecursiveMutex> lockPass();
  // The controller lock: taken, or tried once inside a block.
  std::unique_lock<ForkSafeRecursiveMutex> lockControllerAlone();
  // Not under the controller lock: the controller takes the processor's
  // state again (a load inside a block that could not reach it).
  void resyncController();
  // The idle call's pass over the run loop: MIDI-controlled values to the
  // controller, the editor's events and painting and every timer, then the
  // controller's MIDI assignments.
  void runPass();
  // A load inside a block that could not reach the controller: what the
  // host reads shows the values the processor loaded.
  void showLoadedValues();
  // Room for one chunk: the processor's largest state and the header.
  size_t chunkRoomBytes() const { return maxStateBytes_ + 8; }
  void takeController(int16 channel, CtrlNumber number, double value, int32 offset);
  void showMidiValues();
  // UI side: the controller's MIDI controller assignments into ccMap_, and
  // every value the controller shows into shown_ (but those the host set
  // since, which reach the controller first).
  void refreshControllerMap();
  void refreshShownValues();
  // Audio thread: one piece of a block, `frames` samples from `start`.
  void processPiece(float** outputs, int32_t start, int32_t frames, bool last, const ProcessContext& context);
  // Audio thread: the input of a block no processor takes (a host that plays
  // before it resumes the plug-in, or while its set-up changes) waits for the
  // next block that runs, as the processor keeps the input of a block it
  // leaves silent: what the notes leave (platform/keptnotes.h: the keys
  // held, pressed again one per sample from that block's start, and the
  // releases), the controllers' values as values the host set.
  void keepInput();
  // Audio thread: the notes of inEvents_ fold into keptNotes_ (the list is
  // emptied).
  void keepNotes();

  struct Pending {
    std::atomic<double> value{0.0};
    std::atomic<bool> dirty{false};
  };

  IPluginFactory* factory_ = nullptr;
  IComponent* component_ = nullptr;
  IAudioProcessor* processor_ = nullptr;
  IEditController* controller_ = nullptr;
  IMidiMapping* midiMapping_ = nullptr;
  vst2::IWrappedProgramName* programName_ = nullptr;
  vst2::IWrappedLoadedValues* loadedValues_ = nullptr;
  vst2::IWrappedHostValues* hostValues_ = nullptr;
  vst2::IWrappedBlockState* blockState_ = nullptr;
  IConnectionPoint* componentPoint_ = nullptr;
  IConnectionPoint* controllerPoint_ = nullptr;
  host::HostApplication* hostApp_ = nullptr;
  host::RunLoop* runLoop_ = nullptr;
  WrapperHandler* handler_ = nullptr;
  ControllerPort* port_ = nullptr;
  host::EventList* inEvents_ = nullptr;
  host::EventList* outEvents_ = nullptr;
  host::ParameterChanges* inChanges_ = nullptr;
  host::ParameterChanges* outChanges_ = nullptr;
  bool componentInitialized_ = false;
  bool controllerInitialized_ = false;
  bool connected_ = false;
  bool ready_ = false;
  std::atomic<bool> active_{false};
  bool hasEventInput_ = false;
  bool hasEventOutput_ = false;
  int32_t numOutputChannels_ = 2;
  int32_t vendorVersion_ = 0;
  std::string name_;
  std::string vendor_;

  std::vector<ParamID> ids_;
  std::vector<int32> paramFlags_;
  std::vector<int32> infoIndex_;  // the controller's index of each parameter (-1: not listed)
  std::unique_ptr<Pending[]> pending_;
  std::atomic<bool> anyPending_{false};
  // The host's values go to the processor one hand-over at a time (the idle
  // calls, the state calls). While one is under way (its values taken, the
  // message not yet applied) a block that takes a newer value of the host
  // leaves it waiting too, so that the next block applies it again after
  // the handed-over one: the later call wins. Taken after controllerMutex_
  // when both are (platform/lockrank.h).
  ForkSafeRecursiveMutex handOverMutex_{LockRank::kWrapperHandOver};
  std::atomic<bool> handingOver_{false};
  // Values MIDI controllers set on the audio thread and values the host set
  // (from any thread), for the controller on the next idle call.
  std::unique_ptr<Pending[]> fromMidi_;
  // The processor's processing switched on (between the host's resume and
  // suspend, unless it stopped its blocks with effStopProcess).
  std::atomic<bool> processing_{false};
  std::atomic<bool> anyFromMidi_{false};
  // What getParameter answers on any thread: the last value the host, the
  // controller or a MIDI controller set.
  // What getParameter answers, per index: the value's bits in the low half
  // and, in the high half, a count of the host's changes, so that the idle
  // call's refresh from the controller never lands over a change the host
  // made after the refresh read the controller (see refreshShownValues).
  std::unique_ptr<std::atomic<uint64_t>[]> shown_;
  static uint64_t packShown(uint64_t changes, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (changes << 32) | bits;
  }
  static float shownValue(uint64_t packed) {
    const uint32_t bits = uint32_t(packed);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Any thread: a value from the host (or a mapped MIDI controller), counted.
  void showHostValue(int32_t index, double value) {
    std::atomic<uint64_t>& slot = shown_[size_t(index)];
    uint64_t was = slot.load(std::memory_order_relaxed);
    while (!slot.compare_exchange_weak(was, packShown((was >> 32) + 1, float(value)), std::memory_order_acq_rel)) {
    }
  }
  // The parameter index each controller number drives per channel (-1: none).
  std::unique_ptr<std::atomic<int32_t>[]> ccMap_;
  // One piece of a long block: its events and parameter changes.
  host::EventList* pieceEvents_ = nullptr;
  host::ParameterChanges* pieceChanges_ = nullptr;
  int32_t outCount_ = 0;  // MIDI out events gathered for the host's block
  // What the notes of blocks no processor took left (and of a full
  // inEvents_), for the next block that runs (platform/keptnotes.h; keys
  // 0-31 choose patterns).
  KeptNotes keptNotes_{32};
  int32 processMode_ = kRealtime;  // the host's block: real time or offline

  std::vector<float> silence_;  // output channels the host did not give
  std::vector<float*> outPtrs_;
  std::vector<VstMidiEvent> outMidi_;
  std::vector<char> outEventsStore_;
  // The chunks handed to the host, one room per asking thread (kSpareChunkRooms
  // made up front and again at the idle calls, for the threads of a host's
  // audio pool that ask from inside their blocks: they allocate nothing).
  using ChunkRooms = ThreadRooms<std::vector<char>>;
  static constexpr int kSpareChunkRooms = 2;
  ChunkRooms chunkRooms_;
  // The processor's largest state (or a guess from its first one).
  size_t maxStateBytes_ = 0;
  // The thread inside processReplacing, if any.
  std::atomic<std::thread::id> blockThread_{};
  // The controller and its editor are UI-side objects: the host's idle
  // calls and its state calls (on whatever thread) reach them one at a
  // time. The idle call's pass over the run loop and the state calls hold
  // uiPassMutex_; the controller's own work (a state call's, the idle
  // call's, each message of the processor) holds controllerMutex_, which a
  // fork waits for, and never paints. In rank order: the pass, the timer
  // tick, the controller, handOverMutex_, the processor's locks
  // (platform/lockrank.h).
  ForkSafeRecursiveMutex uiPassMutex_{LockRank::kWrapperUiPass};
  ForkSafeRecursiveMutex controllerMutex_{LockRank::kWrapperController};
  // False for a controller that answers kNotImplemented for its state.
  bool controllerKeepsState_ = true;
  std::atomic<bool> controllerStale_{false};
  // States the processor loaded (setChunk), for a resync that read an older one.
  std::atomic<uint64_t> stateLoads_{0};
};

// ---- the editor: the controller's view on the host's X11 window -----------------------

class WrapperEditor : public AEffEditor {
 public:
  explicit WrapperEditor(Vst3Wrapper* effect) : AEffEditor(effect), wrapper_(effect) {}
  ~WrapperEditor() override { close(); }

  bool getRect(ERect** rect) override {
    if (!rect) return false;
    *rect = nullptr;
    ViewRect size;
    IPlugView* view = view_;
    IPlugView* probe = nullptr;
    if (!view) view = probe = wrapper_->controller()->createView("editor");
    const bool ok = view && view->getSize(&size) == kResultOk;
    if (probe) probe->release();
    if (!ok) return false;
    rect_.left = 0;
    rect_.top = 0;
    rect_.right = int16_t(std::clamp(size.getWidth(), 0, 32767));
    rect_.bottom = int16_t(std::clamp(size.getHeight(), 0, 32767));
    *rect = &rect_;
    return true;
  }

  bool open(void* parent, void* display) override {
    close();
    view_ = wrapper_->controller()->createView("editor");
    if (!view_) return false;
    if (view_->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
      releaseAndClear(view_);
      return false;
    }
    frame_ = new host::PlugFrame(wrapper_->runLoop());
    // The view takes its new size whatever the host answers, so the host is
    // asked once the pass that resized it let go of the wrapper's locks.
    frame_->onResize = [this](int32 width, int32 height) {
      static_cast<Vst3Wrapper*>(effect_)->postHost(audioMasterSizeWindow, width, height);
    };
    view_->setFrame(frame_);
    if (view_->attached(parent, kPlatformTypeX11EmbedWindowID) != kResultOk) {
      view_->setFrame(nullptr);
      releaseAndClear(view_);
      releaseAndClear(frame_);
      return false;
    }
    return AEffEditor::open(parent, display);
  }

  void close() override {
    if (view_) {
      view_->removed();
      view_->setFrame(nullptr);
      releaseAndClear(view_);
    }
    releaseAndClear(frame_);
    AEffEditor::close();
  }

  bool onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) override {
    return view_ && view_->onKeyDown(char16(character), int16(virtualKey), int16(modifiers)) == kResultTrue;
  }
  bool onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) override {
    return view_ && view_->onKeyUp(char16(character), int16(virtualKey), int16(modifiers)) == kResultTrue;
  }

 private:
  Vst3Wrapper* wrapper_;
  IPlugView* view_ = nullptr;
  host::PlugFrame* frame_ = nullptr;
  ERect rect_{};
};

// ---- the component handler ------------------------------------------------------------

tresult WrapperHandler::beginEdit(ParamID id) {
  Vst3Wrapper* owner = owner_.load(std::memory_order_acquire);
  const int32_t index = owner ? owner->indexOf(id) : -1;
  if (index < 0) return kInvalidArgument;
  owner->beginEdit(index);
  return kResultOk;
}

tresult WrapperHandler::performEdit(ParamID id, ParamValue value) {
  Vst3Wrapper* owner = owner_.load(std::memory_order_acquire);
  const int32_t index = owner ? owner->indexOf(id) : -1;
  if (index < 0) return kInvalidArgument;
  owner->queueForProcessor(index, value);
  owner->postHost(audioMasterAutomate, index, 0, float(value));
  return kResultOk;
}

tresult WrapperHandler::endEdit(ParamID id) {
  Vst3Wrapper* owner = owner_.load(std::memory_order_acquire);
  const int32_t index = owner ? owner->indexOf(id) : -1;
  if (index < 0) return kInvalidArgument;
  owner->endEdit(index);
  return kResultOk;
}

tresult ControllerPort::notify(IMessage* message) {
  Vst3Wrapper* owner = owner_.load(std::memory_order_acquire);
  return owner ? owner->toController(message) : kResultFalse;
}

tresult WrapperHandler::restartComponent(int32 flags) {
  Vst3Wrapper* owner = owner_.load(std::memory_order_acquire);
  if (!owner || !owner->ready()) return kResultOk;
  // The host reads the controller's new values from here on.
  if (flags & kParamValuesChanged) owner->showControllerValues();
  owner->updateDisplay();
  return kResultOk;
}

// ---- set-up and teardown -------------------------------------------------------------------

bool Vst3Wrapper::setUp(IPluginFactory* factory, const TUID processorCid) {
  factory_ = factory;
  factory_->addRef();

  if (IPluginFactory2* f2 = queryAs<IPluginFactory2>(factory)) {
    for (int32 i = 0; i < f2->countClasses(); ++i) {
      PClassInfo2 info{};
      if (f2->getClassInfo2(i, &info) == kResultOk && std::memcmp(info.cid, processorCid, sizeof(TUID)) == 0) {
        name_ = info.name;
        int parts[4] = {};
        std::sscanf(info.version, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
        vendorVersion_ = parts[0] * 1000 + parts[1] * 100 + parts[2] * 10;
      }
    }
    f2->release();
  }
  PFactoryInfo factoryInfo{};
  if (factory->getFactoryInfo(&factoryInfo) == kResultOk) vendor_ = factoryInfo.vendor;

  void* obj = nullptr;
  if (factory->createInstance(reinterpret_cast<FIDString>(processorCid), reinterpret_cast<FIDString>(IComponent::iid),
                              &obj) != kResultOk || !obj)
    return false;
  component_ = static_cast<IComponent*>(obj);
  processor_ = queryAs<IAudioProcessor>(component_);
  if (!processor_) return false;

  // The plug-in learns the host's name as a VST3 host would tell it.
  char product[kMaxProductStrLen + 1] = {};
  hostApp_ = new host::HostApplication(u"VST2 Host");
  if (getHostProductString(product) && product[0]) hostApp_->setName(std::string(product));
  runLoop_ = new host::RunLoop;
  hostApp_->setRunLoop(runLoop_);
  if (component_->initialize(static_cast<IHostApplication*>(hostApp_)) != kResultOk) return false;
  componentInitialized_ = true;

  TUID controllerCid{};
  if (component_->getControllerClassId(controllerCid) != kResultOk) return false;
  obj = nullptr;
  if (factory->createInstance(reinterpret_cast<FIDString>(controllerCid),
                              reinterpret_cast<FIDString>(IEditController::iid), &obj) != kResultOk || !obj)
    return false;
  controller_ = static_cast<IEditController*>(obj);
  if (controller_->initialize(static_cast<IHostApplication*>(hostApp_)) != kResultOk) return false;
  controllerInitialized_ = true;

  handler_ = new WrapperHandler(this);
  controller_->setComponentHandler(handler_);
  componentPoint_ = queryAs<IConnectionPoint>(component_);
  controllerPoint_ = queryAs<IConnectionPoint>(controller_);
  if (componentPoint_ && controllerPoint_) {
    port_ = new ControllerPort(this);
    componentPoint_->connect(port_);
    controllerPoint_->connect(componentPoint_);
    connected_ = true;
  }

  // The controller starts from the processor's state.
  MemoryStream state;
  if (component_->getState(&state) == kResultOk) {
    state.seek(0, IBStream::kIBSeekSet);
    controller_->setComponentState(&state);
  }
  // A controller that keeps no state of its own is not asked for one again.
  {
    MemoryStream probe;
    controllerKeepsState_ = controller_->getState(&probe) != kNotImplemented;
  }
  // Room for chunks asked for from inside a block: the largest state, else
  // the first with space to grow.
  if (maxStateBytes_ == 0) maxStateBytes_ = size_t(2 * state.getSize() + 65536);
  chunkRooms_.reserveSpare(chunkRoomBytes(), kSpareChunkRooms);

  // The host sees a parameter's id as its index (the indices a VST2 build of
  // the same plug-in uses) when the ids are small; ids the controller does
  // not list are still passed to the processor. Otherwise the controller's
  // order.
  const int32 count = controller_->getParameterCount();
  std::vector<std::pair<ParamID, int32>> found;
  ParamID maxId = 0;
  for (int32 i = 0; i < count; ++i) {
    ParameterInfo info{};
    if (controller_->getParameterInfo(i, info) != kResultOk) continue;
    found.emplace_back(info.id, i);
    maxId = std::max(maxId, info.id);
  }
  const bool byId = !found.empty() && maxId < ParamID(kMaxIdAsIndex);
  const size_t slots = byId ? size_t(maxId) + 1 : found.size();
  ids_.resize(slots);
  infoIndex_.assign(slots, -1);
  paramFlags_.assign(slots, 0);
  for (size_t i = 0; i < slots; ++i) ids_[i] = ParamID(i);
  for (size_t k = 0; k < found.size(); ++k) {
    const size_t slot = byId ? size_t(found[k].first) : k;
    ParameterInfo info{};
    controller_->getParameterInfo(found[k].second, info);
    ids_[slot] = found[k].first;
    infoIndex_[slot] = found[k].second;
    paramFlags_[slot] = info.flags;
  }
  fromMidi_.reset(new Pending[std::max<size_t>(ids_.size(), 1)]);
  shown_.reset(new std::atomic<uint64_t>[std::max<size_t>(ids_.size(), 1)]);
  for (size_t i = 0; i < ids_.size(); ++i)
    shown_[i].store(packShown(0, infoIndex_[i] >= 0 ? float(controller_->getParamNormalized(ids_[i])) : 0.0f));
  ccMap_.reset(new std::atomic<int32_t>[size_t(kMidiChannels * kControllerNumbers)]);
  for (int32_t i = 0; i < kMidiChannels * kControllerNumbers; ++i) ccMap_[size_t(i)].store(-1);
  midiMapping_ = queryAs<IMidiMapping>(controller_);
  programName_ = queryAs<vst2::IWrappedProgramName>(component_);
  loadedValues_ = queryAs<vst2::IWrappedLoadedValues>(component_);
  hostValues_ = queryAs<vst2::IWrappedHostValues>(component_);
  blockState_ = queryAs<vst2::IWrappedBlockState>(component_);
  pending_.reset(new Pending[std::max<size_t>(ids_.size(), 1)]);
  effect_.numParams = int32_t(ids_.size());
  numParams_ = effect_.numParams;

  // Buses: the first audio output is the host's output; every bus the host uses is on.
  SpeakerArrangement out = SpeakerArr::kStereo;
  const int32 numOuts = component_->getBusCount(kAudio, kOutput);
  const int32 numIns = component_->getBusCount(kAudio, kInput);
  if (numOuts > 0) {
    std::vector<SpeakerArrangement> ins(size_t(numIns), SpeakerArr::kEmpty);
    processor_->setBusArrangements(ins.empty() ? nullptr : ins.data(), numIns, &out, 1);
    processor_->getBusArrangement(kOutput, 0, out);
    numOutputChannels_ = SpeakerArr::getChannelCount(out);
  } else {
    numOutputChannels_ = 0;
  }
  for (auto [type, dir] : {std::pair{kAudio, kOutput}, std::pair{kEvent, kInput}, std::pair{kEvent, kOutput}}) {
    const int32 n = component_->getBusCount(type, dir);
    for (int32 i = 0; i < n; ++i) component_->activateBus(type, dir, i, true);
  }
  hasEventInput_ = component_->getBusCount(kEvent, kInput) > 0;
  hasEventOutput_ = component_->getBusCount(kEvent, kOutput) > 0;

  inEvents_ = new host::EventList(1024);
  outEvents_ = new host::EventList(1024);
  pieceEvents_ = new host::EventList(1024 + KeptNotes::kMaxReplayEvents);
  inChanges_ = new host::ParameterChanges(std::max<int32>(int32(ids_.size()), 1), 64);
  outChanges_ = new host::ParameterChanges(std::max<int32>(int32(ids_.size()), 1), 64);
  pieceChanges_ = new host::ParameterChanges(std::max<int32>(int32(ids_.size()), 1), 64);
  refreshControllerMap();
  outMidi_.resize(kMaxOutEvents);
  outEventsStore_.resize(sizeof(VstEvents) + sizeof(VstEvent*) * kMaxOutEvents);
  outPtrs_.assign(size_t(std::max(numOutputChannels_, 0)), nullptr);

  setUniqueID(0);
  setVersion(vendorVersion_);
  setNumInputs(0);
  setNumOutputs(numOutputChannels_);
  canProcessReplacing(true);
  programsAreChunks(true);
  isSynth(true);
  // An editor only when the controller makes a view.
  if (IPlugView* probe = controller_->createView("editor")) {
    probe->release();
    setEditor(new WrapperEditor(this));
  }
  applySetup();
  return true;
}

Vst3Wrapper::~Vst3Wrapper() {
  stopProcessing();
  // The instance's timers run on the thread that drives it, which the close
  // made this one; a tick that began on another thread before may still be
  // inside. The processor's reaches the controller (and through it this
  // wrapper) over the port: that way is cut first (the processor waits for
  // a tick in progress). Then the editor goes (its timers wait likewise),
  // the last to send to the processor, before the controller it shows.
  if (connected_) componentPoint_->disconnect(port_);
  setEditor(nullptr);
  if (connected_) controllerPoint_->disconnect(componentPoint_);
  connected_ = false;
  // No call of the controller reaches this wrapper once its handler is
  // unset (one under way on another thread is waited for briefly, and
  // touches the wrapper no more once the host answers it).
  if (controller_) controller_->setComponentHandler(nullptr);
  if (handler_) handler_->detach();
  if (port_) port_->detach();
  releaseAndClear(midiMapping_);
  releaseAndClear(programName_);
  releaseAndClear(loadedValues_);
  releaseAndClear(hostValues_);
  releaseAndClear(blockState_);
  releaseAndClear(componentPoint_);
  releaseAndClear(controllerPoint_);
  if (controller_ && controllerInitialized_) controller_->terminate();
  if (component_ && componentInitialized_) component_->terminate();
  releaseAndClear(controller_);
  releaseAndClear(processor_);
  releaseAndClear(component_);
  releaseAndClear(handler_);
  releaseAndClear(port_);
  releaseAndClear(inEvents_);
  releaseAndClear(outEvents_);
  releaseAndClear(pieceEvents_);
  releaseAndClear(inChanges_);
  releaseAndClear(outChanges_);
  releaseAndClear(pieceChanges_);
  if (hostApp_) hostApp_->setRunLoop(nullptr);
  releaseAndClear(hostApp_);
  if (runLoop_) runLoop_->unregisterAll();
  releaseAndClear(runLoop_);
  releaseAndClear(factory_);
}

// ---- lifecycle -----------------------------------------------------------------------------

void Vst3Wrapper::applySetup() {
  // Room first: out of memory, the processor keeps the set-up it had.
  const size_t frames = size_t(std::max(blockSize_, 1));
  std::vector<float> room;
  if (silence_.capacity() < frames) room.reserve(frames);
  ProcessSetup setup{kRealtime, kSample32, std::max(blockSize_, 1), double(sampleRate_)};
  processor_->setupProcessing(setup);
  if (room.capacity() >= frames) silence_.swap(room);
  silence_.assign(frames, 0.0f);
}

bool Vst3Wrapper::startProcessing() {
  if (active_) return true;
  const bool activated = component_->setActive(true) == kResultOk;
  processor_->setProcessing(true);
  processing_ = true;
  active_ = true;
  return activated;
}

void Vst3Wrapper::changeSetup(float rate, int32_t blockSize) {
  const float previousRate = sampleRate_;
  const int32_t previousBlockSize = blockSize_;
  AudioEffectX::setSampleRate(rate);
  AudioEffectX::setBlockSize(blockSize);
  const bool wasActive = active_;
  stopProcessing();
  try {
    applySetup();
    // The processor sets its engine up as it is activated.
    if (wasActive && !startProcessing()) throw std::bad_alloc();
  } catch (...) {
    // Out of memory: the previous set-up again, and the call fails.
    stopProcessing();
    AudioEffectX::setSampleRate(previousRate);
    AudioEffectX::setBlockSize(previousBlockSize);
    try {
      applySetup();
    } catch (...) {
    }
    if (wasActive) startProcessing();
    throw;
  }
}

void Vst3Wrapper::stopProcessing() {
  if (!active_) return;
  if (processing_) processor_->setProcessing(false);
  processing_ = false;
  component_->setActive(false);
  active_ = false;
}

// The host's start and stop of its blocks between resume and suspend.
int32_t Vst3Wrapper::startProcess() {
  if (active_ && !processing_) {
    processor_->setProcessing(true);
    processing_ = true;
  }
  return 0;
}

int32_t Vst3Wrapper::stopProcess() {
  if (active_ && processing_) {
    processor_->setProcessing(false);
    processing_ = false;
  }
  return 0;
}

void Vst3Wrapper::setSampleRate(float rate) {
  if (!(rate > 0.0f)) return;
  changeSetup(rate, blockSize_);
}

void Vst3Wrapper::setBlockSize(int32_t size) {
  if (size < 1) return;
  changeSetup(sampleRate_, size);
}

void Vst3Wrapper::resume() {
  applySetup();
  if (!startProcessing()) {
    // Not activated (out of memory): still suspended, and the call fails.
    stopProcessing();
    throw std::bad_alloc();
  }
  if (hasEventInput_) wantEvents();
}

void Vst3Wrapper::suspend() { stopProcessing(); }

// ---- audio ---------------------------------------------------------------------------------

int32_t Vst3Wrapper::processEvents(VstEvents* events) {
  if (!events) return 0;
  for (int32_t i = 0; i < events->numEvents; ++i) {
    const VstEvent* ev = events->events[i];
    if (!ev || ev->type != kVstMidiType) continue;
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(ev);
    const uint8_t status = uint8_t(midi->midiData[0]) & 0xF0;
    const int16 channel = int16(uint8_t(midi->midiData[0]) & 0x0F);
    const int16 pitch = int16(uint8_t(midi->midiData[1]) & 0x7F);
    const int velocity = uint8_t(midi->midiData[2]) & 0x7F;
    const int32 offset = std::max(midi->deltaFrames, 0);
    const uint8_t data1 = uint8_t(midi->midiData[1]) & 0x7F;
    if (status == 0xB0) {
      takeController(channel, CtrlNumber(data1), velocity / 127.0, offset);
      continue;
    }
    if (status == 0xE0) {
      takeController(channel, kPitchBend, double((velocity << 7) | data1) / 16383.0, offset);
      continue;
    }
    if (status == 0xD0) {
      takeController(channel, kAfterTouch, data1 / 127.0, offset);
      continue;
    }
    Event e{};
    if (status == 0x90 && velocity > 0) {
      e = host::EventList::noteOn(offset, pitch, float(velocity) / 127.0f, channel);
    } else if (status == 0x80 || status == 0x90) {
      e = host::EventList::noteOff(offset, pitch, float(velocity) / 127.0f, channel);
    } else {
      continue;
    }
    // A full list folds into the kept state, which comes first: no event is
    // lost (a release above all), only the timing of the earlier ones.
    if (inEvents_->addEvent(e) != kResultOk) {
      keepNotes();
      inEvents_->addEvent(e);
    }
  }
  return 1;
}

// A MIDI controller the controller maps to a parameter changes it in this block.
void Vst3Wrapper::takeController(int16 channel, CtrlNumber number, double value, int32 offset) {
  if (channel < 0 || channel >= kMidiChannels || number < 0 || number >= kControllerNumbers) return;
  const int32_t index = ccMap_[size_t(channel * kControllerNumbers + number)].load(std::memory_order_acquire);
  if (index < 0 || index >= int32_t(ids_.size())) return;
  inChanges_->add(ids_[size_t(index)], offset, value);
  // Flagged for the controller before it is shown (see refreshShownValues).
  fromMidi_[size_t(index)].value.store(value, std::memory_order_relaxed);
  fromMidi_[size_t(index)].dirty.store(true, std::memory_order_release);
  anyFromMidi_.store(true, std::memory_order_release);
  showHostValue(index, value);
}

void Vst3Wrapper::showMidiValues() {
  if (anyFromMidi_.exchange(false, std::memory_order_acquire)) {
    for (size_t i = 0; i < ids_.size(); ++i)
      if (fromMidi_[i].dirty.exchange(false, std::memory_order_acquire) && listed(int32_t(i)))
        controller_->setParamNormalized(ids_[i], fromMidi_[i].value.load(std::memory_order_relaxed));
  }
  refreshShownValues();
}

void Vst3Wrapper::refreshShownValues() {
  // The shown value is read before the flag, and the host raises the flag
  // before it shows a value: a change the host made before the read has its
  // flag up (the value waits for the controller and is not refreshed over),
  // one made after it counts in the shown value and the exchange leaves it.
  for (size_t i = 0; i < ids_.size(); ++i) {
    if (!listed(int32_t(i))) continue;
    uint64_t was = shown_[i].load(std::memory_order_acquire);
    if (fromMidi_[i].dirty.load(std::memory_order_acquire)) continue;
    const float value = float(controller_->getParamNormalized(ids_[i]));
    shown_[i].compare_exchange_strong(was, packShown(was >> 32, value), std::memory_order_acq_rel);
  }
}

void Vst3Wrapper::refreshControllerMap() {
  if (!ccMap_) return;
  for (int16 channel = 0; channel < kMidiChannels; ++channel) {
    for (int32_t number = 0; number < kControllerNumbers; ++number) {
      ParamID id = 0;
      int32_t index = -1;
      if (midiMapping_ && midiMapping_->getMidiControllerAssignment(0, channel, CtrlNumber(number), id) == kResultOk)
        index = indexOf(id);
      ccMap_[size_t(channel * kControllerNumbers + number)].store(index, std::memory_order_release);
    }
  }
}

void Vst3Wrapper::fillContext(ProcessContext& context) {
  context = ProcessContext{};
  context.sampleRate = sampleRate_;
  const VstTimeInfo* t = getTimeInfo(kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid |
                                     kVstCyclePosValid | kVstTimeSigValid | kVstClockValid);
  if (!t) return;
  uint32 state = ProcessContext::kContTimeValid;
  if (t->flags & kVstTransportPlaying) state |= ProcessContext::kPlaying;
  if (t->flags & kVstTransportCycleActive) state |= ProcessContext::kCycleActive;
  if (t->flags & kVstTransportRecording) state |= ProcessContext::kRecording;
  context.projectTimeSamples = TSamples(t->samplePos);
  context.continousTimeSamples = TSamples(t->samplePos);
  if (t->flags & kVstNanosValid) {
    state |= ProcessContext::kSystemTimeValid;
    context.systemTime = int64(t->nanoSeconds);
  }
  if (t->flags & kVstPpqPosValid) {
    state |= ProcessContext::kProjectTimeMusicValid;
    context.projectTimeMusic = t->ppqPos;
  }
  if (t->flags & kVstBarsValid) {
    state |= ProcessContext::kBarPositionValid;
    context.barPositionMusic = t->barStartPos;
  }
  if (t->flags & kVstCyclePosValid) {
    state |= ProcessContext::kCycleValid;
    context.cycleStartMusic = t->cycleStartPos;
    context.cycleEndMusic = t->cycleEndPos;
  }
  if (t->flags & kVstTempoValid) {
    state |= ProcessContext::kTempoValid;
    context.tempo = t->tempo;
  }
  if (t->flags & kVstTimeSigValid) {
    state |= ProcessContext::kTimeSigValid;
    context.timeSigNumerator = t->timeSigNumerator;
    context.timeSigDenominator = t->timeSigDenominator;
  }
  if (t->flags & kVstClockValid) {
    state |= ProcessContext::kClockValid;
    context.samplesToNextClock = t->samplesToNextClock;
  }
  if (t->sampleRate > 0) context.sampleRate = t->sampleRate;
  context.state = state;
}

// Values from the host and the controller since the last block.
void Vst3Wrapper::collectPending() {
  if (!anyPending_.exchange(false)) return;
  bool kept = false;
  for (size_t i = 0; i < ids_.size(); ++i) {
    if (!pending_[i].dirty.exchange(false)) continue;
    inChanges_->add(ids_[i], 0, pending_[i].value.load(std::memory_order_relaxed));
    // Taken after a hand-over under way took its values: it may land after
    // this block, so the value waits for the next block too.
    if (handingOver_.load()) {
      pending_[i].dirty.store(true);
      kept = true;
    }
  }
  if (kept) anyPending_.store(true);
}

void Vst3Wrapper::dropPending() {
  anyPending_.store(false, std::memory_order_release);
  for (size_t i = 0; i < ids_.size(); ++i) pending_[i].dirty.store(false, std::memory_order_release);
}

// The values the host set that no block took yet go to the processor as a
// message, which it applies first thing in its next step (a state it is
// asked for holds them) or block, whatever the host's phase. The processor
// is never run here: the audio thread may be in it, and a thread that runs
// it counts as one that runs blocks.
void Vst3Wrapper::handPendingToProcessor() {
  if (!componentPoint_ || !hostApp_) return;
  const std::lock_guard<ForkSafeRecursiveMutex> lock(handOverMutex_);
  struct Value {
    uint32_t id;
    uint32_t unused;
    double value;
  };
  if (!anyPending_.load()) return;
  // Room before any value leaves its slot.
  std::vector<Value> values;
  values.reserve(ids_.size());
  if (!anyPending_.exchange(false)) return;
  // Raised before the first value is taken, lowered once the processor has
  // them (see collectPending).
  handingOver_.store(true);
  struct Lower {
    std::atomic<bool>& flag;
    ~Lower() { flag.store(false); }
  } lower{handingOver_};
  for (size_t i = 0; i < ids_.size(); ++i)
    if (pending_[i].dirty.exchange(false))
      values.push_back({uint32_t(ids_[i]), 0, pending_[i].value.load(std::memory_order_relaxed)});
  if (values.empty()) return;
  // Values that cannot go (no message, out of memory) wait for the next
  // block, but for those the host set again meanwhile.
  auto putBack = [&] {
    for (const Value& v : values)
      for (size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == v.id && !pending_[i].dirty.load(std::memory_order_acquire)) queueForProcessor(int32_t(i), v.value);
  };
  IMessage* message = nullptr;
  try {
    TUID cid, iid;
    std::memcpy(cid, IMessage::iid, sizeof(TUID));
    std::memcpy(iid, IMessage::iid, sizeof(TUID));
    if (hostApp_->createInstance(cid, iid, reinterpret_cast<void**>(&message)) != kResultOk || !message) {
      putBack();
      return;
    }
    message->setMessageID("HostParameterValues");
    if (IAttributeList* a = message->getAttributes())
      a->setBinary("values", values.data(), uint32(values.size() * sizeof(Value)));
  } catch (...) {
    if (message) message->release();
    putBack();
    return;
  }
  componentPoint_->notify(message);
  message->release();
}

void Vst3Wrapper::processReplacing(float** inputs, float** outputs, int32_t frames) {
  (void)inputs;
  if (frames <= 0) return;
  struct InBlock {
    std::atomic<std::thread::id>& thread;
    ~InBlock() { thread.store(std::thread::id(), std::memory_order_release); }
  } inBlock{blockThread_};
  blockThread_.store(std::this_thread::get_id(), std::memory_order_release);
  for (int32_t ch = 0; ch < numOutputChannels_; ++ch) {
    float* out = outputs ? outputs[ch] : nullptr;
    if (out) std::fill(out, out + frames, 0.0f);
  }
  // The set-up is read only once the processor is active: a host may resume
  // the plug-in on another thread while this block comes.
  const bool active = active_.load(std::memory_order_acquire);
  const int32_t piece = active ? int32_t(silence_.size()) : 0;
  if (!active || !outputs || piece <= 0) {
    keepInput();
    return;
  }
  collectPending();
  ProcessContext context;
  fillContext(context);
  outCount_ = 0;
  processMode_ = callHost(audioMasterGetCurrentProcessLevel) == kVstProcessLevelOffline ? kOffline : kRealtime;
  // A block longer than the processor was set up for goes as pieces of the
  // announced size, each with its own events and transport position.
  for (int32_t start = 0; start < frames; start += piece) {
    const int32_t n = std::min(piece, frames - start);
    processPiece(outputs, start, n, start + n >= frames, context);
  }
  inEvents_->clear();
  inChanges_->clear();
  if (outCount_ == 0) return;
  auto* list = reinterpret_cast<VstEvents*>(outEventsStore_.data());
  list->numEvents = outCount_;
  list->reserved = 0;
  sendVstEventsToHost(list);
}

void Vst3Wrapper::keepNotes() {
  for (int32 i = 0; i < inEvents_->getEventCount(); ++i) {
    const Event& e = inEvents_->at(i);
    if (e.type == Event::kNoteOnEvent)
      keptNotes_.noteOn(e.noteOn.pitch, int32_t(std::lround(e.noteOn.velocity * 127.0f)));
    else if (e.type == Event::kNoteOffEvent)
      keptNotes_.noteOff(e.noteOff.pitch, int32_t(std::lround(e.noteOff.velocity * 127.0f)));
  }
  inEvents_->clear();
}

void Vst3Wrapper::keepInput() {
  // Events the host sends for the next block follow what these leave.
  keepNotes();
  for (int32 q = 0; q < inChanges_->getParameterCount(); ++q) {
    IParamValueQueue* queue = inChanges_->getParameterData(q);
    const int32 points = queue ? queue->getPointCount() : 0;
    int32 offset = 0;
    ParamValue value = 0.0;
    if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk) continue;
    const int32_t index = indexOf(queue->getParameterId());
    if (index >= 0) queueForProcessor(index, value);
  }
  inChanges_->clear();
}

void Vst3Wrapper::processPiece(float** outputs, int32_t start, int32_t frames, bool last,
                               const ProcessContext& context) {
  const int32_t end = start + frames;
  // Events and parameter points of this piece, at offsets within it; those
  // at or after the host block's end go to its last piece.
  auto inPiece = [&](int32 offset) { return (offset >= start && offset < end) || (last && offset >= end); };
  auto local = [&](int32 offset) { return std::clamp(offset - start, int32(0), int32(frames - 1)); };
  pieceEvents_->clear();
  // What blocks no processor took left comes first: the keys held, pressed
  // again one per sample from the block's start, and the releases.
  if (start == 0) {
    auto add = [&](Event e) { pieceEvents_->addEvent(e); };
    keptNotes_.replay(
        frames,
        [&](int32_t pitch, int32_t velocity, int32_t offset) {
          add(host::EventList::noteOn(offset, int16(pitch), float(velocity) / 127.0f));
        },
        [&](int32_t pitch, int32_t velocity, int32_t offset) {
          add(host::EventList::noteOff(offset, int16(pitch), float(velocity) / 127.0f));
        });
  }
  for (int32 i = 0; i < inEvents_->getEventCount(); ++i) {
    Event e = inEvents_->at(i);
    if (!inPiece(e.sampleOffset)) continue;
    e.sampleOffset = local(e.sampleOffset);
    pieceEvents_->addEvent(e);
  }
  pieceChanges_->clear();
  for (int32 q = 0; q < inChanges_->getParameterCount(); ++q) {
    IParamValueQueue* queue = inChanges_->getParameterData(q);
    if (!queue) continue;
    for (int32 k = 0; k < queue->getPointCount(); ++k) {
      int32 offset = 0;
      ParamValue value = 0.0;
      if (queue->getPoint(k, offset, value) == kResultOk && inPiece(offset))
        pieceChanges_->add(queue->getParameterId(), local(offset), value);
    }
  }

  // The transport as the host would have given it for a block at `start`.
  ProcessContext pieceContext = context;
  if (start > 0) {
    ProcessContext& c = pieceContext;
    c.projectTimeSamples += start;
    c.continousTimeSamples += start;
    if ((c.state & ProcessContext::kSystemTimeValid) && c.sampleRate > 0)
      c.systemTime += int64(double(start) * 1e9 / c.sampleRate);
    if ((c.state & ProcessContext::kTempoValid) && c.tempo > 0 && c.sampleRate > 0 &&
        (c.state & ProcessContext::kPlaying)) {
      const double beats = double(start) * c.tempo / (60.0 * c.sampleRate);
      if (c.state & ProcessContext::kProjectTimeMusicValid) {
        c.projectTimeMusic += beats;
        const bool barKnown = (c.state & ProcessContext::kBarPositionValid) &&
                              (c.state & ProcessContext::kTimeSigValid) && c.timeSigNumerator > 0 &&
                              c.timeSigDenominator > 0;
        if (barKnown) {
          const double barBeats = c.timeSigNumerator * 4.0 / c.timeSigDenominator;
          c.barPositionMusic += std::floor((c.projectTimeMusic - c.barPositionMusic) / barBeats) * barBeats;
        }
      }
    }
  }

  for (int32_t ch = 0; ch < numOutputChannels_; ++ch)
    outPtrs_[size_t(ch)] = outputs[ch] ? outputs[ch] + start : silence_.data();
  AudioBusBuffers out{};
  out.numChannels = numOutputChannels_;
  out.channelBuffers32 = outPtrs_.data();
  outEvents_->clear();
  outChanges_->clear();

  ProcessData data{};
  data.processMode = processMode_;
  data.symbolicSampleSize = kSample32;
  data.numSamples = frames;
  data.numOutputs = numOutputChannels_ > 0 ? 1 : 0;
  data.outputs = numOutputChannels_ > 0 ? &out : nullptr;
  data.inputParameterChanges = pieceChanges_;
  data.outputParameterChanges = outChanges_;
  data.inputEvents = pieceEvents_;
  data.outputEvents = outEvents_;
  data.processContext = &pieceContext;
  processor_->process(data);
  sendOutputEvents(start);
}

// The processor's notes of one piece, gathered for the host's block.
void Vst3Wrapper::sendOutputEvents(int32_t start) {
  const int32 count = outEvents_->getEventCount();
  auto* list = reinterpret_cast<VstEvents*>(outEventsStore_.data());
  int32_t& n = outCount_;
  for (int32 i = 0; i < count && n < kMaxOutEvents; ++i) {
    const Event& e = outEvents_->at(i);
    uint8_t status = 0, data1 = 0, data2 = 0;
    if (e.type == Event::kNoteOnEvent) {
      status = uint8_t(0x90 | (e.noteOn.channel & 0x0F));
      data1 = uint8_t(e.noteOn.pitch & 0x7F);
      data2 = uint8_t(std::clamp(int(std::lround(e.noteOn.velocity * 127.0f)), 0, 127));
      if (data2 == 0) status = uint8_t(0x80 | (e.noteOn.channel & 0x0F));
    } else if (e.type == Event::kNoteOffEvent) {
      status = uint8_t(0x80 | (e.noteOff.channel & 0x0F));
      data1 = uint8_t(e.noteOff.pitch & 0x7F);
      data2 = uint8_t(std::clamp(int(std::lround(e.noteOff.velocity * 127.0f)), 0, 127));
    } else {
      continue;
    }
    VstMidiEvent& m = outMidi_[size_t(n)];
    m = VstMidiEvent{};
    m.type = kVstMidiType;
    m.byteSize = int32_t(sizeof(VstMidiEvent));
    m.deltaFrames = e.sampleOffset + start;
    m.midiData[0] = char(status);
    m.midiData[1] = char(data1);
    m.midiData[2] = char(data2);
    // In time order for the host, after the events already at the same
    // frame: each piece's events are in order and usually follow the last.
    int32_t at = n;
    for (; at > 0 && list->events[at - 1]->deltaFrames > m.deltaFrames; --at) list->events[at] = list->events[at - 1];
    list->events[at] = reinterpret_cast<VstEvent*>(&m);
    ++n;
  }
}

// ---- parameters ----------------------------------------------------------------------------

// Any thread (hosts automate from the audio thread): the value goes to the
// processor's slot and, at the next idle call, to the controller.
void Vst3Wrapper::setParameter(int32_t index, float value) {
  if (index < 0 || index >= int32_t(ids_.size()) || !(value >= 0.0f && value <= 1.0f)) return;
  // Flagged for the controller before it is shown (see refreshShownValues).
  if (listed(index)) {
    fromMidi_[size_t(index)].value.store(value, std::memory_order_relaxed);
    fromMidi_[size_t(index)].dirty.store(true, std::memory_order_release);
    anyFromMidi_.store(true, std::memory_order_release);
  }
  queueForProcessor(index, value);
}

float Vst3Wrapper::getParameter(int32_t index) {
  if (index < 0 || index >= int32_t(ids_.size())) return 0.0f;
  return shownValue(shown_[size_t(index)].load(std::memory_order_acquire));
}

void Vst3Wrapper::getParameterName(int32_t index, char* text) {
  if (!text) return;
  *text = 0;
  ParameterInfo info{};
  if (!this->info(index, info)) return;
  copyString(text, toUtf8(info.title).c_str(), kTextSize);
}

void Vst3Wrapper::getParameterLabel(int32_t index, char* label) {
  if (!label) return;
  *label = 0;
  ParameterInfo info{};
  if (!this->info(index, info)) return;
  copyString(label, toUtf8(info.units).c_str(), kTextSize);
}

void Vst3Wrapper::getParameterDisplay(int32_t index, char* text) {
  if (!text) return;
  *text = 0;
  if (index < 0 || index >= int32_t(ids_.size())) return;
  const float value = getParameter(index);
  if (!listed(index)) {
    std::snprintf(text, kTextSize, "%.3f", double(value));
    return;
  }
  String128 shown{};
  if (controller_->getParamStringByValue(ids_[size_t(index)], value, shown) != kResultOk) return;
  copyString(text, toUtf8(shown).c_str(), kTextSize);
}

bool Vst3Wrapper::getParameterProperties(int32_t index, VstParameterProperties* properties) {
  ParameterInfo info{};
  if (!properties || !this->info(index, info)) return false;
  copyString(properties->label, toUtf8(info.title).c_str(), kMaxLabelLen);
  properties->stepFloat = 0.01f;
  properties->smallStepFloat = 0.001f;
  properties->largeStepFloat = 0.1f;
  properties->flags = info.stepCount == 1 ? kVstParameterIsSwitch : 0;
  return true;
}

// The processor's current pattern, as the VST2 build names its program: at
// most kMaxProgNameLen bytes with the zero, cut at a character boundary here
// whatever the processor's own cut (it is asked for more than fits).
void Vst3Wrapper::getProgramName(char* name) {
  if (!name) return;
  *name = 0;
  char text[128] = {};
  if (programName_ && programName_->getCurrentProgramName(text, int32(sizeof text)) == kResultOk)
    copyString(name, text, kMaxProgNameLen);
}

// As the VST2 build answers it: the current program's name for index 0.
bool Vst3Wrapper::getProgramNameIndexed(int32_t, int32_t index, char* text) {
  if (index != 0 || !text) return false;
  getProgramName(text);
  return true;
}

bool Vst3Wrapper::canParameterBeAutomated(int32_t index) {
  return index >= 0 && index < int32_t(ids_.size()) && (paramFlags_[size_t(index)] & ParameterInfo::kCanAutomate);
}

// ---- chunks -------------------------------------------------------------------------------
//
// The processor's state as it stands, when the controller keeps no state of
// its own (the same bytes a VST2 build of the plug-in saves). Otherwise "W3S2",
// the processor state's size (4 bytes, little-endian), the processor state
// and the controller state.

constexpr char kChunkMagic[4] = {'W', '3', 'S', '2'};

std::unique_lock<ForkSafeRecursiveMutex> Vst3Wrapper::lockPass() {
  if (inBlockHere() || controllerMutex_.heldHere())
    return std::unique_lock<ForkSafeRecursiveMutex>(uiPassMutex_, std::try_to_lock);
  return std::unique_lock<ForkSafeRecursiveMutex>(uiPassMutex_);
}

std::unique_lock<ForkSafeRecursiveMutex> Vst3Wrapper::lockControllerAlone() {
  if (inBlockHere()) return std::unique_lock<ForkSafeRecursiveMutex>(controllerMutex_, std::try_to_lock);
  return std::unique_lock<ForkSafeRecursiveMutex>(controllerMutex_);
}

tresult Vst3Wrapper::toController(IMessage* message) {
  if (!controllerPoint_) return kResultFalse;
  // Inside a block (a host's state call from within it) the lock is tried:
  // the block waits for nothing, and the message goes on as it always did.
  const HostCallsAfter after(inBlockHere());
  const std::unique_lock<ForkSafeRecursiveMutex> lock = lockControllerAlone();
  return controllerPoint_->notify(message);
}

void Vst3Wrapper::resyncController() {
  const uint64_t loads = stateLoads_.load();
  MemoryStream state;
  if (component_->getState(&state) != kResultOk) {
    controllerStale_.store(true);
    return;
  }
  state.seek(0, IBStream::kIBSeekSet);
  // The controller's new values reach the editor: kept apart from the
  // painting of another thread's idle call of this instance, as a state
  // load is.
  const ControllerLocks lock(*this);
  // A state loaded meanwhile is newer than this one: it reached the
  // controller, or raised the flag again for the next idle call.
  if (stateLoads_.load() != loads) return;
  controller_->setComponentState(&state);
  refreshControllerMap();
  refreshShownValues();
  updateDisplay();
}

void Vst3Wrapper::runPass() {
  // The pass holds the UI pass lock, which keeps the state calls off the
  // editor. The controller lock, which a fork waits for, is held for the
  // controller's own work only: here, and for each message the processor
  // sends it meanwhile (toController), never while the editor paints.
  const HostCallsAfter after(false);
  const std::unique_lock<ForkSafeRecursiveMutex> pass = lockPass();
  if (!pass.owns_lock()) return;
  {
    const std::lock_guard<ForkSafeRecursiveMutex> lock(controllerMutex_);
    showMidiValues();
  }
  runLoop_->runOnce(0);
  const std::lock_guard<ForkSafeRecursiveMutex> lock(controllerMutex_);
  refreshControllerMap();
}

void Vst3Wrapper::showLoadedValues() {
  if (!loadedValues_) return;
  for (size_t i = 0; i < ids_.size(); ++i) {
    ParamValue value = 0.0;
    if (!listed(int32_t(i)) || loadedValues_->getLoadedValue(ids_[i], value) != kResultTrue) continue;
    // Flagged for the controller before it is shown (see refreshShownValues):
    // no refresh from the controller, which has not taken the state yet,
    // lands over it.
    fromMidi_[i].value.store(value, std::memory_order_relaxed);
    fromMidi_[i].dirty.store(true, std::memory_order_release);
    anyFromMidi_.store(true, std::memory_order_release);
    showHostValue(int32_t(i), value);
  }
}

// A stream that writes into a chunk room from `base` on: growing it only
// where allocating is allowed, else up to the room's capacity (a larger
// state fails). Made on the stack: no reference counting, no lock.
class RoomStream : public IBStream {
 public:
  RoomStream(std::vector<char>& bytes, size_t base, bool mayGrow) : bytes_(bytes), base_(base), mayGrow_(mayGrow) {}
  tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) override {
    if (host::answerInterface(_iid, FUnknown::iid, static_cast<IBStream*>(this), obj) ||
        host::answerInterface(_iid, IBStream::iid, static_cast<IBStream*>(this), obj))
      return kResultOk;
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
    if (numBytesRead) *numBytesRead = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
    const size_t at = base_ + cursor_;
    const size_t n = at < bytes_.size() ? std::min(size_t(numBytes), bytes_.size() - at) : 0;
    if (n) std::memcpy(buffer, bytes_.data() + at, n);
    cursor_ += n;
    if (numBytesRead) *numBytesRead = int32(n);
    return kResultOk;
  }
  tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
    if (numBytesWritten) *numBytesWritten = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
    const size_t end = base_ + cursor_ + size_t(numBytes);
    if (end > 0x7FFFFFFFu || (!mayGrow_ && end > bytes_.capacity())) return kOutOfMemory;
    try {
      if (end > bytes_.size()) bytes_.resize(end);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    if (numBytes) std::memcpy(bytes_.data() + base_ + cursor_, buffer, size_t(numBytes));
    cursor_ += size_t(numBytes);
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
  }
  tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override {
    const int64 size = int64(bytes_.size() - std::min(base_, bytes_.size()));
    const int64 from = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? int64(cursor_) : mode == kIBSeekEnd ? size : -1;
    if (from < 0 || from + pos < 0 || from + pos > 0x7FFFFFFF) return kInvalidArgument;
    cursor_ = size_t(from + pos);
    if (result) *result = int64(cursor_);
    return kResultOk;
  }
  tresult PLUGIN_API tell(int64* pos) override {
    if (!pos) return kInvalidArgument;
    *pos = int64(cursor_);
    return kResultOk;
  }
  // Bytes from `base` on.
  size_t size() const { return bytes_.size() > base_ ? bytes_.size() - base_ : 0; }

 private:
  std::vector<char>& bytes_;
  size_t base_;
  bool mayGrow_;
  size_t cursor_ = 0;
};

int32_t Vst3Wrapper::getChunk(void** data, bool isPreset) {
  (void)isPreset;
  if (!data) return 0;
  *data = nullptr;
  // Inside a block (a host's call from its time or MIDI callback) the chunk
  // goes straight into a room made before, and the processor writes its
  // state as its block would: nothing allocated, no lock, no wait for the
  // UI side. Values the host set meanwhile wait for that block's next one;
  // outside blocks they go to the processor first.
  const bool inBlock = inBlockHere();
  if (!inBlock) handPendingToProcessor();
  ChunkRooms::Room* room = chunkRooms_.claim(chunkRoomBytes(), inBlock);
  // Let go after it was read, also when an exception leaves (out of memory).
  const ChunkRooms::Held held(chunkRooms_, room);
  if (!inBlock) chunkRooms_.reserveSpare(chunkRoomBytes(), kSpareChunkRooms);
  if (!room) return 0;
  std::vector<char>& chunk = room->bytes;
  chunk.assign(8, 0);  // room for the header, dropped when the controller keeps no state
  RoomStream componentState(chunk, 8, !inBlock);
  const tresult got =
      inBlock && blockState_ ? blockState_->getBlockState(&componentState) : component_->getState(&componentState);
  int32_t size = 0;
  if (got == kResultOk) {
    const size_t a = componentState.size();
    size_t b = 0;
    if (controllerKeepsState_) {
      // The controller one thread at a time, as in setChunk (inside a block
      // only when free at once).
      const ControllerLocks lock(*this);
      if (lock.owns_lock()) {
        RoomStream controllerState(chunk, 8 + a, !inBlock);
        if (controller_->getState(&controllerState) == kResultOk) b = controllerState.size();
      }
    }
    chunk.resize(8 + a + b);
    if (b > 0) {
      std::memcpy(chunk.data(), kChunkMagic, 4);
      for (int i = 0; i < 4; ++i) chunk[size_t(4 + i)] = char((uint64_t(a) >> (8 * i)) & 0xFF);
    } else {
      chunk.erase(chunk.begin(), chunk.begin() + 8);
    }
    if (!chunk.empty() && chunk.size() <= 0x7FFFFFFFu) size = int32_t(chunk.size());
  }
  void* bytes = size > 0 ? chunk.data() : nullptr;
  if (!bytes) return 0;
  *data = bytes;
  return size;
}

int32_t Vst3Wrapper::setChunk(void* data, int32_t byteSize, bool isPreset) {
  (void)isPreset;
  if (!data || byteSize <= 0) return 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint64_t offset = 0, a = uint64_t(byteSize), b = 0;
  if (byteSize >= 8 && std::memcmp(bytes, kChunkMagic, 4) == 0) {
    a = 0;
    for (int i = 0; i < 4; ++i) a |= uint64_t(bytes[4 + i]) << (8 * i);
    if (a > uint64_t(byteSize) - 8) return 0;
    offset = 8;
    b = uint64_t(byteSize) - 8 - a;
  }
  MemoryStream componentState(bytes + offset, TSize(a));
  // The controller (and what the processor tells it on the way) is reached
  // by one thread at a time. Inside a block the lock is tried once (its
  // holder may be waiting for this very block): when it is busy the load
  // goes on without the controller, which takes the state at the next idle
  // call, and the host reads the values the processor loaded meanwhile.
  const ControllerLocks lock(*this);
  const bool locked = lock.owns_lock();
  // Outside blocks a hand-over under way lands first (inside a block it is
  // tried). Taken after the controller lock, as a host's call made from
  // within the controller's work takes them.
  std::unique_lock<ForkSafeRecursiveMutex> handOver(handOverMutex_, std::defer_lock);
  if (inBlockHere())
    handOver.try_lock();
  else
    handOver.lock();
  // Values the host set before the chunk do not override it: the processor
  // applies those it took as they came before it loads; those still waiting
  // here go now, and the processor drops those a block took meanwhile (a
  // block waiting while the state loads).
  // Room first: no value is taken out of its slot and then lost.
  std::vector<std::pair<size_t, double>> before, shownBefore;
  before.reserve(ids_.size());
  shownBefore.reserve(ids_.size());
  for (size_t i = 0; i < ids_.size(); ++i) {
    if (pending_[i].dirty.exchange(false, std::memory_order_acq_rel))
      before.emplace_back(i, pending_[i].value.load(std::memory_order_relaxed));
    if (fromMidi_[i].dirty.exchange(false, std::memory_order_acq_rel))
      shownBefore.emplace_back(i, fromMidi_[i].value.load(std::memory_order_relaxed));
  }
  if (component_->setState(&componentState) != kResultOk) {
    // Refused: nothing changed, and the host's values still go out (but
    // those it set again meanwhile).
    for (const auto& [i, value] : shownBefore) {
      if (fromMidi_[i].dirty.load(std::memory_order_acquire)) continue;
      fromMidi_[i].value.store(value, std::memory_order_relaxed);
      fromMidi_[i].dirty.store(true, std::memory_order_release);
      anyFromMidi_.store(true, std::memory_order_release);
    }
    for (const auto& [i, value] : before)
      if (!pending_[i].dirty.load(std::memory_order_acquire)) queueForProcessor(int32_t(i), value);
    return 0;
  }
  dropPending();
  stateLoads_.fetch_add(1);
  if (handOver.owns_lock()) handOver.unlock();
  // The processor took the state: the load happened. The controller follows
  // now, else (busy, or out of memory) at the next idle call, and the host
  // reads the values the processor loaded meanwhile.
  auto controllerLater = [&] {
    controllerStale_.store(true);
    showLoadedValues();
    return 1;
  };
  if (!locked) return controllerLater();
  try {
    componentState.seek(0, IBStream::kIBSeekSet);
    controller_->setComponentState(&componentState);
    if (b) {
      MemoryStream controllerState(bytes + offset + a, TSize(b));
      controller_->setState(&controllerState);
    }
    refreshControllerMap();
    refreshShownValues();
    updateDisplay();
  } catch (...) {
    return controllerLater();
  }
  return 1;
}

// ---- identity ------------------------------------------------------------------------------

bool Vst3Wrapper::getEffectName(char* name) {
  copyString(name, name_.c_str(), kMaxEffectNameLen);
  return true;
}

bool Vst3Wrapper::getVendorString(char* text) {
  copyString(text, vendor_.c_str(), kMaxVendorStrLen);
  return true;
}

bool Vst3Wrapper::getProductString(char* text) {
  copyString(text, name_.c_str(), kMaxProductStrLen);
  return true;
}

int32_t Vst3Wrapper::canDo(const char* text) {
  if (!text) return 0;
  if (hasEventInput_ && (!std::strcmp(text, "receiveVstEvents") || !std::strcmp(text, "receiveVstMidiEvent")))
    return 1;
  if (hasEventOutput_ && (!std::strcmp(text, "sendVstEvents") || !std::strcmp(text, "sendVstMidiEvent")))
    return 1;
  if (!std::strcmp(text, "receiveVstTimeInfo")) return 1;
  return -1;
}

bool Vst3Wrapper::getOutputProperties(int32_t index, VstPinProperties* properties) {
  if (!properties || index < 0 || index >= numOutputChannels_) return false;
  copyString(properties->label, (name_ + " out " + std::to_string(index + 1)).c_str(), kMaxLabelLen);
  properties->flags = kVstPinIsActive | (numOutputChannels_ == 2 ? kVstPinIsStereo : 0);
  return true;
}

}  // namespace

AEffect* createVst3WrappedEffect(IPluginFactory* factory, const TUID processorCid, int32_t uniqueId,
                                 HostCallback host, size_t maxStateBytes) {
  if (!factory || !host) return nullptr;
  // The two halves and all they make belong to this instance.
  const InstanceThread::Scope scope(InstanceThread::make(), false);
  auto* wrapper = new Vst3Wrapper(host, 0, maxStateBytes);
  bool ready = false;
  try {
    ready = wrapper->setUp(factory, processorCid);
  } catch (...) {
    // Out of memory on the way: the teardown takes what was set up.
  }
  if (!ready) {
    delete wrapper;
    return nullptr;
  }
  wrapper->setUniqueID(uniqueId);
  wrapper->setReady();
  return wrapper->getAeffect();
}

}  // namespace vst2
