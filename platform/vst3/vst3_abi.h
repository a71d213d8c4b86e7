// The VST3 binary interface as hosts on Linux x86_64 expect it: basic types,
// result codes, interface ids, interfaces in vtable order and the plain structs
// passed across the module boundary. Written for this project; layouts are
// checked with static_assert at the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define PLUGIN_API

namespace Steinberg {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using tresult = int32;
using TUID = char[16];
using FIDString = const char8*;
using CString = const char8*;
using FileDescriptor = int;
using TimerInterval = uint64;

enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// Interface ids on Linux: four 32-bit words, each most significant byte first.
#define TVK3_IID(l1, l2, l3, l4)                                                                  \
    {                                                                                             \
        char(((l1) >> 24) & 0xFF), char(((l1) >> 16) & 0xFF), char(((l1) >> 8) & 0xFF),         \
            char((l1) & 0xFF), char(((l2) >> 24) & 0xFF), char(((l2) >> 16) & 0xFF),             \
            char(((l2) >> 8) & 0xFF), char((l2) & 0xFF), char(((l3) >> 24) & 0xFF),               \
            char(((l3) >> 16) & 0xFF), char(((l3) >> 8) & 0xFF), char((l3) & 0xFF),               \
            char(((l4) >> 24) & 0xFF), char(((l4) >> 16) & 0xFF), char(((l4) >> 8) & 0xFF),      \
            char((l4) & 0xFF)                                                                     \
    }

inline bool iidEqual(const void* a, const void* b) { return std::memcmp(a, b, 16) == 0; }

#pragma pack(push, 16)

// Every interface below derives from this class, so its three virtual functions take the first
// vtable slots of each of them, and each derived class adds its slots after its base's, in
// declaration order. Reordering or inserting a declaration moves the slots the host calls through.
// The pack(16) set just above never lowers alignment here, because no member needs more than 8, so
// all layouts stay natural.
class FUnknown {
public:
    // Each interface carries its id as a 16-byte constant built by TVK3_IID, and callers ask for
    // the interface by passing that id to queryInterface. The id is compared as raw bytes with
    // iidEqual. It can hold zero bytes, so string functions must not be used on it.
    static constexpr TUID iid = TVK3_IID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    // Under the COM-style contract these interfaces follow, a successful query stores the
    // interface pointer in *obj and holds a reference on it. A failed query returns kNoInterface.
    virtual tresult PLUGIN_API queryInterface(const TUID _iid, void** obj) = 0;
    virtual uint32 PLUGIN_API addRef() = 0;
    // Returns the reference count left after the call; the object goes away once the count reaches
    // zero.
    virtual uint32 PLUGIN_API release() = 0;
};

class IPluginBase : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    // context is the host's object. TarvexController's setUp returns kResultFalse if a host
    // context is already set, so a second initialize without a terminate fails.
    virtual tresult PLUGIN_API initialize(FUnknown* context) = 0;
    virtual tresult PLUGIN_API terminate() = 0;
};

// ---- factory ----------------------------------------------------------------

struct PFactoryInfo {
    enum FactoryFlags {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    // The three char arrays plus the flags give 64 + 256 + 128 + 4 = 452 bytes, the size asserted
    // at the end of the file.
    enum { kURLSize = 256, kEmailSize = 128, kNameSize = 64 };
    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

struct PClassInfo {
    // kManyInstances is the largest int32 and means the class has no instance limit.
    enum ClassCardinality { kManyInstances = 0x7FFFFFFF };
    enum { kCategorySize = 32, kNameSize = 64 };
    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

// The fields add up with no padding: 16 + 4 + 32 + 64 + 4 + 128 + 64 + 64 + 64 = 440 bytes, as
// asserted.
struct PClassInfo2 {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// Same order as PClassInfo2, but name, vendor and the two versions are UTF-16, so each takes twice
// the bytes. Worked: 16 + 4 + 32 + 128 + 4 + 128 + 128 + 128 + 128 = 696. Every field already
// starts at its natural alignment, so there is no padding.
struct PClassInfoW {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};

namespace ClassFlags {
// Bits for the classFlags field of PClassInfo2 and PClassInfoW.
enum { kDistributable = 1 << 0, kSimpleModeSupported = 1 << 1 };
}

class IPluginFactory : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) = 0;
    // Valid class indices for the getClassInfo calls run from 0 to this count minus one.
    virtual int32 PLUGIN_API countClasses() = 0;
    virtual tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) = 0;
    // cid and _iid point at 16-byte ids even though their type is a char string, so they are
    // compared byte-wise, never as text.
    virtual tresult PLUGIN_API createInstance(FIDString cid, FIDString _iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr TUID iid = TVK3_IID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr TUID iid = TVK3_IID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    virtual tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    // Only the third factory version takes a host context, and it is given through this call.
    virtual tresult PLUGIN_API setHostContext(FUnknown* context) = 0;
};

// ---- streams, dependents, run loop -------------------------------------------

class IBStream : public FUnknown {
public:
    // readWholeStream in the controller uses kIBSeekEnd to learn the stream's size and then
    // kIBSeekSet to go back to its start before reading.
    enum IStreamSeekMode { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    static constexpr TUID iid = TVK3_IID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    // numBytesRead may be null. The controller passes a counter and treats a failed call, or a
    // count of zero or less, as the end of the stream.
    virtual tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead = nullptr) = 0;
    virtual tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten = nullptr) = 0;
    // When result is not null, it receives the position after the seek; with kIBSeekEnd and offset
    // 0 that position is the stream's length.
    virtual tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result = nullptr) = 0;
    virtual tresult PLUGIN_API tell(int64* pos) = 0;
};

