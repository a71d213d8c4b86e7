// The on-screen keyboard: the key under a point for white and black keys,
// velocities, notes sent to the processor through the editor while pressing
// and dragging, the keys the processor reports, and the generated images.
#include "controller/controller_fixture.h"
#include "controls/controls_support.h"
#include "controls/keyboard.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ctrltest;
using namespace VSTGUI;
using Key = Keyboard::Key;

// The editor's keyboard: L = 10, W = 640, with the generated keys (white
// 20 x 156, black 12 x 100).
SharedPointer<Keyboard> editorKeyboard(TarvexEditor* editor)
{
    return VSTGUI::owned(new Keyboard(VSTGUI::CRect(10, 200, 650, 360), nullptr, 0, editor, nullptr, nullptr));
}

TEST(Keyboard, GeneratedKeysReplaceMissingImages)
{
    auto k = editorKeyboard(nullptr);
    EXPECT_EQ(k->getWhiteKeyWidth(), 20);
    EXPECT_EQ(k->getWhiteKeyHeight(), 156);
    EXPECT_EQ(k->getBlackKeyWidth(), 12);
    EXPECT_EQ(k->getBlackKeyHeight(), 100);
    // An empty bitmap counts as missing too.
    auto empty = VSTGUI::owned(new VSTGUI::CBitmap());
    auto e = VSTGUI::owned(new Keyboard(VSTGUI::CRect(0, 0, 100, 100), nullptr, 0, nullptr, empty, empty));
    EXPECT_EQ(e->getWhiteKeyWidth(), 20);
    EXPECT_EQ(e->getBlackKeyHeight(), 100);
}

TEST(Keyboard, KeyUnderAPoint)
{
    auto k = editorKeyboard(nullptr);
    struct {
        int x, y;
        Key key;
        int note;
    } cases[] = {
        {5, 150, {0, false}, 36},   // below the black keys
        {5, 50, {0, false}, 36},    // C's upper part
        {15, 50, {0, true}, 37},    // C sharp, right part of C
        {25, 50, {0, true}, 37},    // C sharp, left part of D
        {26, 50, {1, false}, 38},   // D's upper area starts at bw / 2
        {34, 50, {1, true}, 39},    // D sharp from D's right part
        {42, 50, {1, true}, 39},    // left edge of E: D sharp
        {58, 50, {2, false}, 40},   // right edge of E: no black key after E
        {60, 50, {3, false}, 41},   // F has no black key on its left
        {139, 50, {6, false}, 47},  // right edge of B
        {140, 50, {7, false}, 48},  // the next C
        {635, 50, {31, false}, 89}, // right of white key 31: its area
        {635, 101, {31, false}, 89},
        {5, 100, {0, false}, 36},   // the last row of the black keys' height
        {15, 100, {0, true}, 37},
        {15, 101, {0, false}, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const Key key = k->keyAt(c.x, c.y);
        EXPECT_EQ(key.index, c.key.index);
        EXPECT_EQ(key.black, c.key.black);
        EXPECT_EQ(k->noteOf(key), c.note);
    }
}

TEST(Keyboard, ShownNotes)
{
    auto k = editorKeyboard(nullptr);
    k->showNote(144, 35); // below the first octave
    k->showNote(144, -1);
    k->showNote(144, 128);
    k->showNote(144, 1000);
    for (int i = 0; i < 64; ++i)
        EXPECT_FALSE(k->isWhitePressed(i) || k->isBlackPressed(i)) << i;
    k->showNote(144, 61); // C sharp of the third octave shown
    EXPECT_TRUE(k->isBlackPressed(14));
    k->showNote(144, 127); // a flag that is never drawn
    EXPECT_TRUE(k->isWhitePressed(53));
    k->showNote(176, 61);
    EXPECT_TRUE(k->isBlackPressed(14));
    k->showNote(128, 61);
    EXPECT_FALSE(k->isBlackPressed(14));

    // setValue: int(value x 256) >= 128 presses note n - 128, else releases n.
    k->setValue((128.f + 60.f) / 256.f);
    EXPECT_TRUE(k->isWhitePressed(14));
    k->setValue(60.f / 256.f);
    EXPECT_FALSE(k->isWhitePressed(14));
    k->setValue(3.f);
    k->setValue(-1.f);
    k->setValue(NAN);
    k->showNote(144, 40);
    k->releaseAllKeys();
    EXPECT_FALSE(k->isWhitePressed(2));
    EXPECT_FALSE(k->isWhitePressed(53));
}

// Notes go out as "midiFromUI" through a real controller.
class KeyboardNotes : public ctrltest::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        init();
        editor = std::make_unique<TarvexEditor>(controller.get(), ViewRect(0, 0, 660, 440));
        keys = editorKeyboard(editor.get());
    }
    void TearDown() override
    {
        keys = nullptr;
        editor.reset();
        ControllerTest::TearDown();
    }
    // The notes sent so far as "status note velocity", then forgotten.
    std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        for (const auto& r : peer.received) {
            const void* data = nullptr;
            uint32 size = 0;
            if (r.id != "BinaryMessage" || !r.attributes ||
                r.attributes->getBinary("midiFromUI", data, size) != kResultOk)
                continue;
            int32_t v[4] = {};
            EXPECT_EQ(size, 16u);
            std::memcpy(v, data, std::min<size_t>(size, sizeof v));
            EXPECT_EQ(v[3], 0);
            out.push_back(std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]));
        }
        peer.received.clear();
        return out;
    }
    // Points relative to the keyboard's left and top.
    VSTGUI::CMouseEventResult down(double x, double y, int32_t buttons = VSTGUI::kLButton)
    {
        VSTGUI::CPoint p(10 + x, 200 + y);
        return keys->onMouseDown(p, buttons);
    }
    VSTGUI::CMouseEventResult move(double x, double y)
    {
        VSTGUI::CPoint p(10 + x, 200 + y);
        return keys->onMouseMoved(p, VSTGUI::kLButton);
    }
    VSTGUI::CMouseEventResult up()
    {
        VSTGUI::CPoint p(0, 0);
        return keys->onMouseUp(p, VSTGUI::kLButton);
    }

    std::unique_ptr<TarvexEditor> editor;
    SharedPointer<Keyboard> keys;
};

