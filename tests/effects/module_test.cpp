// The effects through the built module over long renders: the tails of the
// delay, choruses and flanger end in zeros (never in subnormal samples), the
// host's floating-point mode is left as it was, and the four-band fuzz adds
// no DC offset to the output.
#include "support/plugin_fixture.h"

#include <cmath>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace tvk3::test {
namespace {

class EffectsModule : public PluginFixture {
protected:
    testhost::PluginOptions pluginOptions() const override {
        testhost::PluginOptions options;
        options.idleBetweenBlocks = false;
        options.collectMidiOut = false;
        return options;
    }

    void start(int32 maxBlock) {
        testhost::ProcessConfig config;
        config.maxBlockSize = maxBlock;
        startProcessing(config);
    }

    // Renders `frames` in full blocks; calls `check` with each channel's block.
    template <class Check>
    void render(int64 frames, Check check) {
        const int32 block = plugin().config().maxBlockSize;
        for (int64 done = 0; done < frames; done += block) {
            ASSERT_EQ(plugin().processBlock(block), kResultOk);
            for (int32 ch = 0; ch < plugin().outputChannels(); ++ch)
                check(plugin().output(ch), block);
        }
    }
};

TEST_F(EffectsModule, LongTailsOfTheDelayChorusesAndFlangerEndInZerosNotSubnormals) {
    start(4096);
    // Delay on, feedback 0.7, no filter; ST CHORUS, MONO CHORUS and FLANGER.
    for (auto [id, value] : {std::pair<ParamID, double>{15, 1.0}, {20, 0.7}, {21, 0.5}, {19, 0.8},
                             {101, 4.0 / 7.0}, {102, 5.0 / 7.0}, {103, 7.0 / 7.0}})
        plugin().automate(id, value);

#if defined(__x86_64__)
    // The host's mode (no flushing) is given back after every block.
    const unsigned int hostMode = _mm_getcsr() & ~0x8040u;
    _mm_setcsr(hostMode);
#endif

    // The default pattern for two seconds, then five minutes of silence.
    transport().playing = true;
    float peak = 0.0f;
    render(2 * 44100, [&](const float* x, int32 n) {
        for (int32 i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(x[i]));
    });
    ASSERT_GT(peak, 0.05f);
    transport().playing = false;

    int64 subnormal = 0, nonZeroLate = 0;
    const int64 silence = 300 * 44100;
    render(silence, [&](const float* x, int32 n) {
        for (int32 i = 0; i < n; ++i)
            subnormal += std::fpclassify(x[i]) == FP_SUBNORMAL;
    });
    EXPECT_EQ(subnormal, 0);
#if defined(__x86_64__)
    EXPECT_EQ(_mm_getcsr() & ~0x3fu, hostMode & ~0x3fu);  // control bits; the low six are sticky flags
#endif

    // The tails have died away completely by now.
    render(44100, [&](const float* x, int32 n) {
        for (int32 i = 0; i < n; ++i)
            nonZeroLate += x[i] != 0.0f;
    });
    EXPECT_EQ(nonZeroLate, 0);
}

TEST_F(EffectsModule, TheFourBandFuzzLeavesNoDcOffset) {
    start(512);
    plugin().automate(101, 6.0 / 7.0);  // 4BAND-FUZZ in slot 0
    transport().playing = true;
    double sum[2] = {0.0, 0.0};
    int64 count = 0;
    float peak = 0.0f;
    const int32 block = 512;
    for (int64 done = 0; done < 10 * 44100; done += block) {
        ASSERT_EQ(plugin().processBlock(block), kResultOk);
        for (int32 ch = 0; ch < 2; ++ch) {
            const float* x = plugin().output(ch);
            for (int32 i = 0; i < block; ++i) {
                sum[ch] += x[i];
                peak = std::max(peak, std::fabs(x[i]));
            }
        }
        count += block;
    }
    ASSERT_GT(peak, 0.1f);
    EXPECT_NEAR(sum[0] / double(count), 0.0, 0.001);
    EXPECT_NEAR(sum[1] / double(count), 0.0, 0.001);
}

} // namespace
} // namespace tvk3::test
