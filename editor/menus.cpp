// Context menus, the drop target and the in-place preset-name edit.
#include "editor/tarvexeditor.h"

using namespace VSTGUI;

CMouseEventResult TarvexEditor::onMouseDown(CFrame*, const CPoint&, const CButtonState&)
{
    return kMouseEventNotHandled;
}

DragOperation TarvexEditor::onDragEnter(DragEventData)
{
    return DragOperation::None;
}

DragOperation TarvexEditor::onDragMove(DragEventData)
{
    return DragOperation::None;
}

void TarvexEditor::onDragLeave(DragEventData) {}

bool TarvexEditor::onDrop(DragEventData)
{
    return false;
}

void TarvexEditor::onTextEditPlatformControlLostFocus(CTextEdit*) {}
