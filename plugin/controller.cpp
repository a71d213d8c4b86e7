#include "plugin/controller.h"
#include "platform/forksafe.h"
#include "platform/vst3/guarded.h"

#include "controls/keyboard.h"
#include "controls/oscilloscope.h"
#include "controls/randomflagcontainer.h"
#include "editor/tarvexeditor.h"
#include "editor/textutils.h"
#include "engine/stepcount.h"
#include "engine/usersettings.h"
#include "files/statechunk.h"
#include "platform/os/debug.h"
#include "platform/os/settings.h"
#include "plugin/paramtable.h"
#include "plugin/records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace Steinberg {
namespace Vst {

// The payload sizes checked here are those of the processor's records.
static_assert(TarvexController::kPatternDataSize == sizeof(PatternDataBlock));
static_assert(TarvexController::kSequencerSnapshotSize == sizeof(SequencerSnapshot));
static_assert(TarvexController::kOutParamSize == sizeof(OutParamMessage));
static_assert(TarvexController::kMidiNoteRecordSize == sizeof(MidiNoteEvent));

namespace {

// MIDI controllers mapped to parameters (bus 0, any channel).
struct MidiMapEntry {
    int16 controller;
    int32 paramId;
};
constexpr MidiMapEntry kMidiMap[] = {
    {7, 0},    {20, 2},   {21, 3},   {22, 4},   {23, 5},   {24, 6},   {25, 7},
    {26, 8},   {27, 9},   {28, 1},   {29, 22},  {30, 24},  {31, 25},  {102, 15},
    {103, 19}, {104, 18}, {105, 20}, {106, 21}, {107, 17}, {108, 16}, {kPitchBend, 33},
};

std::u16string wide(std::string_view text) { return toUtf16(text); }

// Reads a setting that holds exactly one double (8 raw bytes).
bool readDoubleSetting(const tvk3::os::SettingsKey& key, std::string_view name, double& value)
{
    double buffer = 0;
    uint32_t size = sizeof buffer;
    if (key.queryValue(name, nullptr, &buffer, &size) != tvk3::os::SettingsStatus::Ok || size != sizeof buffer)
        return false;
    value = buffer;
    return true;
}

// Text payload: the bytes up to the first zero, within the payload.
std::string payloadText(const void* data, uint32 size)
{
    const char* bytes = static_cast<const char*>(data);
    if (!bytes)
        return {};
    return std::string(bytes, strnlen(bytes, size));
}

// A component state larger than this is not ours (the processor refuses it too).
constexpr int64 kMaxStateSize = 16 << 20;

// Bytes whose room is not cleared when it grows: the stream overwrites it.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using StateBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// The whole stream from its start into `bytes`; empty when it cannot be read
// or is too large.
void readWholeStream(IBStream* stream, StateBytes& bytes)
{
    bytes.clear();
    if (!stream)
        return;
    // A stream that tells its size is read in one go into room of that size
    // (and then to its end, should it hold more).
    int64 end = 0;
    size_t announced = 0;
    if (stream->seek(0, IBStream::kIBSeekEnd, &end) == kResultOk && end > 0 && end <= kMaxStateSize)
        announced = size_t(end);
    if (stream->seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return;
    bytes.reserve(announced);
    constexpr int32 kChunk = 64 * 1024;
    for (;;) {
        const size_t at = bytes.size();
        if (int64(at) >= kMaxStateSize + 1) {
            bytes.clear();
            return;
        }
        int32 got = 0;
        if (at >= announced && announced > 0) {
            uint8_t more[4096];
            if (stream->read(more, int32(sizeof more), &got) != kResultOk || got <= 0)
                break;
            bytes.insert(bytes.end(), more, more + std::min<size_t>(size_t(got), sizeof more));
            continue;
        }
        const int32 want = at < announced ? int32(announced - at) : kChunk;
        bytes.resize(at + size_t(want));
        if (stream->read(bytes.data() + at, want, &got) != kResultOk || got <= 0) {
            bytes.resize(at);
            break;
        }
        bytes.resize(at + size_t(std::min(got, want)));
    }
    if (int64(bytes.size()) > kMaxStateSize)
        bytes.clear();
}

// The room the controllers read component states into: one at a time, in
// memory written before (fresh memory costs far more); one read while
// another is being read gets room of its own. Room beyond what a state of
// ours needs is not kept.
struct StateRoom {
    ForkSafeMutex mutex{LockRank::kControllerStateRoom};
    StateBytes bytes;
};

struct KeepRoomSmall {
    StateBytes& bytes;
    ~KeepRoomSmall()
    {
        if (bytes.capacity() > TarvexSynth::maxChunkBytes())
            StateBytes().swap(bytes);
    }
};

StateRoom& stateRoom()
{
    static StateRoom room;
    return room;
}

bool getBinary(IAttributeList* attributes, const char* key, const void*& data, uint32& size)
{
    data = nullptr;
    size = 0;
    if (attributes->getBinary(key, data, size) != kResultOk)
        return false;
    if (!data)
        size = 0;
    return true;
}

} // namespace

TarvexController::~TarvexController() = default;

FUnknown* TarvexController::createInstance(void*)
{
    return static_cast<IEditController*>(new TarvexController());
}

tresult PLUGIN_API TarvexController::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, IMidiLearn::iid, IMidiLearn)
    QUERY_INTERFACE(iid, obj, IMidiMapping::iid, IMidiMapping)
    QUERY_INTERFACE(iid, obj, IEditController::iid, IEditController)
    QUERY_INTERFACE(iid, obj, IEditController2::iid, IEditController2)
    return ComponentBase::queryInterface(iid, obj);
}

