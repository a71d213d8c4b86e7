#include "platform/gui/platform_frame.h"

namespace VSTGUI {

namespace {
PlatformFrameFactory installedFactory = nullptr;
}

void setPlatformFrameFactory(PlatformFrameFactory factory)
{
    installedFactory = factory;
}

PlatformFrameFactory getPlatformFrameFactory()
{
    return installedFactory;
}

} // namespace VSTGUI
