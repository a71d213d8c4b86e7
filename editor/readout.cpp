// The value readout: while a step slider of the sequencer-parameter page
// moves, a small label beside it shows the step and its value in the unit of
// the selected lane's parameter, and goes away 1.2 s after the last change.
// Also the "Change Speed" button, which steps the sequencer speed.
#include "editor/tarvexeditor.h"
#include "engine/automation.h"

#include "controls/textdisplays.h"
#include "platform/gui/animation.h"
#include "platform/gui/cfont.h"
#include "platform/gui/cvstguitimer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace VSTGUI;

namespace {

constexpr int32_t kParamDelaySync = 16;
constexpr int32_t kParamLaneSelect = 47;
constexpr int32_t kParamSeqSpeed = 84;
constexpr int32_t kLaneCount = AutomationSet::kLanes;

// Lane parameter ids with a unit of their own.
constexpr int32_t kIdVolume = 0;
constexpr int32_t kIdTune = 2;
constexpr int32_t kIdDelayTime = 18;
constexpr int32_t kIdWaveform = 45;
constexpr int32_t kIdSeqSpeed = 84;

// Parameter ids of the automation lanes, by lane (the engine's table).
constexpr const auto& kLaneParameters = AutomationSet::kLaneParameters;

// Slider pitch of the sequencer-parameter page and the readout's row.
constexpr double kSliderPitch = 19.6875;
constexpr double kReadoutTop = 296;
constexpr double kReadoutBottom = 316;
// Distance kept from the window's right edge.
constexpr double kRightMargin = 14;

const CColor kReadoutFill(150, 150, 150, 172);
const CColor kReadoutText(255, 255, 255, 255);

CFontRef readoutFont()
{
    static SharedPointer<CFontDesc> font = owned(new CFontDesc("Tahoma", 12, kNormalFace));
    return font;
}

int32_t roundHalfAway(double x) { return static_cast<int32_t>(std::lround(x)); }

std::string printed(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

SimpleDisplay* readoutOf(const TarvexEditor& editor) { return editor.valueReadout; }
CVSTGUITimer* readoutTimerOf(const TarvexEditor& editor) { return editor.readoutTimer.get(); }

} // namespace

bool TarvexEditor::stepValueText(int32_t step, double x, std::string& text, double& width) const
{
    const int32_t lane = roundHalfAway(pluginLink.getParameter(kParamLaneSelect) * 14.);
    if (lane < 0 || lane >= kLaneCount)
        return false;
    x = std::isfinite(x) ? std::clamp(x, 0., 1.) : 0.;

    std::string value;
    width = 112;
    switch (kLaneParameters[lane]) {
    case kIdVolume:
        value = x <= 0. ? std::string("-inf dB") : printed("%.2f dB", 20. * std::log10(x));
        width = 120;
        break;
    case kIdTune:
        value = printed("%.2f ST", (2. * x - 1.) * 12.);
        break;
    case kIdDelayTime:
        width = 130;
        if (pluginLink.getParameter(kParamDelaySync) >= 0.5) {
            static const char* const kBars[8] = {"1/32 BAR", "1/16 BAR", "1/8T BAR", "1/8 BAR",
                                                 "1/4T BAR", "1/4 BAR",  "1/2T BAR", "1/2 BAR"};
            value = kBars[std::clamp(static_cast<int32_t>(x * 7.), 0, 7)];
        } else {
            // The delay line's length in samples at 44.1 kHz, in milliseconds.
            const int32_t samples = static_cast<int32_t>(x * x * x * 87857. + 343.);
            value = printed("%.3f ms", samples * 1000. / 44100.);
        }
        break;
    case kIdWaveform:
        value = waveEntries[static_cast<size_t>(std::clamp(roundHalfAway(x * 31.), 0, 31))].name;
        break;
    case kIdSeqSpeed: {
        static const char* const kSpeeds[7] = {"/4", "/2", "/1T", "x1", "x1T", "x2", "x4"};
        value = kSpeeds[std::clamp(static_cast<int32_t>(x * 7.), 0, 6)];
        break;
    }
    default:
        value = std::to_string(roundHalfAway(x * 100.)) + "%";
        break;
    }
    text = " S" + std::to_string(step + 1) + ":" + value;
    return true;
}

void TarvexEditor::formatStepValue(int32_t step, double value)
{
    std::string text;
    double w = 0;
    if (!stepValueText(step, value, text, w))
        return;
    SimpleDisplay* readout = readoutOf(*this);
    if (!readout)
        return;

    // Beside the slider, or to its left where it would reach the window's
    // right edge.
    double limit = kDefaultWidth - kRightMargin;
    if (CFrame* frame = readout->getFrame())
        limit = (frame->getViewSize().right - kRightMargin) / frame->getZoom();
    double left = (step + 1) * kSliderPitch;
    if (static_cast<int32_t>(left + w) > static_cast<int32_t>(limit))
        left = step * kSliderPitch - w;
    readout->setViewSize(CRect(left, kReadoutTop, left + w, kReadoutBottom));
    readout->setMouseableArea(readout->getViewSize());
    readout->invalid();

    readout->fillColor = kReadoutFill;
    readout->textColor = kReadoutText;
    readout->font = readoutFont();
    readout->text = text;
    readout->setDirty(true);
    readout->setVisible(true);
    readout->invalid();

    readoutHideAtMs = getPlatformTimeMs() + kReadoutShowMs;
    if (CVSTGUITimer* timer = readoutTimerOf(*this)) {
        timer->stop();
        timer->setFireTime(kReadoutShowMs);
        timer->start();
    }
}

void TarvexEditor::hideValueReadout()
{
    readoutHideAtMs = 0;
    if (SimpleDisplay* readout = readoutOf(*this))
        readout->setVisible(false);
    if (CVSTGUITimer* timer = readoutTimerOf(*this))
        timer->stop();
}

void TarvexEditor::onChangeSpeedButton()
{
    if (!pluginLink.getController())
        return;
    const int32_t r = roundHalfAway(pluginLink.getParameter(kParamSeqSpeed) * 6.);
    const int32_t k = (r + 1) % 7;
    editParameter(kParamSeqSpeed, k / 6.);
}
