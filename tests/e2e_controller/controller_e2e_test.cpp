// The edit controller through the built module, as a host sees it: the
// parameter list per host, texts, MIDI mapping and the processor's messages.
#include "support/plugin_fixture.h"

#include "platform/vst3/strings.h"

#include <cstring>
#include <string>
#include <vector>

using namespace tvk3::test;
using Steinberg::toUtf8;
using Steinberg::toUtf16;

namespace {

// The four flag values equal the VST3 ParameterInfo bits kCanAutomate (1), kIsReadOnly (2),
// kIsList (8) and kIsHidden (16), so a row's flags can be compared directly with what the
// controller reports.
constexpr int32 A = 1, R = 2, L = 8, H = 16;

// One expected parameter: steps is compared with stepCount, def with defaultNormalizedValue and
// flags with the VST3 flag bits above.
struct Row {
    ParamID id;
    const char* title;
    int32 steps;
    double def;
    int32 flags;
};

// The parameters an ordinary host sees, in order.
const Row kOrdinary[] = {
    {0, "Volume", 0, 1, A},
    {1, "Waveform", 1, 0, A | L},
    {2, "Tuning", 0, 0.5, A},
    {3, "CutOff", 0, 0.15, A},
    {4, "Resonance", 0, 1, A},
    {5, "Env Mod", 0, 0.1, A},
    {6, "Decay", 0, 0.9, A},
    {7, "Accent", 0, 1, A},
    {8, "Gate", 0, 0.5, A},
    {9, "Groove", 0, 0, A},
    {26, "SyncType", 3, 0, R},
    {10, "Nb Step", 63, 15.0 / 63.0, A | L},
    {11, "Pattern Sync", 4, 0, A},
    {12, "Slide Time", 0, 0, A},
    {14, "Pattern Trigger", 31, 0, A | L},
    {15, "Delay", 1, 0, R | H},
    {16, "Delay Sync", 1, 1, A},
    {17, "Delay Ping Pong", 1, 0, A},
    {18, "Delay Time", 0, 0.5, A},
    {20, "Delay Feedback", 0, 0.3, A},
    {19, "Delay Volume", 0, 0.3, A},
    {21, "Delay Tune", 0, 0.5, A},
    {22, "Disto", 1, 0, R | H},
    {23, "Disto Select", 7, 0, A},
    {24, "Disto Param1", 0, 0, A},
    {25, "Disto Param2", 0, 0.5, A},
    {28, "Record Pattern", 1, 0, A},
    {27, "Internal Tempo", 260, 80.0 / 260.0, A},
    {29, "RandomCustom", 5, 0, R | H},
    {30, "HostPlaying", 1, 0, R | H},
    {31, "InternalPlaying", 1, 0, R | H},
    {32, "HostTempo", 0, 0, R | H},
    {33, "PitchBend", 0, 0.5, R | H},
    {34, "Legacy", 0, 0, R | H},
    {35, "Velocity Threshold", 0, 0.6725, R | H},
    {36, "Midi Out Transpose", 0, 0.5, R | H},
    {37, "Velocity Accent", 0, 1, R | H},
    {38, "Velocity No Accent", 0, 0.5, R | H},
    {39, "Cutoff Raise", 0, 1, R | H},
    {40, "MIDI Assign", 0, 0, R | H},
    {41, "Pitchbend Range", 0, 1, R | H},
    {42, "SubOsc Vol", 0, 0, A},
    {43, "SubOsc Wav", 1, 0, L | H},
    {45, "Waveform2", 0, 0, A},
    {46, "Note/Param Seq", 1, 0, A},
    {47, "SeqParam Select", 14, 0, R | H},
    {49, "step", 0, 0.5, R | H},
    {81, "recall", 1, 0, L | H},
    {82, "autoprmseq", 1, 0, L | H},
    {85, "EditFX", 0, 0, H},
    {86, "FxTabSelect", 0, 0, H},
    {88, "reversepattern", 1, 0, A | L},
    {83, "SeqParamLength", 15, 1, A | L},
    {84, "SeqSpeed Select", 6, 0, A},
    {87, "Scope/Waveform", 2, 0, H},
    {89, "smoothseqcutoff", 0, 0, H},
    {90, "Retrig Osc", 1, 0, A | L},
    {91, "No Midi trig", 1, 0, R | H},
    {92, "rnd scale", 0, 0, A},
    {93, "rnd range", 0, 0.5, A},
    {94, "rnd root", 0, 0, A},
    {95, "rnd slide prob", 0, 0.3, A},
    {96, "rnd accent prob", 0, 0.32, A},
    {97, "rnd empty prob", 0, 0, A},
    {98, "rnd wave pool", 0, 0, A},
    {99, "MultiParamPattern", 0, 1, A},
    {100, "MultiSeqPattern", 0, 1, A},
    {101, "fx1Id", 0, 0, R | H},
    {102, "fx2Id", 0, 0, R | H},
    {103, "fx3Id", 0, 0, R | H},
    {104, "fx1 bypass", 0, 0, A},
    {105, "fx2 bypass", 0, 0, A},
    {106, "fx3 bypass", 0, 0, A},
    {116, "rev1dry", 0, 0.5, A},
    {117, "rev1wet", 0, 0.2, A},
    {118, "rev1size", 0, 0.5, A},
    {119, "rev1filt", 0, 0.5, A},
    {112, "rev2dry", 0, 1, A},
    {113, "rev2wet", 0, 0.5, A},
    {114, "rev2size", 0, 0.9765625, A},
    {115, "rev2filt", 0, 0.68, A},
    {107, "rev3dry", 0, 1, A},
    {108, "rev3wet", 0, 0.5, A},
    {109, "rev3size", 0, 0.66, A},
    {110, "rev3locut", 0, 0.85, A},
    {111, "rev3hicut", 0, 0.15, A},
    {120, "choruslevel", 0, 0.7, A},
    {121, "chorusdelay", 0, 0.4, A},
    {122, "chorusrate", 0, 0.3, A},
    {123, "chorusdepth", 0, 0.12, A},
    {124, "chorusspread", 0, 0, A},
    {125, "fuzzeqldrive", 0, 0.6, A},
    {126, "fuzzeqldrive", 0, 0.6, A},
    {127, "fuzzeqldrive", 0, 0.4, A},
    {128, "fuzzeqldrive", 0, 0.6, A},
    {129, "flang d/w", 0, 0.47, A},
    {130, "flang dly", 0, 0.1, A},
    {131, "flang rate", 0, 0.2, A},
    {132, "flang depth", 0, 0.9, A},
    {133, "flang fdbk", 0, 0.75, A},
    {134, "SettingsTabSelect", 0, 0, R | H},
    {135, "DCOffsetSub", 0, 1, R | H},
};

// Reads the whole parameter list as the host would, index by index, so list order is part of what
// the tests check.
std::vector<ParameterInfo> parameterList(tvk3::testhost::Plugin& plugin)
{
    // Sized from parameterCount first; an index whose lookup fails is reported by EXPECT_TRUE and
    // keeps a default-constructed entry, so the comparisons that follow still run.
    std::vector<ParameterInfo> list(size_t(plugin.parameterCount()));
    for (int32 i = 0; i < int32(list.size()); ++i)
        EXPECT_TRUE(plugin.parameterInfo(i, list[size_t(i)]));
    return list;
}

// Linear search by id that returns nullptr when the id is absent; the callers dereference the
// result at once, so they only ask for ids that the list must contain.
const ParameterInfo* byId(const std::vector<ParameterInfo>& list, ParamID id)
{
    for (const auto& info : list)
        if (info.id == id)
            return &info;
    return nullptr;
}

}  // namespace

