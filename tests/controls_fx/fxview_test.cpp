// The effect rack on a controller with a recording host: layout, choosing,
// bypassing and editing the three slots, menu exclusion, the registered
// controls and the skin accent colour.
#include "controls/fxcontainers.h"
#include "controls/fxview.h"
#include "controls_fx/fx_support.h"

#include <cmath>

namespace {

using namespace fxtest;
using namespace VSTGUI;

// Gives the expected layout of one effect page: its rectangle, the tags of its knobs in order and
// the caption under each knob. Types 0 and 5 have no knobs, so their pages must be empty
// containers.
struct TypeRow {
    CRect page;
    std::vector<int32_t> tags;
    std::vector<std::string> captions;
};

// The pages of the rack, by effect type.
const TypeRow kTypeRows[FxView::kTypes] = {
    {CRect(84, 60, 534, 140), {}, {}},
    {CRect(84, 60, 534, 140), {107, 108, 109, 110, 111}, {"DRY", "WET", "ROOM SIZE", "LO CUT", "HI CUT"}},
    {CRect(128, 60, 578, 140), {112, 113, 114, 115}, {"DRY", "WET", "ROOM SIZE", "ABSORPTION"}},
    {CRect(128, 60, 578, 140), {116, 117, 118, 119}, {"DRY", "WET", "ROOM SIZE", "ABSORPTION"}},
    {CRect(84, 60, 534, 140), {120, 121, 122, 123, 124}, {"LEVEL", "DELAY", "RATE", "DEPTH", "SPREAD"}},
    {CRect(84, 60, 534, 140), {}, {}},
    {CRect(128, 60, 578, 140), {125, 126, 127, 128}, {"LOW DRIVE", "MID LO DRIVE", "MID HI DRIVE", "HIGH DRIVE"}},
    {CRect(84, 60, 534, 140), {129, 130, 131, 132, 133}, {"DRY/WET", "DELAY", "RATE", "DEPTH", "FEEDBACK"}},
};

class FxViewTest : public FxTest {
protected:
    // Places the rack in the bottom strip (y 236..440) of the 660 x 440 frame. `ed` lets a test
    // pass an editor other than the fixture's.
    FxView* build(TarvexEditor* ed = nullptr)
    {
        auto* fx = new FxView(CRect(0, 236, 660, 440), ed ? ed : editor.get());
        show(fx);
        return fx;
    }
    // Chooses entry `type` in slot s's menu through its popup.
    void choose(FxView* fx, int32_t slot, int32_t type)
    {
        // The slot's tab is selected first so that its menu is shown and can be clicked.
        fx->getTabView()->selectTab(slot);
        window->click(centre(fx->getMenu(slot)));
        ASSERT_TRUE(fx->getMenu(slot)->isPopupOpen());
        CRect entry = fx->getMenu(slot)->getPopupEntryRect(type);
        ASSERT_FALSE(entry.isEmpty());
        window->click(entry.getCenter());
        // Closing a popup that is still open lets the next call to choose start from a closed
        // menu.
        if (fx->getMenu(slot)->isPopupOpen())
            fx->getMenu(slot)->closePopup(); // a greyed entry keeps it open
    }
    // Encodes each visible page as slot * 10 + type, so slot 1 showing type 6 gives 16 and slot 2
    // showing type 0 gives 20.
    std::vector<int32_t> shownTypes(FxView* fx)
    {
        std::vector<int32_t> out;
        for (int32_t s = 0; s < FxView::kSlots; ++s)
            for (int32_t t = 0; t < FxView::kTypes; ++t)
                if (fx->getPage(s, t)->isVisible())
                    out.push_back(s * 10 + t);
        return out;
    }
    // Looks only at the page's direct children, keeping them in child order.
    static std::vector<Knob2*> knobsOf(CView* page)
    {
        std::vector<Knob2*> out;
        if (auto* c = page->asViewContainer())
            c->forEachChild([&](CView* v) {
                if (auto* k = dynamic_cast<Knob2*>(v))
                    out.push_back(k);
            });
        return out;
    }
    static std::vector<bool> enabledEntries(COptionMenu* m)
    {
        std::vector<bool> out;
        for (int32_t j = 0; j < m->getNbEntries(); ++j)
            out.push_back(m->getEntry(j)->isEnabled());
        return out;
    }
};

TEST_F(FxViewTest, ThePanelIsLaidOutAsThreeTabbedSlots)
{
    FxView* fx = build();
    TabView* tv = fx->getTabView();
    EXPECT_EQ(tv->getViewSize(), CRect(14, 14, 645, 195));
    EXPECT_EQ(fx->getCloseMark()->getViewSize(), CRect(632, 16, 644, 28));
    EXPECT_STREQ(fx->getCloseMark()->getText(), "x");
    const CColor slotColors[3] = {CColor(32, 32, 32, 255), CColor(51, 51, 51, 255), CColor(60, 60, 60, 255)};
    const char* titles[3] = {"FX 1", "FX 2", "FX 3"};
    for (int32_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        // Tabs are 120 points wide but step by 118, so neighbours overlap by two points: tab 2
        // spans x 236..356.
        EXPECT_EQ(tv->getTab(s)->getViewSize(), CRect(118 * s, 157, 118 * s + 120, 181));
        EXPECT_EQ(tv->getTab(s)->getTitle(), titles[s]);
        EXPECT_EQ(tv->getTab(s)->fillColor, slotColors[s]);
        auto* slot = tv->getPage(s)->asViewContainer();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->getViewSize(), CRect(0, 0, 631, 157));
        EXPECT_EQ(slot->getBackgroundColor(), slotColors[s]);

        COptionMenu* menu = fx->getMenu(s);
        EXPECT_EQ(slot->getView(0), menu);
        EXPECT_EQ(menu->getViewSize(), CRect(216, 12, 416, 32));
        // The menus take tags 101..103 and the bypass boxes take tags 104..106, one of each per
        // slot.
        EXPECT_EQ(menu->getTag(), 101 + s);
        ASSERT_EQ(menu->getNbEntries(), 8);
        for (int32_t t = 0; t < 8; ++t)
            EXPECT_EQ(menu->getEntry(t)->getTitle(), FxView::kEffectNames[t]);
        // The arrow sits over the left end of the menu's rectangle (216..236 within 216..416).
        EXPECT_EQ(slot->getView(1)->getViewSize(), CRect(216, 12, 236, 32)); // the arrow
        CCheckBox* box = fx->getBypassBox(s);
        EXPECT_EQ(slot->getView(2), box);
        EXPECT_EQ(box->getViewSize(), CRect(430, 11, 490, 31));
        EXPECT_EQ(box->getTag(), 104 + s);
        EXPECT_EQ(box->getTitle(), "bypass");
        // The pages follow in the order of types 0, 3, 2, 1, 4, 5, 7, 6.
        const int32_t order[8] = {0, 3, 2, 1, 4, 5, 7, 6};
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(slot->getView(static_cast<uint32_t>(3 + i)), fx->getPage(s, order[i]));
    }
}

