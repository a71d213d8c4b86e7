// The pattern selector and the keyboard page.
#include "editor/tarvexeditor.h"

void TarvexEditor::createPatternSelector() {}

void TarvexEditor::createKeyboardPage() {}
