// The VST 2.4 binary interface on Linux x86_64: the entry, the effect record,
// the opcodes in both directions, the event, time, pin, rectangle and
// parameter-property records, with their sizes and offsets checked.
//
// Written from the interface's published numbers; every opcode is given its
// number explicitly. Structures use the compiler's natural alignment, which on
// x86_64 is the interface's 8-byte packing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst2 {

// Declares the VST 2.4 binary interface as Linux x86_64 lays it out: the callback types that pass
// between host and plug-in, the effect record through which the host reaches an instance, the
// opcode numbers each side sends, and the event, time, pin, rectangle and parameter records
// exchanged through the callbacks' pointer arguments. The host gets an AEffect from the entry
// procedure and calls its dispatcher with an EffectOpcode. The plug-in answers back through the
// HostCallback with a HostOpcode. Static assertions fix each record's size and key offsets, so a
// field change that moves the layout stops the build.
struct AEffect;

using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
using EntryProc = AEffect* (*)(HostCallback host);

// A big-endian four-character code as an int32 ('VstP' = 0x56737450).
constexpr int32_t fourCC(char a, char b, char c, char d) {
  // Puts `a` in the top byte and `d` in the bottom one; casting each through uint8_t first stops a
  // char above 127 from sign-extending across the higher bytes.
  return int32_t((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
                 uint32_t(uint8_t(d)));
}

// fromAeffect treats a record as this module's only when its magic equals this value, and only
// then reads `object` back as the AudioEffect.
constexpr int32_t kEffectMagic = fourCC('V', 's', 't', 'P');
// The default answer of AudioEffectX::getVstVersion.
constexpr int32_t kVstVersion = 2400;

// After the 4-byte magic, 4 bytes of padding bring the dispatcher pointer to offset 8. After flags
// at 56, another 4 bring resvd1 to 64. The four 4-byte fields from initialDelay to ioRatio then
// end at 96, where the object pointer sits, and the 56-byte future block fills 136 to 192.
struct AEffect {
  int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // the old accumulating process
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t resvd1;  // the host's
  intptr_t resvd2;  // the host's
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;  // the plug-in's own object
  void* user;
  int32_t uniqueID;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);

// AEffect::flags
enum EffectFlags : int32_t {
  // Each flag is a distinct bit, so setFlag can set or clear one without touching the others;
  // kFlagsHasEditor follows setEditor, and the replacing, chunk and synth bits have setters in
  // AudioEffect and AudioEffectX.
  kFlagsHasEditor = 1 << 0,
  kFlagsCanReplacing = 1 << 4,
  kFlagsProgramChunks = 1 << 5,
  kFlagsIsSynth = 1 << 8,
  kFlagsNoSoundInStop = 1 << 9,
  kFlagsCanDoubleReplacing = 1 << 12,
};

// Host -> plug-in (the dispatcher).
enum EffectOpcode : int32_t {
  // Numbers left out, such as 9 and 16 to 18, have no name here. effClose makes the dispatcher
  // delete the object, so nothing may touch the instance after it.
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetSpeakerArrangement = 42,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effIdle = 53,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effSetEditKnobMode = 61,
  effGetMidiProgramName = 62,
  effGetCurrentMidiProgram = 63,
  effGetMidiProgramCategory = 64,
  effHasMidiProgramsChanged = 65,
  effGetMidiKeyName = 66,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effGetSpeakerArrangement = 69,
  effShellGetNextPlugin = 70,
  effStartProcess = 71,
  effStopProcess = 72,
  effSetTotalSampleToProcess = 73,
  effSetPanLaw = 74,
  effBeginLoadBank = 75,
  effBeginLoadProgram = 76,
  effSetProcessPrecision = 77,
  effGetNumMidiInputChannels = 78,
  effGetNumMidiOutputChannels = 79,
};

// Plug-in -> host (the host callback).
enum HostOpcode : int32_t {
  // audioMasterAutomate is what setParameterAutomated sends after setParameter, and
  // audioMasterWantMidi is what wantEvents sends.
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterIOChanged = 13,
  audioMasterNeedIdle = 14,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetInputLatency = 18,
  audioMasterGetOutputLatency = 19,
  audioMasterGetCurrentProcessLevel = 23,  // answers one of the process levels below
  audioMasterGetAutomationState = 24,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterVendorSpecific = 35,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

// The host's answers to audioMasterGetCurrentProcessLevel.
enum : int32_t {
  // The host returns these as intptr_t. EffectRecord::call also answers 0 once the instance has
  // closed, which reads here as unknown.
  kVstProcessLevelUnknown = 0,
  kVstProcessLevelUser = 1,
  kVstProcessLevelRealtime = 2,
  kVstProcessLevelPrefetch = 3,
  kVstProcessLevelOffline = 4,
};

// Plug-in categories (effGetPlugCategory).
enum PlugCategory : int32_t {
  // getPlugCategory answers kPlugCategSynth (2) once isSynth was set, else kPlugCategUnknown (0);
  // 1 and 11 come only from an override.
  kPlugCategUnknown = 0,
  kPlugCategEffect = 1,
  kPlugCategSynth = 2,
  kPlugCategGenerator = 11,
};

// String buffer sizes, terminating zero included.
constexpr int32_t kMaxParamStrLen = 8;
// Each size counts the terminating zero, so copyString into a kMaxParamStrLen buffer keeps at most
// 7 bytes of text: "Frequency" (9 ASCII bytes) arrives as "Frequen" plus the zero.
constexpr int32_t kMaxProgNameLen = 24;
constexpr int32_t kMaxEffectNameLen = 32;
constexpr int32_t kMaxVendorStrLen = 64;
constexpr int32_t kMaxProductStrLen = 64;
constexpr int32_t kMaxLabelLen = 64;
constexpr int32_t kMaxShortLabelLen = 8;

// ---- events ------------------------------------------------------------------------

enum EventType : int32_t { kVstMidiType = 1, kVstSysExType = 6 };
constexpr int32_t kVstMidiEventIsRealtime = 1;

// The header every event shares: `type` tells which of the layouts below the pointer really points
// at, and the 16 data bytes bring it to 32 bytes, the size of a MIDI event.
struct VstEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};
static_assert(sizeof(VstEvent) == 32);

struct VstMidiEvent {
  int32_t type;
  int32_t byteSize;  // written as 32; never relied on when reading
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
// The MIDI bytes sit at 24, after the four header fields and the two note fields at 16 and 20;
// detune at 28 starts the last four one-byte fields.
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);

// resvd1Pad spells out the 4 bytes from dumpBytes' end (20) up to the 8-byte resvd1 at 24;
// sysexDump then sits at 32, and resvd2 ends the record at 48.
struct VstMidiSysexEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t dumpBytes;
  int32_t resvd1Pad;
  intptr_t resvd1;
  char* sysexDump;
  intptr_t resvd2;
};
static_assert(sizeof(VstMidiSysexEvent) == 48);
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32);