class IDependent : public FUnknown {
public:
    enum ChangeMessage { kWillChange = 0, kChanged = 1, kDestroyed = 2, kWillDestroy = 3 };
    static constexpr TUID iid = TVK3_IID(0xF52B7AAE, 0xDE72416d, 0x8AF18ACE, 0x9DD7BD5E);
    virtual void PLUGIN_API update(FUnknown* changedUnknown, int32 message) = 0;
};

class IEventHandler : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    // Called by the host's run loop when the descriptor given to registerEventHandler is ready.
    virtual void PLUGIN_API onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    virtual void PLUGIN_API onTimer() = 0;
};

class IRunLoop : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    virtual tresult PLUGIN_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult PLUGIN_API unregisterEventHandler(IEventHandler* handler) = 0;
    // The interval is in milliseconds, and onTimer of the handler is called at that rate until
    // unregisterTimer.
    virtual tresult PLUGIN_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult PLUGIN_API unregisterTimer(ITimerHandler* handler) = 0;
};

// ---- views -------------------------------------------------------------------

struct ViewRect {
    // All four fields default to zero, so ViewRect() has width and height 0.
    int32 left = 0;
    int32 top = 0;
    int32 right = 0;
    int32 bottom = 0;
    ViewRect() = default;
    ViewRect(int32 l, int32 t, int32 r, int32 b) : left(l), top(t), right(r), bottom(b) {}
    // No check is made, so a rect with right less than left gives a negative width. For example,
    // ViewRect(0, 0, w, h) gives a width of w.
    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};

// The only platform type declared here. With it, the parent passed to attached is an X11 window
// id.
constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Declared ahead because IPlugView::setFrame names this type before its definition.
class IPlugFrame;

class IPlugView : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    virtual tresult PLUGIN_API isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult PLUGIN_API attached(void* parent, FIDString type) = 0;
    virtual tresult PLUGIN_API removed() = 0;
    virtual tresult PLUGIN_API onWheel(float distance) = 0;
    virtual tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult PLUGIN_API getSize(ViewRect* size) = 0;
    virtual tresult PLUGIN_API onSize(ViewRect* newSize) = 0;
    virtual tresult PLUGIN_API onFocus(TBool state) = 0;
    virtual tresult PLUGIN_API setFrame(IPlugFrame* frame) = 0;
    virtual tresult PLUGIN_API canResize() = 0;
    virtual tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    // The view asks its frame for a new size through this call; the host then confirms the size
    // with the view's onSize.
    virtual tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    using ScaleFactor = float;
    static constexpr TUID iid = TVK3_IID(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
    virtual tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) = 0;
};

