// The command-line test host's editor window (`tvk3-host --editor-ms`) under
// Xvfb: blocks run in real time on an audio thread while the window is open,
// so that what the window changes is heard and shown as a host shows it. The
// transport stays stopped unless --play.
#include <gtest/gtest.h>

#include "support/plugin_fixture.h"

#include "gui_x11/x11_test_support.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>

namespace {

struct CliResult {
    int exitCode;
    std::string out;
    std::string err;
};

CliResult runHost(const std::string& dir, const std::string& args)
{
    const std::string host = std::string(TVK3_BINARY_DIR) + "/tools/tvk3-host";
    const std::string outFile = dir + "/stdout.txt", errFile = dir + "/stderr.txt";
    const std::string cmd = "cd '" + dir + "' && '" + host + "' --bundle '" + tvk3::test::bundlePath() + "' " + args +
                            " >'" + outFile + "' 2>'" + errFile + "' </dev/null";
    const int status = std::system(cmd.c_str());
    auto slurp = [](const std::string& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outFile), slurp(errFile)};
}

TEST(HostEditorWindow, BlocksRunInRealTimeWhileTheWindowIsOpen)
{
    if (!x11test::startServer())
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(std::filesystem::exists(std::string(TVK3_BINARY_DIR) + "/tools/tvk3-host"));
    const std::string dir = tvk3::test::scratchDir();
    const std::regex summary(R"(Real-time audio while the editor was open: (\d+) blocks \((\w+)\), MIDI out (\d+) events)");
    const struct {
        const char* args;
        const char* transport;
        bool notes;
    } cases[] = {{"", "stopped", false}, {"--play", "playing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The window stays 1.5 s (at 44.1 kHz in blocks of 512: about 129
        // blocks), opening and closing it take their time on top.
        const auto start = std::chrono::steady_clock::now();
        const CliResult r = runHost(dir, std::string("--editor-ms 1500 --block 512 ") + c.args);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, summary)) << r.out;
        const long blocks = std::stol(m[1]);
        EXPECT_GT(blocks, 40) << "paced to the sample rate, not starved";
        EXPECT_LE(blocks * 512 / 44100.0, seconds + 0.5) << "paced to the sample rate, not rushed";
        EXPECT_EQ(m[2].str(), c.transport);
        // The sequencer follows the host's transport: its notes reach the
        // host only while it plays.
        EXPECT_EQ(std::stol(m[3]) > 0, c.notes) << r.out;
    }
}

} // namespace
