// The grid with which the user picks one of the 32 patterns: a row of four
// page tabs ("A".."D") above two rows of four patterns of the shown page.
//  - A left click on a pattern selects it: value = index / 31, reported to
//    the listener (tag 14, the pattern trigger). With Shift or Ctrl the
//    press only prepares a drag of that pattern.
//  - A click on a tab only changes the shown page.
//  - A right click on a pattern opens its context menu, which reports to the
//    same listener with tag 0x4000 + pattern index and the entry's index.
//  - Dragging a pattern more than 8 pixels away hands the host or desktop a
//    freshly written file of it: with Ctrl held at the press the own pattern
//    file, otherwise a MIDI file (made by the editor behind the listener).
// Its look is one skin strip of 36 frames: frames 0..31 show the page of
// pattern i with pattern i marked, frames 32..35 pages 0..3 with nothing
// marked. Without a usable image it draws a plain grid instead.
#pragma once

#include "controls/controlbase.h"

#include "platform/gui/ccontrol.h"
#include "platform/gui/coptionmenu.h"

#include <string>

class PatternSelector : public VSTGUI::CControl {
public:
    static constexpr int32_t kTag = 14;
    static constexpr int32_t kMenuTag = 0x4000;
    static constexpr int32_t kFrames = 36;
    static constexpr int32_t kDragThreshold = 8;

    PatternSelector(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener);
    PatternSelector(const PatternSelector& other);
    ~PatternSelector() override;

    // The state strip; ignored when null.
    void setBitmap(VSTGUI::CBitmap* bitmap);
    VSTGUI::CBitmap* getBitmap() const { return bitmap; }

    // Shows a pattern chosen elsewhere (host, processor): the view jumps to
    // its page and a change counts as pending until the editor clears it.
    void setValue(float value) override;

    // The pattern index of the value (0..31) and the page it lies on.
    int32_t selectedIndex() const;
    int32_t pageOfValue() const;
    // The strip frame shown now.
    int32_t frameIndex() const;

    int32_t getShownPage() const { return shownPage; }
    int32_t getLastClickedRow() const { return lastClickedRow; }
    bool isDragArmed() const { return dragArmed; }
    int32_t getPressedIndex() const { return pressedIndex; }
    VSTGUI::COptionMenu* getContextMenu() const { return contextMenu; }

    // CControl
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CView* newCopy() const override { return new PatternSelector(*this); }

    // Read and cleared by the editor's refresh: a selection shown by
    // setValue that the processor has not confirmed yet.
    bool changePending{false};
    // Height of one strip frame (the editor's page builder may set it with
    // the bitmap directly).
    int32_t frameHeight{0};

private:
    void drawFallbackGrid(VSTGUI::CDrawContext* context) const;
    void openContextMenu(const VSTGUI::CPoint& where, int32_t index);
    // The drag image: the pattern's name on a coloured band.
    VSTGUI::SharedPointer<VSTGUI::CBitmap> makeDragImage(const std::string& name, bool patternFile) const;

    int32_t rows{3};
    int32_t columns{4};
    int32_t lastClickedRow{0};
    int32_t shownPage{0};
    VSTGUI::SharedPointer<VSTGUI::CBitmap> bitmap;
    VSTGUI::SharedPointer<VSTGUI::COptionMenu> contextMenu;
    bool dragArmed{false};
    bool shiftAtPress{false};
    bool ctrlAtPress{false};
    int32_t pressedIndex{0};
    VSTGUI::CPoint pressPoint;
};
