/*
 * Defines the helpers declared in plugin_fixture.h. SetUp loads one instance through loadPlugin,
 * and its assertion makes loadPlugin's non-fatal failure end the test. process starts processing
 * with the default configuration when it has not been started, then runs full blocks of the
 * configured maximum size.
 */
#include "support/plugin_fixture.h"
#include "support/scratch_folder.h"

#include "editor/textutils.h"
#include "platform/os/settings.h"

#include <cstdlib>
#include <filesystem>

namespace tvk3::test {

namespace fs = std::filesystem;

std::string bundlePath() { return TVK3_BUNDLE_PATH; }

std::string scratchDir() {
    const fs::path dir = scratchFolderOf(::testing::UnitTest::GetInstance()->current_test_info());
    std::error_code ec;
    // Clearing first leaves the folder empty even when an earlier run left files in it; errors are
    // ignored through ec.
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    return dir.string();
}

bool storeEditorSize(double size) {
    // The store is looked for again: the environment may have changed.
    os::Settings::reset();
    os::SettingsKey key;
    if (os::Settings::createKey(os::Hive::CurrentUser, kSettingsKeyPath, key) != os::SettingsStatus::Ok)
        return false;
    return key.setBinary("size", &size, sizeof size) == os::SettingsStatus::Ok;
}

std::unique_ptr<testhost::Plugin> loadPlugin(const std::string& hostName, const testhost::PluginOptions& options) {
    std::string error;
    auto plugin = testhost::Plugin::load(bundlePath(), hostName, options, error);
    if (!plugin)
        ADD_FAILURE() << "cannot load the plug-in: " << error;
    return plugin;
}

void PluginFixture::SetUp() {
    plugin_ = loadPlugin(hostName(), pluginOptions());
    ASSERT_NE(plugin_, nullptr);
}

void PluginFixture::TearDown() { plugin_.reset(); }

void PluginFixture::startProcessing(const testhost::ProcessConfig& config) {
    std::string error;
    ASSERT_TRUE(plugin_->startProcessing(config, error)) << error;
}

void PluginFixture::process(int blocks) {
    if (!plugin_->isProcessing()) {
        // A failed assertion in startProcessing returns only from that helper, so the
        // fatal-failure check keeps blocks from running on an instance that is not processing.
        startProcessing();
        if (::testing::Test::HasFatalFailure())
            return;
    }
    for (int i = 0; i < blocks; ++i)
        ASSERT_EQ(plugin_->processBlock(plugin_->config().maxBlockSize), kResultOk) << "block " << i;
}

} // namespace tvk3::test
