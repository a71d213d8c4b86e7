// Every value control: a drag from press to release is one edit gesture with
// values that move one way, and the gesture closes however the press ends
// (release outside the view, capture taken away, view removed mid-drag).
#include "controls/fader.h"
#include "controls/knob.h"
#include "controls/knob2.h"
#include "controls/lcddisplay.h"
#include "controls/minislider.h"
#include "controls/spinbox.h"
#include "controls/switch2.h"
#include "controls/button.h"
#include "platform/gui/ccheckbox.h"
#include "values_support.h"

#include <functional>
#include <optional>

using namespace ctltest;
using namespace valtest;

namespace {

// Each case builds one control and drags it along moves. The expected tag and direction give the
// test what to check in the log.
struct DragCase {
    const char* name;
    int tag;
    // Builds the control, adds it to the frame and returns the view to remove.
    std::function<CView*(CFrame*, RecordingEditor&)> make;
    CPoint press;
    std::vector<CPoint> moves; // the last one lies outside the control
    int direction;             // +1: values rise, -1: they fall
};

void logMiniSlider(TarvexEditor& e, CControl* c)
{
    // MiniSlider reports through this callback in the same "change tag=value" form, so changesOf
    // and the direction check treat it like the rest.
    rec(e).log.push_back("change " + RecordingEditor::tagValue(c));
}

std::vector<DragCase> dragCases()
{
    // For the Slider case, x 22 is 12 into a container at x 10, which is slider 2 and tag 51. Its
    // sliders start at 1, so the downward drag lowers the value.
    return {
        {"Fader2", 3,
         [](CFrame* f, RecordingEditor& ed) {
             auto* v = new Fader2(CRect(10, 10, 110, 26), &ed, 3);
             v->setBitmap(makeStrip(100, 16 * 32, 32), 32);
             f->addView(v);
             return v;
         },
         {50, 18}, {{60, 18}, {80, 20}, {105, 18}, {250, 18}}, +1},
        {"Slider", 51,
         [](CFrame* f, RecordingEditor& ed) {
             auto* c = new SliderContainer(CRect(10, 40, 170, 180));
             for (int i = 0; i < 32; ++i) {
                 auto* s = new Slider(CRect(i * 5, 0, (i + 1) * 5, 140), &ed, 49 + i);
                 s->setValue(1.f);
                 c->addView(s);
             }
             f->addView(c);
             return c;
         },
         {22, 60}, {{22, 80}, {22, 120}, {22, 179}, {22, 195}}, -1},
        {"SpinBox", 10,
         [](CFrame* f, RecordingEditor& ed) {
             auto* v = new SpinBox(CRect(200, 10, 260, 30), &ed, 10);
             // The minimum is 1, so the SpinBox has room to change.
             v->setMin(1);
             f->addView(v);
             return v;
         },
         {210, 12}, {{210, 12}, {212, 14}, {230, 12}, {280, 50}}, +1},
        {"Knob", 2,
         [](CFrame* f, RecordingEditor& ed) {
             auto* v = new Knob(CRect(200, 40, 240, 80), &ed, 2, makeStrip(40, 40 * 101, 101));
             f->addView(v);
             return v;
         },
         {220, 70}, {{220, 60}, {220, 45}, {220, 41}, {220, 5}}, +1},
        {"LCDDisplay", LCDDisplay::kTag,
         [](CFrame* f, RecordingEditor& ed) {
             auto* v = new LCDDisplay(CRect(200, 100, 230, 120), &ed);
             v->setValue(0.5f);
             f->addView(v);
             return v;
         },
         {210, 118}, {{210, 119}, {210, 125}, {210, 160}, {210, 190}}, -1},
        {"Knob2", 111,
         [](CFrame* f, RecordingEditor& ed) {
             auto* v = new Knob2(CRect(130, 100, 184, 154), &ed, 111);
             f->addView(v);
             return v;
         },
         {157, 130}, {{157, 125}, {157, 110}, {157, 101}, {157, 60}}, +1},
        {"MiniSlider", 0,
         [](CFrame* f, RecordingEditor& ed) {
             auto* v = new MiniSlider(CRect(10, 185, 110, 195), &ed, 0);
             v->setChangeCallback(&logMiniSlider);
             f->addView(v);
             return v;
         },
         {50, 190}, {{55, 190}, {70, 191}, {100, 190}, {150, 190}}, +1},
    };
}

enum class Ending { kReleaseOutside, kCaptureLost, kViewRemoved };

class GestureTest : public ControlFrameTest {
protected:
    void SetUp() override
    {
        FakeClock::advance(0);
        openFrame(300, 200);
    }
    // Press, the moves (150 ms apart), then the ending; the editor's log.
    Log drag(const DragCase& c, Ending ending)
    {
        editor.log.clear();
        CView* view = c.make(frame, editor);
        window->mouseDown(win(c.press.x, c.press.y), kLButton);
        for (const CPoint& p : c.moves) {
            FakeClock::advance(150);
            window->mouseMoved(win(p.x, p.y), kLButton);
        }
        switch (ending) {
        case Ending::kReleaseOutside:
            window->mouseUp(win(c.moves.back().x, c.moves.back().y), kLButton);
            break;
        case Ending::kCaptureLost: {
            // A modal session on a 1x1 view takes the mouse away from the control before the
            // release arrives. The session is ended afterwards if one was opened.
            auto session = frame->beginModalViewSession(new CView(CRect(0, 0, 1, 1)));
            window->mouseUp(win(c.moves.back().x, c.moves.back().y), kLButton);
            if (session)
                frame->endModalViewSession(*session);
            break;
        }
        case Ending::kViewRemoved:
            // The view leaves the frame while the button is still down, so the release reaches no
            // control.
            frame->removeView(view);
            window->mouseUp(win(c.moves.back().x, c.moves.back().y), kLButton);
            break;
        }
        FakeClock::advance(600); // timers of the control run out
        // The log is copied before removeAll, so entries caused by tearing the views down are not
        // part of what the tests check.
        Log log = editor.log;
        frame->removeAll();
        return log;
    }
    RecordingEditor editor;
};

TEST_F(GestureTest, ADragIsOneGestureWithValuesMovingInTheDragDirection)
{
    for (const auto& c : dragCases()) {
        SCOPED_TRACE(c.name);
        const Log log = drag(c, Ending::kReleaseOutside);
        const std::string begin = "begin " + std::to_string(c.tag), end = "end " + std::to_string(c.tag);
        // Begin comes first and end last, exactly once each. Every entry in between must be a
        // change for this tag.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), begin);
        EXPECT_EQ(log.back(), end);
        EXPECT_EQ(countOf(log, begin), 1);
        EXPECT_EQ(countOf(log, end), 1);
        const auto values = changesOf(log, c.tag);
        ASSERT_GE(values.size(), 2u);
        for (size_t i = 1; i < values.size(); ++i)
            EXPECT_GT((values[i] - values[i - 1]) * c.direction, 0) << "step " << i;
        for (const auto& e : log)
            EXPECT_TRUE(e == begin || e == end || e.rfind("change " + std::to_string(c.tag) + "=", 0) == 0) << e;
    }
}

TEST_F(GestureTest, TheGestureClosesWhenTheCaptureIsLostOrTheViewIsRemoved)
{
    for (Ending ending : {Ending::kCaptureLost, Ending::kViewRemoved}) {
        for (const auto& c : dragCases()) {
            SCOPED_TRACE(std::string(c.name) + (ending == Ending::kCaptureLost ? " capture lost" : " removed"));
            const Log log = drag(c, ending);
            // Even when the release never reaches the control, there is still exactly one begin
            // and one end, and end is the last entry.
            EXPECT_EQ(countOf(log, "begin " + std::to_string(c.tag)), 1);
            EXPECT_EQ(countOf(log, "end " + std::to_string(c.tag)), 1);
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), "end " + std::to_string(c.tag));
        }
    }
}