TEST_F(KeyboardNotes, VelocityFromTheHeightOfThePress)
{
    struct {
        double x, y;
        const char* note;
    } cases[] = {
        {5, 156, "144 36 127"},  // y' = wh
        {5, 101, "144 36 82"},   // just below the black keys: int(101 / 156 x 127)
        {5, 0, "144 36 0"},      // the top edge of C's left part
        {15, 50, "144 37 63"},   // black key: int(50 / 100 x 127)
        {15, 100, "144 37 127"}, // the black key's last row
        {45, 100.9, "144 39 127"}, // y' = 100 on E's left part: D sharp
        {45, 101, "144 40 82"},   // below the black keys: E
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(down(c.x, c.y), VSTGUI::kMouseEventHandled);
        EXPECT_EQ(up(), VSTGUI::kMouseEventHandled);
        const auto notes = sent();
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0], c.note);
        EXPECT_EQ(notes[1].substr(0, 7), "128 " + std::string(c.note).substr(4, 3));
    }
}

TEST_F(KeyboardNotes, VelocityIsClampedOnATallControl)
{
    keys = VSTGUI::owned(new Keyboard(VSTGUI::CRect(10, 200, 650, 500), nullptr, 0, editor.get(), nullptr, nullptr));
    down(5, 250);
    up();
    EXPECT_EQ(sent(), (std::vector<std::string>{"144 36 127", "128 36 0"}));
}

TEST_F(KeyboardNotes, DraggingSwitchesKeysOnlyAcrossWhiteAreas)
{
    down(15, 50); // C sharp
    EXPECT_EQ(sent(), std::vector<std::string>{"144 37 63"});
    EXPECT_TRUE(keys->isBlackPressed(0));
    // Straight on to D sharp: black to black changes nothing.
    EXPECT_EQ(move(35, 50), VSTGUI::kMouseEventHandled);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(keys->isSounding(37));
    // Through D's upper area, then D sharp.
    move(30, 60);
    EXPECT_EQ(sent(), (std::vector<std::string>{"128 37 0", "144 38 48"}));
    EXPECT_FALSE(keys->isBlackPressed(0));
    EXPECT_TRUE(keys->isWhitePressed(1));
    move(35, 60);
    EXPECT_EQ(sent(), (std::vector<std::string>{"128 38 0", "144 39 76"}));
    // Back onto D below the black keys, then staying on D: nothing more.
    move(30, 120);
    EXPECT_EQ(sent(), (std::vector<std::string>{"128 39 0", "144 38 97"}));
    move(22, 150);
    EXPECT_TRUE(sent().empty());
    // Above the control: y' is clamped to 1, x' to the width.
    move(50, -40);
    EXPECT_EQ(sent(), (std::vector<std::string>{"128 38 0", "144 40 0"}));
    // A pointer x at or beyond the width, in the parent's coordinates, is ignored.
    EXPECT_EQ(move(640 - 10, 50), VSTGUI::kMouseEventHandled);
    EXPECT_TRUE(sent().empty());
    up();
    EXPECT_EQ(sent(), std::vector<std::string>{"128 40 0"});
    EXPECT_FALSE(keys->isWhitePressed(2));
    EXPECT_FALSE(keys->isMouseHeld());
    // Not held: the move is not taken.
    EXPECT_EQ(move(100, 50), VSTGUI::kMouseEventNotHandled);
    up();
    EXPECT_TRUE(sent().empty());
}

TEST_F(KeyboardNotes, PressOnTheSameWhiteKeyAgainChangesNothing)
{
    down(5, 120);
    sent();
    move(8, 130);
    move(19, 101);
    EXPECT_TRUE(sent().empty());
    up();
    EXPECT_EQ(sent(), std::vector<std::string>{"128 36 0"});
}