TEST_F(FxViewTest, EachEffectPageShowsItsKnobsAndCaptions)
{
    // The parameters' values reach the knobs when the pages are built.
    controller->setParamNormalized(109, 0.25);
    controller->setParamNormalized(133, 0.75);
    FxView* fx = build();
    for (int32_t s = 0; s < 3; ++s)
        for (int32_t t = 0; t < 8; ++t) {
            SCOPED_TRACE(std::to_string(s) + "/" + FxView::kEffectNames[t]);
            CView* page = fx->getPage(s, t);
            ASSERT_NE(page, nullptr);
            const TypeRow& row = kTypeRows[t];
            EXPECT_EQ(page->getViewSize(), row.page);
            if (t == 5) {
                EXPECT_NE(dynamic_cast<Chorus3Container*>(page), nullptr);
            }
            auto* c = page->asViewContainer();
            // A page holds all its knobs first and then all its captions. That makes twice as many
            // views as tags, and caption i is the view at index tags.size() + i.
            ASSERT_EQ(c->getNbViews(), 2 * row.tags.size());
            for (size_t i = 0; i < row.tags.size(); ++i) {
                auto* knob = dynamic_cast<Knob2*>(c->getView(static_cast<uint32_t>(i)));
                ASSERT_NE(knob, nullptr);
                // Knobs are spaced 92 points apart. For i = 2 the knob spans x 204..258 and its
                // caption spans x 186..274.
                const auto x = static_cast<CCoord>(92 * i);
                EXPECT_EQ(knob->getViewSize(), CRect(20 + x, 0, 74 + x, 54));
                EXPECT_EQ(knob->getTag(), row.tags[i]);
                EXPECT_EQ(knob->arcColor, CColor(0, 174, 239, 255));
                EXPECT_EQ(knob->textColor, CColor(190, 190, 190, 255));
                EXPECT_FLOAT_EQ(knob->getValue(),
                                static_cast<float>(controller->getParamNormalized(row.tags[i])));
                auto* caption = dynamic_cast<CTextLabel*>(c->getView(static_cast<uint32_t>(row.tags.size() + i)));
                ASSERT_NE(caption, nullptr);
                EXPECT_EQ(caption->getViewSize(), CRect(2 + x, 60, 90 + x, 76));
                EXPECT_EQ(caption->getTextString(), row.captions[i]);
            }
        }
    // In type 1, view 2 is the knob tagged 109. Slot 2 shows the 0.25 set earlier, so every slot's
    // page picks up the stored value.
    EXPECT_FLOAT_EQ(static_cast<Knob2*>(fx->getPage(2, 1)->asViewContainer()->getView(2))->getValue(), 0.25f);
}