// Controls whose gesture is one press: a press the frame takes away (a
// menu opens, the window closes, a drag-out starts) or that loses its view
// still ends the gesture.
TEST_F(GestureTest, APressIsEndedWhenTheCaptureIsLostOrTheViewIsRemoved)
{
    struct PressCase {
        const char* name;
        std::function<CControl*(RecordingEditor&)> make;
    } cases[] = {
        {"momentary Button", [](RecordingEditor& ed) { return new Button(CRect(10, 10, 40, 30), &ed, 22); }},
        {"HoverButton",
         [](RecordingEditor& ed) {
             auto* b = new HoverButton(CRect(10, 10, 40, 30), &ed);
             b->setTag(22);
             return b;
         }},
        {"CCheckBox", [](RecordingEditor& ed) { return new CCheckBox(CRect(10, 10, 40, 30), &ed, 22, "x"); }},
    };
    for (Ending ending : {Ending::kCaptureLost, Ending::kViewRemoved}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ending == Ending::kCaptureLost ? " capture lost" : " removed"));
            editor.log.clear();
            CControl* control = c.make(editor);
            // Keeps the control alive after removeView so that isEditing can still be queried.
            SharedPointer<CControl> keep(control);
            frame->addView(control);
            window->mouseDown(win(12, 20), kLButton);
            ASSERT_TRUE(control->isEditing());
            std::optional<ModalViewSessionID> session;
            if (ending == Ending::kCaptureLost)
                session = frame->beginModalViewSession(new CView(CRect(0, 0, 1, 1)));
            else
                frame->removeView(control);
            // The gesture ends as soon as capture is lost or the view is removed, before any
            // release.
            EXPECT_FALSE(control->isEditing());
            EXPECT_EQ(countOf(editor.log, "begin 22"), 1);
            EXPECT_EQ(countOf(editor.log, "end 22"), 1);
            window->mouseUp(win(12, 20), kLButton);
            // The later release does not log a second end.
            EXPECT_EQ(countOf(editor.log, "end 22"), 1);
            if (session)
                frame->endModalViewSession(*session);
            frame->removeAll();
        }
    }
}

} // namespace