namespace Vst {

using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
using CtrlNumber = int16;
using AttrID = const char*;
using TChar = Steinberg::TChar;
using String128 = Steinberg::String128;

namespace SpeakerArr {
// Each speaker is one bit, and an arrangement is the OR of its speakers' bits.
constexpr Speaker kSpeakerL = 1;
constexpr Speaker kSpeakerR = 2;
constexpr Speaker kSpeakerM = 1 << 19;
constexpr SpeakerArrangement kEmpty = 0;
constexpr SpeakerArrangement kMono = kSpeakerM;
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
// Counts the set bits one at a time. For kStereo = 1 | 2 = 3 the loop adds 1 twice and gives 2;
// kMono gives 1; kEmpty never enters the loop and gives 0.
inline int32 getChannelCount(SpeakerArrangement arr) {
    int32 n = 0;
    while (arr) {
        n += int32(arr & 1);
        arr >>= 1;
    }
    return n;
}
} // namespace SpeakerArr

enum SymbolicSampleSizes { kSample32 = 0, kSample64 = 1 };
enum ProcessModes { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum IoModes { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum MediaTypes { kAudio = 0, kEvent = 1, kNumMediaTypes };
enum BusDirections { kInput = 0, kOutput = 1 };
enum BusTypes { kMain = 0, kAux = 1 };
enum KnobModes { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };
// Bits for IComponentHandler::restartComponent. The controller sends kParamValuesChanged after
// taking new values and kMidiCCAssignmentChanged when "MIDI Assign" changes.
enum RestartFlags {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
};
// These numbers lie above the 0..127 range of MIDI control changes. The controller maps kPitchBend
// to a parameter even while "MIDI Assign" is off.
enum ControllerNumbers { kAfterTouch = 128, kPitchBend = 129, kCtrlProgramChange = 130 };
constexpr UnitID kRootUnitId = 0;
// The controller's root unit is built with these ids: it has no parent and no program list.
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;

namespace ViewType {
// createView in the controller compares the requested name with this string and returns null for
// any other name.
constexpr CString kEditor = "editor";
}

// 4 + 4 + 4 + 256 + 4 + 4 = 276 bytes with no padding, as asserted.
struct BusInfo {
    enum BusFlags { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// Layout: id 4, three titles of 256 bytes each reaching 772, stepCount to 776. The double then
// starts at 776, already 8-aligned, so it ends at 784; unitId and flags bring the total to 792.
struct ParameterInfo {
    enum ParameterFlags {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        // The controller's takeProcessorValue reports no change for a read-only parameter, and the
        // "editoredits" handler skips such parameters.
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

// After the three int32 fields, 4 bytes of padding put sampleRate at offset 16, for 24 bytes in
// all.
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

// symbolicSampleSize decides which union member holds the channel pointers: kSample32 for the
// float one, kSample64 for the double one. After numChannels, 4 bytes of padding align
// silenceFlags, giving 4 + 4 + 8 + 8 = 24 bytes.
struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    enum Masks { kChordMask = 0x0FFF, kReservedMask = 0xF000 };
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    enum FrameRateFlags { kPullDownRate = 1 << 0, kDropRate = 1 << 1 };
    uint32 framesPerSecond;
    uint32 flags;
};

// Offsets: padding puts sampleRate at 8, and the 8-byte fields reach tempo at 72. The time
// signature fills 80..87, chord sits at 88, and frameRate is at 96. samplesToNextClock at 104 ends
// at 108, which alignment rounds up to 112.
struct ProcessContext {
    enum StatesAndFlags {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kContTimeValid = 1 << 17,
        kProjectTimeMusicValid = 1 << 9,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTempoValid = 1 << 10,
        kTimeSigValid = 1 << 13,
        kChordValid = 1 << 18,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
    };
    // Holds StatesAndFlags bits; a field whose validity bit is clear here is not to be read.
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent {
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

// The header is busIndex 0, sampleOffset 4, ppqPosition 8, flags 16 and type 18. The union holds
// an 8-byte DataEvent pointer, so it starts at 24. type holds an EventTypes value that selects the
// union member to read.
struct Event {
    enum EventFlags { kIsLive = 1 << 0, kUserReserved1 = 1 << 14, kUserReserved2 = 1 << 15 };
    enum EventTypes {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535,
    };
    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        LegacyMIDICCOutEvent midiCCOut;
        // The larger event kinds carry pointers; this keeps the union their size.
        struct {
            // With this member the union is 24 bytes, and with the 24-byte header that gives the
            // 48 asserted at the end.
            uint8 raw[24];
        } reserved;
    };
};

// ---- messages ------------------------------------------------------------------

class IAttributeList : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    virtual tresult PLUGIN_API setInt(AttrID id, int64 value) = 0;
    virtual tresult PLUGIN_API getInt(AttrID id, int64& value) = 0;
    virtual tresult PLUGIN_API setFloat(AttrID id, double value) = 0;
    virtual tresult PLUGIN_API getFloat(AttrID id, double& value) = 0;
    virtual tresult PLUGIN_API setString(AttrID id, const TChar* string) = 0;
    // sizeInBytes counts bytes, not UTF-16 units, so a String128 is passed as 256.
    virtual tresult PLUGIN_API getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult PLUGIN_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // Gives out a pointer into data the list holds. The controller's getBinary wrapper reports a
    // size of 0 whenever that pointer is null.
    virtual tresult PLUGIN_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
    // The controller tells its messages apart by comparing this id with strcmp, so the id must be
    // a zero-terminated string.
    virtual FIDString PLUGIN_API getMessageID() = 0;
    virtual void PLUGIN_API setMessageID(FIDString id) = 0;
    virtual IAttributeList* PLUGIN_API getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
    virtual tresult PLUGIN_API connect(IConnectionPoint* other) = 0;
    virtual tresult PLUGIN_API disconnect(IConnectionPoint* other) = 0;
    // The controller's notify handles "BinaryMessage", "DoubleMessage" and "IntMessage" itself and
    // passes every message on to its base as well.
    virtual tresult PLUGIN_API notify(IMessage* message) = 0;
};

class IHostApplication : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    // Fills a 128-unit UTF-16 buffer. queryHostName keeps the low byte of each unit up to the
    // first zero or the 128th unit.
    virtual tresult PLUGIN_API getName(String128 name) = 0;
    virtual tresult PLUGIN_API createInstance(TUID cid, TUID _iid, void** obj) = 0;
};

// ---- component and processor ------------------------------------------------------

class IComponent : public IPluginBase {
public:
    static constexpr TUID iid = TVK3_IID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    virtual tresult PLUGIN_API getControllerClassId(TUID classId) = 0;
    virtual tresult PLUGIN_API setIoMode(IoMode mode) = 0;
    virtual int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) = 0;
    // index runs from 0 to getBusCount for the same type and direction, minus one.
    virtual tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult PLUGIN_API setActive(TBool state) = 0;
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;
    // The controller's setComponentState reads this same state back in through readWholeStream,
    // which refuses a state larger than 16 << 20 bytes.
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;
};

class IParamValueQueue : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID PLUGIN_API getParameterId() = 0;
    virtual int32 PLUGIN_API getPointCount() = 0;
    // index is from 0 to getPointCount minus one; sampleOffset places the value within the current
    // block.
    virtual tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32 PLUGIN_API getParameterCount() = 0;
    virtual IParamValueQueue* PLUGIN_API getParameterData(int32 index) = 0;
    virtual IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) = 0;
};

class IEventList : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    virtual int32 PLUGIN_API getEventCount() = 0;
    virtual tresult PLUGIN_API getEvent(int32 index, Event& e) = 0;
    virtual tresult PLUGIN_API addEvent(Event& e) = 0;
};

// Five int32 fields fill 20 bytes, and 4 bytes of padding align the seven pointers from 24, for 24
// + 56 = 80 bytes in all.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    // inputs and outputs are arrays of numInputs and numOutputs bus buffers, one per bus.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // Each array has one arrangement per bus; SpeakerArr::getChannelCount turns an arrangement
    // into its channel count.
    virtual tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 PLUGIN_API getLatencySamples() = 0;
    virtual tresult PLUGIN_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult PLUGIN_API setProcessing(TBool state) = 0;
    // Called for each block after setupProcessing and setProcessing(true); data.numSamples tells
    // how many samples the buffers hold.
    virtual tresult PLUGIN_API process(ProcessData& data) = 0;
    virtual uint32 PLUGIN_API getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
public:
    enum Flags {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };
    static constexpr TUID iid = TVK3_IID(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    // Returns a mask of the Flags above, naming the ProcessContext fields the plug-in wants the
    // host to fill.
    virtual uint32 PLUGIN_API getProcessContextRequirements() = 0;
};

// ---- controller ------------------------------------------------------------------

class IComponentHandler : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    // The controller brackets each performEdit between beginEdit and endEdit, unless the editor
    // already has a gesture open on that parameter.
    virtual tresult PLUGIN_API beginEdit(ParamID id) = 0;
    virtual tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult PLUGIN_API endEdit(ParamID id) = 0;
    virtual tresult PLUGIN_API restartComponent(int32 flags) = 0;
};