TEST_F(FxViewTest, ChoosingBypassingAndEditingEachSlotReachesTheController)
{
    FxView* fx = build();
    // Three different types are used, so no choice is greyed out by the choice in an earlier slot.
    const int32_t chosen[3] = {1, 6, 7};
    for (int32_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const int32_t t = chosen[s];
        const auto typeId = static_cast<ParamID>(101 + s);

        // Choosing: one edit of type / 7; the menu opens no gesture.
        clearHistory();
        choose(fx, s, t);
        // The edit is t / 7 computed in float and then widened. Type 6, for example, is sent as
        // the double of 6.f / 7.f.
        EXPECT_EQ(performed(), (Edits{{typeId, static_cast<double>(static_cast<float>(t) / 7.f)}}));
        EXPECT_TRUE(gestures().empty());
        // Multiplying by 7 and rounding recovers the menu index from the normalized value.
        EXPECT_EQ(std::lround(7 * controller->getParamNormalized(typeId)), t);
        EXPECT_TRUE(fx->getPage(s, t)->isVisible());
        EXPECT_FALSE(fx->getPage(s, 0)->isVisible());

        // Bypassing: one click, one gesture.
        clearHistory();
        window->click(centre(fx->getBypassBox(s)));
        const auto bypassId = static_cast<ParamID>(104 + s);
        EXPECT_EQ(performed(), (Edits{{bypassId, 1.0}}));
        EXPECT_EQ(gestures(), (Log{"beginedit " + std::to_string(bypassId), "endedit " + std::to_string(bypassId)}));

        // Editing: a drag on the first knob of the shown page.
        Knob2* knob = knobsOf(fx->getPage(s, t)).front();
        const int32_t tag = knob->getTag();
        EXPECT_EQ(editor->getControl(tag), knob);
        // A value of 0.25 is position 16 of 64. Each pixel moved upward adds half a position, so
        // four pixels give 16.5, 17, 17.5 and 18 over 64.
        knob->setValue(0.25f);
        clearHistory();
        const CPoint c = centre(knob);
        window->mouseDown(c);
        for (int dy = 1; dy <= 4; ++dy)
            window->mouseMoved(CPoint(c.x, c.y - dy), kLButton);
        window->mouseUp(CPoint(c.x, c.y - 4));
        const auto id = static_cast<ParamID>(tag);
        // Half a position per pixel.
        EXPECT_EQ(performed(), (Edits{{id, 16.5 / 64.}, {id, 17. / 64.}, {id, 17.5 / 64.}, {id, 18. / 64.}}));
        EXPECT_EQ(gestures(), (Log{"beginedit " + std::to_string(tag), "endedit " + std::to_string(tag)}));
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(id), 18. / 64.);

        // A Ctrl-click resets inside one gesture; a wheel step is a bare edit.
        clearHistory();
        // The Ctrl-click resets the knob to 0.5 (32/64) inside one begin/end pair. The wheel step
        // that follows lowers it by one position to 31/64 with no gesture of its own.
        window->click(c, kLButton | kControl);
        window->wheel(c, -1.f);
        EXPECT_EQ(performed(), (Edits{{id, 0.5}, {id, 31. / 64.}}));
        EXPECT_EQ(gestures(), (Log{"beginedit " + std::to_string(tag), "endedit " + std::to_string(tag)}));
    }
    // Slot 0 shows type 1, slot 1 shows type 6 and slot 2 shows type 7, encoded as 1, 16 and 27.
    EXPECT_EQ(shownTypes(fx), (std::vector<int32_t>{1, 16, 27}));
}

