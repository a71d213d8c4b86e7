// The two small text boxes under each step column of the sequencer grid:
//  - Notebox: the note within the octave ("C-" .. "B-"), value 0..59;
//  - OctaveBox: the octave ("-2" .. "+2"), value 0..4.
// The user changes a box by dragging vertically (one step each time the
// pointer passes one more box height above the top edge or below the bottom
// edge) or with the wheel (one step per event). The box updates its own label
// at once and reports (step index, value) to the owning editor through its
// callback; a Notebox dragged or wheeled with Ctrl alone calls its Ctrl-drag
// callback with +1 or -1 instead and keeps its own value. Neither box has a
// tag or a listener; the editor sets value, label and the flags directly and
// asks the box to redraw.
#pragma once

#include "controls/controlbase.h"

#include "platform/gui/cview.h"

#include <string>

// Note names within the octave, naturals with "-", sharps with "#".
extern const char* const noteNames[12];
// Octave labels in entries 0..5 ("-2" .. "+3"); entries 6..11 repeat the
// note names "F#" .. "B-". The octave boxes use entries 0..4.
extern const char* const octaveNames[12];

// What the two boxes share: geometry of the drag, drawing, flags.
class StepPitchBox : public VSTGUI::CView {
public:
    // Clamps `v` to minimum..maximum and shows its name; no redraw, no callback.
    void setValue(int32_t v);

    void setFont(VSTGUI::CFontRef f) { font = f; }
    void setFontColor(const VSTGUI::CColor& c) { fontColor = c; }
    void setBackColor(const VSTGUI::CColor& c) { backColor = c; }
    void setFrameColor(const VSTGUI::CColor& c) { frameColor = c; }
    VSTGUI::CFontRef getFont() const { return font; }
    const VSTGUI::CColor& getFontColor() const { return fontColor; }
    const VSTGUI::CColor& getBackColor() const { return backColor; }
    const VSTGUI::CColor& getFrameColor() const { return frameColor; }

    int32_t getStepIndex() const { return stepIndex; }
    int32_t getUpThreshold() const { return upThreshold; }
    int32_t getDownThreshold() const { return downThreshold; }
    bool isDragging() const { return dragging; }
    TarvexEditor* getEditor() const { return editor; }

    // CView
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    bool onWheel(const VSTGUI::CPoint& where, const VSTGUI::CMouseWheelAxis& axis, const float& distance,
                 const VSTGUI::CButtonState& buttons) override;

    // Read and set directly by the editor.
    int32_t value{0};
    std::string label;
    bool disabled{false};
    bool dimmed{false}; // drawn at half opacity (a rest step)
    bool blank{false};  // drawn without label (a step beyond the pattern)

protected:
    StepPitchBox(const VSTGUI::CRect& size, TarvexEditor* editor, int32_t stepIndex, int32_t maximum,
                 const char* const* names);

    // One step up (+1) or down (-1) made by the user: the value changes, the
    // label follows, the box redraws and the callback hears it. A Notebox
    // with Ctrl alone asks the editor to shift the note group instead.
    virtual void userStep(int32_t direction, const VSTGUI::CButtonState& buttons);
    // Calls the value callback with (step index, value).
    virtual void reportValue() = 0;
    // The table entry shown for a value.
    const char* nameOf(int32_t v) const;
    int32_t boxHeight() const { return static_cast<int32_t>(getHeight()); }
    void resetThresholds();

    int32_t stepIndex;
    int32_t minimum{0};
    int32_t maximum;
    int32_t downThreshold;
    int32_t upThreshold{0};
    bool dragging{false};
    const char* const* names;
    VSTGUI::CFontRef font{ControlFonts::arial14()};
    VSTGUI::CColor backColor{255, 255, 255, 0};
    VSTGUI::CColor frameColor{127, 127, 127, 255};
    VSTGUI::CColor fontColor{255, 255, 255, 255};
    TarvexEditor* editor;
};

class Notebox : public StepPitchBox {
public:
    Notebox(const VSTGUI::CRect& size, TarvexEditor* editor, int32_t stepIndex);

    // (step index, value) after the box changed its value.
    void setNoteCallback(EditorCallback<int32_t, int32_t> cb) { noteCallback = std::move(cb); }
    // +1 or -1 for a step made with Ctrl alone.
    void setCtrlDragCallback(EditorCallback<int32_t> cb) { ctrlDragCallback = std::move(cb); }

    VSTGUI::CView* newCopy() const override { return new Notebox(*this); }

protected:
    void userStep(int32_t direction, const VSTGUI::CButtonState& buttons) override;
    void reportValue() override { noteCallback(editor, stepIndex, value); }

private:
    EditorCallback<int32_t, int32_t> noteCallback;
    EditorCallback<int32_t> ctrlDragCallback;
};

class OctaveBox : public StepPitchBox {
public:
    OctaveBox(const VSTGUI::CRect& size, TarvexEditor* editor, int32_t stepIndex);

    // (step index, value) after the box changed its value.
    void setOctaveCallback(EditorCallback<int32_t, int32_t> cb) { octaveCallback = std::move(cb); }

    VSTGUI::CView* newCopy() const override { return new OctaveBox(*this); }

protected:
    void reportValue() override { octaveCallback(editor, stepIndex, value); }

private:
    EditorCallback<int32_t, int32_t> octaveCallback;
};
