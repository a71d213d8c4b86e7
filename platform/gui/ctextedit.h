// CTextEdit: a one-line text field edited in place. It takes the keyboard while
// it has the frame's focus (a click on it, or a modal session with it): keys
// insert text, Return commits, Escape restores the text it had when it took
// the focus; a click outside commits too. Committing reports valueChanged
// (when the text changed) and, like every loss of focus, tells the
// ITextEditListeners.
#pragma once

#include "platform/gui/ctextlabel.h"

#include <vector>

namespace VSTGUI {

class CTextEdit;

class ITextEditListener {
public:
    virtual ~ITextEditListener() = default;
    virtual void onTextEditPlatformControlTookFocus(CTextEdit* textEdit) = 0;
    virtual void onTextEditPlatformControlLostFocus(CTextEdit* textEdit) = 0;
};

class CTextEdit : public CTextLabel {
public:
    CTextEdit(const CRect& size, IControlListener* listener, int32 tag, UTF8StringPtr txt = nullptr,
              CBitmap* background = nullptr, int32 style = 0);
    ~CTextEdit() override;

    void registerTextEditListener(ITextEditListener* l);
    void unregisterTextEditListener(ITextEditListener* l);

    void setText(UTF8StringPtr txt) override;
    // Longest text accepted, in bytes (0 = no limit).
    void setMaxLength(uint32 bytes) { maxLength = bytes; }
    void setImmediateTextChange(bool state) { immediateTextChange = state; }
    bool isEditing() const { return editingText; }
    size_t getCaretPosition() const { return caret; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
    int32 onKeyDown(VstKeyCode& keyCode) override;
    void takeFocus() override;
    void looseFocus() override;
    bool removed(CView* parent) override;

private:
    void commit();
    void endEditing();
    std::vector<ITextEditListener*> textEditListeners;
    std::string textBeforeEdit;
    size_t caret{0};
    uint32 maxLength{0};
    bool editingText{false};
    bool immediateTextChange{false};
};

} // namespace VSTGUI
