// The editor's refresh: the 100 ms tick that applies dirty flags, and
// parameter changes shown on their controls.
#include "editor/tarvexeditor.h"

void TarvexEditor::refreshFromTimer() {}

void TarvexEditor::updateControlFromParameter(int32_t, double) {}
