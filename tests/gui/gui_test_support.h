// Helpers for the GUI kit tests: an offscreen frame, a fake run-loop clock and
// views that record the events they receive.
#pragma once

#include "platform/gui/offscreen_frame.h"
#include "platform/gui/vstgui.h"
#include "platform/vst3/timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace guitest {

using namespace VSTGUI;

// The kit clock and the timer registry, both driven by hand.
struct FakeClock {
    // Shared by every test in the process and never reset, so time only moves forward.
    static inline uint64_t now = 10'000'000;
    static uint64 read() { return now; }
    // Points the kit clock at read(), so what the kit reads is whatever advance() last set.
    static void install() { setPlatformClockForTesting(&FakeClock::read); }
    // Lets the registry see new timers, then moves time on by `ms` in steps.
    static void advance(uint64_t ms, uint64_t step = 10)
    {
        Steinberg::TimerRegistry::tick(now);
        for (uint64_t t = 0; t < ms; t += step) {
            // The last step is clipped to what remains: advance(25) ticks at +10, +20 and then
            // +25.
            now += std::min(step, ms - t);
            Steinberg::TimerRegistry::tick(now);
        }
    }
};

using Log = std::vector<std::string>;

// The int casts truncate toward zero, so (112.5,67.5) prints as "112,67".
inline std::string pt(const CPoint& p)
{
    return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
}

// A view that logs its mouse events and answers presses with `downResult`.
class RecordingView : public CView {
public:
    // Presses are answered handled unless the test chose another result.
    RecordingView(const CRect& r, std::string n, Log& l, CMouseEventResult down = kMouseEventHandled)
        : CView(r), name(std::move(n)), log(l), downResult(down)
    {
    }
    CMouseEventResult onMouseDown(CPoint& w, const CButtonState&) override
    {
        log.push_back(name + ":down@" + pt(w));
        return downResult;
    }
    CMouseEventResult onMouseMoved(CPoint& w, const CButtonState& b) override
    {
        // Only moves with the left button down are logged, so plain hover moves leave no entry.
        // Every move is still reported handled.
        if (b & kLButton)
            log.push_back(name + ":drag@" + pt(w));
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& w, const CButtonState&) override
    {
        log.push_back(name + ":up@" + pt(w));
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseEntered(CPoint&, const CButtonState&) override
    {
        log.push_back(name + ":enter");
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseExited(CPoint&, const CButtonState&) override
    {
        log.push_back(name + ":exit");
        return kMouseEventHandled;
    }
    bool onWheel(const CPoint& w, const CMouseWheelAxis&, const float& d, const CButtonState&) override
    {
        // The wheel delta is truncated to an int in the entry. Returning true reports the wheel as
        // consumed.
        log.push_back(name + ":wheel@" + pt(w) + " " + std::to_string(static_cast<int>(d)));
        return true;
    }
    std::string name;
    Log& log;
    // Public so a test can change the answer after the view is in a tree.
    CMouseEventResult downResult;
};

// A container that logs hover events.
class RecordingContainer : public CViewContainer {
public:
    // Only hover is logged. Presses, moves and wheel keep CViewContainer's own handling, which
    // passes them on to children.
    RecordingContainer(const CRect& r, std::string n, Log& l) : CViewContainer(r), name(std::move(n)), log(l) {}
    CMouseEventResult onMouseEntered(CPoint&, const CButtonState&) override
    {
        log.push_back(name + ":enter");
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseExited(CPoint&, const CButtonState&) override
    {
        log.push_back(name + ":exit");
        return kMouseEventHandled;
    }
    std::string name;
    Log& log;
};

// A view filled with one colour.
class FillView : public CView {
public:
    FillView(const CRect& r, CColor c) : CView(r), color(c) {}
    // Fills the view's own rect with the colour and marks it clean.
    void draw(CDrawContext* context) override
    {
        context->setFillColor(color);
        context->drawRect(size, kDrawFilled);
        setDirty(false);
    }
    CColor color;
};

// Counts what a control reports.
struct CountingListener : IControlListener {
    // Keeps the value and tag of the last change. The -1 defaults show that no change has arrived
    // yet.
    void valueChanged(CControl* c) override
    {
        ++changes;
        lastValue = c->getValue();
        lastTag = c->getTag();
    }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
    int changes{0}, begins{0}, ends{0};
    float lastValue{-1};
    int32 lastTag{-1};
};

// An offscreen frame of w x h at zoom 1.
class FrameTest : public ::testing::Test {
protected:
    // Every fixture test starts from a 200x100 frame.
    void SetUp() override { openFrame(200, 100); }
    void TearDown() override { closeFrame(); }
    void openFrame(CCoord w, CCoord h)
    {
        // The fake clock is installed before the frame is created and opened.
        FakeClock::install();
        frame = new CFrame(CRect(0, 0, w, h), nullptr);
        ASSERT_TRUE(frame->open(nullptr, PlatformType::kOffscreen));
        // The offscreen platform frame drives the tests' input: mouse, wheel and window size.
        window = COffscreenPlatformFrame::of(frame);
        ASSERT_NE(window, nullptr);
    }
    void closeFrame()
    {
        // Returns early when no frame is held, so a second call does nothing.
        if (!frame)
            return;
        // close() comes before forget(), then both pointers are cleared so a later call returns
        // early.
        frame->close();
        frame->forget();
        frame = nullptr;
        window = nullptr;
    }
    CFrame* frame{nullptr};
    COffscreenPlatformFrame* window{nullptr};
};

// Each channel may differ by at most the tolerance. With the default 2, 128 matches 130 but not
// 131.
inline bool sameColor(const CColor& a, const CColor& b, int tolerance = 2)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

// Prints a colour as "(r,g,b,a)" for assertion messages.
inline std::string colorText(const CColor& c)
{
    return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
           std::to_string(c.alpha) + ")";
}

} // namespace guitest
