// PushButton, ArrowButton and BrowseButton: which editor calls a press makes
// and in which order, disabled and locked buttons, the owner-toggled and
// highlight states, and the look from the skin or the plain replacement.
#include "controls/pushbutton.h"
#include "controls_support.h"

using namespace ctltest;

namespace {

using Log = std::vector<std::string>;

// Formats a point as whole numbers "x,y" so a logged right-click position compares as text; the
// int cast truncates, e.g. (12.7, 14) gives "12,14".
std::string point(CPoint p)
{
    return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
}

// Sets one callback for each of the six click kinds, each appending one entry to the recording
// editor's log with the arguments the button passed, so a test compares the log with both the
// calls made and their order.
void attachLoggingCallbacks(PushButton* b)
{
    b->setPressCallback([](TarvexEditor& e, int32_t id, float v) {
        rec(e).log.push_back("press " + std::to_string(id) + " " + RecordingEditor::num(v));
    });
    b->setClickCallback([](TarvexEditor& e, int32_t s) { rec(e).log.push_back("click " + std::to_string(s)); });
    b->setShiftClickCallback([](TarvexEditor& e) { rec(e).log.push_back("shift"); });
    b->setCtrlClickCallback([](TarvexEditor& e, int32_t s) { rec(e).log.push_back("ctrl " + std::to_string(s)); });
    b->setAltClickCallback([](TarvexEditor& e, int32_t s) { rec(e).log.push_back("alt " + std::to_string(s)); });
    b->setRightClickCallback([](TarvexEditor& e, int32_t id, CPoint p) {
        rec(e).log.push_back("right " + std::to_string(id) + " @" + point(p));
    });
}

// Each addButton call runs openFrame first, so every loop pass in these tests adds a button with
// id 5 at the zoom it asks for.
class PushButtonTest : public ControlFrameTest {
protected:
    // A button with id 5 at (10, 10, 40, 30) in a 100 x 50 frame.
    PushButton* addButton(double zoom = 1.)
    {
        openFrame(100, 50, zoom);
        // The editor is a fixture member, so it outlives every button made here; the id 5 shows up
        // in the logged press and right-click entries.
        auto* b = new PushButton(CRect(10, 10, 40, 30), &editor, 5);
        frame->addView(b);
        return b;
    }
    // Tests clear its log before each action they check, so an expected log holds only that
    // action's calls.
    RecordingEditor editor;
};

// Each case presses at (12, 14) and releases at (30, 25), checking what is logged at the press and
// at the release separately.
TEST_F(PushButtonTest, CallbacksRunInOrderForEachKindOfClick)
{
    struct {
        const char* what;
        bool toggle;
        int32_t state;
        Log atPress, atRelease;
    } cases[] = {
        {"momentary click", false, kLButton, {"press 5 1", "click 2"}, {"press 5 0"}},
        {"momentary Shift+Ctrl", false, kLButton | kShift | kControl, {"press 5 1", "shift", "ctrl 50"}, {"press 5 0"}},
        {"toggle Alt", true, kLButton | kAlt, {"alt 66"}, {"press 5 1"}},
        {"toggle Ctrl alone", true, kLButton | kControl, {"ctrl 34"}, {"press 5 1"}},
        {"right click", false, kRButton, {}, {"right 5 @12,14"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new button per case, so toggle mode set for one case does not carry into the next.
        PushButton* b = addButton();
        if (c.toggle)
            b->setToggleMode();
        attachLoggingCallbacks(b);
        editor.log.clear();
        window->mouseDown(win(12, 14), c.state);
        EXPECT_EQ(editor.log, c.atPress);
        editor.log.clear();
        // The release state drops the modifier bits, so only the button bits reach the release;
        // the modifier callbacks are expected at the press alone.
        window->mouseUp(win(30, 25), c.state & ~kModifierMask);
        // Per the table, a momentary button logs value 0 at release, while a toggle logs its only
        // press entry, with value 1, at release.
        EXPECT_EQ(editor.log, c.atRelease);
    }
}

// Run once locked and once disabled: in both the left press is refused and logs nothing, while a
// right click still reaches its callback with its point.
TEST_F(PushButtonTest, DisabledOrLockedRefusesTheLeftButtonButNotTheRightOne)
{
    for (bool disabled : {true, false}) {
        PushButton* b = addButton();
        attachLoggingCallbacks(b);
        if (disabled)
            b->setDisabled(true);
        else
            b->setLocked(true);
        editor.log.clear();
        CPoint p(20, 20);
        // Called on the button itself, not through the window, to see the kMouseEventNotHandled
        // result.
        EXPECT_EQ(b->onMouseDown(p, kLButton), kMouseEventNotHandled);
        EXPECT_TRUE(editor.log.empty());
        window->mouseDown(win(20, 20), kRButton);
        window->mouseUp(win(20, 20), kRButton);
        EXPECT_EQ(editor.log, (Log{"right 5 @20,20"}));
    }
}

TEST_F(PushButtonTest, AButtonDisabledByItsOwnClickEndsThePressAtOnce)
{
    for (bool toggle : {false, true}) {
        SCOPED_TRACE(toggle);
        PushButton* b = addButton();
        if (toggle)
            b->setToggleMode();
        // An empty three-frame bitmap is enough for getFrameIndex to be checked.
        b->setBitmap(owned(new CBitmap()), 3);
        attachLoggingCallbacks(b);
        // Replaces the logging click callback set just before; the entry has no state, unlike
        // "click 2".
        b->setClickCallback([b](TarvexEditor& e, int32_t) {
            rec(e).log.push_back("click");
            b->setDisabled(true);
        });
        CPoint p(20, 20);
        // A right press is armed first to check that the disable during the left press also clears
        // it.
        b->onMouseDown(p, kRButton); // a right press waiting for its release
        EXPECT_TRUE(b->isRightArmed());
        editor.log.clear();
        b->onMouseDown(p, kLButton);
        EXPECT_FALSE(b->isPressed());
        EXPECT_FALSE(b->isRightArmed());
        EXPECT_EQ(b->getFrameIndex(), 0);
        EXPECT_EQ(b->onMouseUp(p, kLButton), kMouseEventNotHandled);
        EXPECT_FALSE(b->isPressed());
        EXPECT_EQ(b->getFrameIndex(), 0);
        // The momentary button logs its press before the click; the toggle would log its press
        // only at release, which is refused here, so only the click shows.
        EXPECT_EQ(editor.log, (toggle ? Log{"click"} : Log{"press 5 1", "click"}));
    }
}

TEST_F(PushButtonTest, OwnerToggledButtonWaitsForTheOwnerToShowTheState)
{
    SkinFolder skin;
    skin.writeStrip("play.png", 30, 20);
    skin.writeStrip("play_on.png", 30, 20, 2);
    PushButton* b = addButton();
    b->setToggleMode();
    b->setOwnerToggled();
    attachLoggingCallbacks(b);
    // The pictures are set on the members directly, and currentBitmap starts as the normal one, so
    // the check below shows which picture the button chose.
    b->normalBitmap = owned<CBitmap>(loadSkinBitmap(skin.path(), "play.png"));
    b->pressedBitmap = owned<CBitmap>(loadSkinBitmap(skin.path(), "play_on.png"));
    b->currentBitmap = b->normalBitmap;
    window->mouseDown(win(20, 20), kLButton);
    window->mouseUp(win(20, 20), kLButton);
    // After release the button is not on yet; the logged press carries value 0, and only the
    // owner's setValue turns it on or back to the normal picture.
    EXPECT_FALSE(b->isOn());
    EXPECT_EQ(b->currentBitmap.get(), b->pressedBitmap.get()); // shows on until the owner answers
    EXPECT_EQ(editor.log, (Log{"click 2", "press 5 0"}));
    b->setValue(1.f);
    EXPECT_TRUE(b->isOn());
    b->setValue(0.f);
    EXPECT_EQ(b->currentBitmap.get(), b->normalBitmap.get());
}

// With four frames: off is 0, pressed 1, on 2, highlight 3; the highlight is checked over the on
// state, then the left press clears it.
TEST_F(PushButtonTest, HighlightWinsOverOnAndAPressClearsIt)
{
    PushButton* b = addButton();
    b->setToggleMode();
    b->setBitmap(owned(new CBitmap()), 4);
    b->setValue(1.f);
    EXPECT_EQ(b->getFrameIndex(), 2);
    b->highlight = true;
    EXPECT_EQ(b->getFrameIndex(), 3);
    window->mouseDown(win(20, 20), kLButton);
    EXPECT_FALSE(b->highlight);
    EXPECT_EQ(b->getFrameIndex(), 1);
    window->mouseUp(win(20, 20), kLButton);
    EXPECT_EQ(b->getFrameIndex(), 0);
    // Three frames have no highlight frame.
    b->setBitmap(owned(new CBitmap()), 3);
    b->highlight = true;
    // Three frames have no highlight frame, so the off frame 0 shows, the value being 0 after the
    // last release.
    EXPECT_EQ(b->getFrameIndex(), 0);
}

// The invalid count read after flush shows whether a setValue asked for a redraw; repeating the
// stored value asks for none.
TEST_F(PushButtonTest, SetValueWithTheStoredValueDoesNotRedraw)
{
    PushButton* b = addButton();
    b->setToggleMode();
    b->setValue(1.f);
    window->flush();
    const int32 before = window->getInvalidCount();
    b->setValue(1.f);
    EXPECT_EQ(window->getInvalidCount(), before);
    b->setValue(0.f);
    EXPECT_GT(window->getInvalidCount(), before);
    // A locked button ignores setValue: it stays off with value 0.
    b->setLocked(true);
    b->setValue(1.f);
    EXPECT_FALSE(b->isOn());
    EXPECT_FLOAT_EQ(b->getValue(), 0.f);
}

// For each zoom a four-frame skin and a missing one are drawn: with the skin the inside pixel must
// match the strip frame of the state, and without it the plain look is checked at the edge and
// inside.
TEST_F(PushButtonTest, DrawsItsSkinStripOrThePlainLookAtEveryZoom)
{
    SkinFolder skin;
    skin.writeSkinStrip("steps1", SkinNameStyle::kInfix, 30, 20, 4);
    const CColor c{28, 172, 245, 255};
    for (double zoom : {1., 2.}) {
        for (bool present : {true, false}) {
            SCOPED_TRACE(std::to_string(zoom) + (present ? " skin" : " missing"));
            PushButton* b = addButton(zoom);
            b->setToggleMode();
            b->setBitmap(owned(loadSkinBitmap(skin.path(), present ? "steps1" : "nothing", SkinNameStyle::kInfix)),
                         4);
            // The resolution frameColor expects: 2 for the 2x file at zoom 2, 0 at zoom 1.
            const int s = zoom == 2. ? 2 : 0;
            auto inside = [&] { return pixelAt(25, 20); };
            // 1.5 points inside the button's left side, where the plain look must show the state's
            // edge colour.
            auto edge = [&] { return pixelAt(11.5, 20); };
            struct {
                const char* state;
                std::function<void()> make;
                int frame;
                CColor plainEdge;
                uint8 plainFillAlpha;
            } states[] = {
                {"off", [] {}, 0,
                 over(CColor(c.red, c.green, c.blue, 112), overBlack(CColor(c.red, c.green, c.blue, 64))), 64},
                {"on", [&] { b->setValue(1.f); }, 2, c, 96},
                {"highlight", [&] { b->highlight = true; b->invalid(); }, 3, CColor(245, 172, 28, 255), 96},
            };
            for (const auto& st : states) {
                SCOPED_TRACE(st.state);
                // States build on each other: highlight is set while the button is still on, and
                // both pictures and plain colours are checked after each.
                st.make();
                if (present) {
                    EXPECT_TRUE(near(inside(), frameColor(st.frame, s))) << text(inside());
                } else {
                    EXPECT_TRUE(near(edge(), st.plainEdge)) << text(edge());
                    EXPECT_TRUE(near(inside(), overBlack(CColor(c.red, c.green, c.blue, st.plainFillAlpha))))
                        << text(inside());
                }
            }
        }
    }
}

TEST_F(PushButtonTest, CaptionedButtonWithoutBitmapsAndDimmedButtons)
{
    PushButton* b = addButton();
    b->replacementColor = CColor(239, 20, 10, 255);
    b->offCaption = "RESET";
    b->offCaptionColor = kWhiteCColor;
    window->redrawAll();
    // Near-white pixels inside the button are counted so the caption is found without depending on
    // its glyph shapes; more than five passes.
    int white = 0;
    for (int x = 12; x < 38; ++x)
        for (int y = 12; y < 28; ++y)
            white += near(window->getPixel(x, y), kWhiteCColor, 40) ? 1 : 0;
    EXPECT_GT(white, 5);
    EXPECT_TRUE(near(pixelAt(25, 11.5), over(CColor(239, 20, 10, 112), overBlack(CColor(239, 20, 10, 64)))))
        << text(pixelAt(25, 11.5));
    // Dimmed: the same drawing at half alpha.
    SkinFolder skin;
    // Two frames of 30 x 20, the button's size, so frame 0 fills it.
    skin.writeStrip("acc.png", 30, 40, 2);
    b->setBitmap(owned(loadSkinBitmap(skin.path(), "acc.png")), 2);
    b->offCaption.clear();
    EXPECT_TRUE(near(pixelAt(25, 20), frameColor(0)));
    b->dimmed = true;
    b->invalid();
    // The dimmed look must equal frame 0 at alpha 128 over the black background.
    CColor half = frameColor(0);
    half.alpha = 128;
    EXPECT_TRUE(near(pixelAt(25, 20), overBlack(half))) << text(pixelAt(25, 20));
}

// --- ArrowButton and BrowseButton -----------------------------------------

class ArrowButtonTest : public ControlFrameTest {
protected:
    RecordingEditor editor;
};

// Repeated at zoom 1 and 2, each pass in a frame of its own, closed at its end.
TEST_F(ArrowButtonTest, HoverAndPressColoursAndTheClickCallback)
{
    for (double zoom : {1., 2.}) {
        SCOPED_TRACE(zoom);
        openFrame(100, 60, zoom);
        auto* a = new ArrowButton(CRect(10, 0, 40, 40), &editor);
        a->setDirection(ArrowButton::kRight);
        a->setClickCallback([](TarvexEditor& e) { rec(e).log.push_back("next"); });
        frame->addView(a);
        // Inside the right-pointing triangle near its left edge; outside near
        // its right top corner.
        EXPECT_TRUE(near(pixelAt(15, 20), a->normalColor));
        EXPECT_TRUE(near(pixelAt(36, 11), kBlackCColor));
        window->mouseMoved(win(15, 20));
        EXPECT_TRUE(a->isHovered());
        EXPECT_TRUE(near(pixelAt(15, 20), a->hoverColor));
        editor.log.clear();
        window->mouseDown(win(15, 20), kLButton);
        EXPECT_EQ(editor.log, (Log{"next"}));
        EXPECT_TRUE(near(pixelAt(15, 20), a->hoverColor)); // hover wins while over it
        // The mouse leaves while the press is held.
        CPoint away(80, 50);
        // Called directly while the left button is still held, so the pressed colour shows instead
        // of hover.
        a->onMouseExited(away, kLButton);
        EXPECT_TRUE(near(pixelAt(15, 20), a->pressedColor));
        window->mouseUp(win(80, 50), kLButton);
        EXPECT_TRUE(near(pixelAt(15, 20), a->normalColor));
        closeFrame();
    }
}

// Each direction is drawn in the same 30 x 40 rect; one point inside its triangle must show
// normalColor and one outside black, and the arrow is removed before the next is added so only its
// own pixels are checked.
TEST_F(ArrowButtonTest, DirectionsPointWhereTheyShould)
{
    openFrame(100, 60);
    struct {
        int32_t direction;
        CPoint in, out;
    } cases[] = {
        {ArrowButton::kLeft, {36, 20}, {14, 11}},
        {ArrowButton::kRight, {14, 20}, {36, 11}},
        {ArrowButton::kDown, {25, 12}, {14, 28}},
    };
    for (const auto& c : cases) {
        auto* a = new ArrowButton(CRect(10, 0, 40, 40), &editor);
        a->setDirection(c.direction);
        frame->addView(a);
        EXPECT_TRUE(near(pixelAt(c.in.x, c.in.y), a->normalColor)) << c.direction;
        EXPECT_TRUE(near(pixelAt(c.out.x, c.out.y), kBlackCColor)) << c.direction;
        frame->removeView(a);
    }
}

TEST_F(ArrowButtonTest, BrowseButtonShowsThreeDotsOnGreyAndCalls)
{
    openFrame(60, 30);
    auto* b = new BrowseButton(CRect(10, 5, 40, 25), &editor);
    b->setClickCallback([](TarvexEditor& e) { rec(e).log.push_back("browse"); });
    frame->addView(b);
    EXPECT_TRUE(near(pixelAt(35, 10), kGreyCColor));
    // The three dots are expected at 16.5, 21.5 and 26.5, with grey between them at 19.
    for (double x : {16.5, 21.5, 26.5})
        EXPECT_TRUE(near(pixelAt(x, 15), kBlackCColor, 60)) << x;
    EXPECT_TRUE(near(pixelAt(19, 15), kGreyCColor, 60));
    window->mouseMoved(win(35, 10));
    EXPECT_TRUE(near(pixelAt(35, 10), kGreyCColor)); // hover changes nothing
    window->click(win(35, 10));
    EXPECT_EQ(editor.log, (Log{"browse"}));
}

} // namespace
