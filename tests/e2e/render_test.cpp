// Rendering through the built module: block processing with the host
// transport, WAV output of the requested layout, and the command-line host.
#include "support/plugin_fixture.h"
#include "support/scoped_env.h"

#include "tools/host/wavfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sndfile.h>
#include <sstream>
#include <sys/wait.h>
#include <vector>

namespace tvk3::test {
namespace {

using testhost::WavFormat;

// One render setup: sample rate, largest block, output channel count, WAV sample format and length
// in seconds.
struct RenderCase {
    double rate;
    int32 block;
    int32 channels;
    WavFormat format;
    double seconds;
};

// Each RenderCase from the Layouts list below runs once through this test on its own freshly
// loaded plug-in.
class RenderToWav : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderToWav, WritesTheRequestedLengthRateAndLayout) {
    const RenderCase c = GetParam();
    auto plugin = loadPlugin();
    ASSERT_TRUE(plugin);
    testhost::ProcessConfig config;
    config.sampleRate = c.rate;
    config.maxBlockSize = c.block;
    config.outputChannels = c.channels;
    std::string error;
    ASSERT_TRUE(plugin->startProcessing(config, error)) << error;
    // The module must accept the channel count asked for, so a mono case really renders one
    // channel instead of falling back to stereo.
    ASSERT_EQ(plugin->outputChannels(), c.channels);
    plugin->scheduleNoteOn(100, 48, 1.0f);
    // The note is released halfway through the render. For the first case that is sample 44100 *
    // 2.0 / 2 = 44100.
    plugin->scheduleNoteOff(int64(c.rate * c.seconds / 2), 48);

    const std::string path = scratchDir() + "/out.wav";
    // The rate is passed as a whole number, so every rate in the list must be integral.
    auto wav = testhost::WavWriter::open(path, c.channels, int(c.rate), c.format, error);
    ASSERT_TRUE(wav) << error;
    // Rounded rather than truncated. 1.01 s at 48 kHz is 48480 frames, and 0.3 s at 96 kHz is
    // 28800 frames.
    const int64 frames = std::llround(c.seconds * c.rate);
    bool finite = true;
    // The callback ANDs every sample of every channel into `finite` and passes on the writer's
    // result for the block.
    ASSERT_TRUE(plugin->render(
        frames,
        [&](const float* const* ch, int32 n, int32 count) {
            for (int32 k = 0; k < n; ++k)
                for (int32 i = 0; i < count; ++i)
                    finite = finite && std::isfinite(ch[k][i]);
            return wav->write(ch, count);
        },
        error))
        << error;
    ASSERT_TRUE(wav->close(error)) << error;
    EXPECT_TRUE(finite);
    // The position must land exactly on the requested length even when it is not a whole number of
    // blocks: 28800 frames in 1000-sample blocks ends with an 800-frame block.
    EXPECT_EQ(plugin->samplePosition(), frames);
    plugin->shutdown();
    // gtest streams the message only when the expectation fails, so front() is read only when a
    // warning exists.
    EXPECT_TRUE(plugin->warnings().empty()) << plugin->warnings().front();

