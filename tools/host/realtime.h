// Process blocks on an audio thread of the host's own, paced to the sample
// rate as an audio device paces them, while the UI thread serves the run loop
// (the editor's window, timers and messages).
#pragma once

#include "tools/host/plugin.h"

#include <atomic>
#include <thread>

namespace tvk3::testhost {

class RealtimeAudio {
public:
    explicit RealtimeAudio(Plugin& plugin) : plugin_(plugin) {}
    ~RealtimeAudio() { stop(); }
    RealtimeAudio(const RealtimeAudio&) = delete;
    RealtimeAudio& operator=(const RealtimeAudio&) = delete;

    // Starts the audio thread; processing must have been started. While it
    // runs, only the audio thread calls the plug-in's process (the run loop
    // is no longer served between blocks). False with `error` set.
    bool start(std::string& error);
    // Ends the audio thread after its current block.
    void stop();
    bool running() const { return thread_.joinable(); }
    // Blocks processed so far.
    int64 blocks() const { return blocks_.load(std::memory_order_relaxed); }
    // Blocks whose process returned an error.
    int64 failedBlocks() const { return failed_.load(std::memory_order_relaxed); }

private:
    void run();

    Plugin& plugin_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int64> blocks_{0};
    std::atomic<int64> failed_{0};
    bool idleBefore_ = true;
};

} // namespace tvk3::testhost