TEST_F(FxViewTest, AnEffectChosenInOneSlotIsGreyedInTheOthers)
{
    FxView* fx = build();
    std::vector<bool> all(8, true);
    for (int32_t s = 0; s < 3; ++s)
        EXPECT_EQ(enabledEntries(fx->getMenu(s)), all);

    // The chosen type is greyed only in the other two slots. The slot that holds it keeps the
    // entry enabled.
    choose(fx, 0, 1); // REVERB in slot 1
    std::vector<bool> noReverb = all;
    noReverb[1] = false;
    EXPECT_EQ(enabledEntries(fx->getMenu(0)), all);
    EXPECT_EQ(enabledEntries(fx->getMenu(1)), noReverb);
    EXPECT_EQ(enabledEntries(fx->getMenu(2)), noReverb);

    // A greyed entry cannot be chosen.
    clearHistory();
    // Clicking the greyed entry performs no edit, and slot 2 stays on type 0.
    choose(fx, 2, 1);
    EXPECT_TRUE(performed().empty());
    EXPECT_TRUE(fx->getPage(2, 0)->isVisible());

    // Slot 1 now loses both type 1 and type 4. Slot 0 loses only type 4, and slot 2 loses only the
    // type 1 held elsewhere.
    choose(fx, 2, 4);
    std::vector<bool> expected0 = all, expected1 = all;
    expected0[4] = false;
    expected1[1] = expected1[4] = false;
    EXPECT_EQ(enabledEntries(fx->getMenu(0)), expected0);
    EXPECT_EQ(enabledEntries(fx->getMenu(1)), expected1);
    EXPECT_EQ(enabledEntries(fx->getMenu(2)), noReverb);

    // Type 0 is held by all three slots at the start while every entry is enabled, so it is never
    // greyed. Moving both slots back to it re-enables everything.
    choose(fx, 0, 0);
    choose(fx, 2, 0);
    for (int32_t s = 0; s < 3; ++s)
        EXPECT_EQ(enabledEntries(fx->getMenu(s)), all);
}

