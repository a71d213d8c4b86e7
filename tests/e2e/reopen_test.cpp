// A project saved and reopened in a host that reads the parameter defaults
// once and re-reads the values only when the plug-in asks: the reopened
// instance must render exactly as the saved one did.
#include "support/plugin_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace tvk3::test {
namespace {

constexpr int64 kFrames = 4 * 44100;

// What a host keeps of a project: the component state and its own values.
struct SavedProject {
    std::vector<uint8> state;
    std::vector<testhost::Plugin::HostValue> values;
};

void startProcessing(testhost::Plugin& plugin) {
    std::string error;
    testhost::ProcessConfig config; // 44.1 kHz, 512-sample blocks, stereo
    ASSERT_TRUE(plugin.startProcessing(config, error)) << error;
}

// One block with the transport stopped (nothing sounds, pending changes land).
void stoppedBlock(testhost::Plugin& plugin) {
    plugin.transport().playing = false;
    ASSERT_EQ(plugin.processBlock(512), kResultOk);
    plugin.transport().playing = true;
}

std::vector<float> renderStereo(testhost::Plugin& plugin) {
    std::string error;
    std::vector<float> out;
    out.reserve(size_t(kFrames) * 2);
    EXPECT_TRUE(plugin.render(
        kFrames,
        [&](const float* const* ch, int32 n, int32 count) {
            for (int32 i = 0; i < count; ++i)
                for (int32 k = 0; k < 2; ++k)
                    out.push_back(ch[std::min(k, n - 1)][i]);
            return true;
        },
        error))
        << error;
    return out;
}

double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s)
        sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return INFINITY;
    float d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// Every value the host may write back is the controller's current value
// (read-only ones are the processor's own and are never sent back).
void expectHostInStep(testhost::Plugin& plugin) {
    for (const auto& v : plugin.hostValues())
        if (!(v.flags & ParameterInfo::kIsReadOnly)) {
            EXPECT_EQ(v.value, plugin.controller()->getParamNormalized(v.id)) << "parameter " << v.id;
        }
}

void sendStep(testhost::Plugin& plugin, const char* key, int32 step, int32 value) {
    int32 payload[2] = {step, value};
    ASSERT_EQ(plugin.sendBinary(Direction::ToComponent, key, payload, sizeof payload), kResultOk);
}

struct ReopenCase {
    const char* name;
    // Done in the original instance before the project is saved.
    std::function<void(testhost::Plugin&)> edit;
    // Both instances run one block with the transport stopped before playing
    // (the original saves after it).
    bool stoppedBlockFirst;
};

class ReopenedProject : public ::testing::TestWithParam<ReopenCase> {};

TEST_P(ReopenedProject, RendersExactlyAsTheSavedInstance) {
    const ReopenCase& c = GetParam();
    SavedProject project;
    std::vector<float> original;
    {
        auto a = loadPlugin();
        ASSERT_TRUE(a);
        c.edit(*a);
        startProcessing(*a);
        if (c.stoppedBlockFirst)
            stoppedBlock(*a);
        a->idle(40); // the processor's status messages reach the controller
        expectHostInStep(*a);
        std::string error;
        ASSERT_TRUE(a->getState(project.state, error)) << error;
        project.values = a->hostValues();
        original = renderStereo(*a);
    }
    ASSERT_GT(rms(original), 0.01);

    auto b = loadPlugin();
    ASSERT_TRUE(b);
    std::string error;
    ASSERT_TRUE(b->setState(project.state, error)) << error;
    b->sendHostValues(project.values);
    startProcessing(*b);
    if (c.stoppedBlockFirst)
        stoppedBlock(*b);
    const std::vector<float> reopened = renderStereo(*b);
    EXPECT_EQ(maxDifference(original, reopened), 0.0f) << "RMS " << rms(original) << " vs " << rms(reopened);
}

INSTANTIATE_TEST_SUITE_P(
    Projects, ReopenedProject,
    ::testing::Values(
        ReopenCase{"Untouched", [](testhost::Plugin&) {}, false},
        ReopenCase{"PatternEditedWaveChosenParametersAutomated",
                   [](testhost::Plugin& p) {
                       sendStep(p, "SetNote", 2, 20);
                       sendStep(p, "SetAccent", 3, 1);
                       sendStep(p, "SetSlide", 4, 0);
                       // A wave chosen in the editor: the processor reports it.
                       p.sendFloat(Direction::ToComponent, "setwaveform", 9.0 / 31.0);
                       p.automate(3, 0.3);   // CutOff
                       p.automate(4, 0.8);   // Resonance
                       p.automate(23, 1.0);  // Disto Select
                       p.automate(12, 0.2);  // Slide Time
                   },
                   false},
        // Stopped, the switch happens at once and recalls the pattern's
        // parameter set, which the processor then reports.
        ReopenCase{"PatternSwitchedWithItsParameterSet",
                   [](testhost::Plugin& p) {
                       p.automate(14, 2.0 / 31.0);
                       p.automate(8, 0.7); // Gate, now held in that pattern's set
                   },
                   true}),
    [](const ::testing::TestParamInfo<ReopenCase>& info) { return std::string(info.param.name); });

// Units that keep their own copy of a control (distortion types, effects, the
// delay) sound alike whether a value was set live on a fresh instance or
// reached a fresh instance through its saved state: every unit starts on the
// values a restored state would give it. The values land in a stopped block
// before the save (some are hidden from the host, which keeps no copy).
ReopenCase unitCase(const char* name, std::vector<std::pair<ParamID, double>> values) {
    return ReopenCase{name,
                      [values](testhost::Plugin& p) {
                          for (const auto& [id, value] : values)
                              p.automate(id, value);
                      },
                      true};
}