class IComponentHandler2 : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
    virtual tresult PLUGIN_API setDirty(TBool state) = 0;
    // Defaults to ViewType::kEditor, the one name the controller's createView accepts.
    virtual tresult PLUGIN_API requestOpenEditor(FIDString name = ViewType::kEditor) = 0;
    virtual tresult PLUGIN_API startGroupEdit() = 0;
    virtual tresult PLUGIN_API finishGroupEdit() = 0;
};

class IEditController : public IPluginBase {
public:
    static constexpr TUID iid = TVK3_IID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    virtual tresult PLUGIN_API setComponentState(IBStream* state) = 0;
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;
    virtual int32 PLUGIN_API getParameterCount() = 0;
    virtual tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // The controller returns kResultFalse for an unknown id or a null buffer; otherwise the
    // parameter writes its text into the 128-unit buffer.
    virtual tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult PLUGIN_API getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue PLUGIN_API getParamNormalized(ParamID id) = 0;
    virtual tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) = 0;
    // The controller does not ask for a restart here. It marks its values as unannounced and
    // announces them with the next component state or processor message.
    virtual tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* PLUGIN_API createView(FIDString name) = 0;
};

class IEditController2 : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
    virtual tresult PLUGIN_API setKnobMode(KnobMode mode) = 0;
    virtual tresult PLUGIN_API openHelp(TBool onlyCheck) = 0;
    virtual tresult PLUGIN_API openAboutBox(TBool onlyCheck) = 0;
};

