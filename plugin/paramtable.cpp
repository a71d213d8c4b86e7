/*
 * Builds the list of parameter definitions the controller creates, in creation order, for one
 * build and host variant. Three helpers fill a ParamDef for each kind: plain() takes normalised
 * values, range() derives its normalised default from plain bounds, and list() counts its steps
 * from a string table. buildParameterTable() starts from the fixed base table. For the AAX build
 * or a PreSonus host it swaps the single "step" row for the lane parameters and exposes hidden
 * rows, and for an Ableton host it then hides "Pattern Trigger". The AAX switch is a process-wide
 * flag, stored once and read by paramTableVariant's default argument.
 */
#include "plugin/paramtable.h"

#include "editor/textutils.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace tvk3 {
namespace {

// One-letter flag aliases that keep each table row on one line; rows combine them with |, e.g. A |
// L = 9 and R | H = 18.
constexpr int32_t A = kParamCanAutomate;
constexpr int32_t R = kParamReadOnly;
constexpr int32_t L = kParamList;
constexpr int32_t H = kParamHidden;

// Marks a row with no separate start value: plain() and list() test it with std::isnan, so such a
// row starts at its default (plain) or at 0 (list).
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

using sv = std::string_view;

// ParamDef keeps these tables by span and their texts by string_view, so they have static storage
// to outlive every table built from them.
constexpr sv kWaveforms[] = {"Saw", "Square"};
constexpr sv kSyncTypes[] = {"HostSync", "Internal", "MIDI In", "Arp"};
constexpr sv kPatternSyncs[] = {"Free", "1 Step", "1 BEAT", "1 BAR", "AUTO"};
constexpr sv kDistortions[] = {"Overdrive", "Clip Inferno", "Hot Valve", "Ultracrunch",
                               "Bit Reducer", "TurboFuzz",    "RageClip",  "Brutal Bill"};
constexpr sv kSubOscWaves[] = {"SIN", "SQUARE"};
constexpr sv kOffOn[] = {"OFF", "ON"};
constexpr sv kOnOff[] = {"ON", "OFF"};
constexpr sv kSeqParams[] = {"VOLUME", "TUNE",     "CUTOFF",   "RES",       "MOD.ENV",
                             "DECAY",  "ACCENT",   "GATE",     "SUBOSC",    "WAVEFORM",
                             "DRIVE",  "DELAYVOL", "DELAYTIME", "DELAYFDBK", "SEQSPEED"};
constexpr sv kSeqSpeeds[] = {"/ 4", "/ 2", "/ 1/T", "X 1", "X 1/T", "X 2", "X4"};
constexpr sv kScopeModes[] = {"WAVEFORM", "SCOPE", "SCOPE2"};

// Title of lane step id 48 + n sits at index n - 1.
constexpr sv kStepTitles[32] = {
    "step1",  "step2",  "step3",  "step4",  "step5",  "step6",  "step7",  "step8",
    "step9",  "step10", "step11", "step12", "step13", "step14", "step15", "step16",
    "step17", "step18", "step19", "step20", "step21", "step22", "step23", "step24",
    "step25", "step26", "step27", "step28", "step29", "step30", "step31", "step32"};

ParamDef plain(int32_t id, sv title, int32_t steps, sv units, double def, double initial,
               int32_t flags)
{
    ParamDef d;
    d.id = id;
    d.title = title;
    d.kind = ParamKind::Plain;
    d.steps = steps;
    d.units = units;
    d.defaultValue = def;
    // A NaN start value falls back to the default: "Volume" starts at 1, while "CutOff" keeps its
    // own 0.054688 against a default of 0.15.
    d.initialValue = std::isnan(initial) ? def : initial;
    d.flags = flags;
    return d;
}

ParamDef range(int32_t id, sv title, double minPlain, double maxPlain, double plainDefault,
               sv units, int32_t flags)
{
    ParamDef d;
    d.id = id;
    d.title = title;
    d.kind = ParamKind::Range;
    // The step count is the width of the plain range, truncated: "Nb Step" 1..64 gives 63 steps,
    // "Internal Tempo" 40..300 gives 260.
    d.steps = static_cast<int32_t>(maxPlain - minPlain);
    d.units = units;
    d.minPlain = minPlain;
    d.maxPlain = maxPlain;
    d.plainDefault = plainDefault;
    // Maps the plain default into 0..1: "Nb Step" 16 gives (16 - 1) / 63 ≈ 0.238, and "Internal
    // Tempo" 120 gives 80 / 260 ≈ 0.308. Every range row in the table has maxPlain > minPlain, so
    // the divisor is nonzero.
    d.defaultValue = (plainDefault - minPlain) / (maxPlain - minPlain);
    d.initialValue = d.defaultValue;
    d.flags = flags;
    return d;
}

ParamDef list(int32_t id, sv title, std::span<const sv> entries, double initial, int32_t flags)
{
    ParamDef d;
    d.id = id;
    d.title = title;
    d.kind = ParamKind::List;
    // n entries give n - 1 steps, e.g. four sync types give 3; the default is always the first
    // entry (normalised 0).
    d.steps = static_cast<int32_t>(entries.size()) - 1;
    d.defaultValue = 0;
    // Start values are normalised: "Pattern Sync" passes 1, the last of its 5 entries, and
    // "SeqSpeed Select" passes 0.5, midway along its 6 steps.
    d.initialValue = std::isnan(initial) ? 0 : initial;
    d.flags = flags;
    d.entries = entries;
    return d;
}

// The table for an ordinary host in the VST3 build, in creation order.
std::vector<ParamDef> baseTable()
{
    // Rows are in creation order, not id order (26 follows 9, and 20 precedes 19). Ids 13, 44 and
    // 48 and the lane steps 50..80 have no row here; buildParameterTable adds 48..80 where a
    // variant needs them.
    return {
        plain(0, "Volume", 0, "dB", 1, kNone, A),
        list(1, "Waveform", kWaveforms, kNone, A | L),
        plain(2, "Tuning", 0, "", 0.5, kNone, A),
        plain(3, "CutOff", 0, "", 0.15, 0.054688, A),
        plain(4, "Resonance", 0, "", 1, 0.296875, A),
        plain(5, "Env Mod", 0, "", 0.1, 0.375, A),
        plain(6, "Decay", 0, "", 0.9, 0.742188, A),
        plain(7, "Accent", 0, "", 1, 0.695313, A),
        plain(8, "Gate", 0, "", 0.5, 0.59375, A),
        plain(9, "Groove", 0, "", 0, kNone, A),
        list(26, "SyncType", kSyncTypes, kNone, R),
        range(10, "Nb Step", 1, 64, 16, "steps", A | L),
        list(11, "Pattern Sync", kPatternSyncs, 1, A),
        plain(12, "Slide Time", 0, "ms", 0, kNone, A),
        plain(14, "Pattern Trigger", 31, "", 0, kNone, A | L),
        plain(15, "Delay", 1, "", 0, kNone, R | H),
        plain(16, "Delay Sync", 1, "", 1, kNone, A),
        plain(17, "Delay Ping Pong", 1, "", 0, kNone, A),
        plain(18, "Delay Time", 0, "", 0.5, kNone, A),
        plain(20, "Delay Feedback", 0, "", 0.3, kNone, A),
        plain(19, "Delay Volume", 0, "", 0.3, kNone, A),
        plain(21, "Delay Tune", 0, "", 0.5, kNone, A),
        plain(22, "Disto", 1, "", 0, kNone, R | H),
        list(23, "Disto Select", kDistortions, kNone, A),
        plain(24, "Disto Param1", 0, "", 0, kNone, A),
        plain(25, "Disto Param2", 0, "", 0.5, kNone, A),
        plain(28, "Record Pattern", 1, "", 0, kNone, A),
        range(27, "Internal Tempo", 40, 300, 120, "", A),
        plain(29, "RandomCustom", 5, "", 0, kNone, R | H),
        plain(30, "HostPlaying", 1, "", 0, kNone, R | H),
        plain(31, "InternalPlaying", 1, "", 0, kNone, R | H),
        plain(32, "HostTempo", 0, "", 0, kNone, R | H),
        plain(33, "PitchBend", 0, "", 0.5, kNone, R | H),
        plain(34, "Legacy", 0, "", 0, kNone, R | H),
        plain(35, "Velocity Threshold", 0, "", 0.6725, kNone, R | H),
        plain(36, "Midi Out Transpose", 0, "", 0.5, kNone, R | H),
        plain(37, "Velocity Accent", 0, "", 1, kNone, R | H),
        plain(38, "Velocity No Accent", 0, "", 0.5, kNone, R | H),
        plain(39, "Cutoff Raise", 0, "", 1, kNone, R | H),
        plain(40, "MIDI Assign", 0, "", 0, kNone, R | H),
        plain(41, "Pitchbend Range", 0, "", 1, kNone, R | H),
        plain(42, "SubOsc Vol", 0, "", 0, kNone, A),
        list(43, "SubOsc Wav", kSubOscWaves, kNone, L | H),
        plain(45, "Waveform2", 0, "", 0, kNone, A),
        list(46, "Note/Param Seq", kOffOn, kNone, A),
        list(47, "SeqParam Select", kSeqParams, kNone, R | H),
        plain(49, "step", 0, "", 0.5, kNone, R | H),
        list(81, "recall", kOnOff, kNone, L | H),
        list(82, "autoprmseq", kOffOn, 1, L | H),
        plain(85, "EditFX", 0, "", 0, kNone, H),
        plain(86, "FxTabSelect", 0, "", 0, kNone, H),
        list(88, "reversepattern", kOffOn, kNone, A | L),
        range(83, "SeqParamLength", 1, 16, 16, "steps", A | L),
        list(84, "SeqSpeed Select", kSeqSpeeds, 0.5, A),
        list(87, "Scope/Waveform", kScopeModes, 0.5, H),
        plain(89, "smoothseqcutoff", 0, "", 0, kNone, H),
        list(90, "Retrig Osc", kOffOn, kNone, A | L),
        list(91, "No Midi trig", kOffOn, kNone, R | H),
        plain(92, "rnd scale", 0, "", 0, kNone, A),
        plain(93, "rnd range", 0, "", 0.5, kNone, A),
        plain(94, "rnd root", 0, "", 0, kNone, A),
        plain(95, "rnd slide prob", 0, "", 0.3, kNone, A),
        plain(96, "rnd accent prob", 0, "", 0.32, kNone, A),
        plain(97, "rnd empty prob", 0, "", 0, kNone, A),
        plain(98, "rnd wave pool", 0, "", 0, kNone, A),
        plain(99, "MultiParamPattern", 0, "", 1, kNone, A),
        plain(100, "MultiSeqPattern", 0, "", 1, kNone, A),
        plain(101, "fx1Id", 0, "", 0, kNone, R | H),
        plain(102, "fx2Id", 0, "", 0, kNone, R | H),
        plain(103, "fx3Id", 0, "", 0, kNone, R | H),
        plain(104, "fx1 bypass", 0, "", 0, kNone, A),
        plain(105, "fx2 bypass", 0, "", 0, kNone, A),
        plain(106, "fx3 bypass", 0, "", 0, kNone, A),
        plain(116, "rev1dry", 0, "", 0.5, kNone, A),
        // Starts where the engine's SYNTHVERB wet level starts.
        plain(117, "rev1wet", 0, "", 0.2, 0.6, A),
        plain(118, "rev1size", 0, "", 0.5, kNone, A),
        plain(119, "rev1filt", 0, "", 0.5, kNone, A),
        plain(112, "rev2dry", 0, "", 1, kNone, A),
        plain(113, "rev2wet", 0, "", 0.5, kNone, A),
        plain(114, "rev2size", 0, "", 0.9765625, kNone, A),
        plain(115, "rev2filt", 0, "", 0.68, kNone, A),
        plain(107, "rev3dry", 0, "", 1, kNone, A),
        plain(108, "rev3wet", 0, "", 0.5, kNone, A),
        plain(109, "rev3size", 0, "", 0.66, kNone, A),
        plain(110, "rev3locut", 0, "", 0.85, kNone, A),
        plain(111, "rev3hicut", 0, "", 0.15, kNone, A),
        plain(120, "choruslevel", 0, "", 0.7, kNone, A),
        plain(121, "chorusdelay", 0, "", 0.4, kNone, A),
        plain(122, "chorusrate", 0, "", 0.3, kNone, A),
        plain(123, "chorusdepth", 0, "", 0.12, kNone, A),
        plain(124, "chorusspread", 0, "", 0, kNone, A),
        // The four fuzz band drives share one title.
        plain(125, "fuzzeqldrive", 0, "", 0.6, kNone, A),
        plain(126, "fuzzeqldrive", 0, "", 0.6, kNone, A),
        plain(127, "fuzzeqldrive", 0, "", 0.4, kNone, A),
        plain(128, "fuzzeqldrive", 0, "", 0.6, kNone, A),
        plain(129, "flang d/w", 0, "", 0.47, kNone, A),
        plain(130, "flang dly", 0, "", 0.1, kNone, A),
        plain(131, "flang rate", 0, "", 0.2, kNone, A),
        plain(132, "flang depth", 0, "", 0.9, kNone, A),
        plain(133, "flang fdbk", 0, "", 0.75, kNone, A),
        plain(134, "SettingsTabSelect", 0, "", 0, kNone, R | H),
        plain(135, "DCOffsetSub", 0, "", 1, kNone, R | H),
    };
}

// "SeqParam Speed" and the 32 lane step values "step1".."step32" (49..80).
void appendLaneParameters(std::vector<ParamDef>& out, std::vector<ParamDef>::iterator at,
                          int32_t flags)
{
    // Rows are gathered in a separate vector and inserted in one call, because `at` points into
    // `out` and pushing into `out` one row at a time could reallocate it and leave `at` dangling.
    std::vector<ParamDef> lane;
    lane.push_back(plain(kParamSeqParamSpeed, "SeqParam Speed", 0, "", 1, kNone, flags));
    // n = 1..32 gives ids 49..80, titled "step1".."step32", each starting at 0.5.
    for (int32_t n = 1; n <= 32; ++n)
        lane.push_back(plain(48 + n, kStepTitles[n - 1], 0, "", 0.5, kNone, flags));
    // Inserts all 33 rows before `at`; passing out.end() appends them.
    out.insert(at, lane.begin(), lane.end());
}

// Linear search that returns the first row with the id, or nullptr when the variant has no such
// row; callers use the pointer at once, before the table changes size.
ParamDef* findDef(std::vector<ParamDef>& table, int32_t id)
{
    for (auto& d : table)
        if (d.id == id)
            return &d;
    return nullptr;
}

// Makes hidden and read-only parameters visible and automatable (PreSonus
// hosts, and every host in the AAX build).
void exposeHiddenParameters(std::vector<ParamDef>& table)
{
    // Ids listed here that the table lacks are skipped. Id 48 exists only after
    // appendLaneParameters, so that call must come first for the lane speed to be exposed.
    static constexpr int32_t kIds[] = {26, 34, 35, 36, 37, 38, 39, 40, 41, 81, 22, 15, 86, 47, 48};
    // Clears read-only and hidden and sets automatable, keeping the other bits: R | H (18) becomes
    // A (1), and L | H (24) becomes A | L (9).
    auto expose = [&](int32_t id) {
        if (ParamDef* d = findDef(table, id))
            d->flags = (d->flags & ~(R | H)) | A;
    };
    for (int32_t id : kIds)
        expose(id);
    for (int32_t id = kParamStepFirst; id <= kParamStepLast; ++id)
        expose(id);
    // The three fx id slots, which are read-only and hidden in the base table.
    for (int32_t id : {101, 102, 103})
        expose(id);
}

// Set once at module load, read by every controller's initialize.
std::atomic<bool> aaxTable{false};

}  // namespace

