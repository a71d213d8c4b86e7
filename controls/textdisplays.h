// Views that carry text and report nothing:
//  - SimpleDisplay: one line of text on a filled rounded box (the value readout).
//  - TouchDisplay: one line of text without background (the pattern name).
//  - MyMenuItem: a menu entry with a text payload besides its title (a file
//    path, a command); the editor reads it back from the chosen item.
#pragma once

#include "controls/controlbase.h"

#include "platform/gui/coptionmenu.h"
#include "platform/gui/cview.h"

#include <string>

class SimpleDisplay : public VSTGUI::CView {
public:
    explicit SimpleDisplay(const VSTGUI::CRect& size);

    void draw(VSTGUI::CDrawContext* context) override;

    // Set directly by the readout.
    std::string text;
    VSTGUI::CColor fillColor{255, 255, 255, 255};
    VSTGUI::CColor textColor{255, 255, 255, 255};
    VSTGUI::CFontRef font{nullptr}; // none: the context's current font
};

class TouchDisplay : public VSTGUI::CView {
public:
    // The owner is kept for the editor's use only.
    TouchDisplay(const VSTGUI::CRect& size, TarvexEditor* owner);

    // Replaces the text and redraws (also when it is the same).
    void setText(const std::string& t);
    const std::string& getText() const { return text; }
    void setTextColor(const VSTGUI::CColor& c) { textColor = c; }
    void setFont(VSTGUI::CFontRef f) { font = f; }
    VSTGUI::CFontRef getFont() const { return font; }
    TarvexEditor* getOwner() const { return owner; }
    // The text is cut at this x (in the parent's coordinates) when it lies
    // inside the view: the part of the view beyond it belongs to a neighbour.
    void setTextRight(VSTGUI::CCoord right) { textRight = right; }

    void draw(VSTGUI::CDrawContext* context) override;

private:
    TarvexEditor* owner;
    VSTGUI::CCoord textRight{1e9};
    std::string text{"0"};
    VSTGUI::CFontRef font{ControlFonts::arial12()};
    VSTGUI::CColor textColor{255, 255, 255, 255};
};

class MyMenuItem : public VSTGUI::CMenuItem {
public:
    // An item with that title (a null title gives an empty one) and an empty payload.
    explicit MyMenuItem(VSTGUI::UTF8StringPtr title);
    ~MyMenuItem() override;

    std::string payload;
};
