/*
 * Drives the plug-in's processBlock from a dedicated thread: start refuses a second thread or
 * unstarted processing, saves and clears the idle-between-blocks setting, then launches run; stop
 * raises stopping_, joins and restores the saved setting. The counters are relaxed atomics that
 * other threads may read while run updates them.
 */
#include "tools/host/realtime.h"

#include <chrono>

namespace tvk3::testhost {

bool RealtimeAudio::start(std::string& error)
{
    if (running()) {
        error = "the audio thread is already running";
        return false;
    }
    if (!plugin_.isProcessing()) {
        error = "processing has not been started";
        return false;
    }
    idleBefore_ = plugin_.idleBetweenBlocks();
    plugin_.setIdleBetweenBlocks(false); // the run loop belongs to the UI thread
    stopping_.store(false);
    thread_ = std::thread([this] { run(); });
    return true;
}

void RealtimeAudio::stop()
{
    if (!thread_.joinable())
        return;
    stopping_.store(true);
    thread_.join();
    // Restored only after join, once no block can still be running.
    plugin_.setIdleBetweenBlocks(idleBefore_);
}

void RealtimeAudio::run()
{
    using Clock = std::chrono::steady_clock;
    const int32 block = plugin_.config().maxBlockSize;
    // Deadlines are spaced one block apart: 512 samples at 48000 Hz gives about 10.7 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(block) / plugin_.config().sampleRate));
    auto next = Clock::now();
    while (!stopping_.load(std::memory_order_relaxed)) {
        if (plugin_.processBlock(block) != kResultOk)
            failed_.fetch_add(1, std::memory_order_relaxed);
        blocks_.fetch_add(1, std::memory_order_relaxed);
        next += period;
        const auto now = Clock::now();
        // A device that fell far behind drops the lost time instead of
        // rushing blocks to catch up.
        if (now > next + 8 * period)
            next = now;
        std::this_thread::sleep_until(next);
    }
}

} // namespace tvk3::testhost
