#include "controls/randomflagcontainer.h"

void RandomFlagContainer::setFlags(int32_t mask) { flags = mask; }
