#include "controls/keyboard.h"

#include "editor/tarvexeditor.h"
#include "platform/gui/coffscreencontext.h"

#include <algorithm>

using namespace VSTGUI;

namespace {

// Semitone of each white key of the octave (C D E F G A B).
constexpr int32_t kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// Semitone of the black key after white key C, D, (none after E), F, G, A.
constexpr int32_t kBlackSemitones[6] = {1, 3, 0, 6, 8, 10};
// The white key at or below each semitone of the octave.
constexpr int32_t kWhiteKeyOfSemitone[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};

constexpr int32_t kNoteOn = 144;
constexpr int32_t kNoteOff = 128;

// Whether the white key at `c` (0..6 within the octave) has a black key on
// its right (after C, D, F, G, A) or on its left (D, E, G, A, B).
bool blackOnRight(int32_t c)
{
    return c == 0 || c == 1 || c == 3 || c == 4 || c == 5;
}
bool blackOnLeft(int32_t c)
{
    return c == 1 || c == 2 || c == 4 || c == 5 || c == 6;
}
bool isBlackSemitone(int32_t s)
{
    return s == 1 || s == 3 || s == 6 || s == 8 || s == 10;
}

// A white key of 20 x 156 points: white, with a light grey pressed state
// below, black edges left and right and a black line between the states.
SharedPointer<CBitmap> makeWhiteKey()
{
    auto context = COffscreenContext::create(CPoint(20, 312), 1.);
    if (!context)
        return nullptr;
    context->beginDraw();
    context->setDrawMode(kAliasing);
    context->setFillColor(CColor(255, 255, 255, 255));
    context->drawRect(CRect(0, 0, 20, 312), kDrawFilled);
    context->setFillColor(CColor(200, 200, 200, 255));
    context->drawRect(CRect(0, 156, 20, 312), kDrawFilled);
    context->setFrameColor(CColor(0, 0, 0, 255));
    context->setLineWidth(1);
    context->drawLine(CPoint(0, 0), CPoint(0, 312));
    context->drawLine(CPoint(19, 0), CPoint(19, 312));
    context->drawLine(CPoint(0, 156), CPoint(20, 156));
    context->drawLine(CPoint(0, 155), CPoint(20, 155));
    context->endDraw();
    return context->getBitmap();
}

// A black key of 12 x 100 points; both states look the same.
SharedPointer<CBitmap> makeBlackKey()
{
    auto context = COffscreenContext::create(CPoint(12, 200), 1.);
    if (!context)
        return nullptr;
    context->beginDraw();
    context->setFillColor(CColor(0, 0, 0, 255));
    context->drawRect(CRect(0, 0, 12, 200), kDrawFilled);
    context->endDraw();
    return context->getBitmap();
}

SharedPointer<CBitmap> usable(CBitmap* bitmap, SharedPointer<CBitmap> (*make)())
{
    if (bitmap && bitmap->getPlatformBitmap() && bitmap->getWidth() > 0)
        return bitmap;
    return make();
}

int32_t widthOf(const CBitmap* b)
{
    return b ? static_cast<int32_t>(b->getWidth()) : 0;
}
int32_t halfHeightOf(const CBitmap* b)
{
    return b ? static_cast<int32_t>(b->getHeight() / 2) : 0;
}

} // namespace

Keyboard::Keyboard(const CRect& size, IControlListener* listener, int32_t tag, TarvexEditor* editor,
                   CBitmap* whiteKey, CBitmap* blackKey)
    : CControl(size, listener, tag), editor(editor)
{
    whiteKeyBitmap = usable(whiteKey, makeWhiteKey);
    blackKeyBitmap = usable(blackKey, makeBlackKey);
    whiteKeyWidth = widthOf(whiteKeyBitmap);
    blackKeyWidth = widthOf(blackKeyBitmap);
    whiteKeyHeight = halfHeightOf(whiteKeyBitmap);
    blackKeyHeight = halfHeightOf(blackKeyBitmap);
}