// The row count is the size of kOrdinary, 102 rows, and each row must appear at the same index as
// in the table.
TEST(ControllerE2E, OrdinaryHostSeesThe102Parameters)
{
    // The host name passed here decides which parameter list the controller builds; this name
    // matches none of the special hosts tested below.
    auto plugin = loadPlugin("Tvk3 Test Host");
    ASSERT_NE(plugin, nullptr);
    const auto list = parameterList(*plugin);
    // Compared as a size first, so that a longer or shorter list stops the test before list[i]
    // could run past either array.
    ASSERT_EQ(list.size(), std::size(kOrdinary));
    for (size_t i = 0; i < list.size(); ++i) {
        const Row& row = kOrdinary[i];
        const ParameterInfo& info = list[i];
        SCOPED_TRACE(row.title);
        EXPECT_EQ(info.id, row.id);
        EXPECT_EQ(toUtf8(info.title), row.title);
        EXPECT_EQ(info.shortTitle[0], 0);
        EXPECT_EQ(info.stepCount, row.steps);
        // A tolerance rather than exact equality, because defaults such as 15.0 / 63.0 and 80.0 /
        // 260.0 are quotients.
        EXPECT_NEAR(info.defaultNormalizedValue, row.def, 1e-12);
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.unitId, 0);
        // Only four parameters carry units: id 0 in dB, id 12 in ms, ids 10 and 83 in steps; every
        // other parameter's unit string is empty.
        const char* units = row.id == 0 ? "dB" : row.id == 12 ? "ms" : (row.id == 10 || row.id == 83) ? "steps" : "";
        EXPECT_EQ(toUtf8(info.units), units);
    }
    // Start values that differ from the defaults: the engine's own (single precision).
    IEditController* c = plugin->controller();
    // Compared exactly with a float widened to double, because the engine holds these start values
    // in single precision; for example, CutOff starts at double(0.054688f) although its listed
    // default is 0.15.
    EXPECT_EQ(c->getParamNormalized(3), double(0.054688f));
    // Each of these start values differs from its row's default, for example Resonance at 0.296875
    // against 1 and Pattern Sync at 1.0 against 0; Volume is checked too and matches its default
    // of 1.0.
    EXPECT_DOUBLE_EQ(c->getParamNormalized(4), 0.296875);
    EXPECT_DOUBLE_EQ(c->getParamNormalized(5), 0.375);
    EXPECT_EQ(c->getParamNormalized(6), double(0.742188f));
    EXPECT_EQ(c->getParamNormalized(7), double(0.695313f));
    EXPECT_DOUBLE_EQ(c->getParamNormalized(8), 0.59375);
    EXPECT_DOUBLE_EQ(c->getParamNormalized(11), 1.0);
    EXPECT_DOUBLE_EQ(c->getParamNormalized(82), 1.0);
    EXPECT_DOUBLE_EQ(c->getParamNormalized(84), 0.5);
    EXPECT_DOUBLE_EQ(c->getParamNormalized(87), 0.5);
    EXPECT_DOUBLE_EQ(c->getParamNormalized(0), 1.0);
}