class IMidiMapping : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
    // The controller ignores channel, answers only for bus 0, and takes controller numbers from
    // its fixed table.
    virtual tresult PLUGIN_API getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                           CtrlNumber midiControllerNumber, ParamID& id) = 0;
};

class IMidiLearn : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x6B2449CC, 0x419740B5, 0xAB3C79DA, 0xC5FE5C86);
    virtual tresult PLUGIN_API onLiveMIDIControllerInput(int32 busIndex, int16 channel, CtrlNumber midiCC) = 0;
};

class IUnitInfo : public FUnknown {
public:
    static constexpr TUID iid = TVK3_IID(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    virtual int32 PLUGIN_API getUnitCount() = 0;
    virtual tresult PLUGIN_API getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 PLUGIN_API getProgramListCount() = 0;
    virtual tresult PLUGIN_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult PLUGIN_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult PLUGIN_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                              String128 attributeValue) = 0;
    virtual tresult PLUGIN_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult PLUGIN_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                                   String128 name) = 0;
    virtual UnitID PLUGIN_API getSelectedUnit() = 0;
    virtual tresult PLUGIN_API selectUnit(UnitID unitId) = 0;
    virtual tresult PLUGIN_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                            UnitID& unitId) = 0;
    // Program data arrives as a stream, like the component state.
    virtual tresult PLUGIN_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};

} // namespace Vst

#pragma pack(pop)

// Layout checks against the sizes hosts use on 64-bit Linux.
static_assert(sizeof(Vst::Event) == 48);
// busIndex, sampleOffset, ppqPosition and flags take 4 + 4 + 8 + 2 = 18 bytes before type.
static_assert(offsetof(Vst::Event, type) == 18);
static_assert(offsetof(Vst::Event, noteOn) == 24);
static_assert(sizeof(Vst::ProcessContext) == 112);
static_assert(offsetof(Vst::ProcessContext, tempo) == 72);
static_assert(offsetof(Vst::ProcessContext, chord) == 88);
static_assert(offsetof(Vst::ProcessContext, samplesToNextClock) == 104);
// This catches any change to the field order or types of ProcessData that would move the pointers
// the host fills in.
static_assert(sizeof(Vst::ProcessData) == 80);
static_assert(sizeof(Vst::AudioBusBuffers) == 24);
static_assert(sizeof(Vst::ProcessSetup) == 24);
static_assert(sizeof(Vst::BusInfo) == 276);
static_assert(sizeof(Vst::ParameterInfo) == 792);
// The flags field ends the struct at 452 with no tail padding, since its alignment is 4.
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo2) == 440);
// Matches the sum worked above for PClassInfoW; a wrong char type in any name field would change
// it.
static_assert(sizeof(PClassInfoW) == 696);

} // namespace Steinberg
