// The settings overlay: a container as large as the editor's frame with a
// title bar, quit and help buttons and six tabbed pages (SOUNDS, GRAPHICS,
// MIDI, GLOBAL, RANDOM, ABOUT). Its parameter controls report to the editor
// and sit in the editor's control table; only the skin rows of the GRAPHICS
// page report here, and a click on a row selects that skin (left part) or
// makes it the default skin (right part).
#pragma once

#include "controls/controlbase.h"
#include "platform/gui/cviewcontainer.h"

#include <string>
#include <vector>

class BrowseButton;
class PushButton;
class TabView;

class SettingsView2 : public VSTGUI::CViewContainer, public VSTGUI::IControlListener {
public:
    static constexpr int32_t kTitleHeight = 32;
    static constexpr int32_t kSkinRowTagBase = 4096;
    static constexpr int32_t kSettingsTabParameter = 134;
    enum Page : int32_t { kSounds, kGraphics, kMidi, kGlobal, kRandom, kAbout, kPageCount };

    SettingsView2(const VSTGUI::CRect& size, TarvexEditor* editor);
    ~SettingsView2() override;

    // A skin row's click area: value 0 selects the row's skin, any other
    // value makes it the default skin.
    void valueChanged(VSTGUI::CControl* control) override;
    // Marks the row of the editor's current skin (highlight, full alpha);
    // with `alsoDefaultMark` the default mark moves to that row as well.
    void markSkinRows(bool alsoDefaultMark);
    // Recolours the RANDOM page's option menus and buttons.
    void setMenuColor(const VSTGUI::CColor& color);

    TabView* getTabView() const { return tabView; }
    VSTGUI::CViewContainer* getPage(int32_t page) const;
    PushButton* getQuitButton() const { return quitButton; }
    PushButton* getHelpButton() const { return helpButton; }
    BrowseButton* getPresetPathButton() const { return presetPathButton; }
    // The skin each row was built for, in row order.
    const std::vector<std::string>& getRowSkins() const { return rowSkins; }
    VSTGUI::CView* getRowHighlight(size_t row) const { return row < rowHighlights.size() ? rowHighlights[row] : nullptr; }
    VSTGUI::CView* getDefaultMark(size_t row) const { return row < defaultMarks.size() ? defaultMarks[row] : nullptr; }
    VSTGUI::CView* getThumbnail(size_t row) const { return row < thumbnails.size() ? thumbnails[row] : nullptr; }
    VSTGUI::CView* getNameLabel(size_t row) const { return row < nameLabels.size() ? nameLabels[row] : nullptr; }
    VSTGUI::CView* getBylineLabel(size_t row) const { return row < bylineLabels.size() ? bylineLabels[row] : nullptr; }
    VSTGUI::CFontRef getTabFont() const { return tabFont; }

private:
    // Shows row `row` as the current skin and every other row as not.
    void showCurrentRow(size_t row);
    void showDefaultRow(size_t row);
    // Gives a parameter control its listener, table entry and first value.
    void bindParameter(VSTGUI::CControl* control, bool normalized = false);

    VSTGUI::CViewContainer* buildSoundsPage(const VSTGUI::CRect& r);
    VSTGUI::CViewContainer* buildGraphicsPage(const VSTGUI::CRect& r);
    VSTGUI::CViewContainer* buildMidiPage(const VSTGUI::CRect& r);
    VSTGUI::CViewContainer* buildGlobalPage(const VSTGUI::CRect& r);
    VSTGUI::CViewContainer* buildRandomPage(const VSTGUI::CRect& r);
    VSTGUI::CViewContainer* buildAboutPage(const VSTGUI::CRect& r);

    BrowseButton* presetPathButton{nullptr};
    TarvexEditor* editor;
    TabView* tabView{nullptr};
    PushButton* quitButton{nullptr};
    PushButton* helpButton{nullptr};
    int32_t titleHeight{kTitleHeight};
    int32_t skinRowTagBase{kSkinRowTagBase};
    std::vector<VSTGUI::CView*> defaultMarks;
    std::vector<VSTGUI::CView*> rowHighlights;
    std::vector<VSTGUI::CView*> nameLabels;
    std::vector<VSTGUI::CView*> bylineLabels;
    std::vector<VSTGUI::CView*> thumbnails;
    std::vector<std::string> rowSkins;
    VSTGUI::CViewContainer* randomPage{nullptr};
    std::vector<VSTGUI::CViewContainer*> pages;
    // A description of its own, released with the overlay.
    VSTGUI::SharedPointer<VSTGUI::CFontDesc> tabFont;
};
