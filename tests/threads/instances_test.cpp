// Instances made side by side: two created at once on two threads start
// alike, and what one of them does (processing, pattern switches, lane
// recording) never shows in another that was only created and saved.
#include "threads_support.h"

#include "plugin/paramtable.h"

#include <array>
#include <thread>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

TEST(Instances, OnlyWhatAnInstanceChangesBecomesItsOwn) {
    std::array<std::unique_ptr<testhost::Plugin>, 2> plugins;
    std::array<std::vector<uint8_t>, 2> fresh;
    {
        std::array<std::thread, 2> makers;
        for (size_t i = 0; i < makers.size(); ++i)
            makers[i] = std::thread([&, i] {
                testhost::PluginOptions options;
                options.recordMessages = false;
                plugins[i] = loadPlugin("Tvk3 Test Host", options);
                if (plugins[i])
                    fresh[i] = savedState(*plugins[i]);
            });
        for (std::thread& t : makers)
            t.join();
    }
    ASSERT_NE(plugins[0], nullptr);
    ASSERT_NE(plugins[1], nullptr);
    ASSERT_FALSE(fresh[0].empty());
    EXPECT_EQ(fresh[0], fresh[1]);

    // The first plays every pattern with its own lanes and records into them
    // on an audio thread, while the second is saved again and again.
    testhost::ProcessConfig config;
    config.maxBlockSize = 256;
    std::string error;
    ASSERT_TRUE(plugins[0]->startProcessing(config, error)) << error;
    AudioDriver driver(plugins[0]->processor(), 256);
    std::atomic<int> block{0};
    AudioThread audio(driver, [&](AudioDriver& a) {
        const int n = block.fetch_add(1);
        if (n == 0) {
            a.automate(tvk3::kParamMultiSeqPattern, 1.0);
            a.automate(tvk3::kParamRecordPattern, 1.0 / 3.0);  // automation recording
        }
        a.automate(tvk3::kParamPatternTrigger, double(n % 32) / 31.0);
        a.automate(3, double(n % 7) / 7.0);  // "CutOff", recorded into lane 2
    });
    std::vector<std::vector<uint8_t>> saved;
    while (audio.blocks() < 200)
        saved.push_back(savedState(*plugins[1]));
    audio.stop();
    for (const std::vector<uint8_t>& s : saved)
        EXPECT_EQ(s, fresh[1]);
    EXPECT_NE(savedState(*plugins[0]), fresh[0]);
    EXPECT_EQ(savedState(*plugins[1]), fresh[1]);
}

} // namespace
