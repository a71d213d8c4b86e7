// The pattern browser through the built module, as a host sees it: the
// editor view opened offscreen, clicks on the pattern-name arrows load the
// files of the application-data pattern folder, listed with the patterns the
// module carries, into the current pattern (read back through the saved
// state).
#include "editor_menus/menus_support.h"

#include "platform/gui/vst3editor.h"
#include "support/plugin_fixture.h"
#include "tools/host/editor_host.h"

namespace {

using namespace tvk3::test;
namespace fs = std::filesystem;

class BrowserModule : public PluginFixture {
protected:
    void SetUp() override
    {
        dir = scratchDir();
        oldData = std::getenv("TVK3_DATA_DIR") ? std::getenv("TVK3_DATA_DIR") : "";
        hadData = std::getenv("TVK3_DATA_DIR") != nullptr;
        setenv("TVK3_DATA_DIR", (dir + "/data").c_str(), 1);
        oldConfig = std::getenv("TVK3_CONFIG_DIR") ? std::getenv("TVK3_CONFIG_DIR") : "";
        hadConfig = std::getenv("TVK3_CONFIG_DIR") != nullptr;
        setenv("TVK3_CONFIG_DIR", (dir + "/config").c_str(), 1);
        // The window at 100 %: window pixels are the layout's.
        ASSERT_TRUE(storeEditorSize(0.0));

        // Two pattern files written by an engine of this process, named to
        // come after the carried patterns in the list.
        const std::string patterns = dir + "/data/Sorvell/Tvk3/Patterns";
        fs::create_directories(patterns);
        ASSERT_TRUE(local.make());
        TarvexSynth& e = *local.proc->getEngine();
        for (int i = 0; i < 2; ++i) {
            Pattern& p = *e.bank->getPattern(i);
            p.length = 8 + i;
            p.steps[0].note = 30 + 10 * i;
        }
        ASSERT_TRUE(e.savePatternFile(patterns + "/zz a.tvk3", 0));
        ASSERT_TRUE(e.export303File(patterns + "/zz b.303", 1));
        PluginFixture::SetUp();
    }
    void TearDown() override
    {
        PluginFixture::TearDown();
        local.release();
        if (hadData)
            setenv("TVK3_DATA_DIR", oldData.c_str(), 1);
        else
            unsetenv("TVK3_DATA_DIR");
        if (hadConfig)
            setenv("TVK3_CONFIG_DIR", oldConfig.c_str(), 1);
        else
            unsetenv("TVK3_CONFIG_DIR");
    }

    // The current pattern of the module's saved state, read by this
    // process's engine.
    const Pattern& savedCurrent()
    {
        std::vector<uint8> state;
        std::string error;
        EXPECT_TRUE(plugin().getState(state, error)) << error;
        TarvexSynth& e = *local.proc->getEngine();
        EXPECT_GT(e.setChunk(state.data(), static_cast<int32_t>(state.size())), 0);
        return *e.bank->getPattern(e.currentIndex);
    }

    std::string dir, oldData, oldConfig;
    bool hadData = false, hadConfig = false;
    menutest::PluginPair local;
};

TEST_F(BrowserModule, TheArrowsLoadTheFactoryPatternsIntoTheCurrentPattern)
{
    IPtr<IPlugView> view = owned(controller()->createView("editor"));
    ASSERT_TRUE(view);
    IPtr<tvk3::testhost::EditorPlugFrame> plugFrame = owned(new tvk3::testhost::EditorPlugFrame(&plugin().runLoop()));
    ASSERT_EQ(view->setFrame(plugFrame), kResultOk);
    ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);
    FUnknownPtr<IOffscreenEditor> offscreen(view);
    ASSERT_TRUE(offscreen);
    idle(150);

    auto click = [&](double x, double y) {
        offscreen->injectMouse(IOffscreenEditor::kMouseDown, x, y, 0x2);
        offscreen->injectMouse(IOffscreenEditor::kMouseUp, x, y, 0x2);
        idle(50);
    };
    const double nextX = 80, previousX = 68, arrowY = 23;
    click(previousX, arrowY); // from none: the last file
    EXPECT_EQ(savedCurrent().steps[0].note, 40);
    click(previousX, arrowY); // the one before
    {
        const Pattern& p = savedCurrent();
        EXPECT_EQ(p.length, 8);
        EXPECT_EQ(p.steps[0].note, 30);
    }
    click(nextX, arrowY);
    EXPECT_EQ(savedCurrent().steps[0].note, 40);
    click(nextX, arrowY); // wraps to the first file: a carried one
    EXPECT_EQ(savedCurrent().name, "Acid Rise");
    click(previousX, arrowY); // and back to the last
    EXPECT_EQ(savedCurrent().steps[0].note, 40);

    ASSERT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
}

} // namespace
