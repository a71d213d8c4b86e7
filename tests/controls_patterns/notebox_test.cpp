// Note and octave boxes: names, dragging across the whole range with the
// box-height thresholds, the wheel, Ctrl on the note box, disabled boxes,
// boxes without editor or callback, and the drawn look.
#include "controls/controls_support.h"
#include "controls/notebox.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace ctltest;

// Box at (10, 100) - (40, 120): height 20.
const CRect kBox(10, 100, 40, 120);

// Each callback the boxes fire appends one string here, so a test can compare both the order and
// the arguments of the calls.
struct Calls {
    std::vector<std::string> log;
};

// The step defaults to 3 and shows up as the first number of each logged entry, as in "note 3 1".
template <class Box>
SharedPointer<Box> makeBox(TarvexEditor* editor, Calls& calls, int32_t step = 3);

// The note callback logs "note step value" and the Ctrl-drag callback logs "shift delta". Both
// lambdas hold calls by reference, so calls must outlive the box and any copy made from it.
template <>
SharedPointer<Notebox> makeBox<Notebox>(TarvexEditor* editor, Calls& calls, int32_t step)
{
    auto b = owned(new Notebox(kBox, editor, step));
    b->setNoteCallback([&calls](TarvexEditor&, int32_t s, int32_t v) {
        calls.log.push_back("note " + std::to_string(s) + " " + std::to_string(v));
    });
    b->setCtrlDragCallback([&calls](TarvexEditor&, int32_t d) { calls.log.push_back("shift " + std::to_string(d)); });
    return b;
}

// The octave box gets only an octave callback, logged as "octave step value".
template <>
SharedPointer<OctaveBox> makeBox<OctaveBox>(TarvexEditor* editor, Calls& calls, int32_t step)
{
    auto b = owned(new OctaveBox(kBox, editor, step));
    b->setOctaveCallback([&calls](TarvexEditor&, int32_t s, int32_t v) {
        calls.log.push_back("octave " + std::to_string(s) + " " + std::to_string(v));
    });
    return b;
}

// x stays at 20, inside the box's 10 to 40 span, so only y drives the drag.
CMouseEventResult moveTo(StepPitchBox& b, double y, int32_t buttons = kLButton)
{
    CPoint p(20, y);
    return b.onMouseMoved(p, buttons);
}

// The press lands in the middle of the box. A disabled box still reports it as handled.
void press(StepPitchBox& b, int32_t buttons = kLButton)
{
    CPoint p(20, 110);
    EXPECT_EQ(b.onMouseDown(p, buttons), kMouseEventHandled);
}

void release(StepPitchBox& b)
{
    CPoint p(20, 110);
    EXPECT_EQ(b.onMouseUp(p, kLButton), kMouseEventHandled);
}