void setAaxParamTable(bool aax)
{
    // Relaxed order is used because the flag is a single bool and no other data is published with
    // it.
    aaxTable.store(aax, std::memory_order_relaxed);
}

bool aaxParamTable()
{
    return aaxTable.load(std::memory_order_relaxed);
}

ParamTableVariant paramTableVariant(std::string_view hostName, bool aax)
{
    ParamTableVariant v;
    // The two host tests run independently, so one name can set both preSonus and ableton;
    // buildParameterTable gives aax precedence over preSonus.
    v.preSonus = isPreSonusHost(hostName);
    v.ableton = isAbletonHost(hostName);
    v.aax = aax;
    return v;
}

std::vector<ParamDef> buildParameterTable(const ParamTableVariant& variant)
{
    std::vector<ParamDef> table = baseTable();

    if (variant.aax) {
        // Lane parameters for every host, right after "SeqParam Select", in
        // place of the single "step" row.
        std::erase_if(table, [](const ParamDef& d) { return d.id == kParamStepFirst; });
        // The erase comes first so that this iterator stays valid; searching before the erase
        // would leave it pointing into a shifted vector.
        auto after47 = table.begin();
        while (after47 != table.end() && after47->id != kParamSeqParamSelect)
            ++after47;
        // Inserts after "SeqParam Select", or at the end if that row is missing; here the lanes
        // are automatable from the start.
        appendLaneParameters(table, after47 == table.end() ? after47 : after47 + 1, A);
        // Runs after the lanes exist so that ids 48..80 are exposed too.
        exposeHiddenParameters(table);
        // PitchBend is not in exposeHiddenParameters' list, so it is set here to exactly A, which
        // drops R | H.
        findDef(table, kParamPitchBend)->flags = A;
        // The voice controls start at their default in this build.
        for (int32_t id = kParamCutoff; id <= kParamGate; ++id) {
            ParamDef* d = findDef(table, id);
            // Copies the start value over the default for ids 3..8, e.g. the "CutOff" default 0.15
            // becomes 0.054688 and the "Gate" default 0.5 becomes 0.59375.
            d->defaultValue = d->initialValue;
        }
        // Only the AAX build retitles this row; every other variant keeps "Pitchbend Range".
        findDef(table, kParamPitchbendRange)->title = "Pitchbend range";
    } else if (variant.preSonus) {
        std::erase_if(table, [](const ParamDef& d) { return d.id == kParamStepFirst; });
        // Here the lanes are appended read-only and hidden, and the next call turns them into
        // automatable rows.
        appendLaneParameters(table, table.end(), R | H);
        exposeHiddenParameters(table);
    }

    // Applied after either branch, so it also holds for an AAX or PreSonus table.
    if (variant.ableton) {
        ParamDef* d = findDef(table, kParamPatternTrigger);
        // Drops automatable and list, then sets read-only and hidden: A | L (9) becomes R | H
        // (18).
        d->flags = (d->flags & ~(A | L)) | R | H;
    }
    return table;
}

}  // namespace tvk3
