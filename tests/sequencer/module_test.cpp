// The sequencer through the built module, as a host drives it: the default
// pattern's notes on the MIDI output at their sample times for any block
// size, host relocation, loop and stop/start, pattern triggering by note in
// the MIDI In sync type, and the command-line host's demo.
#include "support/plugin_fixture.h"

#include "tools/host/wavfile.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace tvk3::test {
namespace {

constexpr double kStep = 5512.5;  // 120 BPM, 44.1 kHz
constexpr int32 kPhrase[16] = {13, 13, 13, 13, 16, 16, 13, 13, 13, 25, 13, 13, 13, 13, 14, 14};

struct Note {
    int64 time;
    int32 pitch;
};

std::vector<Note> noteOns(testhost::Plugin& p) {
    std::vector<Note> r;
    for (const auto& m : p.midiOut())
        if (m.event.type == Event::kNoteOnEvent)
            r.push_back({m.sampleTime, m.event.noteOn.pitch});
    return r;
}

std::vector<Note> noteOffs(testhost::Plugin& p) {
    std::vector<Note> r;
    for (const auto& m : p.midiOut())
        if (m.event.type == Event::kNoteOffEvent)
            r.push_back({m.sampleTime, m.event.noteOff.pitch});
    return r;
}

void processSamples(testhost::Plugin& p, int64 samples, int32 block) {
    for (int64 done = 0; done < samples;) {
        const int32 n = int32(std::min<int64>(block, samples - done));
        ASSERT_EQ(p.processBlock(n), kResultOk);
        done += n;
    }
}

class SequencerModule : public PluginFixture {
protected:
    void start(int32 maxBlock = 4096) {
        testhost::ProcessConfig config;
        config.maxBlockSize = maxBlock;
        startProcessing(config);
    }
};

TEST_F(SequencerModule, DefaultPatternLeavesOnTheMidiOutputAtItsStepTimesForAnyBlockSize) {
    start();
    std::vector<Note> reference;
    for (int32 block : {512, 1, 17, 4096}) {
        plugin().transport().locate(0.0, 44100.0);
        plugin().transport().playing = true;
        plugin().clearMidiOut();
        const int64 from = plugin().samplePosition();
        processSamples(plugin(), 16 * int64(kStep), block);
        std::vector<Note> ons = noteOns(plugin());
        ASSERT_EQ(ons.size(), 16u) << block;  // one note-on per sounding step
        for (Note& n : ons)
            n.time -= from;
        for (size_t k = 0; k < 16; ++k) {
            EXPECT_NEAR(double(ons[k].time), std::ceil(k * kStep), 1.0) << block << " " << k;
            EXPECT_EQ(ons[k].pitch, kPhrase[k] + 35) << block << " " << k;
        }
        if (reference.empty())
            reference = ons;
        for (size_t k = 0; k < 16; ++k)
            EXPECT_EQ(ons[k].time, reference[k].time) << block << " " << k;

        // Stop between the passes: every note ends.
        plugin().transport().playing = false;
        processSamples(plugin(), 1024, 512);
    }
}

TEST_F(SequencerModule, FollowsHostRelocationLoopAndStopStart) {
    start(512);
    testhost::Transport& t = plugin().transport();
    processSamples(plugin(), 20000, 512);

    // Relocation to beat 2.5 (step 10).
    t.locate(2.5, 44100.0);
    plugin().clearMidiOut();
    int64 at = plugin().samplePosition();
    processSamples(plugin(), 6000, 512);
    auto ons = noteOns(plugin());
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0].time, at);
    EXPECT_EQ(ons[0].pitch, kPhrase[10] + 35);
    EXPECT_NEAR(double(ons[1].time - at), kStep, 1.0);

    // Stop: the sounding note ends and the output falls silent.
    t.playing = false;
    plugin().clearMidiOut();
    processSamples(plugin(), 2048, 512);
    EXPECT_TRUE(noteOns(plugin()).empty());
    EXPECT_FALSE(noteOffs(plugin()).empty());

    // A loop of one beat (four steps) from beat 1, entered by starting there.
    t.cycleActive = true;
    t.cycleStartBeats = 1.0;
    t.cycleEndBeats = 2.0;
    t.locate(1.0, 44100.0);
    t.playing = true;
    plugin().clearMidiOut();
    at = plugin().samplePosition();
    processSamples(plugin(), 3 * 22050, 512);
    ons = noteOns(plugin());
    ASSERT_EQ(ons.size(), 12u);
    for (size_t k = 0; k < ons.size(); ++k) {
        EXPECT_NEAR(double(ons[k].time - at), double(k / 4) * 22050 + (k % 4) * kStep, 1.0) << k;
        EXPECT_EQ(ons[k].pitch, kPhrase[4 + k % 4] + 35) << k;
    }
}