// The three names differ in case and in the words around them, so the host is recognised by the
// word alone, whatever its case or position in the name.
TEST(ControllerE2E, PreSonusHostSeesLaneParametersAutomatable)
{
    for (const char* host : {"PreSonus Studio One", "my presonus host", "PRESONUS"}) {
        SCOPED_TRACE(host);
        auto plugin = loadPlugin(host);
        ASSERT_NE(plugin, nullptr);
        const auto list = parameterList(*plugin);
        // 134 = 102 ordinary rows − 1 ("step", id 49) + 33 ids from 48 to 80.
        ASSERT_EQ(list.size(), 134u);
        // The ordinary list without "step", then 48..80.
        size_t i = 0;
        for (const Row& row : kOrdinary) {
            // Id 49 is taken out of its ordinary place because it reappears inside the run 48..80
            // at the end.
            if (row.id == 49)
                continue;
            EXPECT_EQ(list[i].id, row.id);
            EXPECT_EQ(toUtf8(list[i].title), row.title);
            ++i;
        }
        // The run 48..80 follows straight after the ordinary rows; its first entry, 48, is
        // "SeqParam Speed" and starts at 1.0.
        EXPECT_EQ(list[i].id, 48u);
        EXPECT_EQ(toUtf8(list[i].title), "SeqParam Speed");
        EXPECT_EQ(list[i].defaultNormalizedValue, 1.0);
        // Ids 49..80 are titled step1..step32 (id − 48) and default to 0.5; every id in the run is
        // flagged automatable only.
        for (ParamID id = 48; id <= 80; ++id, ++i) {
            EXPECT_EQ(list[i].id, id);
            EXPECT_EQ(list[i].flags, A) << id;
            if (id > 48) {
                EXPECT_EQ(toUtf8(list[i].title), "step" + std::to_string(id - 48));
                EXPECT_EQ(list[i].defaultNormalizedValue, 0.5);
            }
        }
        // These are read-only or hidden in the ordinary list (some also read-only and hidden); for
        // this host each becomes plainly automatable.
        for (ParamID id : {15u, 22u, 26u, 34u, 35u, 36u, 37u, 38u, 39u, 40u, 41u, 47u, 86u, 101u, 102u, 103u})
            EXPECT_EQ(byId(list, id)->flags, A) << id;
        // Id 81 changes from hidden list to automatable list, while PitchBend (33) stays read-only
        // and hidden and Pattern Trigger (14) keeps its ordinary flags.
        EXPECT_EQ(byId(list, 81)->flags, A | L);
        EXPECT_EQ(byId(list, 33)->flags, R | H);
        EXPECT_EQ(byId(list, 14)->flags, A | L);
    }
}

