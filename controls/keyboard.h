// The on-screen piano of the keyboard page: five octaves of keys from MIDI
// note 36. Clicking or dragging over the keys plays notes into the engine
// through the owning editor (sendMidiFromUI), with a velocity taken from how
// far down the key the pointer is; at most one note of this control sounds at
// a time. Notes the processor reports as playing are shown as pressed keys
// (showNote, setValue). The keys are drawn from two skin bitmaps, each
// holding two states stacked vertically: in the white-key bitmap the upper
// half is the normal key and the lower half the pressed one, in the
// black-key bitmap the other way round. A missing bitmap is replaced by a
// plain generated one (white key 20 x 156 with a grey pressed state, black
// key 12 x 100).
#pragma once

#include "controls/controlbase.h"

#include "platform/gui/ccontrol.h"

#include <cstdint>

class Keyboard : public VSTGUI::CControl {
public:
    static constexpr int32_t kWhiteKeys = 35;
    static constexpr int32_t kBaseNote = 36;

    Keyboard(const VSTGUI::CRect& size, VSTGUI::IControlListener* listener, int32_t tag, TarvexEditor* editor,
             VSTGUI::CBitmap* whiteKey, VSTGUI::CBitmap* blackKey);
    Keyboard(const Keyboard& other);
    ~Keyboard() override;

    // Status 144 marks the key of `note` pressed, 128 releases it, any other
    // status changes nothing; the control redraws. Notes outside 0..127 and
    // below the keyboard's first octave are ignored.
    virtual void showNote(int32_t status, int32_t note);
    // Clears every pressed key (no redraw, no MIDI).
    void releaseAllKeys();

    // New images for a skin reload; the key sizes stay those of construction.
    void setWhiteKeyBitmap(VSTGUI::CBitmap* bitmap);
    void setBlackKeyBitmap(VSTGUI::CBitmap* bitmap);
    VSTGUI::CBitmap* getWhiteKeyBitmap() const { return whiteKeyBitmap; }
    VSTGUI::CBitmap* getBlackKeyBitmap() const { return blackKeyBitmap; }

    // A key: the white key's index, or for a black key the index of the
    // white key to its left.
    struct Key {
        int32_t index{0};
        bool black{false};
        bool operator==(const Key& o) const { return index == o.index && black == o.black; }
    };
    // The key under a point given relative to the control's left and top.
    Key keyAt(int32_t x, int32_t y) const;
    // The MIDI note of a key.
    int32_t noteOf(const Key& key) const;
    // The velocity of a press at height `y` (relative) on that key, 0..127.
    int32_t velocityAt(const Key& key, int32_t y) const;

    bool isWhitePressed(int32_t whiteKey) const { return whiteKey >= 0 && whiteKey < 128 && pressedWhite[whiteKey]; }
    bool isBlackPressed(int32_t whiteKey) const { return whiteKey >= 0 && whiteKey < 64 && pressedBlack[whiteKey]; }
    bool isSounding(int32_t note) const { return note >= 0 && note < 128 && sounding[note]; }
    bool isMouseHeld() const { return mouseHeld; }
    int32_t getWhiteKeyWidth() const { return whiteKeyWidth; }
    int32_t getWhiteKeyHeight() const { return whiteKeyHeight; }
    int32_t getBlackKeyWidth() const { return blackKeyWidth; }
    int32_t getBlackKeyHeight() const { return blackKeyHeight; }

    // CControl
    // n = int(value x 256): n >= 128 shows note n - 128 pressed, otherwise
    // releases note n. The control keeps no value of its own.
    void setValue(float value) override;
    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CView* newCopy() const override { return new Keyboard(*this); }

    // White and black keys together; the black keys counted beyond it are
    // not drawn.
    int32_t maxKeyCount{60};

private:
    bool isOnKeyboard(const Key& key) const;
    void clearPressed();
    void press(const Key& key);
    void send(int32_t status, int32_t note, int32_t velocity) const;
    // Ends the lowest sounding note (note-off with velocity 0), if any.
    void releaseFirstSoundingNote();
    // The key under a point in the control's parent coordinates, with the
    // relative height of the point.
    Key hit(const VSTGUI::CPoint& where, int32_t& y) const;

    VSTGUI::SharedPointer<VSTGUI::CBitmap> whiteKeyBitmap;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> blackKeyBitmap;
    int32_t whiteKeyCount{kWhiteKeys};
    int32_t whiteKeyWidth{0};
    int32_t blackKeyWidth{0};
    int32_t whiteKeyHeight{0};
    int32_t blackKeyHeight{0};
    bool pressedWhite[128] = {};
    bool pressedBlack[64] = {};
    int32_t lastKey{0};
    bool lastKeyBlack{false};
    bool sounding[128] = {};
    bool mouseHeld{false};
    TarvexEditor* editor;
};
