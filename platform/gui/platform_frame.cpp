#include "platform/gui/platform_frame.h"

#include <atomic>

namespace VSTGUI {

namespace {
// Installed again by every editor that opens in a window, on its own thread.
std::atomic<PlatformFrameFactory> installedFactory{nullptr};
}

void setPlatformFrameFactory(PlatformFrameFactory factory)
{
    installedFactory.store(factory, std::memory_order_release);
}

PlatformFrameFactory getPlatformFrameFactory()
{
    return installedFactory.load(std::memory_order_acquire);
}

} // namespace VSTGUI