TEST(ControllerE2E, AbletonHostHidesPatternTrigger)
{
    // Both the full product name and the bare uppercase word are recognised.
    for (const char* host : {"Ableton Live 11 Suite", "ABLETON"}) {
        auto plugin = loadPlugin(host);
        ASSERT_NE(plugin, nullptr);
        const auto list = parameterList(*plugin);
        // The length stays 102; only the flags of Pattern Trigger change, from automatable list to
        // read-only and hidden.
        EXPECT_EQ(list.size(), 102u);
        EXPECT_EQ(byId(list, 14)->flags, R | H) << host;
    }
    // A name holding both words gets both treatments: the 134-entry list with the run 48..80 and
    // Pattern Trigger hidden.
    auto both = loadPlugin("Ableton bridge for PreSonus");
    ASSERT_NE(both, nullptr);
    const auto list = parameterList(*both);
    EXPECT_EQ(list.size(), 134u);
    EXPECT_EQ(byId(list, 14)->flags, R | H);
    EXPECT_EQ(byId(list, 48)->flags, A);
}

// Adds one helper to the shared plugin fixture, which supplies the loaded controller.
class ControllerE2EFixture : public PluginFixture {
protected:
    std::string text(ParamID id, double value)
    {
        String128 s{};
        if (controller()->getParamStringByValue(id, value, s) != kResultOk)
            return "<none>";
        return toUtf8(s);
    }
};

