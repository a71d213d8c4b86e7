// The main window: skin bitmaps, the main container and every area in
// drawing order.
#include "editor/tarvexeditor.h"

#include "platform/gui/cviewcontainer.h"

void TarvexEditor::buildMainWindow()
{
    mainView = new VSTGUI::CViewContainer(VSTGUI::CRect(0, 0, rect.right - rect.left, rect.bottom - rect.top));
    buildStepGrid();
    createKeyboardPage();
    createSeqParamPage();
}
