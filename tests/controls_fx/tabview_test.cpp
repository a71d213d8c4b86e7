// Tab views: tab placement, page switching, the mirrored parameter and the
// alternating clicks on the current tab.
#include "controls/tabview.h"
#include "controls_fx/fx_support.h"

namespace {

using namespace fxtest;
using namespace VSTGUI;

class TabViewTest : public FxTest {
protected:
    // A tab view of n tabs at (10, 10, 410, 210) mirroring `param`, with the
    // tab `first` selected; shown in the frame.
    TabView* build(int32_t n, int32_t param = 86, int32_t first = 0, TarvexEditor* ed = nullptr)
    {
        // Pages are 400 x 150 containers titled "T0", "T1" and so on. The tab is selected before
        // the view is shown.
        auto* tv = new TabView(CRect(10, 10, 410, 210), ed ? ed : editor.get(), param);
        for (int32_t i = 0; i < n; ++i)
            tv->addTab(new CViewContainer(CRect(0, 0, 400, 150)), "T" + std::to_string(i));
        tv->selectTab(first);
        show(tv);
        return tv;
    }
    void clickTab(TabView* tv, int32_t i) { window->click(centre(tv->getTab(i))); }
    std::vector<bool> visiblePages(TabView* tv)
    {
        std::vector<bool> v;
        for (int32_t i = 0; i < tv->getTabCount(); ++i)
            v.push_back(tv->getPage(i)->isVisible());
        return v;
    }
};

TEST_F(TabViewTest, TabsOverlapByTwoPointsAlongTheChosenEdge)
{
    // With the defaults, tabs are 64 x 20 along the bottom edge (y 180..200) and step by 62, so
    // they overlap by two points. Each tab's tag is its index, and getCurrent is -1 until a tab is
    // selected.
    TabView tv(CRect(0, 0, 400, 200), editor.get(), -1);
    for (int i = 0; i < 3; ++i)
        tv.addTab(new CViewContainer(CRect(0, 0, 10, 10)), "x");
    EXPECT_EQ(tv.getTab(0)->getViewSize(), CRect(0, 180, 64, 200));
    EXPECT_EQ(tv.getTab(1)->getViewSize(), CRect(62, 180, 126, 200));
    EXPECT_EQ(tv.getTab(2)->getViewSize(), CRect(124, 180, 188, 200));
    EXPECT_EQ(tv.getTab(2)->getTag(), 2);
    EXPECT_EQ(tv.getCurrent(), -1);

    TabView top(CRect(0, 0, 400, 200), editor.get(), -1);
    // stripPosition 0 moves the strip to the top edge. With 120-point tabs the step is 118,
    // putting tab 1 at x 118..238.
    top.stripPosition = 0;
    top.tabWidth = 120;
    top.tabHeight = 24;
    top.accentColor = CColor(1, 2, 3, 4);
    top.addTab(new CViewContainer(CRect(0, 0, 10, 10)), "a");
    top.addTab(new CViewContainer(CRect(0, 0, 10, 10)), "b");
    EXPECT_EQ(top.getTab(1)->getViewSize(), CRect(118, 0, 238, 24));
    EXPECT_EQ(top.getTab(1)->accentColor, CColor(1, 2, 3, 4));
    EXPECT_EQ(top.getTab(1)->getTitle(), "b");
}

TEST_F(TabViewTest, ChoosingATabShowsItsPageAndWritesIndexOverTabsLessOne)
{
    struct {
        int32_t tabs;
        std::vector<double> written;
    } cases[] = {{3, {0.5, 1.0, 0.0}}, {6, {0.2, 0.4, 0.6, 0.8, 1.0, 0.0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tabs);
        TabView* tv = build(c.tabs, c.tabs == 3 ? 86 : 134);
        clearHistory();
        Edits expected;
        for (int32_t i = 1; i <= c.tabs; ++i) {
            // i % tabs visits tabs 1..n-1 and then tab 0, so each click changes the current tab.
            const int32_t t = i % c.tabs;
            clickTab(tv, t);
            expected.emplace_back(c.tabs == 3 ? 86 : 134, c.written[static_cast<size_t>(i - 1)]);
            EXPECT_EQ(tv->getCurrent(), t);
            std::vector<bool> shown(static_cast<size_t>(c.tabs), false);
            shown[static_cast<size_t>(t)] = true;
            EXPECT_EQ(visiblePages(tv), shown);
        }
        EXPECT_EQ(performed(), expected);
        EXPECT_TRUE(gestures().empty()); // no gesture around a tab choice
        // The frame is released here so that the next case's build opens a fresh one.
        frame->close();
        frame->forget();
        frame = nullptr;
    }
}

TEST_F(TabViewTest, ClicksOnTheCurrentTabAlternateBetweenIgnoredAndRewritten)
{
    // The view starts on tab 1. The first click on it writes nothing, the second writes 0.5 again
    // and the third writes nothing, so the edit list holds only one entry.
    TabView* tv = build(3, 86, 1);
    clearHistory();
    clickTab(tv, 1);
    EXPECT_TRUE(performed().empty());
    clickTab(tv, 1);
    EXPECT_EQ(performed(), (Edits{{86, 0.5}}));
    clickTab(tv, 1);
    EXPECT_EQ(performed(), (Edits{{86, 0.5}}));

    // A tab just chosen ignores its next click too.
    clickTab(tv, 2);
    EXPECT_TRUE(tv->getTab(2)->isSelected());
    EXPECT_FALSE(tv->getTab(1)->isSelected());
    EXPECT_FLOAT_EQ(tv->getTab(1)->getValue(), 0.f);
    clickTab(tv, 2);
    EXPECT_FALSE(tv->getTab(2)->isSelected());
    EXPECT_EQ(performed(), (Edits{{86, 0.5}, {86, 1.0}}));
}

TEST_F(TabViewTest, SelectTabIgnoresOutOfRangeAndCurrentIndicesAndNeverWrites)
{
    TabView* tv = build(3, 86, 2);
    clearHistory();
    // -1 and 3 are out of range and 2 is already current, so none of these calls changes the tab
    // or the visible pages.
    for (int32_t i : {-1, 3, 2}) {
        tv->selectTab(i);
        EXPECT_EQ(tv->getCurrent(), 2);
        EXPECT_EQ(visiblePages(tv), (std::vector<bool>{false, false, true}));
    }
    tv->selectTab(0);
    EXPECT_EQ(tv->getCurrent(), 0);
    // After selectTab the current tab holds the value 1 and the others hold 0, but no parameter
    // edit reaches the host.
    EXPECT_FLOAT_EQ(tv->getTab(0)->getValue(), 1.f);
    EXPECT_FLOAT_EQ(tv->getTab(2)->getValue(), 0.f);
    EXPECT_TRUE(performed().empty());
}

TEST_F(TabViewTest, WhenTheParameterCannotBeWritten)
{
    struct {
        const char* what;
        int32_t tabs;
        int32_t param;
        bool withController;
    } cases[] = {
        {"a single tab never writes", 1, 86, true},
        {"no parameter", 3, -1, true},
        {"the controller refuses the id", 3, 9999, true},
        {"no controller", 3, 86, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TarvexEditor bare(nullptr, ViewRect(0, 0, 660, 440));
        // Starting on the last tab makes the click on tab 0 a real change. The page switches even
        // when nothing can be written.
        TabView* tv = build(c.tabs, c.param, c.tabs - 1, c.withController ? editor.get() : &bare);
        clearHistory();
        clickTab(tv, 0);
        EXPECT_EQ(tv->getCurrent(), 0);
        EXPECT_TRUE(tv->getPage(0)->isVisible());
        EXPECT_TRUE(performed().empty());
        frame->close();
        frame->forget();
        frame = nullptr;
    }
}

TEST_F(TabViewTest, WithoutAnEditorTabPressesAreIgnored)
{
    // With a null editor the press on tab 1 leaves tab 0 current and shown.
    auto* tv = new TabView(CRect(10, 10, 410, 210), nullptr, 86);
    for (int i = 0; i < 2; ++i)
        tv->addTab(new CViewContainer(CRect(0, 0, 400, 150)), "t");
    tv->selectTab(0);
    show(tv);
    clickTab(tv, 1);
    EXPECT_EQ(tv->getCurrent(), 0);
    EXPECT_TRUE(tv->getPage(0)->isVisible());
}

TEST_F(TabViewTest, TheCurrentTabIsFramedOpaqueAndTheOthersFaint)
{
    TabView* tv = build(2);
    tv->setBackgroundColor(kBlackCColor);
    for (int i = 0; i < 2; ++i)
        tv->getTab(i)->accentColor = CColor(0, 255, 0, 255);
    window->redrawAll();
    // The middle of each tab's top edge (the frame starts one point down).
    auto edge = [&](int32_t i) {
        CPoint p = centre(tv->getTab(i));
        // Moves from the tab's centre up to its top edge and then two points down, where the frame
        // line lies.
        p.y = p.y - tv->getTab(i)->getViewSize().getHeight() / 2 + 2;
        return window->getPixel(static_cast<int32>(p.x), static_cast<int32>(p.y));
    };
    // The current tab's frame is drawn in the full accent colour. The other tab's frame is a faint
    // blend over black, with green between 60 and 130.
    EXPECT_GT(edge(0).green, 240);
    EXPECT_LT(edge(1).green, 130);
    EXPECT_GT(edge(1).green, 60);
}

} // namespace