// Each case is checked both ways: value to text, then that text parsed back and shown again must
// give the same text; the parsed value itself may differ from the case's value.
TEST_F(ControllerE2EFixture, TextsRoundTrip)
{
    struct Case {
        ParamID id;
        double value;
        const char* text;
    };
    // Displayed step counts start at 1: Nb Step (63 steps) at 1.0 reads "64", and SeqParamLength
    // at 0.0 reads "1".
    const Case cases[] = {
        {84, 0.5, "X 1"},       {87, 0.5, "SCOPE"},        {47, 1.0, "SEQSPEED"},
        {23, 0.0, "Overdrive"}, {81, 0.0, "ON"},           {26, 1.0, "Arp"},
        {17, 1.0, "On"},        {17, 0.0, "Off"},          {2, 0.5, "0.5000"},
        {133, 0.75, "0.7500"},  {27, 80.0 / 260, "120"},   {10, 1.0, "64"},
        {83, 0.0, "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.id, c.value), c.text) << c.id;
        std::u16string s = toUtf16(c.text);
        // Starts at −1 so that a call which succeeded without writing a value would show up in the
        // second text.
        ParamValue v = -1;
        ASSERT_EQ(controller()->getParamValueByString(c.id, s.data(), v), kResultOk) << c.text;
        EXPECT_EQ(text(c.id, v), c.text) << c.id;
    }
    // Id 44 is not in any parameter list, so no text can be produced for it.
    EXPECT_EQ(text(44, 0.5), "<none>");
    std::u16string bad = u"LOUD";
    ParamValue v = 0;
    // A text that none of the Disto Select entries has is refused with kResultFalse instead of
    // being mapped to an entry.
    EXPECT_EQ(controller()->getParamValueByString(23, bad.data(), v), kResultFalse);
}

TEST_F(ControllerE2EFixture, MidiMappingPitchBendAlwaysCcOnlyWhenAssigned)
{
    FUnknownPtr<IMidiMapping> mapping(controller());
    ASSERT_TRUE(mapping);
    // With MIDI Assign (40) at 0, pitch bend still maps to PitchBend (33), but CC 21 maps to
    // nothing.
    controller()->setParamNormalized(40, 0.0);
    ParamID id = 0;
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, kPitchBend, id), kResultOk);
    EXPECT_EQ(id, 33u);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 21, id), kResultFalse);
    controller()->setParamNormalized(40, 1.0);
    // With MIDI Assign at 1, CC 21 maps to CutOff (3), here on channel 5, so the channel does not
    // limit the mapping.
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 5, 21, id), kResultOk);
    EXPECT_EQ(id, 3u);
    // Only event bus 0 is mapped; bus 1 is refused even for pitch bend.
    EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, kPitchBend, id), kResultFalse);
    // Switching "MIDI Assign" asks the host to reload the mapping.
    bool asked = false;
    // The fixture's handler records every restartComponent call; the test passes if any of them
    // carried kMidiCCAssignmentChanged.
    for (int32 flags : handler().restartFlags())
        asked |= (flags & kMidiCCAssignmentChanged) != 0;
    EXPECT_TRUE(asked);
}

TEST_F(ControllerE2EFixture, ProcessorMessagesUpdateParameters)
{
    // 137 doubles; the byte count sent below is 137 × 8 = 1096.
    std::vector<double> values(137);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = double((i * 7) % 100) / 100.0;
    ASSERT_EQ(plugin().sendBinary(Direction::ToController, "UpdateControllerParams", values.data(), 1096), kResultOk);
    for (ParamID id = 0; id < 136; ++id) {
        // Ids 13 and 44 are in no list, and 48 and 50..80 exist only for the PreSonus-style host,
        // so only the ids of this ordinary list are checked.
        if (id == 13 || id == 44 || (id >= 48 && id <= 80 && id != 49))
            continue;
        EXPECT_DOUBLE_EQ(controller()->getParamNormalized(id), values[id]) << id;
    }

    // 136 doubles, 1080 bytes, one short of the expected size; the message is refused as a whole.
    std::vector<double> other(136, 0.9);
    EXPECT_EQ(plugin().sendBinary(Direction::ToController, "UpdateControllerParams", other.data(), 1080),
              kResultFalse);
    // Parameter 1 still holds the earlier value, so no part of the refused message was applied.
    EXPECT_DOUBLE_EQ(controller()->getParamNormalized(1), values[1]);

    // The payload is a pair of doubles, 16 bytes: the parameter id (30, HostPlaying) then its new
    // normalized value.
    const double outparam[2] = {30.0, 1.0};
    EXPECT_EQ(plugin().sendBinary(Direction::ToController, "outparam", outparam, 16), kResultOk);
    EXPECT_EQ(controller()->getParamNormalized(30), 1.0);
}

TEST_F(ControllerE2EFixture, NoEditorViewYetForOtherNames)
{
    // A named view and a null name both give no view.
    EXPECT_EQ(controller()->createView("Editor"), nullptr);
    EXPECT_EQ(controller()->createView(nullptr), nullptr);
}
