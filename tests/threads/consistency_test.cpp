// What the UI side reads and writes while blocks run: a state saved during a
// host-automated "random all patterns" is the state before or after it, never
// a mix; and while the host is not processing, edits after an import reach
// the imported pattern and the saved state.
#include "threads_support.h"

#include "engine/tarvexsynth.h"
#include "plugin/paramtable.h"
#include "plugin/records.h"
#include "platform/os/settings.h"

#include <chrono>

namespace {

using namespace tvk3::test;
namespace testhost = tvk3::testhost;

TEST(Consistency, StateSavedDuringRandomAllIsTheStateBeforeOrAfter) {
    auto plugin = loadProcessingPlugin();
    ASSERT_NE(plugin, nullptr);
    testhost::Plugin& p = *plugin;
    AudioDriver driver(p.processor(), 256);
    driver.playing = false;  // a stopped host: only the random-all changes the state
    std::atomic<int> requested{0};
    std::atomic<int> served{0};
    AudioThread audio(driver, [&](AudioDriver& a) {
        const int r = requested.load();
        if (r != served.load()) {
            a.automate(tvk3::kParamRandomCustom, 1.0);  // "random all patterns"
            served.store(r);
        }
    });

    // The first block takes the host's tempo into the state (parameter 32):
    // let it and a few more run before the first "before" is saved.
    while (audio.blocks() < 4)
        std::this_thread::yield();

    size_t overlapping = 0;
    for (int round = 1; round <= 30; ++round) {
        const std::vector<uint8_t> before = savedState(p);
        requested.store(round);
        std::vector<std::vector<uint8_t>> during;
        while (served.load() != round)
            during.push_back(savedState(p));
        // The block that carries the change may still run: save on through it.
        const long blocks = audio.blocks();
        while (audio.blocks() < blocks + 2)
            during.push_back(savedState(p));
        // A block that starts while a save holds the engine stays silent and
        // passes its changes on: let a few blocks run undisturbed first.
        const long settled = audio.blocks();
        while (audio.blocks() < settled + 3)
            std::this_thread::yield();
        const std::vector<uint8_t> after = savedState(p);
        ASSERT_NE(before, after) << "round " << round;
        for (const std::vector<uint8_t>& s : during)
            EXPECT_TRUE(s == before || s == after) << "round " << round << ": a torn state";
        overlapping += during.size();
    }
    EXPECT_GT(overlapping, 0);
    audio.stop();
    p.shutdown();
}

TEST(Consistency, EditsAfterAnImportWithoutProcessingAreSaved) {
    auto plugin = loadProcessingPlugin();
    ASSERT_NE(plugin, nullptr);
    testhost::Plugin& p = *plugin;
    {
        // Some blocks first, then the host stops calling process.
        AudioDriver driver(p.processor(), 256);
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(driver.run(), kResultOk);
    }
    p.stopProcessing();

    PatternDataBlock block;
    block.pattern = -1;
    block.stepCount = 16;
    for (int i = 0; i < 16; ++i)
        block.steps[i].note = 20;
    block.setName("Imported");
    p.sendBinary(testhost::Direction::ToComponent, "PatternImport", &block, sizeof block);
    const std::string name = "Renamed";
    p.sendBinary(testhost::Direction::ToComponent, "changepresetname", name.data(), uint32(name.size()));
    const int32_t note[2] = {3, 33};
    p.sendBinary(testhost::Direction::ToComponent, "SetNote", note, sizeof note);

    const std::vector<uint8_t> state = savedState(p);
    tvk3::os::Settings::useMemoryBackend();
    {
        TarvexSynth e;
        ASSERT_EQ(e.setChunk(state.data(), int32_t(state.size())), 1);
        const Pattern* current = e.bank->getPattern(e.currentIndex);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->name, "Renamed");
        EXPECT_EQ(current->steps[3].note, 33);
        EXPECT_EQ(current->steps[2].note, 20);
    }
    tvk3::os::Settings::reset();
    p.shutdown();
}

} // namespace
