// Input that must change nothing, through the built module as a host drives
// it: states with values no parameter takes, "RandomCustom" at rest, a lane
// point that does not exist, and an export that cannot be written (which the
// editor must hear about).
#include "support/pattern_digest.h"
#include "support/plugin_fixture.h"

#include "fuzz/state_values.h"
#include "plugin/records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace tvk3::test {
namespace {

std::vector<uint8> stateOf(testhost::Plugin& p) {
    std::vector<uint8> bytes;
    std::string error;
    EXPECT_TRUE(p.getState(bytes, error)) << error;
    return bytes;
}

// The patterns a state holds (lengths, steps, names).
std::string patternsOf(testhost::Plugin& p) { return patternDigest(stateOf(p)); }

// Every controller value inside 0..1 and a block of finite samples.
void expectSane(testhost::Plugin& p) {
    for (int32 i = 0; i < p.parameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_TRUE(p.parameterInfo(i, info));
        const double v = p.controller()->getParamNormalized(info.id);
        ASSERT_TRUE(v >= 0.0 && v <= 1.0) << "parameter " << info.id << " = " << v;
    }
    ASSERT_EQ(p.processBlock(512), kResultOk);
    for (int32 ch = 0; ch < 2; ++ch)
        for (int32 i = 0; i < 512; ++i)
            ASSERT_TRUE(std::isfinite(p.output(ch)[i]));
}

class RefusedInput : public PluginFixture {};

// Values that are not numbers, infinities and values outside 0..1, in every
// parameter slot of an otherwise valid state: skipped or clamped by the
// processor and the controller alike, never a crash.
TEST_F(RefusedInput, StateValuesOutsideTheRangeInEverySlotAreSkippedOrClamped) {
    startProcessing();
    const std::vector<uint8> valid = stateOf(plugin());
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 2.0f, -1.0f,
                              std::numeric_limits<float>::max()};
    std::string error;
    for (float value : specials) {
        SCOPED_TRACE(value);
        for (int32 id = 0; id < 136; ++id) {
            SCOPED_TRACE(id);
            plugin().setState(fuzz::withParameter(valid, id, value), error);
            ASSERT_NO_FATAL_FAILURE(expectSane(plugin()));
        }
        plugin().setState(fuzz::withEveryParameter(valid, value), error);
        ASSERT_NO_FATAL_FAILURE(expectSane(plugin()));
    }
    // A not-a-number pattern trigger keeps the selected pattern and its length.
    ASSERT_TRUE(plugin().setState(valid, error)) << error;
    const double steps = controller()->getParamNormalized(10);
    ASSERT_TRUE(plugin().setState(fuzz::withParameter(valid, 14, std::nanf("")), error)) << error;
    EXPECT_EQ(controller()->getParamNormalized(10), steps);
}

// "RandomCustom" (29): 0 is its value at rest and does nothing however often
// a host sends it; 1/6 randomises the notes once per edit.
TEST_F(RefusedInput, RandomCustomAtZeroLeavesEveryPatternAndOneSixthRandomisesOncePerEdit) {
    startProcessing();
    process(2);
    const std::string before = patternsOf(plugin());
    for (int k = 0; k < 5; ++k) {
        plugin().automate(29, 0.0);
        process(3);
    }
    EXPECT_EQ(patternsOf(plugin()), before);

    plugin().automate(29, 1.0 / 6.0);
    process(1);
    const std::string once = patternsOf(plugin());
    EXPECT_NE(once, before);
    process(20);
    EXPECT_EQ(patternsOf(plugin()), once) << "no further change without an edit";
    plugin().automate(29, 0.0);
    process(3);
    EXPECT_EQ(patternsOf(plugin()), once);
    plugin().automate(29, 1.0 / 6.0);
    process(1);
    EXPECT_NE(patternsOf(plugin()), once);
}

// "SetStepValue" for a point the lane does not have changes nothing: the
// selected lane (VOLUME) stays off, so the instance renders as a fresh one.
TEST_F(RefusedInput, StepValueForAMissingPointChangesNothing) {
    auto render = [](testhost::Plugin& p) {
        std::vector<float> out;
        std::string error;
        EXPECT_TRUE(p.render(
            44100, [&](const float* const* ch, int32, int32 n) { out.insert(out.end(), ch[0], ch[0] + n); return true; },
            error))
            << error;
        return out;
    };
    auto fresh = loadPlugin();
    ASSERT_TRUE(fresh);
    std::string error;
    testhost::ProcessConfig config;
    ASSERT_TRUE(fresh->startProcessing(config, error)) << error;
    const std::vector<float> expected = render(*fresh);

    const std::string before = patternsOf(plugin());
    for (int32 point : {32, -1, std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min()}) {
        uint8 record[24] = {};
        const double value = 0.0;
        std::memcpy(record + 12, &point, sizeof point);
        std::memcpy(record + 16, &value, sizeof value);
        ASSERT_EQ(plugin().sendBinary(Direction::ToComponent, "SetStepValue", record, sizeof record), kResultOk);
    }
    EXPECT_EQ(patternsOf(plugin()), before);
    ASSERT_TRUE(plugin().startProcessing(config, error)) << error;
    EXPECT_EQ(render(plugin()), expected);
}

// An export that writes no file is reported to the controller (and from there
// to the editor) with the path it aimed at; one that succeeds is not.
TEST_F(RefusedInput, FailedExportIsReportedToTheController) {
    const std::string dir = scratchDir();
    // A regular file where a folder must be: no process, root included, can
    // write below it.
    const std::string blocker = dir + "/not-a-folder";
    { std::FILE* f = std::fopen(blocker.c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
    for (const char* extension : {"tvk3", "303", "pat", "phptr", "mid", "b303"}) {
        for (bool writable : {false, true}) {
            SCOPED_TRACE(std::string(extension) + (writable ? " writable" : " not writable"));
            messages().clear();
            const std::string path = (writable ? dir : blocker) + "/exported." + extension;
            const std::vector<uint8_t> request = makePatternExportRequest(-1, 0, path, extension);
            ASSERT_EQ(plugin().sendBinary(Direction::ToComponent, "PatternExport", request.data(),
                                          uint32(request.size())),
                      kResultOk);
            const auto* report = messages().last(Direction::ToController, "exportfailed");
            EXPECT_EQ(std::filesystem::exists(path), writable);
            if (writable) {
                EXPECT_EQ(report, nullptr);
            } else {
                ASSERT_NE(report, nullptr);
                const auto bytes = report->binaryValue("exportfailed");
                ASSERT_TRUE(bytes);
                EXPECT_EQ(std::string(bytes->begin(), bytes->end()), path);
            }
        }
    }
}

} // namespace
} // namespace tvk3::test
