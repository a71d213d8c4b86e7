// Text displays and menu items with payloads.
#include "controls/textdisplays.h"
#include "controls_support.h"

using namespace ctltest;

namespace {

class TextDisplayTest : public ControlFrameTest {};

// Calls redrawAll first so the pixels show the latest state, then counts the window pixels inside
// r that lie within `tolerance` of c. The rectangle is given in points and scaled by `zoom` to
// window pixels: r = (5, 5, 115, 25) at zoom 2 scans x 10..229 and y 10..49.
int countNear(COffscreenPlatformFrame* window, const CRect& r, const CColor& c, double zoom, int tolerance = 40)
{
    window->redrawAll();
    int n = 0;
    for (int x = static_cast<int>(r.left * zoom); x < static_cast<int>(r.right * zoom); ++x)
        for (int y = static_cast<int>(r.top * zoom); y < static_cast<int>(r.bottom * zoom); ++y)
            n += near(window->getPixel(x, y), c, tolerance) ? 1 : 0;
    return n;
}

TEST_F(TextDisplayTest, TouchDisplayShowsZeroUntilGivenATextAndRedrawsOnEverySet)
{
    // Each check runs at zoom 1 and at zoom 2, so the point-to-pixel scaling in countNear is
    // tested as well.
    for (double zoom : {1., 2.}) {
        openFrame(120, 30, zoom);
        auto* d = new TouchDisplay(CRect(5, 5, 115, 25), nullptr);
        frame->addView(d);
        EXPECT_EQ(d->getText(), "0");
        EXPECT_EQ(d->getFont(), ControlFonts::arial12());
        // The white pixels drawn for the default text "0" serve as a baseline. A longer text in
        // red must light more pixels than that baseline.
        const int zeroPixels = countNear(window, d->getViewSize(), kWhiteCColor, zoom);
        EXPECT_GT(zeroPixels, 0);
        d->setTextColor(kRedCColor);
        d->setText("Aciiiied");
        EXPECT_GT(countNear(window, d->getViewSize(), kRedCColor, zoom), zeroPixels);
        // Setting the text the display already holds must still raise the invalid count, so the
        // display redraws on every set and not only when the text changes.
        const int32 before = window->getInvalidCount();
        d->setText("Aciiiied");
        EXPECT_GT(window->getInvalidCount(), before);
        // Left-aligned: nothing in the right half.
        EXPECT_EQ(countNear(window, CRect(90, 5, 115, 25), kRedCColor, zoom), 0);
    }
}

TEST_F(TextDisplayTest, SimpleDisplayDrawsItsRoundedBoxAndItsText)
{
    for (double zoom : {1., 2.}) {
        openFrame(160, 30, zoom);
        auto* d = new SimpleDisplay(CRect(5, 3, 155, 27));
        d->fillColor = CColor(30, 60, 90, 255);
        d->textColor = kYellowCColor;
        d->font = ControlFonts::arial14();
        frame->addView(d);
        EXPECT_TRUE(d->getTransparency());
        // Empty text: only the box.
        EXPECT_TRUE(near(pixelAt(80, 15), d->fillColor));
        EXPECT_EQ(countNear(window, d->getViewSize(), kYellowCColor, zoom), 0);
        // Rounded corner: the very corner pixel stays background.
        EXPECT_TRUE(near(pixelAt(5.2, 3.2), kBlackCColor, 90));
        // The text is assigned straight to the field, and the view is then marked invalid before
        // the pixels are counted.
        d->text = "CUTOFF 440 Hz";
        d->invalid();
        EXPECT_GT(countNear(window, d->getViewSize(), kYellowCColor, zoom), 10);
    }
}

class MenuItemTest : public ControlFrameTest {};

TEST_F(MenuItemTest, ItemsCarryTheirPayloadToTheChoiceAndTheMenuFreesThem)
{
    openFrame(300, 300);
    // Records the current item of the menu that reported the change, so the test can read the
    // payload of the chosen entry.
    struct Listener : IControlListener {
        void valueChanged(CControl* c) override { chosen = static_cast<COptionMenu*>(c)->getCurrent(); }
        CMenuItem* chosen{nullptr};
    } listener;
    auto* menu = new COptionMenu(CRect(10, 10, 110, 30), &listener, 0);
    frame->addView(menu);
    struct {
        const char* title;
        const char* payload;
    } items[] = {{"acid.tvk3", "/patterns/acid.tvk3"}, {"bass.303", "/patterns/sub/bass.303"}, {nullptr, ""}};
    SharedPointer<MyMenuItem> kept;
    for (const auto& it : items) {
        auto* item = new MyMenuItem(it.title);
        EXPECT_TRUE(item->payload.empty());
        item->payload = it.payload;
        menu->addEntry(item);
        // `kept` takes only the first item. Its reference count of 2 is then the menu's reference
        // plus this one.
        if (!kept)
            kept = item;
    }
    EXPECT_EQ(menu->getEntry(2)->getTitle(), "");
    EXPECT_EQ(kept->getNbReference(), 2);

    ASSERT_TRUE(menu->popup());
    // The popup must be open before the entry rectangle is valid. Clicking the centre of entry 1
    // chooses "bass.303".
    window->click(menu->getPopupEntryRect(1).getCenter());
    auto* chosen = dynamic_cast<MyMenuItem*>(listener.chosen);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->getTitle(), "bass.303");
    EXPECT_EQ(chosen->payload, "/patterns/sub/bass.303");

    frame->removeView(menu); // the menu and its items go
    // Once the menu is removed, only `kept` still holds the first item, and its payload is
    // unchanged.
    EXPECT_EQ(kept->getNbReference(), 1);
    EXPECT_EQ(kept->payload, "/patterns/acid.tvk3");
}

} // namespace
