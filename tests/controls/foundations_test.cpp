// What the controls share: mouse tests, editor callbacks, radio groups,
// bitmap strips and bitmap references.
#include "controls/button.h"
#include "controls/pushbutton.h"
#include "controls_support.h"

#include <algorithm>

using namespace ctltest;

namespace {

// From the rows, a left or right press counts only when it is the only button bit, so kLButton |
// kRButton and kLButton | kButton4 are neither. kDoubleClick does not spoil a left press.
// isCtrlAlone is false once Shift or kApple joins Control, and it holds for a right press too.
TEST(MouseState, PressesAndModifiersHaveExactMeanings)
{
    struct {
        int32_t state;
        bool left, right, ctrlAlone, shift, ctrl, alt;
    } cases[] = {
        {kLButton, true, false, false, false, false, false},
        {kLButton | kShift | kControl | kDoubleClick, true, false, false, true, true, false},
        {kLButton | kControl, true, false, true, false, true, false},
        {kLButton | kControl | kApple, true, false, false, false, true, false},
        {kLButton | kAlt, true, false, false, false, false, true},
        {kRButton | kControl, false, true, true, false, true, false},
        {kLButton | kRButton, false, false, false, false, false, false},
        {kLButton | kButton4, false, false, false, false, false, false},
        {kMButton, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(isLeftPress(c.state), c.left);
        EXPECT_EQ(isRightPress(c.state), c.right);
        EXPECT_EQ(isCtrlAlone(c.state), c.ctrlAlone);
        EXPECT_EQ(withShift(c.state), c.shift);
        EXPECT_EQ(withCtrl(c.state), c.ctrl);
        EXPECT_EQ(withAlt(c.state), c.alt);
    }
}

// An empty callback tests false and does nothing. A set one skips a null editor, so the log holds
// only the two calls made with &editor.
TEST(EditorCallbackTest, RunsOnTheGivenEditorAndNothingWhenEmptyOrWithoutEditor)
{
    RecordingEditor editor;
    EditorCallback<int32_t, float> empty;
    EXPECT_FALSE(empty);
    empty(&editor, 1, 1.f); // does nothing

    EditorCallback<int32_t, float> cb = [](TarvexEditor& e, int32_t id, float v) {
        rec(e).log.push_back("press " + std::to_string(id) + " " + RecordingEditor::num(v));
    };
    EXPECT_TRUE(cb);
    cb(nullptr, 1, 1.f);
    cb(&editor, 3, 0.5f);
    // The copy runs the same function as the original.
    auto copy = cb; // copied with the control
    copy(&editor, 4, 1.f);
    EXPECT_EQ(editor.log, (std::vector<std::string>{"press 3 0.5", "press 4 1"}));

    // A member of the editor binds directly and runs on that editor.
    auto bound = owned(new Button(CRect(0, 0, 10, 10), &editor, 5));
    editor.registerControl(bound);
    ASSERT_EQ(editor.getControl(5), bound.get());
    // A member pointer of TarvexEditor runs on the editor it is given. Nothing happens with
    // nullptr, and clearControls empties the table when given &editor.
    EditorCallback<> member = &TarvexEditor::clearControls;
    member(nullptr);
    EXPECT_EQ(editor.getControl(5), bound.get());
    member(&editor);
    EXPECT_EQ(editor.getControl(5), nullptr);
}

TEST(EditorCallbackTest, TheEditorBehindAListenerIsTheEditorItself)
{
    RecordingEditor editor;
    struct OtherListener : IControlListener {
        void valueChanged(CControl*) override {}
    } other;
    // editorBehind gives the editor only when the listener is a TarvexEditor; other listeners and
    // null both give null.
    EXPECT_EQ(editorBehind(&editor), &editor);
    EXPECT_EQ(editorBehind(&other), nullptr);
    EXPECT_EQ(editorBehind(nullptr), nullptr);
}

// Radio groups over Buttons and PushButtons.
TEST(RadioGroupTest, TurningOnAMemberReleasesTheOtherAndTheLockHoldsTheOneThatIsOn)
{
    // The steps run in order on three toggle Buttons in one group. A locked group locks the member
    // that is on, so clicking the second again keeps it on. An unlocked group lets that click turn
    // it off while it stays the current member.
    RecordingEditor editor;
    struct Step {
        const char* what;
        int click;   // member clicked (-1: none)
        int setOne;  // member set to 1 through setValue (-1: none)
        std::vector<float> values;
        std::vector<bool> lockedFlags;
        int current;
    };
    for (bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "locked group" : "unlocked group");
        RadioGroup group;
        group.lock = lock;
        std::vector<SharedPointer<Button>> b;
        for (int i = 0; i < 3; ++i) {
            b.push_back(owned(new Button(CRect(0, 0, 10, 10), &editor, 20 + i)));
            b[i]->setToggleMode();
            b[i]->setRadioGroup(&group);
        }
        const std::vector<Step> steps = {
            {"first on by setValue", -1, 0, {1, 0, 0}, {lock, false, false}, 0},
            {"click the second", 1, -1, {0, 1, 0}, {false, lock, false}, 1},
            {"click the second again", 1, -1, lock ? std::vector<float>{0, 1, 0} : std::vector<float>{0, 0, 0},
             {false, lock, false}, 1},
            {"third on by setValue", -1, 2, {0, 0, 1}, {false, false, lock}, 2},
        };
        for (const auto& s : steps) {
            SCOPED_TRACE(s.what);
            editor.log.clear();
            if (s.click >= 0) {
                CPoint p(5, 5);
                // A locked member may refuse the press, as the page test shows, so the release is
                // sent only after a handled press.
                if (b[s.click]->onMouseDown(p, kLButton) == kMouseEventHandled)
                    b[s.click]->onMouseUp(p, kLButton);
            }
            // Setting a member to 1 through setValue releases the current member even when that
            // member's value is already 0. In the unlocked run the second is at 0 after step
            // three, yet the log of step four, cleared at its start, still holds "change 21=0".
            if (s.setOne >= 0)
                b[s.setOne]->setValue(1.f);
            for (int i = 0; i < 3; ++i) {
                EXPECT_FLOAT_EQ(b[i]->getValue(), s.values[i]) << i;
                EXPECT_EQ(b[i]->isLocked(), s.lockedFlags[i]) << i;
            }
            EXPECT_EQ(group.getCurrent(), static_cast<RadioGroupMember*>(b[s.current].get()));
        }
        // The released Button reported its 0 to its listener; setValue on the
        // third released the second.
        EXPECT_NE(std::find(editor.log.begin(), editor.log.end(), "change 21=0"), editor.log.end());
    }
}

// Four toggle PushButtons share one group, each 20 points wide, so (45, 5) falls in page 2
// (40..60). Only the clicked page calls back, with 1; page 0 is released without a call.
TEST(RadioGroupTest, PageButtonsCallOnlyForTheClickedPage)
{
    RecordingEditor editor;
    RadioGroup group;
    std::vector<SharedPointer<PushButton>> pages;
    for (int i = 0; i < 4; ++i) {
        auto p = owned(new PushButton(CRect(i * 20, 0, i * 20 + 20, 20), &editor, i));
        p->setToggleMode();
        p->setRadioGroup(&group);
        p->setPressCallback([](TarvexEditor& e, int32_t id, float v) {
            rec(e).log.push_back("page " + std::to_string(id) + " " + RecordingEditor::num(v));
        });
        pages.push_back(p);
    }
    pages[0]->setValue(1.f);
    EXPECT_TRUE(editor.log.empty()); // setValue never calls back
    CPoint p(45, 5);
    EXPECT_EQ(pages[2]->onMouseDown(p, kLButton), kMouseEventHandled);
    pages[2]->onMouseUp(p, kLButton);
    EXPECT_EQ(editor.log, (std::vector<std::string>{"page 2 1"}));
    EXPECT_FLOAT_EQ(pages[0]->getValue(), 0.f);
    EXPECT_FALSE(pages[0]->isLocked());
    EXPECT_TRUE(pages[2]->isLocked());
    EXPECT_TRUE(pages[2]->isOn());
    // The locked page ignores clicks and setValue.
    EXPECT_EQ(pages[2]->onMouseDown(p, kLButton), kMouseEventNotHandled);
    pages[2]->setValue(0.f);
    EXPECT_TRUE(pages[2]->isOn());
    // The refused press and the ignored setValue added nothing, so the log still has the single
    // entry from the click.
    EXPECT_EQ(editor.log.size(), 1u);
}

// Dropping the last reference to the member that is on leaves the group with no current member.
TEST(RadioGroupTest, AMemberThatGoesAwayIsNoLongerCurrent)
{
    RadioGroup group;
    auto a = owned(new PushButton(CRect(0, 0, 10, 10), nullptr, 0));
    a->setToggleMode();
    a->setRadioGroup(&group);
    a->setValue(1.f);
    EXPECT_EQ(group.getCurrent(), static_cast<RadioGroupMember*>(a.get()));
    // a held the only reference, the one from owned().
    a = nullptr;
    EXPECT_EQ(group.getCurrent(), nullptr);
}

// 31 pixels in 3 frames gives 10 per frame, since 31 / 3 = 10.33 is cut to whole points. Zero
// frames gives 0. A null bitmap and a bitmap with no image both count as missing.
TEST(BitmapStrip, FramesAreWholePointsAndMissingBitmapsAreRecognised)
{
    SkinFolder skin;
    skin.writeStrip("strip.png", 20, 31, 3);
    auto strip = owned(loadSkinBitmap(skin.path(), "strip.png"));
    EXPECT_EQ(stripFrameHeight(strip, 3), 10);
    EXPECT_EQ(stripFrameHeight(strip, 0), 0);
    EXPECT_FALSE(isBitmapMissing(strip));
    EXPECT_TRUE(isBitmapMissing(nullptr));
    auto empty = owned(new CBitmap());
    EXPECT_TRUE(isBitmapMissing(empty));
}

// a and b are separate bitmaps loaded from the same file, each starting with one reference from
// owned(). Each control that takes a bitmap adds one reference, and replacing it releases the old
// one: a goes 1, 3, 1, and b goes 1, 3, then 4 when newCopy shares it. Leaving the block releases
// all three controls, bringing both back to 1.
TEST(BitmapStrip, ASetterCalledTwiceHoldsExactlyOneReference)
{
    SkinFolder skin;
    skin.writeStrip("a.png", 10, 30, 3);
    auto a = owned(loadSkinBitmap(skin.path(), "a.png"));
    auto b = owned(loadSkinBitmap(skin.path(), "a.png"));
    {
        auto button = owned(new Button(CRect(0, 0, 10, 10), nullptr, 1));
        auto push = owned(new PushButton(CRect(0, 0, 10, 10), nullptr, 1));
        button->setBitmap(a);
        push->setBitmap(a, 3);
        EXPECT_EQ(a->getNbReference(), 3);
        button->setBitmap(b);
        push->setBitmap(b, 3);
        EXPECT_EQ(a->getNbReference(), 1);
        EXPECT_EQ(b->getNbReference(), 3);
        auto copy = owned(static_cast<Button*>(button->newCopy()));
        EXPECT_EQ(b->getNbReference(), 4);
    }
    EXPECT_EQ(a->getNbReference(), 1);
    EXPECT_EQ(b->getNbReference(), 1);
}

TEST(ControlFontsTest, SharedFontsHaveTheirFacesAndLiveOn)
{
    EXPECT_STREQ(ControlFonts::arial12()->getName(), "Arial");
    EXPECT_EQ(ControlFonts::arial12()->getSize(), 12);
    EXPECT_EQ(ControlFonts::tahoma13Bold()->getStyle(), kBoldFace);
    // Repeated calls return the same font object.
    EXPECT_EQ(ControlFonts::impact12(), ControlFonts::impact12());
}

} // namespace
