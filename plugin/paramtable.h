// The plug-in's parameter table: one id space of 136 ids (0..135; 13 and 44
// are never assigned) shared by the controller's parameters, the engine's
// parameter slots, the editor's control tags and the saved state. Values are
// normalised to 0..1.
//
// The table is data: buildParameterTable() lists the parameters in the order
// the controller creates them for a given host variant, with their final
// titles, kinds, defaults, start values and flags.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tvk3 {

enum ParamId : int32_t {
    kParamVolume = 0,
    kParamWaveform = 1,
    kParamTuning = 2,
    kParamCutoff = 3,
    kParamResonance = 4,
    kParamEnvMod = 5,
    kParamDecay = 6,
    kParamAccent = 7,
    kParamGate = 8,
    kParamGroove = 9,
    kParamNbStep = 10,
    kParamPatternSync = 11,
    kParamSlideTime = 12,
    kParamPatternTrigger = 14,
    kParamDelay = 15,
    kParamDelaySync = 16,
    kParamDelayPingPong = 17,
    kParamDelayTime = 18,
    kParamDelayVolume = 19,
    kParamDelayFeedback = 20,
    kParamDelayTune = 21,
    kParamDisto = 22,
    kParamDistoSelect = 23,
    kParamDistoParam1 = 24,
    kParamDistoParam2 = 25,
    kParamSyncType = 26,
    kParamInternalTempo = 27,
    kParamRecordPattern = 28,
    kParamRandomCustom = 29,
    kParamHostPlaying = 30,
    kParamInternalPlaying = 31,
    kParamHostTempo = 32,
    kParamPitchBend = 33,
    kParamLegacy = 34,
    kParamVelocityThreshold = 35,
    kParamMidiOutTranspose = 36,
    kParamVelocityAccent = 37,
    kParamVelocityNoAccent = 38,
    kParamCutoffRaise = 39,
    kParamMidiAssign = 40,
    kParamPitchbendRange = 41,
    kParamSubOscVol = 42,
    kParamSubOscWav = 43,
    kParamWaveform2 = 45,
    kParamNoteParamSeq = 46,
    kParamSeqParamSelect = 47,
    kParamSeqParamSpeed = 48,
    kParamStepFirst = 49,  // "step" (or "step1".."step32" for 49..80)
    kParamStepLast = 80,
    kParamRecall = 81,
    kParamAutoPrmSeq = 82,
    kParamSeqParamLength = 83,
    kParamSeqSpeedSelect = 84,
    kParamEditFx = 85,
    kParamFxTabSelect = 86,
    kParamScopeWaveform = 87,
    kParamReversePattern = 88,
    kParamSmoothSeqCutoff = 89,
    kParamRetrigOsc = 90,
    kParamNoMidiTrig = 91,
    kParamRndScale = 92,
    kParamRndRange = 93,
    kParamRndRoot = 94,
    kParamRndSlideProb = 95,
    kParamRndAccentProb = 96,
    kParamRndEmptyProb = 97,
    kParamRndWavePool = 98,
    kParamMultiParamPattern = 99,
    kParamMultiSeqPattern = 100,
    kParamFx1Id = 101,
    kParamFx2Id = 102,
    kParamFx3Id = 103,
    kParamFx1Bypass = 104,
    kParamFx2Bypass = 105,
    kParamFx3Bypass = 106,
    kParamRev3Dry = 107,
    kParamRev3Wet = 108,
    kParamRev3Size = 109,
    kParamRev3LoCut = 110,
    kParamRev3HiCut = 111,
    kParamRev2Dry = 112,
    kParamRev2Wet = 113,
    kParamRev2Size = 114,
    kParamRev2Filt = 115,
    kParamRev1Dry = 116,
    kParamRev1Wet = 117,
    kParamRev1Size = 118,
    kParamRev1Filt = 119,
    kParamChorusLevel = 120,
    kParamChorusDelay = 121,
    kParamChorusRate = 122,
    kParamChorusDepth = 123,
    kParamChorusSpread = 124,
    kParamFuzzDrive1 = 125,
    kParamFuzzDrive2 = 126,
    kParamFuzzDrive3 = 127,
    kParamFuzzDrive4 = 128,
    kParamFlangDryWet = 129,
    kParamFlangDelay = 130,
    kParamFlangRate = 131,
    kParamFlangDepth = 132,
    kParamFlangFeedback = 133,
    kParamSettingsTabSelect = 134,
    kParamDcOffsetSub = 135,

    kParamCount = 136,  // size of the id space
};

// Ids a state load leaves as they are: the recording mode, "RandomCustom",
// the host's transport values, "PitchBend" and "MIDI Assign".
constexpr bool keptThroughStateLoad(int32_t id) {
    return (id >= kParamRecordPattern && id <= kParamPitchBend) || id == kParamMidiAssign;
}


// Parameter-info flags as the host sees them.
enum ParamFlags : int32_t {
    kParamCanAutomate = 1,
    kParamReadOnly = 2,
    kParamList = 8,
    kParamHidden = 16,
};

enum class ParamKind : uint8_t {
    Plain,  // normalised value, `steps` discrete steps (0 = continuous)
    Range,  // plain value minPlain..maxPlain, steps = maxPlain - minPlain
    List,   // one of `entries`, steps = entries - 1
};

struct ParamDef {
    int32_t id = 0;
    std::string_view title;
    ParamKind kind = ParamKind::Plain;
    int32_t steps = 0;
    std::string_view units;
    double defaultValue = 0;   // normalised default
    double initialValue = 0;   // normalised value right after initialisation
    int32_t flags = 0;
    double minPlain = 0;       // range parameters only
    double maxPlain = 1;
    double plainDefault = 0;
    std::span<const std::string_view> entries;  // list parameters only
};

// Which build and host the table is made for.
struct ParamTableVariant {
    bool preSonus = false;  // the host name contains "PreSonus"
    bool ableton = false;   // the host name contains "ableton"
    bool aax = false;       // the AAX deliverable's build
};

// Whether this module builds the AAX deliverable's table: off unless the AAX
// module's entry switches it on when the module loads.
void setAaxParamTable(bool aax);
bool aaxParamTable();

// The variant for a host name in this module.
ParamTableVariant paramTableVariant(std::string_view hostName, bool aax = aaxParamTable());

// The parameters in creation order for the variant.
std::vector<ParamDef> buildParameterTable(const ParamTableVariant& variant);

// True for ids 0..135 except the two never assigned (13 and 44).
constexpr bool isAssignedParamId(int64_t id)
{
    return id >= 0 && id < kParamCount && id != 13 && id != 44;
}

}  // namespace tvk3