Keyboard::Keyboard(const Keyboard& other) = default;

Keyboard::~Keyboard() = default;

void Keyboard::setWhiteKeyBitmap(CBitmap* bitmap)
{
    if (bitmap)
        whiteKeyBitmap = usable(bitmap, makeWhiteKey);
}

void Keyboard::setBlackKeyBitmap(CBitmap* bitmap)
{
    if (bitmap)
        blackKeyBitmap = usable(bitmap, makeBlackKey);
}

// --- Keys -----------------------------------------------------------------

int32_t Keyboard::noteOf(const Key& key) const
{
    const int32_t octave = key.index / 7;
    const int32_t c = key.index % 7;
    return kBaseNote + 12 * octave + (key.black ? kBlackSemitones[std::min(c, 5)] : kWhiteSemitones[c]);
}

bool Keyboard::isOnKeyboard(const Key& key) const
{
    if (key.index < 0 || key.index >= whiteKeyCount)
        return false;
    return !key.black || blackOnRight(key.index % 7);
}

Keyboard::Key Keyboard::keyAt(int32_t x, int32_t y) const
{
    const int32_t ww = std::max(whiteKeyWidth, 1);
    const int32_t bw = blackKeyWidth;
    const int32_t pos = x / ww;
    if (y > blackKeyHeight)
        return {pos, false};
    const int32_t c = ((pos % 7) + 7) % 7;
    const int32_t r = x % ww;
    const int32_t leftLimit = blackOnLeft(c) ? bw / 2 : 0;
    const int32_t rightLimit = blackOnRight(c) ? ww - bw / 2 : ww;
    // The black key right of white key 31 lies beyond the editor's keyboard
    // and is not drawn: its area belongs to white key 31.
    if ((leftLimit <= r && r < rightLimit) || pos == 31)
        return {pos, false};
    return r > bw / 2 ? Key{pos, true} : Key{pos - 1, true};
}

int32_t Keyboard::velocityAt(const Key& key, int32_t y) const
{
    const int32_t h = key.black ? blackKeyHeight : whiteKeyHeight;
    if (h <= 0)
        return 127;
    const double v = static_cast<double>(y) / h * 127.0;
    return std::clamp(static_cast<int32_t>(v), 0, 127);
}

Keyboard::Key Keyboard::hit(const CPoint& where, int32_t& y) const
{
    const auto x = static_cast<int32_t>(where.x - size.left);
    y = static_cast<int32_t>(where.y - size.top);
    return keyAt(x, y);
}

void Keyboard::send(int32_t status, int32_t note, int32_t velocity) const
{
    if (editor)
        editor->sendMidiFromUI(status, note, velocity);
}

void Keyboard::clearPressed()
{
    std::fill(std::begin(pressedWhite), std::end(pressedWhite), false);
    std::fill(std::begin(pressedBlack), std::end(pressedBlack), false);
}

void Keyboard::releaseAllKeys()
{
    clearPressed();
}

void Keyboard::releaseFirstSoundingNote()
{
    for (int32_t note = 0; note < 128; ++note) {
        if (sounding[note]) {
            sounding[note] = false;
            send(kNoteOff, note, 0);
            return;
        }
    }
}

void Keyboard::press(const Key& key)
{
    if (key.black)
        pressedBlack[key.index] = true;
    else
        pressedWhite[key.index] = true;
}

void Keyboard::showNote(int32_t status, int32_t note)
{
    if (note < 0 || note > 127)
        return;
    const int32_t s = note % 12;
    const int32_t octave = note / 12 - kBaseNote / 12;
    if (octave >= 0) {
        const int32_t k = 7 * octave + kWhiteKeyOfSemitone[s];
        bool& flag = isBlackSemitone(s) ? pressedBlack[k] : pressedWhite[k];
        if (status == kNoteOn)
            flag = true;
        else if (status == kNoteOff)
            flag = false;
    }
    invalid();
}

