// FxView: the effect-rack panel. Three tabs "FX 1" to "FX 3", one per effect
// slot; on each an option menu chooses the slot's effect (parameters 101 to
// 103 hold type / 7), a check box bypasses it (104 to 106) and a page of arc
// knobs edits the chosen effect. Every slot has one page per effect type and
// shows only the page of its current type. An effect chosen in one slot is
// greyed in the menus of the others.
#pragma once

#include "controls/knob2.h"
#include "controls/tabview.h"
#include "platform/gui/ccheckbox.h"
#include "platform/gui/coptionmenu.h"
#include "platform/gui/ctextlabel.h"
#include "platform/gui/cviewcontainer.h"

// The effect menu of a slot. Its value is always a whole entry index: a
// stored type / 7 that lands a hair below the entry in single precision
// still selects (and reports back) that entry exactly.
class FxSlotMenu : public VSTGUI::COptionMenu {
public:
    using COptionMenu::COptionMenu;
    void setValue(float val) override;
};

class FxView : public VSTGUI::CViewContainer, public VSTGUI::IControlListener {
public:
    static constexpr int32_t kSlots = 3;
    static constexpr int32_t kTypes = 8;
    static constexpr int32_t kParamFirstType = 101;
    static constexpr int32_t kParamFirstBypass = 104;
    static constexpr int32_t kParamTab = 86;
    static const char* const kEffectNames[kTypes];

    // Builds the whole panel; `listener` is the editor's.
    FxView(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    ~FxView() override;

    // Creates the eight pages of slot `slot` in `slotContainer` and shows the
    // one of the slot's type. Nothing without an editor.
    void buildSlotPages(VSTGUI::CViewContainer* slotContainer, int32_t slot);
    // Enables every menu entry, then greys in each menu the effects the two
    // other slots use ("NO FX" stays).
    void updateMenuExclusion();
    // Enters the controls of each slot's shown page in the editor's table.
    void registerControls();
    // Recolours knob arcs, tabs and menus for a skin; does not redraw.
    void setAccentColor(const VSTGUI::CColor& c);

    // A slot menu changed: the editor writes the parameter, then the slot's
    // page follows the menu.
    void valueChanged(VSTGUI::CControl* control) override;

    // The slot's effect type from its parameter: round(7 x value), 0..7.
    int32_t slotType(int32_t slot) const;

    VSTGUI::CView* getPage(int32_t slot, int32_t type) const;
    FxSlotMenu* getMenu(int32_t slot) const;
    VSTGUI::CCheckBox* getBypassBox(int32_t slot) const;
    TabView* getTabView() const { return tabView; }
    VSTGUI::CTextLabel* getCloseMark() const { return closeMark; }

private:
    double parameter(int32_t id) const;

    TabView* tabView{nullptr};
    VSTGUI::CTextLabel* closeMark{nullptr};
    VSTGUI::IControlListener* listener; // the editor's
    TarvexEditor* editor;               // borrowed
    FxSlotMenu* menus[kSlots]{};
    VSTGUI::CCheckBox* bypassBoxes[kSlots]{};
    VSTGUI::CView* pages[kSlots][kTypes]{};
};
