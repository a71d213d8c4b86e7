// The sequencer-parameter page: automation lanes, their speed, shape and
// step values, refreshed from the processor's sequencer snapshot.
#include "editor/tarvexeditor.h"

void TarvexEditor::createSeqParamPage() {}

void TarvexEditor::updateSequencerView(const void*, uint32_t) {}
