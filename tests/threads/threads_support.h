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

// Loads the plug-in, messages not recorded (the UI side sends many); not
// activated.
inline std::unique_ptr<testhost::Plugin> loadInactivePlugin() {
    testhost::PluginOptions options;
    options.recordMessages = false;
    return loadPlugin("Tvk3 Test Host", options);
}

// Activates `p` with blocks of up to `maxBlock` frames and processing on.
inline bool activate(testhost::Plugin& p, int32 maxBlock = 256, int32 processMode = kRealtime) {
    testhost::ProcessConfig config;
    config.maxBlockSize = maxBlock;
    config.processMode = processMode;
    std::string error;
    const bool ok = p.startProcessing(config, error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// Loads the plug-in as loadInactivePlugin does and starts processing with
// blocks of up to `maxBlock` frames.
inline std::unique_ptr<testhost::Plugin> loadProcessingPlugin(int32 maxBlock = 256) {
    auto plugin = loadInactivePlugin();
    if (plugin && !activate(*plugin, maxBlock))
        return nullptr;
    return plugin;
}

// How the host says that its blocks stop, and that they start again.
enum class Stop { Processing, ProcessingAndActive };

inline const char* nameOf(Stop s) {
    return s == Stop::Processing ? "setProcessing(false)" : "setProcessing(false), setActive(false)";
}

inline void hostStops(testhost::Plugin& p, Stop s) {
    if (s == Stop::Processing)
        p.processor()->setProcessing(false);
    else
        p.stopProcessing();
}

inline void hostStarts(testhost::Plugin& p, Stop s, int32 maxBlock = 256) {
    if (s == Stop::Processing)
        p.processor()->setProcessing(true);
    else
        activate(p, maxBlock);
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
