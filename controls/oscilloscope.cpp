#include "controls/oscilloscope.h"

void Oscilloscope::addSamples(const int8_t*, int32_t) {}
