// Button: toggle and momentary reports, modifier levels, right clicks, hover
// bitmaps, and its look from the skin strip or the plain replacement.
#include "controls/button.h"
#include "controls_support.h"

using namespace ctltest;

namespace {

using Log = std::vector<std::string>;

// Each test builds its buttons through addButton, which puts one button into a freshly opened
// frame. The TearDown inherited from ControlFrameTest closes the last frame.
class ButtonTest : public ControlFrameTest {
protected:
    // A button at (10, 10, 40, 30) in a 100 x 50 frame.
    Button* addButton(int32_t tag, double zoom = 1.)
    {
        // openFrame closes any frame left by an earlier call. So a loop that calls addButton once
        // per case gets a frame that holds only that case's button.
        openFrame(100, 50, zoom);
        // The fixture's RecordingEditor is the button's listener, so begin, change and end reports
        // land in editor.log as strings such as "change 16=1".
        auto* b = new Button(CRect(10, 10, 40, 30), &editor, tag);
        frame->addView(b);
        return b;
    }
    // Both events go to layout point (20, 20), inside the button's rect (10..40 by 10..30). They
    // pass through win(), so the point stays on the button at any zoom.
    void click(int32_t state = kLButton)
    {
        window->mouseDown(win(20, 20), state);
        window->mouseUp(win(20, 20), state);
    }
    RecordingEditor editor;
};

TEST_F(ButtonTest, ModifierLevelsTurnTheRecordButtonOnAtOneThirdOrTwoThirds)
{
    Button* rec = addButton(28);
    rec->setToggleMode();
    rec->setModifierLevels();
    rec->setThreshold(0.5);
    struct {
        int32_t state;
        float value;
    } clicks[] = {
        {kLButton, 1.f},           {kLButton, 0.f},
        {kLButton | kControl, 1.f / 3}, {kLButton | kControl, 0.f}, // off is 0 whatever the keys
        {kLButton | kShift, 2.f / 3},   {kLButton | kShift, 0.f},
        {kLButton | kShift | kControl, 2.f / 3}, {kLButton, 0.f},
        {kRButton, 0.f}, // a right press changes nothing
    };
    // The rows run in order on one button, so each expected value depends on the row before it.
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.state);
        click(c.state);
        EXPECT_FLOAT_EQ(rec->getValue(), c.value);
    }
}