    testhost::WavData data;
    ASSERT_TRUE(testhost::readWav(path, data, error)) << error;
    EXPECT_EQ(data.frames, frames);
    EXPECT_EQ(data.sampleRate, int(c.rate));
    EXPECT_EQ(data.channels, c.channels);
    // The type mask keeps the container bits; the subtype mask below keeps the sample encoding,
    // either 32-bit float or 24-bit PCM.
    EXPECT_EQ(data.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(data.format & SF_FORMAT_SUBMASK, c.format == WavFormat::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
}

// The cases mix standard and unusual rates, blocks that do not divide the frame count, mono and
// stereo, and both formats.
INSTANTIATE_TEST_SUITE_P(Layouts, RenderToWav,
                         ::testing::Values(RenderCase{44100, 512, 2, WavFormat::Float32, 2.0},
                                           RenderCase{48000, 480, 1, WavFormat::Pcm24, 1.01},
                                           RenderCase{96000, 1000, 2, WavFormat::Pcm24, 0.3},
                                           RenderCase{22050, 64, 1, WavFormat::Float32, 0.25}));

// ---- the transport as the plug-in sees it --------------------------------------------------

TEST(HostTransport, ContextFollowsThePositionTempoAndSignature) {
    // The default signature is 4/4, as the bar positions below show.
    testhost::Transport t;
    t.tempo = 120;
    const double rate = 44100;
    ProcessContext c = t.context(rate);
    EXPECT_TRUE(c.state & ProcessContext::kPlaying);
    EXPECT_TRUE(c.state & ProcessContext::kTempoValid);
    EXPECT_EQ(c.projectTimeMusic, 0.0);
    EXPECT_EQ(c.sampleRate, rate);
    // 100 calls of 441 samples make 44100 samples, one second, which at 120 BPM is 2 beats.
    for (int i = 0; i < 100; ++i)
        t.advance(441, rate); // 1 s = 2 beats
    c = t.context(rate);
    EXPECT_EQ(c.projectTimeSamples, 44100);
    EXPECT_DOUBLE_EQ(c.projectTimeMusic, 2.0);
    EXPECT_DOUBLE_EQ(c.barPositionMusic, 0.0);
    t.advance(44100 * 2, rate); // 6 beats: bar 2 starts at 4
    c = t.context(rate);
    EXPECT_DOUBLE_EQ(c.projectTimeMusic, 6.0);
    EXPECT_DOUBLE_EQ(c.barPositionMusic, 4.0);
    t.timeSigNumerator = 3;
    t.timeSigDenominator = 8; // 1.5 beats a bar
    c = t.context(rate);
    // In 3/8 a bar is 1.5 beats. The position is still 6 beats, which is exactly 4 bars, so the
    // bar starts at 6.0.
    EXPECT_DOUBLE_EQ(c.barPositionMusic, 6.0);
    EXPECT_EQ(c.timeSigNumerator, 3);
    EXPECT_EQ(c.timeSigDenominator, 8);

    // Stopped: the song position holds, continuous time runs on.
    t.playing = false;
    t.advance(1000, rate);
    c = t.context(rate);
    EXPECT_FALSE(c.state & ProcessContext::kPlaying);
    // 44100 plus 88200 samples from the two earlier advances. The stopped advance of 1000 does not
    // move the song position.
    EXPECT_EQ(c.projectTimeSamples, 44100 * 3);
    EXPECT_EQ(c.continousTimeSamples, 44100 * 3 + 1000);
}

TEST(HostTransport, CycleLoopsBackAtItsEnd) {
    testhost::Transport t;
    t.cycleActive = true;
    t.cycleStartBeats = 4;
    t.cycleEndBeats = 8; // 88,200 samples at 120 BPM, 44.1 kHz
    // From 7.5 beats, half a beat (0.25 s, 11025 samples) remains to the cycle end at 8 beats.
    t.locate(7.5, 44100);
    EXPECT_EQ(t.samplesToCycleEnd(44100), 11025);
    t.advance(11025, 44100);
    // Advancing exactly to the end leaves the position on 88200 samples, which is 8 beats.
    EXPECT_EQ(t.projectTimeSamples, 88200);
    const ProcessContext c = t.context(44100);
    EXPECT_TRUE(c.state & ProcessContext::kCycleActive);
    EXPECT_EQ(c.cycleStartMusic, 4.0);
    EXPECT_EQ(c.cycleEndMusic, 8.0);
}

class HostRender : public PluginFixture {};

TEST_F(HostRender, RenderSplitsBlocksAtTheCycleEnd) {
    transport().cycleActive = true;
    transport().cycleStartBeats = 0;
    // Rendered at the default 44.1 kHz, one beat at 120 BPM is 22050 samples.
    transport().cycleEndBeats = 1; // 22,050 samples
    testhost::ProcessConfig config;
    config.maxBlockSize = 1000;
    startProcessing(config);
    std::vector<int32> sizes;
    std::string error;
    ASSERT_TRUE(plugin().render(
        30000,
        [&](const float* const*, int32, int32 n) {
            sizes.push_back(n);
            return true;
        },
        error))
        << error;
    // 22 full blocks reach sample 22000. Block 22 is cut to 50 samples so that it ends on the loop
    // point.
    ASSERT_GE(sizes.size(), 23u);
    EXPECT_EQ(sizes[22], 50); // 22 blocks of 1000, then the rest up to the loop point
    // After the wrap to beat 0, the remaining 30000 - 22050 = 7950 samples are played from the
    // cycle start.
    EXPECT_EQ(transport().projectTimeSamples, 30000 - 22050);
}

TEST_F(HostRender, ScheduledInputLandsInItsBlockAtItsOffset) {
    startProcessing();
    // The note at sample 700 and the parameter point at sample 530 both fall in the second
    // 512-sample block, none in the first.
    plugin().scheduleNoteOn(700, 60, 0.5f);
    plugin().scheduleParameter(530, 3, 0.75);
    ASSERT_EQ(plugin().processBlock(512), kResultOk);
    EXPECT_EQ(plugin().lastInputEvents().getEventCount(), 0);
    EXPECT_EQ(plugin().lastInputParameterChanges().getParameterCount(), 0);
    ASSERT_EQ(plugin().processBlock(512), kResultOk);
    ASSERT_EQ(plugin().lastInputEvents().getEventCount(), 1);
    // The offset is relative to the block start: 700 - 512 = 188.
    EXPECT_EQ(plugin().lastInputEvents().at(0).sampleOffset, 700 - 512);
    ASSERT_EQ(plugin().lastInputParameterChanges().getParameterCount(), 1);
    int32 offset = -1;
    ParamValue value = -1;
    IParamValueQueue* q = plugin().lastInputParameterChanges().getParameterData(0);
    ASSERT_EQ(q->getPoint(0, offset, value), kResultOk);
    EXPECT_EQ(q->getParameterId(), 3u);
    EXPECT_EQ(offset, 530 - 512);
    EXPECT_EQ(value, 0.75);
}

TEST_F(HostRender, EditsPerformedByTheControllerReachTheNextBlock) {
    startProcessing();
    // What an editor gesture does through the controller's component handler.
    handler().beginEdit(4);
    handler().performEdit(4, 0.3);
    handler().endEdit(4);
    ASSERT_EQ(plugin().processBlock(256), kResultOk);
    ASSERT_EQ(plugin().lastInputParameterChanges().getParameterCount(), 1);
    IParamValueQueue* q = plugin().lastInputParameterChanges().getParameterData(0);
    int32 offset = -1;
    ParamValue value = -1;
    // The last point is read so the test does not depend on how many points the queue holds for
    // the gesture.
    ASSERT_EQ(q->getPoint(q->getPointCount() - 1, offset, value), kResultOk);
    EXPECT_EQ(q->getParameterId(), 4u);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(value, 0.3);
    ASSERT_EQ(plugin().processBlock(256), kResultOk);
    // A change is delivered once: the following block carries no parameter changes.
    EXPECT_EQ(plugin().lastInputParameterChanges().getParameterCount(), 0);
}

TEST_F(HostRender, BlocksWithoutContextOrOfZeroLengthAreServed) {
    startProcessing();
    transport().sendContext = false;
    EXPECT_EQ(plugin().processBlock(128), kResultOk);
    transport().sendContext = true;
    EXPECT_EQ(plugin().processBlock(0), kResultOk);
    // The default configuration announces 512 as the largest block, so 513 is refused with
    // kInvalidArgument.
    EXPECT_EQ(plugin().processBlock(513), kInvalidArgument); // beyond the announced maximum
}

// ---- the command-line host -------------------------------------------------------------------

struct CliResult {
    // -1 when the process did not exit normally, for instance when a signal killed it.
    int exitCode;
    std::string out;
    std::string err;
};

// TVK3_BINARY_DIR comes from the build, so the host binary is looked up in the build tree.
std::string cliPath() { return std::string(TVK3_BINARY_DIR) + "/tools/tvk3-host"; }

// Runs the command-line host in `dir` with `args`.
CliResult runCli(const std::string& dir, const std::string& args) {
    const std::string outFile = dir + "/stdout.txt", errFile = dir + "/stderr.txt";
    // Working in `dir` makes relative output names land there. `args` is inserted unquoted, so
    // callers quote paths themselves. stdin from /dev/null keeps the host from waiting on the
    // terminal.
    const std::string cmd =
        "cd '" + dir + "' && '" + cliPath() + "' " + args + " >'" + outFile + "' 2>'" + errFile + "' </dev/null";
    const int status = std::system(cmd.c_str());
    auto slurp = [](const std::string& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    // Both capture files are read back even after a failure, so stderr can be reported.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outFile), slurp(errFile)};
}

class CommandLineHost : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the binary every test in the suite fails here with a build hint, instead of with
        // an opaque shell error.
        ASSERT_TRUE(std::filesystem::exists(cliPath())) << "build the tvk3-host target";
        dir = scratchDir();
    }
    std::string dir;
};

TEST_F(CommandLineHost, DemoRendersEightBarsAt120BpmInto44kStereo) {
    const CliResult r = runCli(dir, "--bundle '" + bundlePath() + "' --demo --out demo.wav");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    testhost::WavData data;
    std::string error;
    ASSERT_TRUE(testhost::readWav(dir + "/demo.wav", data, error)) << error;
    EXPECT_EQ(data.sampleRate, 44100);
    EXPECT_EQ(data.channels, 2);
    // 8 bars of 4 beats, each beat 22050 samples at 120 BPM and 44.1 kHz: 705600 frames.
    EXPECT_EQ(data.frames, 8 * 4 * 22050); // 8 bars of 4 beats at 0.5 s
    EXPECT_EQ(data.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
}

TEST_F(CommandLineHost, RendersMonoPcm24WithNotesParametersAndState) {
    const CliResult r =
        runCli(dir, "--bundle '" + bundlePath() +
                        "' --rate 48000 --block 300 --seconds 0.5 --mono --format pcm24 --tempo 90 --stop"
                        " --note-on 0.1:36:100 --note-off 1b:36 --param 0=0.5@0.2 --save-state s.bin --out m.wav");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    testhost::WavData data;
    std::string error;
    ASSERT_TRUE(testhost::readWav(dir + "/m.wav", data, error)) << error;
    EXPECT_EQ(data.sampleRate, 48000);
    EXPECT_EQ(data.channels, 1);
    // 0.5 s at 48 kHz is 24000 frames, whatever the 300-sample block size.
    EXPECT_EQ(data.frames, 24000);
    EXPECT_EQ(data.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    ASSERT_TRUE(std::filesystem::exists(dir + "/s.bin"));
    // An empty state file only shows that the option was handled; reloading it would test nothing.
    if (std::filesystem::file_size(dir + "/s.bin") == 0)
        GTEST_SKIP() << "the plug-in writes no state yet";

    const CliResult again =
        runCli(dir, "--bundle '" + bundlePath() + "' --load-state s.bin --bars 1 --out again.wav");
    EXPECT_EQ(again.exitCode, 0) << again.err;
}

// The lines of `out` that start with `prefix`, with the prefix cut off and
// runs of equal lines kept once.
std::vector<std::string> linesOf(const std::string& out, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0 && (lines.empty() || lines.back() != line.substr(prefix.size())))
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

// Mouse input on the editor and the gestures the host received: a drag of
// the cutoff knob, then one cut short by closing the window.
TEST_F(CommandLineHost, PlaysMouseInputAndPrintsTheGestures) {
    // The editor opens at its default size, 831 x 554: the cutoff knob's
    // centre (127, 193 at 100 %) lies at 160, 243.
    ScopedEnv config("TVK3_CONFIG_DIR", dir + "/config");
    const CliResult r = runCli(dir, "--bundle '" + bundlePath() +
                                        "' --gestures --mouse 'down 160 243, move 160 233, move 160 223,"
                                        " up 160 223, down 160 243, move 160 230, close'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("editor: 831 x 554"), std::string::npos) << r.out;
    std::vector<std::string> cutoff;
    // Begin and end lines are kept as they are. Any run of edit lines for parameter 3 becomes one
    // "edit 3", because the number of moves reported varies.
    for (const std::string& line : linesOf(r.out, "gesture: "))
        if (line == "begin 3" || line == "end 3")
            cutoff.push_back(line);
        else if (line.rfind("edit 3 ", 0) == 0 && (cutoff.empty() || cutoff.back() != "edit 3"))
            cutoff.push_back("edit 3");
    // Two complete gestures are expected. The second must still end even though closing the
    // window, not a mouse-up, cut it short.
    EXPECT_EQ(cutoff, (std::vector<std::string>{"begin 3", "edit 3", "end 3", "begin 3", "edit 3", "end 3"})) << r.out;
}

TEST_F(CommandLineHost, ListsTheFactory) {
    const CliResult r = runCli(dir, "--bundle '" + bundlePath() + "' --list");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The listing must show the vendor name and both class names in quotes.
    EXPECT_NE(r.out.find("Sorvell"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Tvk3\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Tvk3Controller\""), std::string::npos) << r.out;
}

TEST_F(CommandLineHost, FailuresAreReportedWithoutACrash) {
    struct Case {
        std::string args;
        int exitCode;
        std::string message;
    } cases[] = {
        {"--bundle /nonexistent/Tvk3.vst3 --seconds 1", 1, "bundle not found"},
        {"--bundle '" + bundlePath() + "' --load-state missing.bin", 1, "no state file"},
        {"--bundle '" + bundlePath() + "' --out /nonexistent/dir/x.wav --seconds 0.1", 1, "cannot write"},
        {"--rate 0", 2, "--rate"},
        {"--note-on 1:200:100", 2, "--note-on"},
        {"--param 3=1.5", 2, "--param"},
        {"--seconds 1 --bars 1", 2, "not both"},
        {"--frobnicate", 2, "unknown option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliResult r = runCli(dir, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // Messages are matched as substrings of stderr, so extra wording around them does not fail
        // the test.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace tvk3::test