TEST_F(KeyboardNotes, OtherButtonsAndPointsBeyondTheKeysPlayNothing)
{
    EXPECT_EQ(down(5, 120, VSTGUI::kRButton), VSTGUI::kMouseEventHandled);
    EXPECT_EQ(down(5, 120, VSTGUI::kLButton | VSTGUI::kRButton), VSTGUI::kMouseEventHandled);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(keys->isMouseHeld());

    // A control wider than the 35 keys: the area right of them plays nothing.
    keys = VSTGUI::owned(new Keyboard(VSTGUI::CRect(10, 200, 1210, 360), nullptr, 0, editor.get(), nullptr, nullptr));
    down(750, 120);
    EXPECT_TRUE(sent().empty());
    move(695, 120); // white key 34, the last one
    EXPECT_EQ(sent(), std::vector<std::string>{"144 95 97"});
    up();
    EXPECT_EQ(sent(), std::vector<std::string>{"128 95 0"});

    // Without an editor nothing is sent, and the keys still show.
    auto lone = editorKeyboard(nullptr);
    VSTGUI::CPoint p(15, 300);
    lone->onMouseDown(p, VSTGUI::kLButton);
    EXPECT_TRUE(lone->isWhitePressed(0));
    EXPECT_TRUE(sent().empty());
}

class KeyboardDraw : public ctltest::ControlFrameTest {};

TEST_F(KeyboardDraw, GeneratedKeysWithGreyPressedState)
{
    openFrame(660, 200);
    auto* k = new Keyboard(CRect(10, 0, 650, 160), nullptr, 0, nullptr, nullptr, nullptr);
    frame->addView(k);
    const CColor white(255, 255, 255, 255), grey(200, 200, 200, 255), black(0, 0, 0, 255);
    EXPECT_TRUE(ctltest::near(pixelAt(20.5, 120.5), white)) << ctltest::text(pixelAt(20.5, 120.5));
    EXPECT_TRUE(ctltest::near(pixelAt(10.5, 120.5), black)); // the key's left edge
    EXPECT_TRUE(ctltest::near(pixelAt(29.5, 120.5), black)); // its right edge
    EXPECT_TRUE(ctltest::near(pixelAt(30.5, 50.5), black));  // C sharp
    // Keys are 156 tall: below them the frame's background.
    EXPECT_TRUE(ctltest::near(pixelAt(20.5, 157.5), black));
    k->showNote(144, 36);
    EXPECT_TRUE(ctltest::near(pixelAt(20.5, 120.5), grey)) << ctltest::text(pixelAt(20.5, 120.5));
    EXPECT_TRUE(ctltest::near(pixelAt(40.5, 120.5), white));
    // Black keys: after white key 29 drawn, after white key 31 not.
    EXPECT_TRUE(ctltest::near(pixelAt(610.5, 50.5), black));
    EXPECT_TRUE(ctltest::near(pixelAt(645.5, 50.5), white)) << ctltest::text(pixelAt(645.5, 50.5));
}

TEST_F(KeyboardDraw, SkinKeysShowTheirStates)
{
    ctltest::SkinFolder skin;
    // Two-frame strips: frame 0 above, frame 1 below.
    skin.writeStrip("whitekey.png", 20, 40, 2);
    skin.writeStrip("blackkey.png", 10, 20, 2);
    auto white = VSTGUI::owned(loadSkinBitmap(skin.path(), "whitekey.png"));
    auto black = VSTGUI::owned(loadSkinBitmap(skin.path(), "blackkey.png"));
    openFrame(300, 60);
    auto* k = new Keyboard(CRect(0, 0, 300, 60), nullptr, 0, nullptr, white, black);
    frame->addView(k);
    EXPECT_EQ(k->getWhiteKeyHeight(), 20);
    EXPECT_EQ(k->getBlackKeyHeight(), 10);
    // White: upper half normal; black: lower half normal.
    EXPECT_TRUE(ctltest::near(pixelAt(2.5, 15.5), ctltest::frameColor(0)));
    EXPECT_TRUE(ctltest::near(pixelAt(20.5, 5.5), ctltest::frameColor(1)));
    k->showNote(144, 36);
    k->showNote(144, 37);
    EXPECT_TRUE(ctltest::near(pixelAt(2.5, 15.5), ctltest::frameColor(1)));
    EXPECT_TRUE(ctltest::near(pixelAt(20.5, 5.5), ctltest::frameColor(0)));
    // A reload with new images keeps the key sizes of construction.
    skin.writeStrip("whitekey2.png", 30, 80, 2);
    auto white2 = VSTGUI::owned(loadSkinBitmap(skin.path(), "whitekey2.png"));
    k->setWhiteKeyBitmap(white2);
    EXPECT_EQ(k->getWhiteKeyBitmap(), white2.get());
    EXPECT_EQ(k->getWhiteKeyWidth(), 20);
    k->setWhiteKeyBitmap(nullptr);
    EXPECT_EQ(k->getWhiteKeyBitmap(), white2.get());
}

} // namespace