// ---- initialisation -------------------------------------------------------------------

std::string TarvexController::queryHostName() const
{
    FUnknown* context = getHostContext();
    if (!context)
        return {};
    FUnknownPtr<IHostApplication> app(context);
    if (!app)
        return {};
    String128 name{};
    if (app->getName(name) != kResultOk)
        return {};
    std::string narrow;
    for (int32 i = 0; i < 128 && name[i] != 0; ++i)
        narrow.push_back(static_cast<char>(name[i] & 0xFF));
    return narrow;
}

tresult PLUGIN_API TarvexController::initialize(FUnknown* context)
{
    return guardedCall(tresult(kResultFalse), [&] { return setUp(context); });
}

tresult TarvexController::setUp(FUnknown* context)
{
    if (getHostContext())
        return kResultFalse;
    if (EditControllerEx1::initialize(context) != kResultOk)
        return kResultFalse;
    editor = nullptr;

    hostName = queryHostName();
    preSonusHost = isPreSonusHost(hostName);

    addUnit(new Unit(u"Root", kRootUnitId, kNoParentUnitId, kNoProgramListId));
    buildParameters();

    // Tell the processor about the host; not delivered before the connection
    // exists (the processor then asks with "askpresonus").
    if (preSonusHost)
        sendPreSonusAnswer(1.0);

    readSettings();
    editor = nullptr;
    return kResultOk;
}

void TarvexController::buildParameters()
{
    const auto table = tvk3::buildParameterTable(tvk3::paramTableVariant(hostName));
    for (const tvk3::ParamDef& def : table) {
        const std::u16string title = wide(def.title);
        const std::u16string units = wide(def.units);
        const ParamID id = static_cast<ParamID>(def.id);
        Parameter* parameter = nullptr;
        switch (def.kind) {
        case tvk3::ParamKind::Plain:
            parameter = new Parameter(title.c_str(), id, units.c_str(), def.defaultValue, def.steps, def.flags,
                                      kRootUnitId, u"");
            break;
        case tvk3::ParamKind::Range:
            parameter = new RangeParameter(title.c_str(), id, units.c_str(), def.minPlain, def.maxPlain,
                                           def.plainDefault, def.steps, def.flags, kRootUnitId, u"");
            break;
        case tvk3::ParamKind::List: {
            auto* list = new StringListParameter(title.c_str(), id, nullptr, def.flags, kRootUnitId, u"");
            for (std::string_view entry : def.entries)
                list->appendString(wide(entry).c_str());
            parameter = list;
            break;
        }
        }
        parameter = parameters.addParameter(parameter);
        // The engine holds its start values in single precision: the
        // controller reports exactly those, so a host that sends them back
        // hands the engine the value it already has.
        if (parameter && def.initialValue != def.defaultValue)
            parameter->setNormalized(static_cast<double>(static_cast<float>(def.initialValue)));
    }
}