// A list of events: really `numEvents` pointers long, declared with two.
struct VstEvents {
  // numEvents is followed by 4 bytes of padding. A list of n events spans 16 + 8n bytes, so one
  // built for sendVstEventsToHost with more than two events needs storage beyond
  // sizeof(VstEvents): five take 56 bytes.
  int32_t numEvents;
  intptr_t reserved;
  VstEvent* events[2];
};
static_assert(sizeof(VstEvents) == 32);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);

// ---- time --------------------------------------------------------------------------

struct VstTimeInfo {
  // Eight doubles fill offsets 0 to 63 and six int32 fields fill 64 to 87, giving 88 bytes.
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);

// VstTimeInfo::flags, also the request mask of audioMasterGetTime.
enum TimeInfoFlags : int32_t {
  // As getTimeInfo's filter, asking for tempo and musical position is kVstTempoValid |
  // kVstPpqPosValid, 1024 + 512 = 1536.
  kVstTransportChanged = 1,
  kVstTransportPlaying = 1 << 1,
  kVstTransportCycleActive = 1 << 2,
  kVstTransportRecording = 1 << 3,
  kVstAutomationWriting = 1 << 6,
  kVstAutomationReading = 1 << 7,
  kVstNanosValid = 1 << 8,
  kVstPpqPosValid = 1 << 9,
  kVstTempoValid = 1 << 10,
  kVstBarsValid = 1 << 11,
  kVstCyclePosValid = 1 << 12,
  kVstTimeSigValid = 1 << 13,
  kVstSmpteValid = 1 << 14,
  kVstClockValid = 1 << 15,
};

// ---- pins, editor rectangle, parameter properties -------------------------------------

enum PinFlags : int32_t { kVstPinIsActive = 1, kVstPinIsStereo = 2, kVstPinUseSpeaker = 4 };

// label takes 0 to 63, flags and arrangementType take 64 to 71, shortLabel takes 72 to 79, and 48
// future bytes end the record at 128.
struct VstPinProperties {
  char label[kMaxLabelLen];
  int32_t flags;
  int32_t arrangementType;
  char shortLabel[kMaxShortLabelLen];
  char future[48];
};
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);

// The fields run top, left, bottom, right, each 16 bits, so a width comes from right minus left:
// left 0 and right 640 give 640.
struct ERect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};
static_assert(sizeof(ERect) == 8);

enum ParameterFlags : int32_t {
  // Distinct bits combine by OR: kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep is 2 |
  // 8 = 10.
  kVstParameterIsSwitch = 1,
  kVstParameterUsesIntegerMinMax = 2,
  kVstParameterUsesFloatStep = 4,
  kVstParameterUsesIntStep = 8,
};

// Values go only into the prefix that every host agrees on (up to offset 92);
// the rest of what every layout holds is zeroed.
struct VstParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[kMaxLabelLen];
  int32_t flags;
  int32_t minInteger;
  int32_t maxInteger;
  int32_t stepInteger;
  int32_t largeStepInteger;
  char shortLabel[kMaxShortLabelLen];
  int16_t displayIndex;
  int16_t category;
  int16_t numParametersInCategory;
  int16_t reserved;
  char categoryLabel[24];
  char future[16];
};
// Three floats fill 0 to 11, label 12 to 75, five int32 fields 76 to 95, and shortLabel 96 to 103.
// Four int16 fields fill 104 to 111, categoryLabel 112 to 135, and future 136 to 151.
static_assert(sizeof(VstParameterProperties) == 152);
// Bytes of the record that every host's layout has: one older layout lacks
// largeStepInteger and so ends 4 bytes earlier (inside `future` here).
constexpr size_t kParameterPropertiesCommonSize = 148;
static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, stepInteger) == 88);

}  // namespace vst2
