/*
 * Implements a one-line text editor drawn by its text label base. Editing runs from takeFocus to
 * looseFocus. takeFocus saves the text and puts the caret at the end. onKeyDown then edits the
 * label's UTF-8 text at a caret that is a byte offset, moved whole characters at a time.
 * looseFocus reports valueChanged if the text differs from the saved copy and tells each
 * registered listener. Ending an edit clears the frame's focus when this view holds it, and calls
 * looseFocus directly otherwise. While editing, draw adds a caret line over the label drawing.
 */
#include "platform/gui/ctextedit.h"

#include "platform/gui/cframe.h"

#include <algorithm>

namespace VSTGUI {

namespace {
// Start of the UTF-8 character before `pos`.
size_t prevChar(const std::string& s, size_t pos)
{
    if (pos == 0)
        return 0;
    --pos;
    // Continuation bytes have the top bits 10 and are stepped over to reach the lead byte.
    // Example: with an "é" in bytes 0..1, a caret at 2 moves to 0.
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
        --pos;
    return pos;
}

// Start of the UTF-8 character after the one at `pos`.
size_t nextChar(const std::string& s, size_t pos)
{
    if (pos >= s.size())
        return s.size();
    ++pos;
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
        ++pos;
    return pos;
}

std::string encodeUtf8(int32 cp)
{
    std::string out;
    // Negative, surrogate and out-of-range code points give an empty string, which onKeyDown
    // ignores.
    if (cp < 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Two-byte form: 0xE9 gives 0xC0|3 = 0xC3 followed by 0x80|0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}
} // namespace

CTextEdit::CTextEdit(const CRect& s, IControlListener* l, int32 t, UTF8StringPtr txt, CBitmap* bg, int32 st)
    : CTextLabel(s, txt, bg, st)
{
    listener = l;
    tag = t;
    setWantsFocus(true);
}

CTextEdit::~CTextEdit() = default;

void CTextEdit::registerTextEditListener(ITextEditListener* l)
{
    // Null and duplicate registrations are ignored.
    if (l && std::find(textEditListeners.begin(), textEditListeners.end(), l) == textEditListeners.end())
        textEditListeners.push_back(l);
}

void CTextEdit::unregisterTextEditListener(ITextEditListener* l)
{
    // The erase-remove idiom drops every copy of the listener.
    textEditListeners.erase(std::remove(textEditListeners.begin(), textEditListeners.end(), l),
                            textEditListeners.end());
}

void CTextEdit::setText(UTF8StringPtr txt)
{
    CTextLabel::setText(txt);
    // Keeps the caret within the new text's byte length.
    caret = std::min(caret, text.size());
}

void CTextEdit::takeFocus()
{
    if (editingText)
        return;
    // The held reference keeps the view alive while listeners run, even if one of them releases
    // it.
    SharedPointer<CTextEdit> guard(this);
    editingText = true;
    textBeforeEdit = text;
    caret = text.size();
    // Iterates over a copy, so listeners may unregister during the callback.
    auto listeners = textEditListeners;
    for (auto* l : listeners)
        l->onTextEditPlatformControlTookFocus(this);
    invalid();
}

void CTextEdit::looseFocus()
{
    if (!editingText)
        return;
    SharedPointer<CTextEdit> guard(this);
    // The flag is cleared first, so a re-entrant call returns early and listeners see editing as
    // ended.
    editingText = false;
    invalid();
    if (text != textBeforeEdit)
        valueChanged();
    auto listeners = textEditListeners;
    for (auto* l : listeners)
        l->onTextEditPlatformControlLostFocus(this);
}

void CTextEdit::endEditing()
{
    SharedPointer<CTextEdit> guard(this);
    // When this view holds the frame's focus, editing ends by clearing that focus; otherwise
    // looseFocus is called here.
    if (frame && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
    else
        looseFocus();
}

void CTextEdit::commit()
{
    endEditing();
}

bool CTextEdit::removed(CView* parent)
{
    // Leaving the frame ends editing without reports: the tree is going away.
    editingText = false;
    return CTextLabel::removed(parent);
}

CMouseEventResult CTextEdit::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!size.pointInside(where)) {
        // A press outside (we get it as a modal view): commit.
        if (editingText)
            commit();
        return kMouseEventHandled;
    }
    // Presses with other buttons are consumed without starting an edit.
    if (!buttons.isLeftButton())
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    if (!editingText) {
        // With a frame, editing starts through the frame's focus; without one, it starts through
        // takeFocus directly.
        if (frame)
            frame->setFocusView(this);
        else
            takeFocus();
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

int32 CTextEdit::onKeyDown(VstKeyCode& key)
{
    // Returns -1, meaning not handled, when no edit is running.
    if (!editingText)
        return -1;
    switch (key.virt) {
    case VKEY_RETURN:
    case VKEY_ENTER:
        commit();
        return 1;
    case VKEY_ESCAPE:
        // Escape restores the saved text, so looseFocus finds no change and reports no
        // valueChanged.
        CTextLabel::setText(textBeforeEdit.c_str());
        caret = text.size();
        commit();
        return 1;
    case VKEY_BACK:
        if (caret > 0) {
            // Removes the whole preceding character. Example: for "aé" (bytes a, C3, A9) with the
            // caret at 3, p is 1 and two bytes go.
            size_t p = prevChar(text, caret);
            text.erase(p, caret - p);
            caret = p;
            setDirty(true);
            invalid();
        }
        return 1;
    case VKEY_DELETE:
        if (caret < text.size()) {
            text.erase(caret, nextChar(text, caret) - caret);
            setDirty(true);
            invalid();
        }
        return 1;
    case VKEY_LEFT:
        caret = prevChar(text, caret);
        invalid();
        return 1;
    case VKEY_RIGHT:
        caret = nextChar(text, caret);
        invalid();
        return 1;
    case VKEY_HOME:
        caret = 0;
        invalid();
        return 1;
    case VKEY_END:
        caret = text.size();
        invalid();
        return 1;
    case VKEY_TAB:
        // Tab is left unhandled.
        return -1;
    default:
        break;
    }
    // Control and command chords are passed on rather than typed.
    if (key.modifier & (MODIFIER_CONTROL | MODIFIER_COMMAND))
        return -1;
    int32 cp = key.character;
    // Space is taken from the virtual key when no character comes with it.
    if (cp == 0 && key.virt == VKEY_SPACE)
        cp = ' ';
    // Control characters and DEL are unhandled when they carry a virtual key and consumed
    // otherwise.
    if (cp < 32 || cp == 127)
        return key.virt ? -1 : 1;
    std::string bytes = encodeUtf8(cp);
    if (bytes.empty())
        return 1;
    // The limit counts bytes: with maxLength 10 and 9 bytes present, a 2-byte character is
    // refused.
    if (maxLength && text.size() + bytes.size() > maxLength)
        return 1;
    text.insert(caret, bytes);
    caret += bytes.size();
    setDirty(true);
    invalid();
    if (immediateTextChange)
        valueChanged();
    return 1;
}

void CTextEdit::draw(CDrawContext* context)
{
    CTextLabel::draw(context);
    if (!editingText)
        return;
    // Caret after the text before it, placed as drawString aligns the line.
    context->saveGlobalState();
    context->setFont(font ? font.get() : kNormalFont);
    CRect textRect = size;
    textRect.inset(textInset.x, textInset.y);
    CCoord full = context->getStringWidth(text.c_str());
    CCoord before = context->getStringWidth(text.substr(0, caret).c_str());
    // The caret x is the aligned line start plus the width of the text before the caret. Example:
    // centered 60-wide text in a 100-wide rectangle starts 20 in.
    CCoord x0 = textRect.left;
    if (horiTxtAlign == kCenterText)
        x0 = textRect.left + (textRect.getWidth() - full) / 2.;
    else if (horiTxtAlign == kRightText)
        x0 = textRect.right - full;
    // The x is clamped one pixel inside the view.
    CCoord x = std::clamp(x0 + before, size.left + 1, size.right - 1);
    context->setDrawMode(kAliasing);
    context->setLineWidth(1);
    context->setFrameColor(fontColor);
    // The caret spans the font size (12 without a font) plus one pixel each way, centered on the
    // rectangle's middle.
    CCoord fs = font ? font->getSize() : 12;
    CCoord mid = textRect.top + textRect.getHeight() / 2.;
    context->drawLine({x, mid - fs / 2. - 1}, {x, mid + fs / 2. + 1});
    context->restoreGlobalState();
}

} // namespace VSTGUI