void TarvexController::readSettings()
{
    using namespace tvk3::os;
    SettingsKey key;
    if (Settings::openKey(Hive::CurrentUser, kSettingsKeyPath, key) != SettingsStatus::Ok)
        return;

    // Only a value of exactly one double counts; the editor size must lie in 0..1.
    double size = 0;
    if (readDoubleSetting(key, "size", size))
        setHiddenParamValue(hiddenParams, 0, size);

    // The values the engine starts from instead of its own (it reads the same
    // settings): a host that sends back what the controller reports then
    // changes nothing. Set on the parameters directly, in single precision as
    // the engine holds them.
    for (const tvk3::ParamSetting& setting : tvk3::kParamSettings) {
        double value = 0;
        if (setting.id == tvk3::kParamMidiAssign || !tvk3::readUnitSetting(key, setting.name, value))
            continue;
        if (Parameter* parameter = getParameterObject(static_cast<ParamID>(setting.id)))
            parameter->setNormalized(static_cast<double>(static_cast<float>(value)));
    }

    // Set on the parameter directly: no MIDI-mapping restart during initialisation.
    double midiAssign = 0;
    if (readDoubleSetting(key, "midiassign", midiAssign) && std::isfinite(midiAssign)) {
        if (Parameter* parameter = getParameterObject(tvk3::kParamMidiAssign))
            parameter->setNormalized(std::clamp(midiAssign, 0.0, 1.0));
    }
}

tresult PLUGIN_API TarvexController::terminate()
{
    // An editor still open keeps no listener on parameters that go away now.
    if (editor) {
        for (ParamID id = 0; id < TarvexEditor::kControlTableSize; ++id)
            if (Parameter* parameter = getParameterObject(id))
                parameter->removeDependent(&editor->getParameterListener());
    }
    editor = nullptr;
    return EditControllerEx1::terminate();
}

tresult PLUGIN_API TarvexController::setComponentState(IBStream* state)
{
    return guardedCall(tresult(kResultFalse), [&] { return takeComponentState(state); });
}

tresult TarvexController::takeComponentState(IBStream* state)
{
    // The values the processor takes from this state, so that the host can
    // read them at once (a host without a run loop for the processor's
    // timer would otherwise never learn them). The processor's "syncparam"
    // after the load brings any value this misses.
    StateRoom& room = stateRoom();
    std::unique_lock<ForkSafeMutex> lock(room.mutex, std::try_to_lock);
    StateBytes own;
    StateBytes& bytes = lock.owns_lock() ? room.bytes : own;
    const KeepRoomSmall keepSmall{bytes};
    readWholeStream(state, bytes);
    if (bytes.empty())
        return kResultFalse;
    auto chunk = std::make_unique<StateChunk>();
    if (!chunk->read(bytes.data(), bytes.size(), false))
        return kResultFalse;

    // Values from a state are untrusted: one that is not a number is skipped
    // (as the engine skips it); the parameter clamps the others to 0..1.
    for (int32 id = 0; id < chunk->paramCount; ++id) {
        const float value = chunk->params[size_t(id)];
        if (tvk3::keptThroughStateLoad(id) || std::isnan(value))
            continue;
        if (Parameter* parameter = getParameterObject(static_cast<ParamID>(id)))
            parameter->setNormalized(static_cast<double>(value));
    }
    // "Nb Step" follows the length of the pattern the state selects, in
    // single precision as the engine holds it; a trigger value that is not a
    // number leaves the selection as it is.
    const float trigger = chunk->params[tvk3::kParamPatternTrigger];
    if (chunk->paramCount > tvk3::kParamPatternTrigger && !std::isnan(trigger)) {
        const int32 slot = static_cast<int32>(std::clamp(trigger, 0.0f, 1.0f) * 31.0f);
        if (slot < chunk->patternCount) {
            if (Parameter* parameter = getParameterObject(tvk3::kParamNbStep))
                parameter->setNormalized(
                    static_cast<float>(tvk3::stepCountValue(chunk->patternStepCounts[size_t(slot)])));
        }
    }
    announceNewValues();
    return kResultOk;
}

