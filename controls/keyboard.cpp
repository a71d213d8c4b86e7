#include "controls/keyboard.h"

void Keyboard::showNote(int32_t, int32_t) {}
