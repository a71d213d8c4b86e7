// Zoom and window size: the editor is laid out for 660 x 440 and shown at
// 100, 125, 150 or 200 % through the frame's zoom. The editor asks the host
// for a size when the stored editor size changes, answers the host's size
// queries and constraints, and zooms its frame to the size the host gives.
#include "editor/tarvexeditor.h"
#include "platform/vst3/guarded.h"

#include "editor/textutils.h"
#include "platform/gui/cframe.h"

#include <algorithm>
#include <cmath>

using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::ViewRect;

namespace {

struct SizeStep {
    int32_t width;
    int32_t height;
};
constexpr SizeStep kSizeSteps[4] = {{660, 440}, {831, 554}, {990, 660}, {1320, 880}};

// Window widths the host may give, and the 3:2 proportion kept between them.
constexpr int32_t kMinWidth = 495;
constexpr int32_t kMaxWidth = 1320;
constexpr double kMinHeight = 330;
constexpr double kMaxHeight = 880;
constexpr double kAspect = 1.5;

// Hosts that resize the window in ways the editor cannot follow by asking:
// they get the stored size, and their sizes set the zoom directly.
bool sizesByStoredSize(const std::string& hostName)
{
    return isRenoiseHost(hostName) || isAbletonHost(hostName);
}

// Ardour keeps the size a resizable view had when its window opened as the
// window's smallest size: a smaller step would never shrink the window. A
// view that does not resize there gets every size it asks for, both ways.
bool sizesOnlyByAsking(const std::string& hostName) { return containsNoCase(hostName, "ardour"); }

// The settings page's "VIEW SIZE" drop-down names the size step nearest to
// the zoom the window is drawn at (1 = 660 pixels wide): a size the host
// gives (a resize of its own, or one given after the stored size was asked
// for) is what the user sees, whatever the stored size says.
void showDrawnSizeStep(VSTGUI::CControl* dropDown, double factor)
{
    if (!dropDown)
        return;
    const double width = factor * kSizeSteps[0].width;
    int32_t nearest = 0;
    for (int32_t step = 1; step < 4; ++step)
        if (std::fabs(width - kSizeSteps[step].width) < std::fabs(width - kSizeSteps[nearest].width))
            nearest = step;
    dropDown->setValue(static_cast<float>(nearest) / 3.f);
}

} // namespace

ViewRect TarvexEditor::zoomStepRect(int32_t step)
{
    const SizeStep& s = kSizeSteps[step >= 0 && step < 4 ? step : 0];
    return ViewRect(0, 0, s.width, s.height);
}

int32_t TarvexEditor::zoomStepToAsk(double s)
{
    const double scaled = s * 4.;
    if (!(scaled >= 1.)) // negative, small or not a number
        return 0;
    return scaled >= 3. ? 3 : static_cast<int32_t>(scaled);
}

int32_t TarvexEditor::zoomStepToAnswer(double s)
{
    const double scaled = s * 3.;
    if (!(scaled >= 1.) || !(scaled < 4.))
        return 0;
    return static_cast<int32_t>(scaled);
}

void TarvexEditor::applyZoom(double s)
{
    if (!getFrame())
        return;
    // The host answers through onSize; a host that refuses keeps its size.
    requestResize(zoomStepRect(zoomStepToAsk(s)));
}

tresult PLUGIN_API TarvexEditor::getSize(ViewRect* size) { return reportSize(size); }

tresult PLUGIN_API TarvexEditor::onSize(ViewRect* newSize)
{
    return Steinberg::guardedCall(tresult(Steinberg::kResultFalse), [&] { return followSize(getFrame(), newSize); });
}

tresult PLUGIN_API TarvexEditor::checkSizeConstraint(ViewRect* size) { return constrainSize(size); }

tresult PLUGIN_API TarvexEditor::canResize()
{
    return sizesOnlyByAsking(pluginLink.getHostName()) ? kResultFalse : Steinberg::kResultTrue;
}

tresult TarvexEditor::reportSize(ViewRect* size) const
{
    if (!size)
        return kInvalidArgument;
    if (sizesByStoredSize(pluginLink.getHostName())) {
        const ViewRect step = zoomStepRect(zoomStepToAnswer(pluginLink.getEditorSize()));
        size->right = step.right;
        size->bottom = step.bottom;
    } else {
        *size = rect;
    }
    return kResultOk;
}

tresult TarvexEditor::followSize(VSTGUI::CFrame* frame, ViewRect* newSize)
{
    // A width of 0 or less would zoom the frame to nothing.
    if (newSize && newSize->getWidth() <= 0)
        return kResultFalse;
    if (!frame) {
        if (newSize)
            rect = *newSize;
        return kResultOk;
    }
    if (!newSize)
        return kResultFalse;

    const std::string host = pluginLink.getHostName();
    const double width = newSize->getWidth();
    if (sizesByStoredSize(host)) {
        const double reference = isAbletonHost(host) ? 660. : static_cast<double>(editorRect.getWidth());
        const double factor = width / reference;
        if (frame->getZoom() * frame->getScaleFactor() != factor)
            frame->setZoom(factor);
        rect = *newSize;
        showDrawnSizeStep(hiddenControl, factor);
        return kResultOk;
    }
    if (newSize->getWidth() == static_cast<int32_t>(frame->getViewSize().getWidth()))
        return kResultFalse;
    const double factor = width / editorRect.getWidth();
    if (frame->getZoom() != factor)
        frame->setZoom(factor);
    rect = *newSize;
    showDrawnSizeStep(hiddenControl, factor);
    return kResultOk;
}

tresult TarvexEditor::constrainSize(ViewRect* size)
{
    if (!size)
        return kInvalidArgument;
    const int32_t w = size->right - size->left;
    if (w < kMinWidth)
        size->right = size->left + kMinWidth;
    else if (w > kMaxWidth)
        size->right = size->left + kMaxWidth;
    const double height = std::clamp(w / kAspect, kMinHeight, kMaxHeight);
    size->bottom = size->top + static_cast<int32_t>(height);
    return kResultOk;
}
