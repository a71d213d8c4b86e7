// The step grid: the 16 step columns and the pattern tools, and their refresh
// from the processor's pattern block.
#include "editor/tarvexeditor.h"

void TarvexEditor::buildStepGrid() {}

void TarvexEditor::updateStepGrid(const uint8_t*) {}