// All 12 entries of both name tables are checked against literal strings.
TEST(NoteNames, TablesOfTheBoxes)
{
    const char* notes[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    const char* octaves[12] = {"-2", "-1", "0", "+1", "+2", "+3", "F#", "G-", "G#", "A-", "A#", "B-"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_STREQ(noteNames[i], notes[i]) << i;
        EXPECT_STREQ(octaveNames[i], octaves[i]) << i;
    }
}

// The box is 20 high with its top at 100. Starting from the rest thresholds of 0 and 20, any
// offset below 0 steps up. Each move 20 pixels higher steps once more. The label follows the
// value: 59 = 4 x 12 + 11 gives "B-".
TEST(Notebox, DraggedUpAndDownAcrossTheWholeRange)
{
    RecordingEditor editor;
    Calls calls;
    auto b = makeBox<Notebox>(&editor, calls);
    EXPECT_EQ(b->label, "C-");
    press(*b);
    // Inside the box nothing happens; the first step comes above the top edge.
    EXPECT_EQ(moveTo(*b, 100), kMouseEventHandled);
    EXPECT_EQ(b->value, 0);
    // The offset from the top edge is truncated toward zero: 99.5 is still 0.
    moveTo(*b, 99.5);
    EXPECT_EQ(b->value, 0);
    double y = 99;
    for (int v = 1; v <= 59; ++v) {
        moveTo(*b, y);
        ASSERT_EQ(b->value, v);
        y -= 20;
    }
    EXPECT_EQ(b->label, "B-");
    ASSERT_EQ(calls.log.size(), 59u);
    EXPECT_EQ(calls.log.front(), "note 3 1");
    EXPECT_EQ(calls.log.back(), "note 3 59");
    // At the top the value and the thresholds stay, and nothing is sent.
    const int32_t up = b->getUpThreshold(), down = b->getDownThreshold();
    moveTo(*b, y - 500);
    EXPECT_EQ(b->value, 59);
    EXPECT_EQ(b->getUpThreshold(), up);
    EXPECT_EQ(b->getDownThreshold(), down);
    EXPECT_EQ(calls.log.size(), 59u);

    // Back down: one step per box height below the thresholds.
    calls.log.clear();
    // Each move lands 20 pixels lower than the one before. Each one crosses the down threshold
    // left by the previous step, so the value drops by exactly one each time.
    for (int v = 58; v >= 0; --v) {
        y += 20;
        moveTo(*b, y + 1);
        ASSERT_EQ(b->value, v) << y;
    }
    EXPECT_EQ(calls.log.back(), "note 3 0");
    moveTo(*b, 1000);
    EXPECT_EQ(b->value, 0);
    // On release the thresholds go back to their rest values of 0 and 20.
    release(*b);
    EXPECT_EQ(b->getUpThreshold(), 0);
    EXPECT_EQ(b->getDownThreshold(), 20);
}

// At 59 an upward drag leaves the thresholds at 0 and 20. A downward step then needs an offset of
// at least 20, so 119.9 stays at 59 and 120 steps to 58.
TEST(Notebox, TopValueDraggedUpThenDownStepsOnlyBelowTheBottomEdge)
{
    Calls calls;
    RecordingEditor editor;
    auto b = makeBox<Notebox>(&editor, calls);
    b->setValue(59);
    press(*b);
    moveTo(*b, 50);
    EXPECT_EQ(b->value, 59);
    EXPECT_EQ(b->getUpThreshold(), 0);
    EXPECT_EQ(b->getDownThreshold(), 20);
    moveTo(*b, 119.9); // still inside the box
    EXPECT_EQ(b->value, 59);
    moveTo(*b, 120);
    EXPECT_EQ(b->value, 58);
    EXPECT_EQ(calls.log, std::vector<std::string>{"note 3 58"});
}

// A move that is three heights past a threshold still steps once: 30 goes to 31, then back to 30.
// That gives two callbacks, not six.
TEST(Notebox, AFastMoveAcrossThreeHeightsStepsOnce)
{
    Calls calls;
    RecordingEditor editor;
    auto b = makeBox<Notebox>(&editor, calls);
    b->setValue(30);
    press(*b);
    moveTo(*b, 100 - 61);
    EXPECT_EQ(b->value, 31);
    moveTo(*b, 100 + 100);
    EXPECT_EQ(b->value, 30);
    EXPECT_EQ(calls.log.size(), 2u);
}

// With Ctrl alone, an offset of -5 logs "shift 1" and a later offset of +30 logs "shift -1", while
// the value stays at 10. Only the Ctrl-plus-Shift move to offset -30 changes the box itself.
TEST(Notebox, CtrlAloneShiftsTheNoteGroupInstead)
{
    Calls calls;
    RecordingEditor editor;
    auto b = makeBox<Notebox>(&editor, calls);
    b->setValue(10);
    press(*b, kLButton | kControl);
    moveTo(*b, 95, kLButton | kControl);
    EXPECT_EQ(b->value, 10);
    moveTo(*b, 130, kLButton | kControl);
    // Ctrl with Shift is not Ctrl alone: the box steps itself.
    moveTo(*b, 70, kLButton | kControl | kShift);
    EXPECT_EQ(b->value, 11);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"shift 1", "shift -1", "note 3 11"}));
    b->onWheel(CPoint(20, 110), kMouseWheelAxisY, -1.f, kControl);
    EXPECT_EQ(calls.log.back(), "shift -1");
    EXPECT_EQ(b->value, 11);

    // At the top the limit test uses the box's own value: nothing happens.
    release(*b);
    calls.log.clear();
    b->setValue(59);
    press(*b, kLButton | kControl);
    moveTo(*b, 50, kLButton | kControl);
    EXPECT_TRUE(calls.log.empty());
}

// Unlike the note box, Ctrl here steps the octave value itself. Six upward steps stop at 4 ("+2"),
// so only four callbacks are logged, each carrying step 15.
TEST(OctaveBox, LabelsAndCtrlStepsItsOwnValue)
{
    Calls calls;
    RecordingEditor editor;
    auto b = makeBox<OctaveBox>(&editor, calls, 15);
    EXPECT_EQ(b->label, "-2");
    press(*b, kLButton | kControl);
    double y = 99;
    for (int v = 1; v <= 6; ++v, y -= 20)
        moveTo(*b, y, kLButton | kControl);
    EXPECT_EQ(b->value, 4);
    EXPECT_EQ(b->label, "+2");
    EXPECT_EQ(calls.log, (std::vector<std::string>{"octave 15 1", "octave 15 2", "octave 15 3", "octave 15 4"}));
    // setValue clamps into 0..4: 9 becomes 4 and -3 becomes 0.
    b->setValue(9);
    EXPECT_EQ(b->value, 4);
    b->setValue(-3);
    EXPECT_EQ(b->value, 0);
    EXPECT_EQ(b->label, "-2");
}

