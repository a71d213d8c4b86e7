// The UI side and the audio thread on one instance at once, as a host runs
// them: an audio thread renders 256-frame blocks with a playing transport and
// host automation (pattern trigger, slot types, the random functions, sync
// type, recording, notes) while this thread loads and saves states, sends
// every command of the receiver in random order, moves controller parameters
// and serves the run loop (the processor's timer). Built with
// ThreadSanitizer (tools/run.sh tsan) it runs for TVK3_STRESS_SECONDS
// seconds and must end without a report; elsewhere it checks that nothing
// fails or hangs.
#include "threads_support.h"

#include "plugin/paramtable.h"
#include "support/command_catalog.h"

#include <chrono>
#include <cstdlib>
#include <random>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

double stressSeconds() {
    const char* s = std::getenv("TVK3_STRESS_SECONDS");
    const double v = s ? std::atof(s) : 0.0;
    return v > 0.0 ? v : 2.0;
}

// Host automation for one block, drawn on the audio thread.
void automateBlock(AudioDriver& a, std::mt19937& g) {
    auto unit = [&g] { return std::uniform_real_distribution<double>(0.0, 1.0)(g); };
    switch (g() % 24) {
        case 0: a.automate(tvk3::kParamPatternTrigger, double(g() % 32) / 31.0); break;
        case 1: a.automate(tvk3::kParamFx1Id + g() % 3, double(g() % 8) / 7.0); break;
        case 2: a.automate(tvk3::kParamRandomCustom, double(g() % 7) / 6.0); break;
        case 3: a.automate(tvk3::kParamSyncType, double(g() % 4) / 3.0); break;
        case 4: a.automate(tvk3::kParamRecordPattern, double(g() % 4) / 3.0); break;
        case 5: a.automate(tvk3::kParamCutoff, unit()); break;
        case 6: a.automate(tvk3::kParamNbStep, unit()); break;
        case 7: a.automate(tvk3::kParamMultiSeqPattern, double(g() % 2)); break;
        case 8: a.automate(tvk3::kParamDisto, double(g() % 2)); break;
        case 9: a.automate(tvk3::kParamFx1Bypass + g() % 3, double(g() % 2)); break;
        case 10: a.note(true, int16(36 + g() % 36), int32(g() % 256)); break;
        case 11: a.note(false, int16(36 + g() % 36), int32(g() % 256)); break;
        case 12: a.playing = !a.playing; break;
        case 13: a.automate(tvk3::kParamSeqParamSelect, double(g() % 15) / 14.0); break;
        case 14: a.automate(tvk3::kParamPitchBend, unit()); break;
        default: break;
    }
}

TEST(Stress, UiSideAndAudioThreadShareTheEngine) {
    auto plugin = loadProcessingPlugin();
    ASSERT_NE(plugin, nullptr);
    testhost::Plugin& p = *plugin;
    const std::vector<uint8_t> first = savedState(p);
    ASSERT_FALSE(first.empty());
    const CommandFiles files = prepareCommandFiles(p, scratchDir(), first);
    std::vector<std::vector<uint8_t>> states{first};

    AudioDriver driver(p.processor(), 256);
    std::mt19937 audioRandom(7);
    AudioThread audio(driver, [&audioRandom](AudioDriver& a) { automateBlock(a, audioRandom); });

    std::mt19937 g(11);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(stressSeconds());
    long actions = 0;
    std::string error;
    while (std::chrono::steady_clock::now() < end) {
        ++actions;
        switch (g() % 12) {
            case 0: {
                std::vector<uint8_t> s = savedState(p);
                if (states.size() < 4)
                    states.push_back(std::move(s));
                else
                    states[g() % states.size()] = std::move(s);
                break;
            }
            case 1: EXPECT_TRUE(p.setState(states[g() % states.size()], error)) << error; break;
            case 2:
                p.controller()->setParamNormalized(ParamID(g() % tvk3::kParamCount),
                                                   std::uniform_real_distribution<double>(0.0, 1.0)(g));
                break;
            case 3: p.idle(1); break;
            default: sendCommand(p, int(g() % kCommandCount), g, files); break;
        }
    }
    audio.stop();
    EXPECT_GT(audio.blocks(), 100);
    EXPECT_GT(actions, 100);
    // The instance still works: a block, a state.
    EXPECT_EQ(driver.run(), kResultOk);
    EXPECT_FALSE(savedState(p).empty());
    p.shutdown();
}

} // namespace