TEST_F(SequencerModule, ALowNoteChoosesThePatternInTheMidiInType) {
    start(512);
    plugin().automate(26, 2.0 / 3.0);  // MIDI In
    processSamples(plugin(), 1024, 512);
    plugin().scheduleNoteOn(plugin().samplePosition() + 10, 3, 0.8f);
    plugin().scheduleNoteOff(plugin().samplePosition() + 300, 3);
    processSamples(plugin(), 1024, 512);

    // Back to HostSync: the sequencer relocks to the host and plays
    // pattern 3 (16 steps of MIDI note 60).
    plugin().automate(26, 0.0);
    plugin().clearMidiOut();
    processSamples(plugin(), 8 * int64(kStep), 512);
    const auto ons = noteOns(plugin());
    ASSERT_GE(ons.size(), 7u);
    for (const Note& n : ons)
        EXPECT_EQ(n.pitch, 60);
}

// Below 22,050 Hz the sequencer renders at 44.1 kHz in blocks that do not
// divide the host's: its notes still leave at the host clock's frames, also
// after many blocks of odd sizes.
class LowRateSequencer : public SequencerModule, public ::testing::WithParamInterface<double> {};

TEST_P(LowRateSequencer, StepsLandOnTheHostClockAfterALongRun) {
    const double rate = GetParam();
    testhost::ProcessConfig config;
    config.sampleRate = rate;
    config.maxBlockSize = 512;
    startProcessing(config);
    plugin().transport().locate(0.0, rate);
    plugin().transport().playing = true;
    plugin().clearMidiOut();
    const double stepFrames = rate * 60.0 / 120.0 / 4.0;
    const int64 total = int64(65 * stepFrames);
    constexpr int32 kSizes[] = {101, 77, 333, 1, 255, 64};
    for (int64 done = 0, b = 0; done < total; ++b) {
        const int32 n = int32(std::min<int64>(kSizes[b % 6], total - done));
        ASSERT_EQ(plugin().processBlock(n), kResultOk);
        done += n;
    }
    const auto ons = noteOns(plugin());
    ASSERT_EQ(ons.size(), 65u);
    for (size_t k = 0; k < ons.size(); ++k) {
        EXPECT_NEAR(double(ons[k].time), k * stepFrames, 1.0) << rate << " step " << k;
        EXPECT_EQ(ons[k].pitch, kPhrase[k % 16] + 35) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(HostRates, LowRateSequencer, ::testing::Values(16000.0, 11025.0));

// ---- the README's demo -------------------------------------------------------------------------

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(SequencerDemo, RendersEightBarsOfTheDefaultPhraseBelowFullScale) {
    const std::string cli = std::string(TVK3_BINARY_DIR) + "/tools/tvk3-host";
    const std::string dir = scratchDir();
    const std::string cmd = "cd '" + dir + "' && '" + cli + "' --bundle '" + bundlePath() +
                            "' --demo --midi >out.txt 2>err.txt </dev/null";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir + "/err.txt");

    testhost::WavData wav;
    std::string error;
    ASSERT_TRUE(testhost::readWav(dir + "/demo.wav", wav, error)) << error;
    ASSERT_EQ(wav.frames, 8 * 4 * 22050);
    ASSERT_EQ(wav.channels, 2);
    EXPECT_LT(wav.peak(), 1.0f);  // below 0 dBFS
    EXPECT_GT(wav.peak(), 0.1f);
    // Sound in every step of the 8 bars, not a silent stretch.
    for (int64_t step = 0; step < 128; ++step) {
        float p = 0.0f;
        const int64_t a = int64_t(step * kStep), b = int64_t((step + 1) * kStep);
        for (int64_t i = a; i < b; ++i)
            p = std::max(p, std::fabs(wav.samples[size_t(i * 2)]));
        EXPECT_GT(p, 0.01f) << "step " << step;
    }

    // The MIDI output is the phrase, eight times.
    std::istringstream lines(slurp(dir + "/out.txt"));
    std::string line;
    std::vector<Note> ons;
    while (std::getline(lines, line)) {
        long long time = 0;
        int pitch = 0;
        if (std::sscanf(line.c_str(), " %lld note on %d", &time, &pitch) == 2)
            ons.push_back({time, pitch});
    }
    ASSERT_EQ(ons.size(), 128u);
    for (size_t k = 0; k < ons.size(); ++k) {
        EXPECT_EQ(ons[k].pitch, kPhrase[k % 16] + 35) << k;
        EXPECT_NEAR(double(ons[k].time), std::ceil(k * kStep), 1.0) << k;
    }
}

} // namespace
} // namespace tvk3::test