void Keyboard::setValue(float value)
{
    // Outside 0..1 no note in 0..127 is meant.
    if (!(value >= 0.f && value <= 1.f))
        return;
    const auto n = static_cast<int32_t>(value * 256.f);
    if (n >= 128)
        showNote(kNoteOn, n - 128);
    else
        showNote(kNoteOff, n);
}

// --- Drawing --------------------------------------------------------------

void Keyboard::draw(CDrawContext* context)
{
    const auto L = static_cast<int32_t>(size.left);
    const auto T = static_cast<int32_t>(size.top);
    const auto W = static_cast<int32_t>(size.getWidth());
    const int32_t ww = whiteKeyWidth, wh = whiteKeyHeight, bw = blackKeyWidth, bh = blackKeyHeight;

    CRect clip;
    context->getClipRect(clip);
    const CRect oldClip = clip;
    clip.bound(size);
    context->setClipRect(clip);

    for (int32_t i = 0; i < whiteKeyCount; ++i) {
        const CRect dest(L + i * ww, T, L + (i + 1) * ww, T + wh);
        whiteKeyBitmap->draw(context, dest, CPoint(0, pressedWhite[i] ? wh : 0), 1.f);
    }
    int32_t count = whiteKeyCount;
    for (int32_t j = 0; j < whiteKeyCount - 1; ++j) {
        if (!blackOnRight(j % 7))
            continue;
        if (++count > maxKeyCount)
            break;
        const int32_t x = L + (j + 1) * ww - bw / 2;
        if (W > x + bw)
            blackKeyBitmap->draw(context, CRect(x, T, x + bw, T + bh), CPoint(0, pressedBlack[j] ? 0 : bh), 1.f);
    }

    context->setClipRect(oldClip);
    setDirty(false);
}

// --- Mouse ----------------------------------------------------------------

CMouseEventResult Keyboard::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!isLeftPress(buttons))
        return kMouseEventHandled;
    mouseHeld = true;
    int32_t y = 0;
    const Key key = hit(where, y);
    // A press right of the last key plays nothing; a drag from there starts
    // with the first key it reaches.
    if (!isOnKeyboard(key)) {
        lastKey = -1;
        lastKeyBlack = false;
        return kMouseEventHandled;
    }
    press(key);
    const int32_t note = noteOf(key);
    sounding[note] = true;
    send(kNoteOn, note, velocityAt(key, y));
    lastKey = key.index;
    lastKeyBlack = key.black;
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult Keyboard::onMouseMoved(CPoint& where, const CButtonState&)
{
    if (!mouseHeld)
        return kMouseEventNotHandled;
    const auto W = static_cast<int32_t>(size.getWidth());
    const auto H = static_cast<int32_t>(size.getHeight());
    // The pointer's x in the parent's coordinates, against the width.
    if (static_cast<int32_t>(where.x) >= W)
        return kMouseEventHandled;
    const int32_t x = std::clamp(static_cast<int32_t>(where.x - size.left), 0, W);
    const int32_t y = std::clamp(static_cast<int32_t>(where.y - size.top), 1, std::max(H, 1));
    const Key key = keyAt(x, y);
    if (!isOnKeyboard(key))
        return kMouseEventHandled;
    // A black key changes only once the pointer crossed a white area.
    if (key.black ? lastKeyBlack : (key.index == lastKey && !lastKeyBlack))
        return kMouseEventHandled;
    clearPressed();
    press(key);
    releaseFirstSoundingNote();
    invalid();
    const int32_t note = noteOf(key);
    sounding[note] = true;
    send(kNoteOn, note, velocityAt(key, y));
    lastKey = key.index;
    lastKeyBlack = key.black;
    return kMouseEventHandled;
}

CMouseEventResult Keyboard::onMouseUp(CPoint&, const CButtonState&)
{
    clearPressed();
    mouseHeld = false;
    invalid();
    releaseFirstSoundingNote();
    return kMouseEventHandled;
}