INSTANTIATE_TEST_SUITE_P(
    UnitsWithOwnCopies, ReopenedProject,
    ::testing::Values(unitCase("DistortionType0", {{22, 1.0}, {23, 0.0 / 7}}),
                      unitCase("DistortionType1", {{22, 1.0}, {23, 1.0 / 7}}),
                      unitCase("DistortionType2", {{22, 1.0}, {23, 2.0 / 7}}),
                      unitCase("DistortionType3", {{22, 1.0}, {23, 3.0 / 7}}),
                      unitCase("DistortionType4", {{22, 1.0}, {23, 4.0 / 7}}),
                      unitCase("DistortionType5", {{22, 1.0}, {23, 5.0 / 7}}),
                      unitCase("DistortionType6", {{22, 1.0}, {23, 6.0 / 7}}),
                      unitCase("DistortionType7", {{22, 1.0}, {23, 7.0 / 7}}),
                      unitCase("DistortionType3Param1Moved", {{22, 1.0}, {23, 3.0 / 7}, {24, 0.8}}),
                      unitCase("EffectReverb", {{101, 1.0 / 7}}),
                      unitCase("EffectEchoverb", {{101, 2.0 / 7}}),
                      unitCase("EffectSynthverb", {{101, 3.0 / 7}}),
                      unitCase("EffectStChorus", {{101, 4.0 / 7}}),
                      unitCase("EffectMonoChorus", {{101, 5.0 / 7}}),
                      unitCase("EffectFourBandFuzz", {{101, 6.0 / 7}}),
                      unitCase("EffectFlanger", {{101, 7.0 / 7}}),
                      unitCase("DelayOn", {{15, 1.0}}),
                      unitCase("SubOscillatorOn", {{42, 0.7}})),
    [](const ::testing::TestParamInfo<ReopenCase>& info) { return std::string(info.param.name); });

// ---- what the host learns and when --------------------------------------------------------

class HostValues : public PluginFixture {};

TEST_F(HostValues, InsertReportsTheStartValuesAndKeepsTheTableDefaults) {
    EXPECT_GE(plugin().valueRereads(), 1);
    expectHostInStep(plugin());
    struct Row {
        ParamID id;
        double def;
        float start; // the engine's start value
    };
    const Row rows[] = {{3, 0.15, 0.054688f}, {4, 1, 0.296875f}, {5, 0.1, 0.375f}, {6, 0.9, 0.742188f},
                        {7, 1, 0.695313f},    {8, 0.5, 0.59375f}, {11, 0, 1.0f},    {84, 0, 0.5f},
                        {117, 0.2, 0.6f}};
    for (const Row& r : rows) {
        EXPECT_EQ(float(controller()->getParamNormalized(r.id)), r.start) << r.id;
        ParameterInfo info{};
        for (int32 i = 0; i < plugin().parameterCount(); ++i)
            if (plugin().parameterInfo(i, info) && info.id == r.id)
                break;
        EXPECT_EQ(info.id, r.id);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, r.def) << r.id;
    }
}

TEST_F(HostValues, StateLoadIsAnnouncedWithItsValues) {
    // A state whose values differ: taken from a second instance with edits.
    std::vector<uint8> state;
    {
        auto other = loadPlugin();
        ASSERT_TRUE(other);
        other->sendFloat(Direction::ToComponent, "setwaveform", 1.0);
        std::string error;
        ASSERT_TRUE(other->getState(state, error)) << error;
    }
    const int32 before = plugin().valueRereads();
    std::string error;
    ASSERT_TRUE(plugin().setState(state, error)) << error;
    EXPECT_EQ(plugin().valueRereads(), before + 1);
    ParamValue wave = 0;
    ASSERT_TRUE(plugin().hostValue(45, wave));
    EXPECT_EQ(wave, 1.0);
    expectHostInStep(plugin());
}

TEST_F(HostValues, ProcessorBurstsAreAnnouncedOncePerMessage) {
    struct Case {
        const char* label;
        std::function<void()> send;
        int32 rereads;
    };
    std::vector<float> sync(136);
    for (ParamID id = 0; id < 136; ++id)
        sync[id] = float(controller()->getParamNormalized(id));
    const Case cases[] = {
        {"syncparam with nothing new", [&] { plugin().sendBinary(Direction::ToController, "syncparam", sync.data(), 544); }, 0},
        {"syncparam changing three values",
         [&] {
             std::vector<float> v = sync;
             v[3] = 0.25f;
             v[4] = 0.5f;
             v[100] = 0.0f;
             plugin().sendBinary(Direction::ToController, "syncparam", v.data(), 544);
         },
         1},
        {"UpdateControllerParams",
         [&] {
             std::vector<double> v(137, 0.25);
             plugin().sendBinary(Direction::ToController, "UpdateControllerParams", v.data(), 1096);
         },
         1},
        {"outparam of Waveform2",
         [&] {
             const double record[2] = {45.0, 0.75};
             plugin().sendBinary(Direction::ToController, "outparam", record, 16);
         },
         1},
        // Read-only values are the processor's own: the host never sends them back.
        {"outparam of HostPlaying",
         [&] {
             const double record[2] = {30.0, 1.0};
             plugin().sendBinary(Direction::ToController, "outparam", record, 16);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int32 before = plugin().valueRereads();
        c.send();
        EXPECT_EQ(plugin().valueRereads(), before + c.rereads);
        expectHostInStep(plugin());
    }
}

} // namespace
} // namespace tvk3::test