// A toggle button says nothing at the press and sends its whole gesture at the release. A
// momentary one begins and reports 1 at the press, then reports 0 and ends at the release. Both
// are pressed between the two events and no longer editing after them.
TEST_F(ButtonTest, ToggleReportsAtTheReleaseAndMomentaryAcrossPressAndRelease)
{
    struct {
        bool toggle;
        Log atPress, atRelease;
    } cases[] = {
        {true, {}, {"begin 16", "change 16=1", "end 16"}},
        {false, {"begin 16", "change 16=1"}, {"change 16=0", "end 16"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toggle);
        Button* b = addButton(16);
        if (c.toggle)
            b->setToggleMode();
        // The log is cleared after setup, so only the press's reports are compared.
        editor.log.clear();
        window->mouseDown(win(20, 20), kLButton);
        EXPECT_EQ(editor.log, c.atPress);
        EXPECT_TRUE(b->isPressed());
        editor.log.clear();
        window->mouseUp(win(20, 20), kLButton);
        EXPECT_EQ(editor.log, c.atRelease);
        EXPECT_FALSE(b->isPressed());
        EXPECT_FALSE(b->isEditing());
    }
}

TEST_F(ButtonTest, RightClickCallsTheEditorWithTagAndReleasePoint)
{
    Button* b = addButton(22);
    b->setToggleMode();
    click(kRButton); // no callback set: nothing happens
    EXPECT_TRUE(editor.log.empty());
    // The callback gets the listener as a TarvexEditor. rec() casts it back, which holds because
    // the listener is the fixture's RecordingEditor.
    b->rightClickCallback = [](TarvexEditor& e, int32_t tag, CPoint where) {
        rec(e).log.push_back("right " + std::to_string(tag) + " @" + std::to_string(int(where.x)) + "," +
                             std::to_string(int(where.y)));
    };
    // Press and release fall on different points, and the expected log carries the release point
    // (25, 22); at zoom 1, window and layout points are equal. The right click leaves the toggle's
    // value at 0.
    window->mouseDown(win(15, 12), kRButton);
    window->mouseUp(win(25, 22), kRButton);
    EXPECT_EQ(editor.log, (Log{"right 22 @25,22"}));
    EXPECT_FLOAT_EQ(b->getValue(), 0.f);
    // Without the editor as listener there is no editor to call.
    b->setListener(nullptr);
    editor.log.clear();
    click(kRButton);
    EXPECT_TRUE(editor.log.empty());
}

// With a plain toggle the fixed 0.5 decides, and 0.5 itself counts as on. With modifier levels,
// 0.4 already counts as on. The frame index is 2 when on and 0 when off, and setValue leaves the
// log empty.
TEST_F(ButtonTest, SetValueShowsByThresholdOrByModifierLevelsWithoutReporting)
{
    struct {
        bool levels;
        float x;
        bool on;
        int32_t frame;
    } cases[] = {
        // Drawn on by the fixed 0.5, or by any value other than 0 with levels.
        {false, 0.4f, false, 0}, {false, 0.5f, true, 2}, {true, 0.4f, true, 2},
        {true, 1.f / 3, true, 2}, {true, 0.f, false, 0},  {true, 2.f / 3, true, 2},
    };
    for (const auto& c : cases) {
        // These buttons are never put into a frame; only their state is read.
        auto b = owned(new Button(CRect(0, 0, 10, 10), &editor, 28));
        b->setToggleMode();
        // An empty bitmap is enough for the frame index to be chosen.
        b->setBitmap(owned(new CBitmap()));
        if (c.levels)
            b->setModifierLevels();
        b->setValue(c.x);
        EXPECT_EQ(b->isOn(), c.on) << c.x;
        EXPECT_EQ(b->getFrameIndex(), c.frame) << c.x;
    }
    EXPECT_TRUE(editor.log.empty());
}

TEST_F(ButtonTest, HoverBitmapShowsWhileTheMouseIsOverAnOffButton)
{
    SkinFolder skin;
    skin.writeStrip("n.png", 30, 20, 1, 0);
    skin.writeStrip("h.png", 30, 20, 3, 0); // frame 0 colour of a 3-frame strip differs in size only
    Button* b = addButton(17);
    b->setToggleMode();
    b->normalBitmap = owned<CBitmap>(loadSkinBitmap(skin.path(), "n.png"));
    b->hoverBitmap = owned<CBitmap>(loadSkinBitmap(skin.path(), "h.png"));
    // The pressed picture is the normal one, so the checks below only tell hover from no hover.
    // They compare bitmap pointers rather than pixels.
    b->pressedBitmap = b->normalBitmap;
    b->currentBitmap = b->normalBitmap;
    window->mouseMoved(win(20, 20));
    EXPECT_EQ(b->currentBitmap.get(), b->hoverBitmap.get());
    // (80, 45) lies inside the frame but outside the button, so the mouse has left it.
    window->mouseMoved(win(80, 45));
    EXPECT_EQ(b->currentBitmap.get(), b->normalBitmap.get());
    b->setValue(1.f); // on: hover does not replace the on picture
    window->mouseMoved(win(20, 20));
    EXPECT_EQ(b->currentBitmap.get(), b->normalBitmap.get());
}

// The look at 100 % and 200 %: the strip frame from the skin when its file is
// there, the plain replacement when it is not.
TEST_F(ButtonTest, DrawsItsSkinStripOrTheReplacementAtEveryZoom)
{
    SkinFolder skin;
    skin.writeSkinStrip("push_delay", SkinNameStyle::kInfix, 30, 20, 3);
    // A broken 1x file beside good variants: the bitmap stays empty.
    skin.writeSkinStrip("push_broken", SkinNameStyle::kInfix, 30, 20, 3);
    skin.writeBytes("push_broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    const CColor blue = Button::kReplacementColor;
    for (double zoom : {1., 2.}) {
        // "push_delay_gone" has no files at all and "push_broken" has a bad 1x file, so both are
        // expected to draw the replacement.
        for (const char* base : {"push_delay", "push_delay_gone", "push_broken"}) {
            const bool present = std::string(base) == "push_delay";
            SCOPED_TRACE(std::to_string(zoom) + " " + base);
            Button* b = addButton(17, zoom);
            b->setToggleMode();
            b->setBitmap(owned(loadSkinBitmap(skin.path(), base, SkinNameStyle::kInfix)));
            // The expected strip colours come from the file that matches the zoom: the 2x file
            // (green channel 200 in frameColor) at 200 % and the 1x file at 100 %.
            const int scaleIndex = zoom == 2. ? 2 : 0;
            // inside reads the middle of the button. edge reads 1.5 points in from the left side
            // at x = 10, where the replacement draws its border. At zoom 2, pixelAt reads window
            // pixel (23, 40).
            auto inside = [&] { return pixelAt(25, 20); };
            auto edge = [&] { return pixelAt(11.5, 20); };
            // Off.
            if (present)
                EXPECT_TRUE(near(inside(), frameColor(0, scaleIndex))) << text(inside());
            else {
                // The off replacement fills with the replacement colour at alpha 64 and draws its
                // border at alpha 112 over that fill. For example, overBlack turns a channel of
                // 255 at alpha 64 into (255 * 64 + 127) / 255 = 64.
                EXPECT_TRUE(near(inside(), overBlack(CColor(blue.red, blue.green, blue.blue, 64)))) << text(inside());
                EXPECT_TRUE(near(edge(), over(CColor(blue.red, blue.green, blue.blue, 112),
                                              overBlack(CColor(blue.red, blue.green, blue.blue, 64)))))
                    << text(edge());
            }
            // Pressed.
            window->mouseDown(win(20, 20), kLButton);
            // Pressed shows strip frame 1, or a white border in the replacement.
            if (present)
                EXPECT_TRUE(near(inside(), frameColor(1, scaleIndex))) << text(inside());
            else
                EXPECT_TRUE(near(edge(), kWhiteCColor)) << text(edge());
            window->mouseUp(win(20, 20), kLButton);
            // On.
            if (present)
                EXPECT_TRUE(near(inside(), frameColor(2, scaleIndex))) << text(inside());
            else {
                // On shows strip frame 2, or a fill at alpha 112 with a border in the full colour.
                EXPECT_TRUE(near(inside(), overBlack(CColor(blue.red, blue.green, blue.blue, 112))));
                EXPECT_TRUE(near(edge(), blue)) << text(edge());
            }
            // Nothing outside the button.
            EXPECT_TRUE(near(pixelAt(5, 5), kBlackCColor));
        }
    }
}

TEST_F(ButtonTest, SingleBitmapsCarryACaption)
{
    SkinFolder skin;
    skin.writeStrip("thumb.png", 30, 20);
    Button* b = addButton(-1);
    b->normalBitmap = owned<CBitmap>(loadSkinBitmap(skin.path(), "thumb.png"));
    b->currentBitmap = b->normalBitmap;
    // Before the caption is set, the button shows plain frame 0 of the single-frame file.
    EXPECT_TRUE(near(pixelAt(12, 12), frameColor(0)));
    b->offCaption = "SKIN";
    b->offCaptionColor = kWhiteCColor;
    // invalid() marks the button for redraw before the pixels are read straight from the window.
    b->invalid();
    // Some caption pixels are white now.
    window->redrawAll();
    // This counts near-white pixels over the button's area, with a loose tolerance of 40 for
    // antialiased glyph edges. More than 5 shows that some caption was drawn.
    int white = 0;
    for (int x = 10; x < 40; ++x)
        for (int y = 10; y < 30; ++y)
            white += near(window->getPixel(x, y), kWhiteCColor, 40) ? 1 : 0;
    EXPECT_GT(white, 5);
}

} // namespace
