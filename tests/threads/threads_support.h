// A plug-in loaded from the built module whose blocks run on an audio thread
// of their own, as a host runs them, while the test's thread plays the UI side.
#pragma once

#include "support/audio_driver.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tvk3::test {

// Loads the plug-in (messages not recorded: the UI side sends many) and
// starts processing with 256-frame blocks.
inline std::unique_ptr<testhost::Plugin> loadProcessingPlugin() {
    testhost::PluginOptions options;
    options.recordMessages = false;
    auto plugin = loadPlugin("Tvk3 Test Host", options);
    if (!plugin)
        return nullptr;
    testhost::ProcessConfig config;
    config.maxBlockSize = 256;
    std::string error;
    if (!plugin->startProcessing(config, error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return plugin;
}

inline std::vector<uint8_t> savedState(testhost::Plugin& p) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(p.getState(bytes, error)) << error;
    return bytes;
}

// Runs blocks on its own thread until stopped; `beforeBlock` (audio thread)
// may queue automation and notes for each block.
class AudioThread {
public:
    AudioThread(AudioDriver& driver, std::function<void(AudioDriver&)> beforeBlock)
        : driver_(driver), beforeBlock_(std::move(beforeBlock)), thread_([this] { loop(); }) {}
    ~AudioThread() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    long blocks() const { return blocks_.load(); }

private:
    void loop() {
        while (!stop_.load()) {
            if (beforeBlock_)
                beforeBlock_(driver_);
            if (driver_.run() != Steinberg::kResultOk)
                failures_.fetch_add(1);
            blocks_.fetch_add(1);
        }
    }

    AudioDriver& driver_;
    std::function<void(AudioDriver&)> beforeBlock_;
    std::atomic<bool> stop_{false};
    std::atomic<long> blocks_{0};
    std::atomic<long> failures_{0};
    std::thread thread_;
};

} // namespace tvk3::test