tresult PLUGIN_API TarvexController::setComponentHandler(IComponentHandler* handler)
{
    const bool changed = handler != getComponentHandler();
    const tresult result = EditControllerEx1::setComponentHandler(handler);
    // Not asked at once: a host may still be setting the plug-in up and not
    // be ready for the request (Ardour 7 then damages its own memory). It
    // goes out with the next component state or processor message.
    if (changed && handler)
        valuesUnannounced = true;
    return result;
}

void TarvexController::announceNewValues()
{
    valuesUnannounced = false;
    restartComponent(kParamValuesChanged);
}

bool TarvexController::takeProcessorValue(int32 id, double value)
{
    Parameter* parameter = getParameterObject(static_cast<ParamID>(id));
    if (!parameter)
        return false;
    const ParamValue before = parameter->getNormalized();
    setParamNormalized(static_cast<ParamID>(id), value);
    return parameter->getNormalized() != before && (parameter->getInfo().flags & ParameterInfo::kIsReadOnly) == 0;
}

// ---- parameters -------------------------------------------------------------------------

tresult PLUGIN_API TarvexController::setParamNormalized(ParamID id, ParamValue value)
{
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        Parameter* parameter = getParameterObject(id);
        if (!parameter)
            return kResultFalse;
        parameter->setNormalized(value);
        if (id == static_cast<ParamID>(tvk3::kParamMidiAssign))
            restartComponent(kMidiCCAssignmentChanged);
        return kResultOk;
    });
}

tresult PLUGIN_API TarvexController::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                           String128 string)
{
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        Parameter* parameter = getParameterObject(id);
        if (!parameter || !string)
            return kResultFalse;
        parameter->toString(valueNormalized, string);
        return kResultOk;
    });
}

tresult PLUGIN_API TarvexController::getParamValueByString(ParamID id, TChar* string,
                                                           ParamValue& valueNormalized)
{
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        Parameter* parameter = getParameterObject(id);
        if (!parameter || !string)
            return kResultFalse;
        return parameter->fromString(string, valueNormalized) ? kResultOk : kResultFalse;
    });
}

tresult PLUGIN_API TarvexController::getMidiControllerAssignment(int32 busIndex, int16 /*channel*/,
                                                                 CtrlNumber midiControllerNumber, ParamID& id)
{
    // Control changes drive their parameters only while "MIDI Assign" is on;
    // pitch bend always drives "PitchBend".
    if (getParamNormalized(tvk3::kParamMidiAssign) == 0.0 && midiControllerNumber != kPitchBend)
        return kResultFalse;
    if (busIndex != 0)
        return kResultFalse;
    for (const MidiMapEntry& entry : kMidiMap) {
        if (entry.controller == midiControllerNumber) {
            id = static_cast<ParamID>(entry.paramId);
            return kResultOk;
        }
    }
    return kResultFalse;
}

IPlugView* PLUGIN_API TarvexController::createView(FIDString name)
{
    return guardedCall(static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
        if (!name || std::strcmp(name, ViewType::kEditor) != 0)
            return nullptr;
        return TarvexEditor::createView(this, ViewRect(0, 0, TarvexEditor::kDefaultWidth, TarvexEditor::kViewHeight));
    });
}

tresult TarvexController::receiveText(const char8* text)
{
    std::fprintf(stderr, "[TarvexController] received: %s\n", text ? text : "");
    return kResultOk;
}

// ---- messages from the processor --------------------------------------------------------

bool TarvexController::editorOpen() const { return editor && editor->openFlag; }

void TarvexController::sendPreSonusAnswer(double value)
{
    IMessage* message = allocateMessage();
    if (!message)
        return;
    message->setMessageID("FloatMessage");
    if (IAttributeList* attributes = message->getAttributes()) {
        attributes->setFloat("setpresonus", value);
        sendMessage(message);
    }
    message->release();
}

tresult PLUGIN_API TarvexController::notify(IMessage* message)
{
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        const tresult result = handleMessage(message);
        if (valuesUnannounced)
            announceNewValues();
        return result;
    });
}

