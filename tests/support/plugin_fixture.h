// Loads the built module through the test host library, as a host loads it,
// for end-to-end tests: one fresh plug-in instance per test.
#pragma once

#include "tools/host/plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tvk3::test {

using namespace Steinberg;
using namespace Steinberg::Vst;
using testhost::Direction;

// The built bundle folder (Tvk3.vst3).
std::string bundlePath();
// A fresh, empty folder for the running test's files under TVK3_TEST_ROOT.
std::string scratchDir();

// Stores the editor window size (0..1, 0 being 100 %) as the setting "size"
// in the settings folder of the environment (TVK3_CONFIG_DIR), where an
// instance created afterwards reads it. False when it cannot be written.
bool storeEditorSize(double size);

// Loads the bundle and creates one instance (component and controller set
// up and connected). Reports a test failure and returns null when it cannot.
std::unique_ptr<testhost::Plugin> loadPlugin(const std::string& hostName = "Tvk3 Test Host",
                                             const testhost::PluginOptions& options = {});

class PluginFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Override to load under another host name or with other options.
    virtual std::string hostName() const { return "Tvk3 Test Host"; }
    virtual testhost::PluginOptions pluginOptions() const { return {}; }

    testhost::Plugin& plugin() { return *plugin_; }
    IComponent* component() { return plugin_->component(); }
    IAudioProcessor* processor() { return plugin_->processor(); }
    IEditController* controller() { return plugin_->controller(); }
    testhost::MessageRouter& messages() { return plugin_->messages(); }
    host::ComponentHandler& handler() { return plugin_->componentHandler(); }
    testhost::Transport& transport() { return plugin_->transport(); }

    // Starts processing (44.1 kHz, 512-sample blocks, stereo unless given).
    void startProcessing(const testhost::ProcessConfig& config = {});
    // Processes `blocks` full blocks (starting processing first when needed);
    // each must answer kResultOk.
    void process(int blocks = 1);
    // Serves the host's run loop (plug-in timers) for `ms` milliseconds.
    void idle(int ms) { plugin_->idle(ms); }

    std::unique_ptr<testhost::Plugin> plugin_;
};

} // namespace tvk3::test
