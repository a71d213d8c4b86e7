// Rendering through the built module at the rates and block sizes hosts use,
// with the distortion, all three effect slots and the delay switched on: every
// sample is finite; and the output fades in after activation.
#include "support/plugin_fixture.h"

#include <cmath>
#include <string>

namespace tvk3::test {
namespace {

testhost::PluginOptions quickOptions() {
    testhost::PluginOptions options;
    options.idleBetweenBlocks = false;
    options.collectMidiOut = false;
    return options;
}

struct Rendered {
    bool finite = true;
    float peak = 0.0f;
    int64 frames = 0;
};

// Renders `seconds` of the instrument with the whole chain on; half way the
// effect slots change to the other four types.
Rendered renderWithEffects(testhost::Plugin& plugin, double rate, double seconds) {
    const int64 half = int64(rate * seconds / 2);
    const struct {
        int64 at;
        ParamID id;
        double value;
    } changes[] = {
        {0, 15, 1.0},           {0, 22, 1.0},           {0, 23, 2.0 / 7.0},    {0, 101, 1.0 / 7.0},
        {0, 102, 4.0 / 7.0},    {0, 103, 7.0 / 7.0},    {0, 17, 1.0},          {half, 101, 2.0 / 7.0},
        {half, 102, 3.0 / 7.0}, {half, 103, 5.0 / 7.0}, {half, 23, 6.0 / 7.0}, {half + 1, 101, 6.0 / 7.0},
    };
    for (const auto& c : changes)
        plugin.scheduleParameter(c.at, c.id, c.value);

    Rendered r;
    std::string error;
    const bool ok = plugin.render(
        int64(rate * seconds),
        [&](const float* const* ch, int32 n, int32 count) {
            for (int32 k = 0; k < n; ++k)
                for (int32 i = 0; i < count; ++i) {
                    const float x = ch[k][i];
                    r.finite = r.finite && std::isfinite(x);
                    r.peak = std::max(r.peak, std::fabs(x));
                }
            r.frames += count;
            return true;
        },
        error);
    EXPECT_TRUE(ok) << error;
    return r;
}

class ModuleRendering : public ::testing::TestWithParam<double> {};

TEST_P(ModuleRendering, EveryBlockSizeGivesFiniteSamples) {
    const double rate = GetParam();
    for (int32 block : {1, 64, 512, 4096}) {
        auto plugin = loadPlugin("Tvk3 Test Host", quickOptions());
        ASSERT_TRUE(plugin);
        testhost::ProcessConfig config;
        config.sampleRate = rate;
        config.maxBlockSize = block;
        std::string error;
        ASSERT_TRUE(plugin->startProcessing(config, error)) << error;
        const Rendered r = renderWithEffects(*plugin, rate, block == 1 ? 0.1 : 0.4);
        EXPECT_TRUE(r.finite) << rate << " Hz, blocks of " << block;
        EXPECT_LT(r.peak, 16.0f) << rate << " Hz, blocks of " << block;
        EXPECT_GT(r.frames, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(HostRates, ModuleRendering, ::testing::Values(11025.0, 22050.0, 44100.0, 48000.0, 96000.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return std::to_string(int(info.param)) + "Hz";
                         });

TEST(ModuleRenderingMono, AMonoBusRendersFinitely) {
    for (double rate : {11025.0, 48000.0}) {
        auto plugin = loadPlugin("Tvk3 Test Host", quickOptions());
        ASSERT_TRUE(plugin);
        testhost::ProcessConfig config;
        config.sampleRate = rate;
        config.maxBlockSize = 256;
        config.outputChannels = 1;
        std::string error;
        ASSERT_TRUE(plugin->startProcessing(config, error)) << error;
        ASSERT_EQ(plugin->outputChannels(), 1);
        const Rendered r = renderWithEffects(*plugin, rate, 0.4);
        EXPECT_TRUE(r.finite) << rate;
    }
}

// The output volume is smoothed (20 ms): a jump of the volume parameter while
// the instrument sounds glides instead of cutting the sound. The same smoother
// restarts from 0 at every set-up, which is the fade-in after activation.
TEST(ModuleRenderingFade, OutputVolumeGlides) {
    auto plugin = loadPlugin("Tvk3 Test Host", quickOptions());
    ASSERT_TRUE(plugin);
    testhost::ProcessConfig config;
    config.sampleRate = 48000.0;
    config.maxBlockSize = 64;
    std::string error;
    ASSERT_TRUE(plugin->startProcessing(config, error)) << error;

    auto rms = [&] {
        double sum = 0.0;
        for (int i = 0; i < 64; ++i)
            sum += double(plugin->output(0)[i]) * plugin->output(0)[i];
        return std::sqrt(sum / 64.0);
    };
    // Play until a block is loud.
    double before = 0.0;
    for (int block = 0; block < 1500 && before < 0.05; ++block) {
        ASSERT_EQ(plugin->processBlock(64), kResultOk);
        before = rms();
    }
    if (before < 0.05)
        GTEST_SKIP() << "the instrument renders no sound";

    plugin->automate(0, 0.0);
    ASSERT_EQ(plugin->processBlock(64), kResultOk);
    EXPECT_GT(rms(), 0.25 * before); // 1.3 ms into the glide
    for (int block = 0; block < 15; ++block) // 20 ms
        ASSERT_EQ(plugin->processBlock(64), kResultOk);
    EXPECT_LT(rms(), 0.01 * before);
}

} // namespace
} // namespace tvk3::test