TEST_F(FxViewTest, StoredValuesChooseThePagesTabAndRegisteredKnobs)
{
    // 102 is slot 1's type (6/7 gives type 6) and 105 is slot 1's bypass. 86 is the tab parameter,
    // where 0.5 of a range over three tabs selects index 1.
    controller->setParamNormalized(102, 6.0 / 7.0);
    controller->setParamNormalized(105, 1.0);
    controller->setParamNormalized(86, 0.5);
    FxView* fx = build();
    EXPECT_EQ(shownTypes(fx), (std::vector<int32_t>{0, 16, 20}));
    EXPECT_EQ(fx->getTabView()->getCurrent(), 1);
    EXPECT_EQ(fx->getMenu(1)->getCurrentIndex(), 6);
    EXPECT_TRUE(fx->getBypassBox(1)->isChecked());
    EXPECT_FALSE(fx->getBypassBox(0)->isChecked());
    for (int32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(editor->getControl(101 + s), fx->getMenu(s));
        EXPECT_EQ(editor->getControl(104 + s), fx->getBypassBox(s));
    }
    // Only the knobs on pages that are shown are registered with the editor, here the four on slot
    // 1's type 6 page (tags 125..128).
    const std::vector<Knob2*> fuzz = knobsOf(fx->getPage(1, 6));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(editor->getControl(125 + i), fuzz[static_cast<size_t>(i)]);
    EXPECT_EQ(editor->getControl(107), nullptr); // no slot shows REVERB

    // Choosing "FX 3" writes 1.0 to the tab parameter.
    clearHistory();
    window->click(centre(fx->getTabView()->getTab(2)));
    // The parameter is written as index / (tabs - 1), so tab 2 of 3 gives 1.0.
    EXPECT_EQ(performed(), (Edits{{86, 1.0}}));
    EXPECT_TRUE(fx->getTabView()->getPage(2)->isVisible());
    EXPECT_FALSE(fx->getTabView()->getPage(1)->isVisible());
}

TEST_F(FxViewTest, ATypeStoredAHairBelowItsEntryStillChoosesIt)
{
    for (int32_t t = 1; t < 8; ++t) {
        SCOPED_TRACE(t);
        // The float just below t / 7, as a host may hand it back.
        const float v = std::nextafter(static_cast<float>(t) / 7.f, 0.f);
        controller->setParamNormalized(101, v);
        FxView* fx = build();
        EXPECT_EQ(fx->getMenu(0)->getCurrentIndex(), t);
        EXPECT_FLOAT_EQ(fx->getMenu(0)->getValue(), static_cast<float>(t));
        EXPECT_EQ(fx->getMenu(0)->getValue(), static_cast<float>(t));
        EXPECT_TRUE(fx->getPage(0, t)->isVisible());
        EXPECT_EQ(fx->getMenu(0)->getValueNormalized(), static_cast<float>(t) / 7.f);
        // Each iteration builds a new frame. Clearing `frame` keeps TearDown from closing a frame
        // that has already been released.
        frame->close();
        frame->forget();
        frame = nullptr;
    }
}

TEST_F(FxViewTest, WithoutControllerEverySlotShowsNoEffect)
{
    // The editor has a null controller, so nothing stored can choose a page, tab, bypass or knob
    // value.
    TarvexEditor bare(nullptr, ViewRect(0, 0, 660, 440));
    FxView* fx = build(&bare);
    EXPECT_EQ(shownTypes(fx), (std::vector<int32_t>{0, 10, 20}));
    EXPECT_EQ(fx->getTabView()->getCurrent(), 0);
    for (int32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(fx->getMenu(s)->getCurrentIndex(), 0);
        EXPECT_FALSE(fx->getBypassBox(s)->isChecked());
    }
    for (Knob2* k : knobsOf(fx->getPage(0, 7)))
        EXPECT_FLOAT_EQ(k->getValue(), 0.f);
}

TEST_F(FxViewTest, TheAccentColourRecoloursKnobsTabsAndMenus)
{
    FxView* fx = build();
    const CColor c(200, 100, 50, 255);
    fx->setAccentColor(c);
    for (int32_t s = 0; s < 3; ++s) {
        for (int32_t t = 0; t < 8; ++t)
            for (Knob2* k : knobsOf(fx->getPage(s, t)))
                EXPECT_EQ(k->arcColor, c);
        EXPECT_EQ(fx->getTabView()->getTab(s)->accentColor, c);
        EXPECT_EQ(fx->getMenu(s)->getFrameColor(), c);
        // The menu's background uses the accent colour with alpha 96, while its frame uses the
        // accent colour unchanged.
        EXPECT_EQ(fx->getMenu(s)->getBackColor(), CColor(200, 100, 50, 96));
    }
    EXPECT_EQ(fx->getTabView()->accentColor, c);
}

} // namespace