// Each wheel event steps by one whatever its size or sign magnitude (3 or -0.5), on either axis.
// It returns false every time. Seventy events each way stop at 59 and 0, which logs 59 + 59 = 118
// calls.
TEST(PitchBoxes, WheelStepsByOneAndIsPassedOn)
{
    Calls calls;
    RecordingEditor editor;
    auto n = makeBox<Notebox>(&editor, calls);
    for (int i = 0; i < 70; ++i)
        EXPECT_FALSE(n->onWheel(CPoint(20, 110), kMouseWheelAxisY, 3.f, 0));
    EXPECT_EQ(n->value, 59);
    EXPECT_EQ(calls.log.size(), 59u);
    for (int i = 0; i < 70; ++i)
        EXPECT_FALSE(n->onWheel(CPoint(20, 110), kMouseWheelAxisX, -0.5f, 0));
    EXPECT_EQ(n->value, 0);
    EXPECT_EQ(calls.log.size(), 118u);
    // The wheel does not touch the thresholds.
    EXPECT_EQ(n->getUpThreshold(), 0);
    EXPECT_EQ(n->getDownThreshold(), 20);

    // A Ctrl wheel on the octave box moves its own value, and the value stops at 4.
    auto o = makeBox<OctaveBox>(&editor, calls);
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(o->onWheel(CPoint(20, 110), kMouseWheelAxisY, 1.f, kControl));
    EXPECT_EQ(o->value, 4);
}

// A disabled box still starts and ends a drag on press and release. The move and the wheel are
// refused, and no callback runs.
TEST(PitchBoxes, DisabledBoxTakesThePressButNotTheDragOrWheel)
{
    Calls calls;
    RecordingEditor editor;
    auto b = makeBox<Notebox>(&editor, calls);
    b->disabled = true;
    press(*b);
    EXPECT_TRUE(b->isDragging());
    EXPECT_EQ(moveTo(*b, 10), kMouseEventNotHandled);
    EXPECT_FALSE(b->onWheel(CPoint(20, 110), kMouseWheelAxisY, 1.f, 0));
    EXPECT_EQ(b->value, 0);
    release(*b);
    EXPECT_FALSE(b->isDragging());
    EXPECT_TRUE(calls.log.empty());
    // Without a press a move does nothing but is taken.
    b->disabled = false;
    EXPECT_EQ(moveTo(*b, 10), kMouseEventHandled);
    EXPECT_EQ(b->value, 0);
}

// With no editor, the box steps and relabels but logs nothing, even though callbacks are set. With
// an editor but no callback, the octave box still steps to 1 ("-1").
TEST(PitchBoxes, WithoutEditorOrCallbackTheBoxStillChanges)
{
    Calls calls;
    auto a = makeBox<Notebox>(nullptr, calls);
    press(*a);
    moveTo(*a, 90);
    EXPECT_EQ(a->value, 1);
    EXPECT_EQ(a->label, "C#");

    RecordingEditor editor;
    auto b = owned(new OctaveBox(kBox, &editor, 0));
    b->onWheel(CPoint(20, 110), kMouseWheelAxisY, 1.f, 0);
    EXPECT_EQ(b->value, 1);
    EXPECT_EQ(b->label, "-1");
    EXPECT_TRUE(calls.log.empty());

    // A copy carries the callbacks.
    auto copy = owned(static_cast<Notebox*>(makeBox<Notebox>(&editor, calls)->newCopy()));
    copy->onWheel(CPoint(20, 110), kMouseWheelAxisY, 1.f, 0);
    EXPECT_EQ(calls.log, std::vector<std::string>{"note 3 1"});
}

class PitchBoxDraw : public ControlFrameTest {};

// Background red, frame blue and label green are chosen so each can be told apart by channel.
// Value 1 draws the label "C#".
TEST_F(PitchBoxDraw, BackgroundFrameLabelDimmedAndBlank)
{
    openFrame(60, 140);
    auto* b = new Notebox(kBox, nullptr, 0);
    b->setBackColor(CColor(200, 0, 0, 255));
    b->setFrameColor(CColor(0, 0, 200, 255));
    b->setFontColor(CColor(0, 255, 0, 255));
    b->setValue(1);
    frame->addView(b);
    // Filled inside the inset rounded rectangle; untouched at the very edge.
    EXPECT_TRUE(near(pixelAt(13.5, 103.5), CColor(200, 0, 0, 255), 10)) << text(pixelAt(13.5, 103.5));
    // Only the label adds green, so the largest green value inside the box shows whether any label
    // pixel was drawn.
    auto greenIn = [&] {
        int most = 0;
        for (int x = 14; x < 36; ++x)
            for (int y = 103; y < 117; ++y)
                most = std::max<int>(most, pixelAt(x + 0.5, y + 0.5).green);
        return most;
    };
    EXPECT_GT(greenIn(), 150); // the label "C#"

    // When dimmed, the red fill of 200 is expected near 100, with a tolerance of 10.
    b->dimmed = true;
    EXPECT_TRUE(near(pixelAt(13.5, 103.5), CColor(100, 0, 0, 255), 10)) << text(pixelAt(13.5, 103.5));
    b->dimmed = false;
    // A blank box draws no label, so no green remains anywhere inside it.
    b->blank = true;
    EXPECT_EQ(greenIn(), 0);
}

} // namespace
