// Switch2 and HoverButton: positions from clicks, drags, values and the
// wheel; the hover highlight under the pointer at every zoom; their look.
#include "controls/switch2.h"
#include "controls_support.h"

using namespace ctltest;

namespace {

using Log = std::vector<std::string>;

class SwitchTest : public ControlFrameTest {
protected:
    RecordingEditor editor;
};

// At each zoom the steps run in order on one switch, each checking the position and the change
// entries; a position reports position / 3, e.g. position 2 reports 0.666667.
TEST_F(SwitchTest, PositionsFromClicksDragsAndTheWheelAtEveryZoom)
{
    for (double zoom : {1., 1.25, 1.5, 2.}) {
        SCOPED_TRACE(zoom);
        openFrame(120, 60, zoom);
        // 4 positions, 100 points wide, from x = 10.
        auto* s = new Switch2(CRect(10, 10, 110, 30), &editor, 26, 4, Switch2::kHorizontal);
        frame->addView(s);
        struct {
            const char* what;
            std::function<void()> act;
            int32_t position;
            Log reported;
        } steps[] = {
            {"click at offset 99", [&] { window->click(win(109, 20)); }, 3, {"change 26=1"}},
            {"click at offset 50", [&] { window->click(win(60, 20)); }, 2, {"change 26=0.666667"}},
            {"same position again", [&] { window->click(win(62, 20)); }, 2, {}},
            {"click at offset 0", [&] { window->click(win(10, 20)); }, 0, {"change 26=0"}},
            {"drag right", [&] {
                 // The drag starts at offset 5, position 0, then crosses offsets 30 and 75,
                 // reporting positions 1 and 3; position 2 is skipped since no move lands in it.
                 window->mouseDown(win(15, 20));
                 window->mouseMoved(win(40, 20), kLButton);
                 window->mouseMoved(win(85, 20), kLButton);
             }, 3, {"change 26=0.333333", "change 26=1"}},
            {"drag left of the view", [&] {
                 // Continues the press held from the previous step; a point left of the view gives
                 // position 0.
                 window->mouseMoved(win(2, 20), kLButton);
                 window->mouseUp(win(2, 20));
             }, 0, {"change 26=0"}},
            {"wheel", [&] { window->wheel(win(60, 20), 1.f); window->wheel(win(60, 20), -1.f); }, 0, {}},
            {"right click", [&] { window->click(win(100, 20), kRButton); }, 0, {}},
        };
        for (const auto& st : steps) {
            SCOPED_TRACE(st.what);
            editor.log.clear();
            st.act();
            EXPECT_EQ(s->getPosition(), st.position);
            EXPECT_EQ(editor.log, st.reported);
        }
        // A switch reports no edit gestures.
        EXPECT_FALSE(s->isEditing());
    }
}

TEST_F(SwitchTest, VerticalSwitchAndDisabledSwitch)
{
    openFrame(60, 100);
    // Two positions over 80 points from y = 10: y = 75 is offset 65, past the middle at 40, so
    // position 1.
    auto* v = new Switch2(CRect(10, 10, 30, 90), &editor, 46, 2, Switch2::kVertical);
    // Seven positions, so values step by 1/6; it is disabled before being added.
    auto* off = new Switch2(CRect(40, 10, 60, 90), &editor, 0, 7, Switch2::kVertical);
    off->disable();
    frame->addView(v);
    frame->addView(off);
    window->click(win(20, 75));
    EXPECT_EQ(v->getPosition(), 1);
    EXPECT_EQ(editor.log, (Log{"change 46=1"}));
    editor.log.clear();
    CPoint p(50, 80);
    // A disabled switch still reports the mouse as handled, but neither moves nor logs.
    EXPECT_EQ(off->onMouseDown(p, kLButton), kMouseEventHandled);
    EXPECT_EQ(off->onMouseMoved(p, kLButton), kMouseEventHandled);
    EXPECT_EQ(off->getPosition(), 0);
    EXPECT_TRUE(editor.log.empty());
    // The editor still shows pictures on it.
    off->setValue(3.f / 6);
    // 3/6 times the six steps is exactly 3.
    EXPECT_EQ(off->getPosition(), 3);
}

TEST_F(SwitchTest, SetValueTruncatesToAPositionWithoutReporting)
{
    // Not added to a frame: only setValue and a direct onMouseDown are used.
    auto s = owned(new Switch2(CRect(0, 0, 100, 20), &editor, 26, 4, Switch2::kHorizontal));
    struct {
        float x;
        int32_t position;
    } cases[] = {{0.999f, 2}, {1.f, 3}, {0.5f, 1}, {0.f, 0}, {0.34f, 1}};
    for (const auto& c : cases) {
        s->setValue(c.x);
        EXPECT_EQ(s->getPosition(), c.position) << c.x;
    }
    EXPECT_TRUE(editor.log.empty());
    // After setValue a click on the shown position reports nothing.
    s->setValue(1.f);
    CPoint p(90, 10);
    // Offset 90 of 100 falls in position 3, the one already shown, so no change is logged.
    s->onMouseDown(p, kLButton);
    EXPECT_TRUE(editor.log.empty());
}

TEST_F(SwitchTest, DrawsTheStripFrameOfItsPositionOrThePlainTrack)
{
    SkinFolder skin;
    skin.writeSkinStrip("sync", SkinNameStyle::kInfix, 80, 20, 4);
    for (double zoom : {1., 2.}) {
        for (bool present : {true, false}) {
            SCOPED_TRACE(std::to_string(zoom) + (present ? " skin" : " missing"));
            openFrame(100, 40, zoom);
            auto* s = new Switch2(CRect(10, 10, 90, 30), &editor, 26, 4, Switch2::kHorizontal);
            s->setBitmap(owned(loadSkinBitmap(skin.path(), present ? "sync" : "gone", SkinNameStyle::kInfix)));
            frame->addView(s);
            s->setValue(2.f / 3);
            // The resolution frameColor expects: 2 for the 2x file at zoom 2, 0 otherwise.
            const int si = zoom == 2. ? 2 : 0;
            if (present) {
                EXPECT_TRUE(near(pixelAt(50, 20), frameColor(2, si)));
            } else {
                // Cell 2 lies at 50..70: solid grey; cell 0 shows the faint track.
                EXPECT_TRUE(near(pixelAt(60, 20), CColor(127, 127, 127, 255))) << text(pixelAt(60, 20));
                EXPECT_TRUE(near(pixelAt(20, 20), overBlack(CColor(127, 127, 127, 64)))) << text(pixelAt(20, 20));
            }
        }
    }
}

// --- HoverButton ----------------------------------------------------------

TEST_F(SwitchTest, HoverButtonStepsAndWrapsFromItsQuarters)
{
    openFrame(200, 60);
    // 100 wide from x = 50: left quarter 50..75, right quarter 125..150.
    auto* h = new HoverButton(CRect(50, 10, 150, 50), &editor);
    // 32 steps give values of position / 31, so position 1 reports 1/31, logged as 0.0322581.
    h->setStepCount(32);
    frame->addView(h);
    struct {
        const char* what;
        double x;
        Log atPress, atRelease;
        int32_t position;
    } steps[] = {
        {"left from 0 wraps to 31", 55, {"begin 45", "change 45=1"}, {"end 45"}, 31},
        {"right from 31 wraps to 0", 140, {"begin 45", "change 45=0"}, {"end 45"}, 0},
        {"right again", 149, {"begin 45", "change 45=0.0322581"}, {"end 45"}, 1},
        {"middle does nothing", 100, {}, {}, 1},
    };
    // Each step starts from the previous step's position; a quarter press logs begin and change at
    // the press and end at the release.
    for (const auto& st : steps) {
        SCOPED_TRACE(st.what);
        editor.log.clear();
        window->mouseDown(win(st.x, 30));
        EXPECT_EQ(editor.log, st.atPress);
        editor.log.clear();
        window->mouseUp(win(st.x, 30));
        EXPECT_EQ(editor.log, st.atRelease);
        EXPECT_EQ(h->getPosition(), st.position);
    }
    // The wheel does not step it.
    window->wheel(win(55, 30), 1.f);
    EXPECT_EQ(h->getPosition(), 1);
    h->setValue(0.5f);
    EXPECT_EQ(h->getPosition(), 16); // 15.5 rounded
    // Neither the wheel nor setValue logged anything, since the middle step before them logs
    // nothing after the clear.
    EXPECT_EQ(editor.log.size(), 0u);
}

TEST_F(SwitchTest, HoverHighlightIsUnderThePointerAtEveryZoom)
{
    for (double zoom : {1., 1.25, 1.5, 2.}) {
        SCOPED_TRACE(zoom);
        openFrame(200, 60, zoom);
        auto* h = new HoverButton(CRect(50, 10, 150, 50), &editor);
        h->setStepCount(32);
        frame->addView(h);
        struct {
            double x;
            bool left, right;
        } moves[] = {{60, true, false}, {100, false, false}, {140, false, true}, {74, true, false}};
        for (const auto& m : moves) {
            SCOPED_TRACE(m.x);
            window->mouseMoved(win(m.x, 12));
            EXPECT_EQ(h->isLeftHovered(), m.left);
            EXPECT_EQ(h->isRightHovered(), m.right);
            // The pixel under the pointer is the highlighted field (grey at 55 %).
            const bool lit = m.left || m.right;
            EXPECT_EQ(near(pixelAt(m.x, 12), overBlack(CColor(127, 127, 127, 140)), 4), lit)
                << text(pixelAt(m.x, 12));
        }
        // Leaving the button clears both hover flags, and the field returns to the black
        // background.
        window->mouseMoved(win(190, 55));
        EXPECT_FALSE(h->isLeftHovered() || h->isRightHovered());
        EXPECT_TRUE(near(pixelAt(60, 12), kBlackCColor));
    }
}

} // namespace