tresult TarvexController::handleMessage(IMessage* message)
{
    if (!message)
        return kInvalidArgument;
    FIDString messageId = message->getMessageID();
    IAttributeList* attributes = message->getAttributes();
    if (messageId && attributes) {
        if (std::strcmp(messageId, "BinaryMessage") == 0) {
            bool handled = false;
            const tresult result = handleBinaryMessage(attributes, handled);
            if (handled)
                return result;
            handleTextKeys(attributes);
        } else if (std::strcmp(messageId, "DoubleMessage") == 0) {
            double value = 0;
            if (attributes->getFloat("PatternTrigger", value) == kResultOk) {
                // value = pending pattern index / 31, passed on to the host as an
                // edit: inside the editor's gesture of the selector when one is
                // open, else in a gesture of its own.
                if (std::isfinite(value)) {
                    value = std::clamp(value, 0.0, 1.0);
                    setParamNormalized(tvk3::kParamPatternTrigger, value);
                    const bool ownGesture = !(editor && editor->hostGestureOpen(tvk3::kParamPatternTrigger));
                    if (ownGesture)
                        beginEdit(tvk3::kParamPatternTrigger);
                    performEdit(tvk3::kParamPatternTrigger, value);
                    if (ownGesture)
                        endEdit(tvk3::kParamPatternTrigger);
                }
                return kResultOk;
            }
        } else if (std::strcmp(messageId, "IntMessage") == 0) {
            handleIntMessage(attributes);
        }
    }
    return EditControllerEx1::notify(message);
}

tresult TarvexController::handleBinaryMessage(IAttributeList* attributes, bool& handled)
{
    const void* data = nullptr;
    uint32 size = 0;
    handled = true;

    if (getBinary(attributes, "PatternData", data, size)) {
        if (editorOpen() && size == kPatternDataSize)
            editor->updateStepGrid(static_cast<const uint8_t*>(data));
        return kResultOk;
    }
    if (getBinary(attributes, "MidiNote", data, size)) {
        if (editorOpen() && editor->keyboard) {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            for (uint32 i = 0; i + kMidiNoteRecordSize <= size; i += kMidiNoteRecordSize) {
                int32_t kind = 0;
                int32_t note = 0;
                std::memcpy(&kind, bytes + i, sizeof kind);
                std::memcpy(&note, bytes + i + 4, sizeof note);
                if (note < 0 || note > 127)
                    continue;
                if (kind == 1)
                    editor->keyboard->showNote(144, note);
                else if (kind == 2)
                    editor->keyboard->showNote(128, note);
            }
        }
        return kResultOk;
    }
    if (getBinary(attributes, "UpdateControllerParams", data, size)) {
        // 136 doubles (ids 0..135) and a trailing one that is not read.
        if (size < kControllerParamsMinSize)
            return kResultFalse;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        bool changed = false;
        for (int32 id = 0; id < tvk3::kParamCount; ++id) {
            double value = 0;
            std::memcpy(&value, bytes + id * sizeof(double), sizeof value);
            if (getParameterObject(static_cast<ParamID>(id)))
                changed |= takeProcessorValue(id, value);
        }
        if (changed)
            announceNewValues();
        if (editorOpen())
            editor->zoomRefreshFlag = 1;
        return kResultOk;
    }
    if (getBinary(attributes, "AudioData", data, size)) {
        if (editorOpen() && editor->oscilloscope)
            editor->oscilloscope->addSamples(static_cast<const int8_t*>(data),
                                             static_cast<int32_t>(std::min(size, kAudioDataMaxSize)));
        return kResultOk;
    }
    if (getBinary(attributes, "UpdateSequencer", data, size)) {
        if (editorOpen() && size == kSequencerSnapshotSize)
            editor->updateSequencerView(data, size);
        return kResultOk;
    }
    if (getBinary(attributes, "UpdateWaveform", data, size)) {
        if (editorOpen() && editor->oscilloscope) {
            const int8_t* samples = static_cast<const int8_t*>(data);
            const uint32 count = std::min<uint32>(size, Oscilloscope::kWaveformSize);
            for (uint32 i = 0; i < count; ++i)
                editor->oscilloscope->waveform[i] = static_cast<float>(samples[i] * 0.85 / 127.0);
        }
        return kResultOk;
    }
    if (getBinary(attributes, "outparam", data, size)) {
        // {double id, double value}
        if (size != kOutParamSize)
            return kResultFalse;
        double id = 0;
        double value = 0;
        std::memcpy(&id, data, sizeof id);
        std::memcpy(&value, static_cast<const uint8_t*>(data) + sizeof id, sizeof value);
        if (std::isfinite(id) && id >= 0.0 && id < static_cast<double>(tvk3::kParamCount)) {
            const int32 target = static_cast<int32>(id);
            if (getParameterObject(static_cast<ParamID>(target)) && takeProcessorValue(target, value))
                announceNewValues();
        }
        return kResultOk;
    }
    if (getBinary(attributes, "editoredits", data, size)) {
        // The parameters a command of the user's action changed (the logo,
        // the random and waveform menus, a pattern load, the pattern tools):
        // the host gets each as an edit of that action, inside a gesture, as
        // it gets a knob's turn.
        if (size != sizeof(EditorEditsMessage))
            return kResultFalse;
        EditorEditsMessage edits;
        std::memcpy(&edits, data, sizeof edits);
        bool edited = false;
        for (int32 id = 0; id < tvk3::kParamCount && id < EditorEditsMessage::kParams; ++id) {
            const double value = static_cast<double>(edits.values[id]);
            Parameter* parameter = getParameterObject(static_cast<ParamID>(id));
            const bool transport = id == tvk3::kParamHostPlaying || id == tvk3::kParamInternalPlaying ||
                                   id == tvk3::kParamHostTempo;
            if (!edits.changed[id] || transport || !std::isfinite(value) || !parameter ||
                (parameter->getInfo().flags & ParameterInfo::kIsReadOnly) != 0)
                continue;
            if (editor) {
                editor->editParameter(id, value);
            } else {
                beginEdit(static_cast<ParamID>(id));
                setParamNormalized(static_cast<ParamID>(id), value);
                performEdit(static_cast<ParamID>(id), getParamNormalized(static_cast<ParamID>(id)));
                endEdit(static_cast<ParamID>(id));
            }
            edited = true;
        }
        // Hosts that take an edit's value only with their next block read
        // the new values at once as well.
        if (edited)
            announceNewValues();
        return kResultOk;
    }
    if (getBinary(attributes, "syncparam", data, size)) {
        // 136 floats; the transport values 30..32 are the processor's own.
        if (size == kSyncParamSize) {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            bool changed = false;
            for (int32 id = 0; id < tvk3::kParamCount; ++id) {
                if (id == tvk3::kParamHostPlaying || id == tvk3::kParamInternalPlaying ||
                    id == tvk3::kParamHostTempo)
                    continue;
                float value = 0;
                std::memcpy(&value, bytes + id * sizeof(float), sizeof value);
                if (static_cast<double>(value) != getParamNormalized(static_cast<ParamID>(id)))
                    changed |= takeProcessorValue(id, static_cast<double>(value));
            }
            // One request for the whole burst.
            if (changed)
                announceNewValues();
        }
        return kResultOk;
    }
    handled = false;
    return kResultFalse;
}

