// The pattern browser: factory and user pattern folders as menus.
#include "editor/tarvexeditor.h"

void TarvexEditor::buildPatternBrowser() {}
