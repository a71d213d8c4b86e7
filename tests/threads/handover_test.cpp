// While the host processes, the UI side's operations are handed to the audio
// thread and land at a block start: no block is left silent for them (beyond
// a loaded machine's hiccups, kHiccupSilentBlocks), and each lands whole.
#include "threads_support.h"

#include "plugin/paramtable.h"
#include "plugin/records.h"
#include "support/host_phases.h"
#include "support/real_time.h"

#include <cmath>
#include <filesystem>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

TEST(HandOver, BlocksRenderSoundWhileTheUiSideOperates) {
    auto plugin = loadProcessingPlugin();
    ASSERT_NE(plugin, nullptr);
    testhost::Plugin& p = *plugin;
    const std::vector<uint8_t> first = savedState(p);
    ASSERT_FALSE(first.empty());

    // A playing host and a sounding pattern; every block is checked after it
    // ran: marked silent by the plug-in, or without any signal.
    AudioDriver driver(p.processor(), 256);
    std::atomic<long> silent{0};
    std::atomic<long> quiet{0};
    std::atomic<bool> watching{false};
    long seen = 0;
    AudioThread audio(driver, [&](AudioDriver& a) {
        if (seen++ == 0 || !watching.load())
            return;
        if (a.bus.silenceFlags != 0)
            silent.fetch_add(1);
        float peak = 0.0f;
        for (float v : a.left)
            peak = std::max(peak, std::fabs(v));
        if (peak == 0.0f)
            quiet.fetch_add(1);
    });
    while (audio.blocks() < 8)
        std::this_thread::yield();
    const long quietBefore = quiet.load();
    watching = true;

    std::string error;
    PatternDataBlock block;
    block.pattern = 3;
    block.stepCount = 16;
    for (int i = 0; i < 16; ++i)
        block.steps[i].note = 12 + i;
    block.setName("Handed");
    const long startBlocks = audio.blocks();
    for (int round = 0; round < 40; ++round) {
        EXPECT_FALSE(savedState(p).empty());
        EXPECT_TRUE(p.setState(first, error)) << error;
        p.sendInt(testhost::Direction::ToComponent, "randomall", 1);
        p.sendInt(testhost::Direction::ToComponent, "copy", -1);
        p.sendInt(testhost::Direction::ToComponent, "paste", 5);
        p.sendInt(testhost::Direction::ToComponent, "shiftleft", 1);
        p.sendBinary(testhost::Direction::ToComponent, "PatternImport", &block, sizeof block);
        const std::string name = "Renamed " + std::to_string(round);
        p.sendBinary(testhost::Direction::ToComponent, "changepresetname", name.data(), uint32(name.size()));
        const int32_t note[2] = {2, 30};
        p.sendBinary(testhost::Direction::ToComponent, "SetNote", note, sizeof note);
        p.sendInt(testhost::Direction::ToComponent, "clear", 7);
        p.idle(1);
    }
    watching = false;
    audio.stop();
    EXPECT_GT(audio.blocks() - startBlocks, 40);
    if (kTimingIsReal) {
      // Room for a loaded machine's hiccups (kHiccupSilentBlocks); an
      // operation that keeps the engine from the blocks silences tens.
      EXPECT_LE(silent.load(), kHiccupSilentBlocks) << "blocks left silent while the UI side operated";
    }
    if (kTimingIsReal) {
      EXPECT_LE(quiet.load() - quietBefore, kHiccupSilentBlocks) << "blocks without signal while the UI side operated";
    }
    p.shutdown();
}

} // namespace

namespace {

// Exports copy the pattern between two blocks and write their files while
// blocks go on: no block is left silent for the file work.
TEST(HandOver, ExportsWriteTheirFilesWhileBlocksRenderSound) {
    auto plugin = loadProcessingPlugin();
    ASSERT_NE(plugin, nullptr);
    testhost::Plugin& p = *plugin;
    const std::string dir = scratchDir();

    AudioDriver driver(p.processor(), 256);
    std::atomic<long> silent{0};
    std::atomic<bool> watching{false};
    AudioThread audio(driver, [&](AudioDriver& a) {
        if (watching.load() && a.bus.silenceFlags != 0)
            silent.fetch_add(1);
    });
    while (audio.blocks() < 8)
        std::this_thread::yield();
    watching = true;

    const std::vector<std::string> formats{"tvk3", "303", "pat", "phptr", "mid", "b303"};
    // Enough rounds that a fault in one format's export alone silences more
    // blocks than a loaded machine's hiccups.
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        for (const std::string& ext : formats) {
            const std::string path = dir + "/r" + std::to_string(round) + "." + ext;
            const auto request = makePatternExportRequest(round % 2 ? 3 : -1, 0, path, ext);
            p.sendBinary(testhost::Direction::ToComponent, "PatternExport", request.data(),
                         uint32_t(request.size()));
        }
        p.idle(1);
    }
    watching = false;
    audio.stop();
    if (kTimingIsReal) {
      EXPECT_LE(silent.load(), kHiccupSilentBlocks) << "blocks left silent while files were exported";
    }
    for (int round = 0; round < kRounds; ++round)
        for (const std::string& ext : formats) {
            const std::string path = dir + "/r" + std::to_string(round) + "." + ext;
            EXPECT_TRUE(std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) << path;
        }
    p.shutdown();
}

} // namespace