void TarvexController::handleTextKeys(IAttributeList* attributes)
{
    const void* data = nullptr;
    uint32 size = 0;
    if (getBinary(attributes, "setpattername", data, size) && editor)
        editor->patternName = payloadText(data, size);
    if (getBinary(attributes, "setcurskinname", data, size) && editor && size > 0)
        editor->skinName = payloadText(data, size);
    if (getBinary(attributes, "updateskinname", data, size) && editor && size > 0)
        editor->onSkinNameUpdate(payloadText(data, size));
    if (getBinary(attributes, "exportfailed", data, size)) {
        if (editorOpen())
            editor->showExportFailed(payloadText(data, size));
        else
            tvk3::os::debugPrint("TarvexController::notify > Error export failed: %s\n",
                                 payloadText(data, size).c_str());
    }
}

void TarvexController::handleIntMessage(IAttributeList* attributes)
{
    int64 value = 0;
    if (attributes->getInt("RandomFlags", value) == kResultOk && editor && editor->randomFlagContainer)
        editor->randomFlagContainer->setFlags(static_cast<int32_t>(static_cast<uint32_t>(value)));
    if (attributes->getInt("askpresonus", value) == kResultOk)
        sendPreSonusAnswer(preSonusHost ? 1.0 : 0.0);
    if (attributes->getInt("sendcurrentpresetindex", value) == kResultOk && editor)
        editor->currentPresetIndex = static_cast<int32_t>(static_cast<uint32_t>(value));
}

} // namespace Vst
} // namespace Steinberg
