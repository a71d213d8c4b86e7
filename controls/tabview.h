// TabView: a container of pages with a strip of tabs (one TabButton per
// page); pressing a tab shows its page and hides the others. It can mirror
// the chosen tab into a controller parameter (index / (tabs - 1)) so that
// the host remembers it.
#pragma once

#include "controls/controlbase.h"
#include "platform/gui/cviewcontainer.h"

#include <string>
#include <vector>

class TabView;

// One tab of a TabView; its tag is the tab's index, its listener the TabView.
// Value 1 marks the current tab. While `selected` is set the tab ignores
// presses; each left release toggles it, so clicks on the current tab
// alternate between ignored and accepted.
class TabButton : public VSTGUI::CControl {
public:
    TabButton(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag);
    TabButton(const TabButton& other) = default;

    VSTGUI::CView* newCopy() const override { return new TabButton(*this); }
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void setValue(float x) override;

    bool isSelected() const { return selected; }
    const std::string& getTitle() const { return title; }

    VSTGUI::CColor fillColor{255, 255, 255, 0};
    VSTGUI::CColor accentColor;
    VSTGUI::CColor captionColor;
    VSTGUI::CFontRef font{nullptr}; // shared, not owned
    std::string title;

private:
    bool selected{false};
};

class TabView : public VSTGUI::CViewContainer, public VSTGUI::IControlListener {
public:
    // `parameterId` -1: the chosen tab is not mirrored into a parameter.
    TabView(const VSTGUI::CRect& size, TarvexEditor* editor, int32_t parameterId);
    ~TabView() override;

    // Appends a tab titled `title` and its page (in this view's coordinates;
    // the view takes the caller's reference). The page's visibility is left
    // as it is until selectTab.
    void addTab(VSTGUI::CView* page, const std::string& title);
    // Shows page i and marks tab i current; out-of-range or current i is
    // ignored. Neither reports nor writes the parameter.
    void selectTab(int32_t i);

    int32_t getCurrent() const { return current; }
    int32_t getTabCount() const { return static_cast<int32_t>(tabs.size()); }
    TabButton* getTab(int32_t i) const;
    VSTGUI::CView* getPage(int32_t i) const;

    // A tab was pressed.
    void valueChanged(VSTGUI::CControl* control) override;

    // Set by the owning panel before it adds the tabs; the tabs copy them.
    double tabWidth{64.};
    double tabHeight{20.};
    int32_t stripPosition{1}; // 1: tabs along the bottom edge; else the top edge
    VSTGUI::CColor accentColor{0, 143, 214, 254};
    VSTGUI::CColor captionColor{255, 255, 255, 255};
    VSTGUI::CFontRef font;

private:
    int32_t parameterId;
    std::vector<TabButton*> tabs;
    std::vector<VSTGUI::CView*> pages;
    int32_t current{-1};
    TarvexEditor* editor;
};
